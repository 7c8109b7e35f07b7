// The real tavi binary as a caller meets it: run in a pseudo-terminal (or
// with its caller on a 127.0.0.1 connection), keys sent to it, and its
// output read into a libvterm screen.
//
//   PtyScreen screen;
//   ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", sys, data}));
//   ASSERT_TRUE(screen.waitFor("TAVI v1.01"));
//   EXPECT_EQ(screen.rowText(0).substr(0, 3), "\u2554");
//   screen.hangUp();
//   EXPECT_TRUE(screen.waitExit(2000));
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

// The colours of a cell.
struct CellColour {
    int index;       // the text's palette index 0 to 15, -1 for the default colour
    bool bold;
    int background;  // the background's palette index, -1 for the default
};

class PtyScreen {
public:
    typedef std::vector<std::pair<std::string, std::string>> Environment;

    explicit PtyScreen(int rows = 25, int columns = 80);
    ~PtyScreen();  // kills a program still running
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    // Makes start run the program at path instead of tavi.
    void useProgram(const std::string& path) { program_ = path; }

    // Runs the binary with args in a new pseudo-terminal, environment env on
    // top of PATH and TERM=xterm. Returns false when it cannot start.
    bool start(const std::vector<std::string>& args, const Environment& env = {});

    // Runs the binary with "--socket FD" before args, its caller on a
    // connected TCP socket on 127.0.0.1; the program's own standard input
    // and output are /dev/null. With telnetClient the harness answers as a
    // telnet client would: it takes the program's telnet commands out of
    // the output before they reach the screen, and tells the screen's size
    // when asked for it (NAWS).
    // With handedAs 0 or more the socket is that descriptor in the program
    // and no "--socket" is given: the program is to find it in its dropfile,
    // as a BBS hands it over.
    bool startOnSocket(const std::vector<std::string>& args, bool telnetClient,
                       const Environment& env = {}, int handedAs = -1);

    // Passes what the program sends through translate before the screen
    // gets it, as a BBS between the door and its caller does (rawOutput
    // keeps the program's own bytes). Set before start.
    void translateOutput(const std::function<std::string(const std::string&)>& translate) {
        translate_ = translate;
    }

    // Makes the terminal one of single-byte characters (a PC-font or
    // Latin-1 terminal) instead of UTF-8. Set before start.
    void singleByteTerminal();

    // Makes the terminal answer what the program asks of it (a cursor
    // position report for ESC [ 6 n), as a terminal does; by default it
    // answers nothing. Set before start.
    void answerQueries();

    // The caller connects to port on 127.0.0.1, where a program that the
    // test started listens; no program is run here (waitExit does not
    // apply). With telnetClient as for startOnSocket. False when nothing
    // answers within 3 seconds.
    bool connectTo(int port, bool telnetClient);

    // Sends bytes as the caller's keyboard would.
    void send(const std::string& bytes);

    // Makes start send the program's standard error to a pipe that
    // errorOutput reads, as a BBS that keeps it for the sysop does, instead
    // of to the caller's terminal. Set before start.
    void captureErrors() { captureErrors_ = true; }

    // What the program has written to standard error so far (captureErrors).
    std::string errorOutput();

    // Bytes the caller has typed before the program starts: sent by the
    // next start, before the program runs.
    void typeAhead(const std::string& bytes) { typeAhead_ = bytes; }

    // Reads output into the screen until text (UTF-8) shows anywhere on it;
    // false when it has not after timeoutMs.
    bool waitFor(const std::string& text, int timeoutMs = 3000);

    // Reads output into the screen until done() holds; false when it has
    // not after timeoutMs.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000);

    // Reads output into the screen for milliseconds.
    void pump(int milliseconds);

    // Row row (from 0) as UTF-8, trailing blanks removed.
    std::string rowText(int row) const;
    // All rows, each followed by a newline.
    std::string screenText() const;
    CellColour cellColour(int row, int column) const;
    // The looks of every cell of a row (colours, bold, reverse) as a string
    // to compare with another: a moved highlight changes it.
    std::string rowAttributes(int row) const;

    // The caller hangs up: the pseudo-terminal's master (or the socket) is
    // closed.
    void hangUp();

    // Sends a signal to the program.
    void signal(int number);

    // Waits at most timeoutMs for the program to exit, reading its output
    // meanwhile; true when it has exited.
    bool waitExit(int timeoutMs);
    bool exited() const { return exited_; }
    int exitStatus() const { return status_; }  // as waitpid gives it

    // The pseudo-terminal's settings now and before the program ran, read
    // through a slave descriptor the harness keeps open (a hung-up terminal
    // has none). Returns false when they cannot be read.
    bool terminalSettings(struct termios* now) const;
    const struct termios& initialSettings() const { return initial_; }

    // Every byte the program sent, as it came (telnet commands included).
    const std::string& rawOutput() const { return raw_; }

    // Milliseconds from hangUp or signal to the program's exit; -1 if none.
    long msToExit() const { return msToExit_; }

private:
    bool spawn(const std::vector<std::string>& args, const Environment& env, int socketFd,
               int handedAs);
    void feed(const char* bytes, size_t n);
    bool readOnce(int timeoutMs);

    std::string program_ = TAVI_BINARY;
    int rows_, columns_;
    VTerm* vt_;
    VTermScreen* screen_;
    int master_ = -1;     // the pty master, or our end of the socket
    int slave_ = -1;      // a slave descriptor kept open to read settings
    bool socket_ = false;
    bool telnetClient_ = false;
    int telnetState_ = 0; // the harness's own small telnet reader
    int telnetVerb_ = 0;  // the WILL, WONT, DO or DONT it read last
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    struct termios initial_ {};
    std::string raw_;
    std::string typeAhead_;
    bool captureErrors_ = false;
    int errorFd_ = -1;    // the read end of the standard error pipe
    std::string errors_;
    std::function<std::string(const std::string&)> translate_;
    long long endAskedAt_ = -1;
    long msToExit_ = -1;
};
