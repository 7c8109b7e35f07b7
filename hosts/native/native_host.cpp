/*
 * Binds the door's `bbs` table to the native input, output, service and session calls.
 * nativeHostFill copies the setup into `host`, which outlives the call, and points the table at
 * those copies. Formatted text then runs from callerPrintf through sendDoorText into outputText,
 * while the small wrappers adapt arguments, such as seconds to milliseconds, before passing them
 * on.
 */
#include "hosts/native/native_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/native/clock.h"
#include "hosts/native/input.h"
#include "hosts/native/output.h"
#include "hosts/native/services.h"
#include "hosts/native/session.h"
#include "hosts/native/text_file.h"
#include "platform/pc.h"

namespace {

// The records and paths the table points at, for the whole session.
struct NativeHostState {
    CallerRecord caller;
    SystemRecord system;
    std::string systemPath;
    std::string formatted;  // caller_printf's text, reused
};
NativeHostState host;

// Sends the door's text of n bytes; a tab that ends it is a prompt waiting
// for Enter.
void sendDoorText(const char* text, size_t n) {
    // The tab is a signal and is not sent: "More\t" has n = 5, so four bytes go out and then the
    // wait begins. A tab elsewhere starts no wait.
    bool waitForEnter = n > 0 && text[n - 1] == '\t';
    outputText(text, waitForEnter ? n - 1 : n);
    if (waitForEnter) inputWaitForEnter();
}

int callerPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // "%s" alone, as the wall's lines, the title box and the menu come: the
    // text as it is, without a formatted print.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        const char* text = va_arg(arguments, const char*);
        va_end(arguments);
        if (text == nullptr) text = "(null)";  // as the C library prints it
        size_t n = std::strlen(text);
        sendDoorText(text, n);
        return static_cast<int>(n);
    }
    // The first vsnprintf uses up `arguments`, so a second pass over long text needs its own copy,
    // taken beforehand.
    va_list again;
    va_copy(again, arguments);
    char small[1024];
    int n = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (n < 0) {
        va_end(again);
        return 0;
    }
    const char* text = small;
    // vsnprintf returns the length without the terminator: 1023 fits in `small`, 1024 does not and
    // needs 1025 bytes.
    if (static_cast<size_t>(n) >= sizeof small) {
        host.formatted.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&host.formatted[0], host.formatted.size(), format, again);
        text = host.formatted.data();
    }
    va_end(again);
    sendDoorText(text, static_cast<size_t>(n));
    return n;
}

void callerPutchar(int c) {
    char byte = static_cast<char>(c);
    outputText(&byte, 1);
}

void moveCursor(int column, int row) { outputMoveCursor(column, row); }

void exitToHostNow() { sessionLeave(); }

void idleWait() { inputIdleWait(); }

// Widened before multiplying, since 3,000,000 seconds is 3,000,000,000 ms, past what 32 bits hold.
void sleepSeconds(int32_t seconds) { inputPause(seconds > 0 ? static_cast<int64_t>(seconds) * 1000 : 0); }

void sleepMs(int32_t milliseconds) { inputPause(milliseconds > 0 ? milliseconds : 0); }

}  // namespace

void nativeHostFill(const NativeHostSetup& setup) {
    // The copies come before the table takes their addresses; system_path in particular holds only
    // until systemPath is assigned again. setup.systemPath must not be null, as a std::string is
    // made from it.
    host.caller = setup.caller;
    host.system = setup.system;
    host.systemPath = setup.systemPath;

    bbs = BbsHost{};
    bbs.caller_record = &host.caller;
    bbs.system_record = &host.system;
    bbs.system_path = host.systemPath.c_str();
    bbs.node_number = static_cast<int16_t>(setup.node);
    bbs.caller_printf = callerPrintf;
    bbs.caller_putchar = callerPutchar;
    bbs.input_line = inputLine;
    bbs.ask_yes_no = inputAskYesNo;
    bbs.poll_key = inputPollKey;
    bbs.escape_sequence_expected = inputEscapeSequenceExpected;
    bbs.wait_for_keys = inputWaitForKeys;
    bbs.move_cursor = moveCursor;
    bbs.show_text_file = serviceShowTextFile;
    bbs.log_printf = serviceLogPrintf;
    bbs.read_ini_value = serviceReadIniValue;
    bbs.install_handler = inputInstallHandler;
    bbs.sleep_seconds = sleepSeconds;
    bbs.sleep_ms = sleepMs;
    bbs.exit_to_host = exitToHostNow;
    bbs.current_date = serviceCurrentDate;
    bbs.current_time = serviceCurrentTime;
    bbs.get_env = serviceGetEnv;

    PcEnvironment environment;
    environment.millisecond_of_day = millisecondOfDay;
    environment.idle_wait = idleWait;
    pcSetEnvironment(environment);
}
