/*
 * Runs a program behind a pseudo-terminal or a loopback socket and plays its caller: bytes written
 * to master_ are its keys, and bytes read from master_ are drawn on a libvterm screen that tests
 * inspect. start and startOnSocket open master_ and share spawn, while connectTo only joins a
 * server and leaves pid_ at -1. Output travels from readOnce to feed, which keeps the raw bytes,
 * takes telnet commands out, translates and draws. Nothing is read in the background, so the
 * screen changes only inside waitFor, waitUntil, pump and waitExit. The exit is learnt by waitpid,
 * with exited_ telling whether the process was already reaped.
 */
#include "tests/support/pty_screen.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

namespace {

// The monotonic clock keeps timeouts right when the system's date is set during a test.
long long nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Each further byte carries six bits, the first one the rest with a length mark. U+2554 takes the
// third branch: 0xE0 | 2, 0x80 | 0x15 and 0x80 | 0x14 give E2 95 94.
void appendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

PtyScreen::PtyScreen(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // The screen layer needs this hard reset before its first use.
    vterm_screen_reset(screen_, 1);
}

PtyScreen::~PtyScreen() {
    // A process already reaped is left alone, as its number may belong to another by now. The
    // waitpid after the kill keeps a zombie from outliving the test.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (errorFd_ >= 0) close(errorFd_);
    vterm_free(vt_);
}

bool PtyScreen::spawn(const std::vector<std::string>& args, const Environment& env, int socketFd,
                      int handedAs) {
    std::vector<std::string> argv = {program_};
    // The option tells the program a descriptor number that survives execve unchanged. With
    // handedAs the number is fixed by the caller instead, and the child moves the socket there.
    if (socketFd >= 0 && handedAs < 0) {
        argv.push_back("--socket");
        argv.push_back(std::to_string(socketFd));
    }
    argv.insert(argv.end(), args.begin(), args.end());
    // execve gets this list alone, so nothing of the test's own environment reaches the program.
    std::vector<std::string> envp = {"PATH=/usr/bin:/bin", "TERM=xterm", "HOME=/tmp"};
    for (const auto& [name, value] : env) envp.push_back(name + "=" + value);

    // These pointers lead into the strings of argv and envp, so both vectors must be complete
    // before the first is taken. execve finds the end of each list by its null pointer.
    std::vector<char*> argvp, envpp;
    for (auto& a : argv) argvp.push_back(&a[0]);
    argvp.push_back(nullptr);
    for (auto& e : envp) envpp.push_back(&e[0]);
    envpp.push_back(nullptr);

    // Close-on-exec keeps both pipe ends out of the program. The copy that dup2 puts on descriptor
    // 2 does not inherit the flag and stays open.
    int errorPipe[2] = {-1, -1};
    if (captureErrors_ && pipe2(errorPipe, O_CLOEXEC) != 0) return false;
    // Sent before the fork, so the bytes are waiting when the program first reads.
    send(typeAhead_);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        if (socketFd >= 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            // If the child kept the caller's end open, closing it in hangUp would not end the
            // connection.
            close(master_);
            // When both numbers are equal the socket is already in place, and closing it would
            // lose the only copy. This comes after /dev/null is put on 0 and 1, so a handedAs of 0
            // or 1 replaces it with the socket.
            if (handedAs >= 0 && handedAs != socketFd) {
                dup2(socketFd, handedAs);
                close(socketFd);
            }
        } else {
            close(master_);
            login_tty(slave_);  // a new session with the pty as its terminal
        }
        // This must follow login_tty, which puts the terminal on descriptor 2 as well.
        if (errorPipe[1] >= 0) dup2(errorPipe[1], 2);
        execve(argvp[0], argvp.data(), envpp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    // The parent gives up its write end so that the pipe can report its end once the program is
    // gone. Non-blocking reads let errorOutput return at once while the program is still running.
    if (errorPipe[1] >= 0) {
        close(errorPipe[1]);
        errorFd_ = errorPipe[0];
        fcntl(errorFd_, F_SETFL, O_NONBLOCK);
    }
    return true;
}

// Takes what is in the pipe without waiting: an empty pipe gives -1 and a finished one 0, and both
// end the loop. The text accumulates in errors_, so each call returns everything since the start.
std::string PtyScreen::errorOutput() {
    char bytes[4096];
    ssize_t n;
    while (errorFd_ >= 0 && (n = read(errorFd_, bytes, sizeof bytes)) > 0) errors_.append(bytes, static_cast<size_t>(n));
    return errors_;
}

bool PtyScreen::start(const std::vector<std::string>& args, const Environment& env) {
    // The size is set as the terminal is made, so the program finds the right rows and columns
    // from its first query.
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return false;
    // Taken before spawn, while the program cannot have changed anything yet.
    tcgetattr(slave_, &initial_);
    if (!spawn(args, env, -1, -1)) return false;
    // The child closed its own copy in spawn; the flag is for programs the test process starts
    // later, which would otherwise hold this terminal open after hangUp.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    return true;
}

bool PtyScreen::startOnSocket(const std::vector<std::string>& args, bool telnetClient,
                              const Environment& env, int handedAs) {
    socket_ = true;
    telnetClient_ = telnetClient;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one and getsockname writes it into address
    // for the connect below.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    master_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection completes in the listener's queue, so connecting and then accepting works in
    // a single thread.
    if (connect(master_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    int accepted = accept(listener, nullptr, nullptr);  // inherited: no CLOEXEC
    close(listener);
    if (accepted < 0) return false;
    bool ok = spawn(args, env, accepted, handedAs);
    // Only the program's copy is left, so its exit closes the connection and readOnce sees the
    // end.
    close(accepted);
    return ok;
}

bool PtyScreen::connectTo(int port, bool telnetClient) {
    socket_ = true;
    telnetClient_ = telnetClient;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The server may still be starting, so a refused connection is tried again after 10 ms, 300
    // times in all. Each try takes a new socket, as one whose connect failed cannot be relied on
    // for another.
    for (int tries = 0; tries < 300; ++tries) {
        master_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(master_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
        close(master_);
        master_ = -1;
        struct timespec pause = {0, 10 * 1000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

void PtyScreen::singleByteTerminal() {
    vterm_set_utf8(vt_, 0);
    vterm_screen_reset(screen_, 1);  // which takes the setting up
}

void PtyScreen::answerQueries() {
    // libvterm calls this from within vterm_input_write, so an answer goes out while feed is still
    // drawing the output that asked for it. The object travels as the user pointer because a C
    // callback can capture nothing.
    vterm_output_set_callback(
        vt_, [](const char* bytes, size_t n, void* screen) { static_cast<PtyScreen*>(screen)->send(std::string(bytes, n)); },
        this);
}

// write may take only part of the bytes, so the loop goes on from where it stopped. An error drops
// the rest without a report, and after hangUp the call does nothing.
void PtyScreen::send(const std::string& bytes) {
    if (master_ < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void PtyScreen::feed(const char* bytes, size_t n) {
    // Kept before anything is removed or translated.
    raw_.append(bytes, n);
    if (!telnetClient_) {
        std::string data = translate_ ? translate_(std::string(bytes, n)) : std::string(bytes, n);
        vterm_input_write(vt_, data.data(), data.size());
        return;
    }
    // Commands out, data in: IAC IAC is a 0xFF, IAC WILL/WONT/DO/DONT take
    // one more byte, IAC SB runs to IAC SE, any other IAC one byte.
    std::string data;
    // telnetState_ lasts from one call to the next, as a command may be split between two reads.
    // State 0 is data, 1 follows an IAC, 2 awaits the option of a verb, 3 is inside a
    // subnegotiation and 4 follows an IAC there. The bytes 255 253 31 go 0, 1, 2, 0 and add
    // nothing to data.
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        switch (telnetState_) {
            case 0:
                if (b == 255) telnetState_ = 1;
                else data.push_back(static_cast<char>(b));
                break;
            case 1:
                if (b == 255) {
                    data.push_back(static_cast<char>(b));
                    telnetState_ = 0;
                } else if (b >= 251 && b <= 254) {
                    telnetVerb_ = b;
                    telnetState_ = 2;
                } else if (b == 250) {
                    telnetState_ = 3;
                } else {
                    telnetState_ = 0;
                }
                break;
            case 2:
                // Asked for the window's size (NAWS), the client tells it,
                // as telnet clients do.
                if (telnetVerb_ == 253 && b == 31) {
                    // Agrees to the option, then sends width and height as two bytes each, high
                    // byte first: a screen of 80 by 25 gives 0 80 0 25.
                    const char answer[] = {'\xff', '\xfb', 31, '\xff', '\xfa', 31,
                                           static_cast<char>(columns_ >> 8), static_cast<char>(columns_ & 0xFF),
                                           static_cast<char>(rows_ >> 8), static_cast<char>(rows_ & 0xFF),
                                           '\xff', '\xf0'};
                    send(std::string(answer, sizeof answer));
                }
                telnetState_ = 0;
                break;
            case 3:
                if (b == 255) telnetState_ = 4;
                break;
            case 4:
                // Only 240 ends the block. Any other byte, such as a doubled 255, belongs to it
                // and leads back to state 3.
                telnetState_ = b == 240 ? 0 : 3;
                break;
        }
    }
    // translate_ sees data without telnet commands, and gets an empty string when a read held
    // nothing else.
    if (translate_) data = translate_(data);
    vterm_input_write(vt_, data.data(), data.size());
}

// False stands for no connection, nothing within timeoutMs, or an end or error of the stream. In
// the last case it comes back early, so callers keep their own deadline.
bool PtyScreen::readOnce(int timeoutMs) {
    if (master_ < 0) return false;
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char bytes[4096];
    ssize_t n = read(master_, bytes, sizeof bytes);
    if (n <= 0) return false;
    feed(bytes, static_cast<size_t>(n));
    return true;
}

bool PtyScreen::waitFor(const std::string& text, int timeoutMs) {
    return waitUntil([&] { return screenText().find(text) != std::string::npos; }, timeoutMs);
}

bool PtyScreen::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    long long end = nowMs() + timeoutMs;
    for (;;) {
        if (done()) return true;
        long long left = end - nowMs();
        if (left <= 0) return false;
        // Slices of at most 50 ms let an exit be noticed while the program is silent. exited_ is
        // set after the read, so at least one more read follows it, and output written just before
        // the exit still counts before done() is asked a last time.
        if (!readOnce(static_cast<int>(left < 50 ? left : 50)) && exited_) return done();
        if (!exited_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    }
}

void PtyScreen::pump(int milliseconds) {
    long long end = nowMs() + milliseconds;
    for (long long left; (left = end - nowMs()) > 0;) {
        // readOnce returns as soon as output arrives, so the remaining time is worked out anew for
        // each read.
        readOnce(static_cast<int>(left));
    }
}

std::string PtyScreen::rowText(int row) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell;
        VTermPos position = {row, column};
        if (!vterm_screen_get_cell(screen_, position, &cell)) break;
        if (cell.chars[0] == 0) {
            text.push_back(' ');
        } else {
            // A cell holds a base character and the combining ones after it, ended by a zero
            // unless the array is full.
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                appendUtf8(cell.chars[i], &text);
            }
        }
        // A wide character covers the next column too. One of width 2 in column 10 moves column to
        // 11, and the loop's own step goes on to 12.
        if (cell.width > 1) column += cell.width - 1;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string PtyScreen::screenText() const {
    std::string text;
    for (int row = 0; row < rows_; ++row) text += rowText(row) + "\n";
    return text;
}

CellColour PtyScreen::cellColour(int row, int column) const {
    VTermScreenCell cell;
    VTermPos position = {row, column};
    // These defaults are also the answer for a position off the screen and for a colour given
    // directly as RGB, which has no palette index.
    CellColour colour = {-1, false, -1};
    if (!vterm_screen_get_cell(screen_, position, &cell)) return colour;
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
        colour.index = cell.fg.indexed.idx;
    }
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
        colour.background = cell.bg.indexed.idx;
    }
    colour.bold = cell.attrs.bold != 0;
    return colour;
}

std::string PtyScreen::rowAttributes(int row) const {
    std::string looks;
    for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell;
        VTermPos position = {row, column};
        if (!vterm_screen_get_cell(screen_, position, &cell)) break;
        // The conversion works in place, hence the copies. As RGB, two cells that look alike
        // compare equal even if one colour was set by index and the other directly. Bold white on
        // black reads "ffffff/000000/10 ".
        VTermColor fg = cell.fg, bg = cell.bg;
        vterm_screen_convert_color_to_rgb(screen_, &fg);
        vterm_screen_convert_color_to_rgb(screen_, &bg);
        char one[40];
        std::snprintf(one, sizeof one, "%02x%02x%02x/%02x%02x%02x/%d%d ", fg.rgb.red, fg.rgb.green,
                      fg.rgb.blue, bg.rgb.red, bg.rgb.green, bg.rgb.blue, cell.attrs.bold,
                      cell.attrs.reverse);
        looks += one;
    }
    return looks;
}

void PtyScreen::hangUp() {
    // Noted before the close, so that msToExit covers the program's whole reaction.
    endAskedAt_ = nowMs();
    if (master_ >= 0) close(master_);
    master_ = -1;
}

void PtyScreen::signal(int number) {
    endAskedAt_ = nowMs();
    if (pid_ > 0 && !exited_) kill(pid_, number);
}

bool PtyScreen::waitExit(int timeoutMs) {
    long long end = nowMs() + timeoutMs;
    while (!exited_) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            break;
        }
        long long left = end - nowMs();
        if (left <= 0) return false;
        // Keep reading, so that a program writing to a full terminal is
        // never what keeps it from ending.
        if (!readOnce(static_cast<int>(left < 20 ? left : 20)) && master_ < 0) {
            struct timespec pause = {0, 5 * 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    // Measured once, and only if hangUp or signal came before; later calls leave the first figure.
    if (endAskedAt_ >= 0 && msToExit_ < 0) msToExit_ = static_cast<long>(nowMs() - endAskedAt_);
    // Whatever was still on its way to the screen.
    while (readOnce(0)) {
    }
    return true;
}

bool PtyScreen::terminalSettings(struct termios* now) const {
    // slave_ is open only after start, so a run on a socket gives false.
    return slave_ >= 0 && tcgetattr(slave_, now) == 0;
}
