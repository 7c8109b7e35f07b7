/* The least work a door can do to show a wall: open, read and close each
 * line file, then write the screen's bytes to standard output in one write.
 * The benchmark times it beside tavi as the physical limit of the job.
 *
 *     baseline DATADIR LINES BYTES
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: baseline DATADIR LINES BYTES\n");
        return 2;
    }
    int lines = atoi(argv[2]);
    size_t bytes = (size_t)strtoul(argv[3], NULL, 10);
    char* screen = malloc(bytes + 102);
    if (screen == NULL) return 1;
    memset(screen, ' ', bytes + 102);
    size_t at = 0;
    for (int n = 1; n <= lines; ++n) {
        char path[4096];
        snprintf(path, sizeof path, "%s/TAVI_1LN.%d", argv[1], n);
        int fd = open(path, O_RDONLY);
        if (fd < 0) continue;
        ssize_t got = read(fd, screen + at, 102);
        close(fd);
        if (got > 0 && at + (size_t)got <= bytes) at += (size_t)got;
    }
    return write(1, screen, bytes) == (ssize_t)bytes ? 0 : 1;
}
