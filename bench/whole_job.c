/* The door's whole job to its first screen, done the shortest way in C: the
 * benchmark times it beside tavi as the limit of what tavi does, where the
 * floor (baseline.c) is the limit of showing a wall at all.
 *
 *     whole_job DROPFILE SYSTEMDIR DATADIR LINES BYTES
 *
 * It reads the dropfile (DOOR32.SYS: the node on its 11th line) and
 * SYSTEMDIR/TAVI.INI (its first 64 KiB, as tavi bounds it), puts a terminal
 * on standard input in raw mode, leaves SYSTEMDIR/USERDOES.<node> as it is
 * when it says "TAVI: Writes OneLiner" already and writes it otherwise, reads
 * wall lines 1 to LINES as tavi does (never through a link, only a regular
 * file, a pread being the check), formats each as the wall shows it, fills
 * the screen to BYTES bytes and writes it in one write. The terminal is
 * restored before it exits.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static const char kActivity[] = "TAVI: Writes OneLiner";

/* Reads at most size bytes of the file at path; their count, or -1. */
static ssize_t readFile(const char* path, char* buffer, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = read(fd, buffer, size);
    close(fd);
    return n;
}

/* The number on line `line` (from 1) of text; 0 when there is none. */
static int numberOnLine(const char* text, int line) {
    for (int i = 1; i < line && text != NULL; ++i) {
        text = strchr(text, '\n');
        if (text != NULL) ++text;
    }
    return text != NULL ? atoi(text) : 0;
}

static void setActivity(const char* systemDir, int node) {
    char path[4096];
    snprintf(path, sizeof path, "%s/USERDOES.%d", systemDir, node);
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0660);
    if (fd < 0) return;
    char now[sizeof kActivity + 1];
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ssize_t n = read(fd, now, sizeof now);
        if (n != (ssize_t)(sizeof kActivity - 1) || memcmp(now, kActivity, sizeof kActivity - 1) != 0) {
            if (ftruncate(fd, 0) == 0 && pwrite(fd, kActivity, sizeof kActivity - 1, 0) < 0) {
                /* a failed write loses the text, as tavi's does */
            }
        }
    }
    close(fd);
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: whole_job DROPFILE SYSTEMDIR DATADIR LINES BYTES\n");
        return 2;
    }
    static char dropfile[65536];
    ssize_t n = readFile(argv[1], dropfile, sizeof dropfile - 1);
    if (n < 0) return 1;
    dropfile[n] = '\0';
    int node = numberOnLine(dropfile, 11);

    char path[4096];
    static char ini[65536 + 1];
    snprintf(path, sizeof path, "%s/TAVI.INI", argv[2]);
    n = readFile(path, ini, sizeof ini - 1);
    ini[n > 0 ? n : 0] = '\0';
    int yesNo = strstr(ini, "USE_CURSKEYS=N") != NULL;

    struct termios saved, raw;
    int terminal = isatty(0) && tcgetattr(0, &saved) == 0;
    if (terminal) {
        raw = saved;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    setActivity(argv[2], node);

    int lines = atoi(argv[4]);
    size_t bytes = (size_t)strtoul(argv[5], NULL, 10);
    char* screen = malloc(bytes + 256);
    if (screen == NULL) return 1;
    size_t at = 0;
    for (int line = 1; line <= lines; ++line) {
        snprintf(path, sizeof path, "%s/TAVI_1LN.%d", argv[3], line);
        int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        char record[121];
        /* pread refuses a FIFO, a terminal and a directory: the regular-file check. */
        ssize_t got = pread(fd, record, 120, 0);
        close(fd);
        if (got < 0) got = 0;
        record[got] = '\0';
        const char* text = got > 39 ? record + 39 : "";
        if (at + 100 < bytes) {
            at += (size_t)snprintf(screen + at, bytes + 256 - at, "\x1b[0;1;33m%-17.17s\x1b[0;32m: \x1b[0;37m%-.60s\r\n",
                                   record, text);
        }
    }
    if (at < bytes) memset(screen + at, ' ', bytes - at);
    int ok = write(1, screen, bytes) == (ssize_t)bytes;
    if (terminal) tcsetattr(0, TCSANOW, &saved);
    return ok && yesNo >= 0 ? 0 : 1;
}
