#include "interbbs/ibol_config.h"

#include <cstring>

#include "interbbs/failure_reason.h"
#include "platform/ini_file.h"

namespace {

// What reading one text setting found.
enum Setting { kSettingMissing, kSettingRead, kSettingTooLong, kSettingUnprintable };

// Reads key into value (columns characters at most, NUL after them). A value
// longer than that, or one holding a control byte, is refused rather than
// cut: a cut path or name would be a different one.
Setting readSetting(const char* iniPath, const char* key, char* value, size_t columns) {
    char raw[kIbolPathSize + 2];
    value[0] = '\0';
    if (!readIniFileValue(iniPath, key, raw, sizeof raw) || raw[0] == '\0') return kSettingMissing;
    size_t n = std::strlen(raw);
    if (n > columns) return kSettingTooLong;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(raw[i]);
        if (b < 0x20 || b == 0x7F) return kSettingUnprintable;
    }
    std::memcpy(value, raw, n + 1);
    return kSettingRead;
}

// Reads a setting that must be there; false with the reason in why.
bool requireSetting(const char* iniPath, const char* key, char* value, size_t columns, char* why,
                    size_t whySize) {
    switch (readSetting(iniPath, key, value, columns)) {
        case kSettingRead: return true;
        case kSettingMissing: describeFailure(why, whySize, "INTERBBS=Y needs %s in %s", key, iniPath); break;
        case kSettingTooLong:
            describeFailure(why, whySize, "%s in %s is longer than %zu characters", key, iniPath, columns);
            break;
        case kSettingUnprintable:
            describeFailure(why, whySize, "%s in %s holds a control character", key, iniPath);
            break;
    }
    return false;
}

}  // namespace

IbolConfigResult readIbolConfig(const char* iniPath, IbolConfig* config, char* why, size_t whySize) {
    std::memset(config, 0, sizeof *config);
    char value[8];
    readIniFileValue(iniPath, "INTERBBS", value, sizeof value);
    if (value[0] != 'Y' && value[0] != 'y') return kIbolOff;
    config->enabled = true;
    readIniFileValue(iniPath, "PIPE_CODES", value, sizeof value);
    config->pipeCodes = value[0] == 'Y' || value[0] == 'y';

    char address[kFtnAddressSize + 40];
    if (!requireSetting(iniPath, "IBOL_ADDRESS", address, sizeof address - 1, why, whySize)) return kIbolBad;
    if (!parseFtnAddress(address, &config->address)) {
        describeFailure(why, whySize, "IBOL_ADDRESS in %s is not an FTN address like 21:1/100: %s", iniPath,
                        address);
        return kIbolBad;
    }
    if (!requireSetting(iniPath, "IBOL_SOURCE", config->source, kIbolSourceColumns, why, whySize)) {
        return kIbolBad;
    }
    switch (readSetting(iniPath, "IBOL_AREA", config->area, kIbolAreaColumns)) {
        case kSettingMissing: std::strcpy(config->area, "FSX_DAT"); break;
        case kSettingRead:
            if (std::strchr(config->area, ' ') == nullptr) break;
            describeFailure(why, whySize, "IBOL_AREA in %s holds a blank: echo tags have none", iniPath);
            return kIbolBad;
        default:
            describeFailure(why, whySize, "IBOL_AREA in %s is not an echo tag", iniPath);
            return kIbolBad;
    }
    if (!requireSetting(iniPath, "IBOL_BASE", config->base, kIbolPathSize - 1, why, whySize) ||
        !requireSetting(iniPath, "IBOL_OUTBOUND", config->outbound, kIbolPathSize - 1, why, whySize)) {
        return kIbolBad;
    }
    return kIbolOn;
}
