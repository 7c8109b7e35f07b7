#include "hosts/native/telnet.h"

namespace {

// Telnet command bytes.
enum : uint8_t {
    kSe = 240,    // end of subnegotiation
    kSb = 250,    // start of subnegotiation
    kWill = 251,
    kWont = 252,
    kDo = 253,
    kDont = 254,
    kIac = 255,   // interpret as command
};

// Options the door speaks of.
enum : uint8_t {
    kOptBinary = 0,
    kOptEcho = 1,
    kOptSuppressGoAhead = 3,
    kOptWindowSize = 31,  // NAWS, RFC 1073
};

// Filter states.
enum : uint8_t {
    kData,       // plain data
    kCommand,    // after IAC
    kOption,     // after IAC WILL/WONT/DO/DONT: the option byte comes next
    kSub,        // inside IAC SB ... IAC SE
    kSubIac,     // an IAC inside a subnegotiation
};

void sendCommand(std::string* reply, uint8_t verb, uint8_t option) {
    reply->push_back(static_cast<char>(kIac));
    reply->push_back(static_cast<char>(verb));
    reply->push_back(static_cast<char>(option));
}

// Answers one negotiation. Only a change of state is ever answered, and a
// refusal is never answered, so two sides can never loop.
void negotiate(TelnetFilter* f, uint8_t verb, uint8_t option, std::string* reply) {
    switch (verb) {
        case kDo:  // the caller asks this side to perform the option
            if (option == kOptEcho || option == kOptSuppressGoAhead || option == kOptBinary) {
                if (!f->localOn[option]) {
                    f->localOn[option] = true;
                    sendCommand(reply, kWill, option);
                }
            } else {
                sendCommand(reply, kWont, option);
            }
            break;
        case kDont:
            f->localOn[option] = false;
            break;
        case kWill:  // the caller offers to perform the option
            if (option == kOptSuppressGoAhead || option == kOptBinary || option == kOptWindowSize) {
                if (!f->remoteOn[option]) {
                    f->remoteOn[option] = true;
                    sendCommand(reply, kDo, option);
                }
            } else {
                sendCommand(reply, kDont, option);
            }
            break;
        case kWont:
            f->remoteOn[option] = false;
            break;
        default:
            break;
    }
}

// Takes in what a subnegotiation said: the window's size, for NAWS.
void finishSubnegotiation(TelnetFilter* f) {
    if (f->subLength == 5 && f->sub[0] == kOptWindowSize) {
        f->columns = static_cast<uint16_t>(f->sub[1] << 8 | f->sub[2]);
        f->rows = static_cast<uint16_t>(f->sub[3] << 8 | f->sub[4]);
    }
    f->subLength = 0;
}

// Keeps a byte of a subnegotiation.
void keepSubByte(TelnetFilter* f, uint8_t b) {
    if (f->subLength < sizeof f->sub) f->sub[f->subLength] = b;
    if (f->subLength < 255) ++f->subLength;
}

}  // namespace

void telnetReset(TelnetFilter* filter) { *filter = TelnetFilter{}; }

std::string telnetGreeting(TelnetFilter* filter) {
    std::string out;
    sendCommand(&out, kWill, kOptEcho);
    sendCommand(&out, kWill, kOptSuppressGoAhead);
    sendCommand(&out, kDo, kOptWindowSize);
    filter->localOn[kOptEcho] = true;
    filter->localOn[kOptSuppressGoAhead] = true;
    filter->remoteOn[kOptWindowSize] = true;
    return out;
}

size_t telnetFilterInput(TelnetFilter* f, const uint8_t* in, size_t n, uint8_t* out,
                         std::string* reply) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (f->state) {
            case kData:
                if (b == kIac) {
                    f->state = kCommand;
                } else {
                    out[kept++] = b;
                }
                break;
            case kCommand:
                if (b == kIac) {  // a doubled 0xFF is one data byte
                    out[kept++] = b;
                    f->state = kData;
                } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                    f->verb = b;
                    f->state = kOption;
                } else if (b == kSb) {
                    f->subLength = 0;
                    f->state = kSub;
                } else {  // NOP, go-ahead, break, a stray SE...: nothing to do
                    f->state = kData;
                }
                break;
            case kOption:
                negotiate(f, f->verb, b, reply);
                f->state = kData;
                break;
            case kSub:
                if (b == kIac) {
                    f->state = kSubIac;
                } else {
                    keepSubByte(f, b);
                }
                break;
            case kSubIac:
                // IAC SE ends it; IAC IAC is a data byte of the subnegotiation.
                if (b == kSe) {
                    finishSubnegotiation(f);
                    f->state = kData;
                } else {
                    if (b == kIac) keepSubByte(f, b);
                    f->state = kSub;
                }
                break;
            default:
                f->state = kData;
                break;
        }
    }
    return kept;
}

void telnetEscapeOutput(const char* data, size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        out->push_back(data[i]);
        if (static_cast<uint8_t>(data[i]) == kIac) out->push_back(data[i]);
    }
}
