#include "tests/x11/private_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

long MillisecondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Xvfb's SIGTERM handler only sets a flag, which the server reads just
// before it sleeps in epoll_wait. A signal that lands between that check
// and the call leaves it asleep until its next timer (the screen saver's,
// 10 minutes on). A connection to its socket made after the signal wakes
// it, and it sees the flag and ends. Non-blocking, and closed at once: no
// X client ever starts on it.
void WakeXvfb(const char* display) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The abstract socket, "@/tmp/.X11-unix/XN", the first one Xlib tries.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%s",
                                     display + 1);
    const int wake = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (wake < 0) return;
    // Refused when the server has closed its sockets already: nothing to wake.
    connect(wake, reinterpret_cast<const sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length));
    close(wake);
}

}  // namespace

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
        if (MillisecondsSince(start) > 30000 || (got > 0 && number[got - 1] == '\n')) break;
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

bool StopPrivateXvfb(PrivateXvfb* server) {
    if (server->pid <= 0) return true;
    kill(server->pid, SIGTERM);
    if (server->display[0] == ':') WakeXvfb(server->display);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool ended = false;
    while (!ended && MillisecondsSince(start) < 10000) {
        ended = waitpid(server->pid, nullptr, WNOHANG) == server->pid;
        if (!ended) usleep(10000);
    }
    if (!ended) {
        std::fprintf(stderr, "Xvfb %s (pid %d) still ran 10 s after SIGTERM; killed\n", server->display,
                     int(server->pid));
        kill(server->pid, SIGKILL);
        waitpid(server->pid, nullptr, 0);
    }
    server->pid = 0;
    return ended;
}
