/* Runs a command on this process's standard input and output and writes its
 * resource use to a file: "STATUS MAXRSS_KB USER_US SYSTEM_US". The command
 * is forked from this small program rather than from the benchmark driver,
 * whose own peak memory the kernel would otherwise carry into the child's.
 *
 *     rusage_run REPORT COMMAND [ARGS...]
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: rusage_run REPORT COMMAND [ARGS...]\n");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage use;
    if (wait4(child, &status, 0, &use) < 0) return 1;
    FILE* report = fopen(argv[1], "w");
    if (report == NULL) return 1;
    fprintf(report, "%d %ld %ld %ld\n", status, use.ru_maxrss,
            (long)use.ru_utime.tv_sec * 1000000L + (long)use.ru_utime.tv_usec,
            (long)use.ru_stime.tv_sec * 1000000L + (long)use.ru_stime.tv_usec);
    fclose(report);
    return 0;
}
