#include "tests/x11/private_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

bool StartPrivateXvfb(int width, int height, int depth, PrivateXvfb* server) {
    *server = {};
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        char fd[16], screen[32];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        std::snprintf(screen, sizeof screen, "%dx%dx%d", width, height, depth);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        // -noreset: otherwise the server resets as its last client leaves
        // and turns away one that connects meanwhile.
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               nullptr);
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    server->pid = pid;
    // Xvfb writes its display number once it accepts connections.
    char number[8] = "";
    size_t got = 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs > 30000 || (got > 0 && number[got - 1] == '\n')) break;
        pollfd ready = {fds[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
        if (n <= 0) break;  // Xvfb ended
        got += size_t(n);
    }
    close(fds[0]);
    if (got == 0 || number[got - 1] != '\n') {
        std::fprintf(stderr, "Xvfb did not start\n");
        StopPrivateXvfb(server);
        return false;
    }
    number[got - 1] = '\0';
    std::snprintf(server->display, sizeof server->display, ":%s", number);
    return true;
}

void StopPrivateXvfb(PrivateXvfb* server) {
    if (server->pid <= 0) return;
    kill(server->pid, SIGTERM);
    waitpid(server->pid, nullptr, 0);
    server->pid = 0;
}
