/*
 * Forks and execs an X server, learns its display number through a pipe and ends the process by
 * signal on request. A start that fails at any step gives back pid -1 and an empty display, so
 * callers test the display alone. StopPrivateXvfb also serves the failure path of the start, where
 * it reaps a child that gave no usable number.
 */
#include "tests/reliability/x11/private_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>

namespace {

// Monotonic, so a change of the wall clock neither stretches nor cuts the deadlines below.
double Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

PrivateXvfb StartPrivateXvfb(const char* screen) {
    PrivateXvfb xvfb;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return xvfb;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl; a changed parent pid shows
        // one that died before it.
        if (getppid() != parent) _exit(127);  // the test already died
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        dup2(ready[1], 3);  // dup2 leaves the copy open across exec
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a child that exits early ends the read with 0 instead of
    // leaving it to the deadline.
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return xvfb;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const double deadline = Now() + 30;
    while (number.empty() || number.back() != '\n') {
        const double left = deadline - Now();
        pollfd wait = {ready[0], POLLIN, 0};
        // The added millisecond rounds up: 0.4 ms left polls for 1 ms, not 0.
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        char chunk[16];
        const ssize_t got = read(ready[0], chunk, sizeof chunk);
        if (got <= 0) break;
        number.append(chunk, got);
    }
    close(ready[0]);
    xvfb.pid = pid;
    if (number.size() < 2 || number.back() != '\n' || !isdigit(static_cast<unsigned char>(number[0]))) {
        StopPrivateXvfb(&xvfb);
        return xvfb;
    }
    number.pop_back();
    xvfb.display = ":" + number;
    return xvfb;
}

void StopPrivateXvfb(PrivateXvfb* xvfb) {
    if (xvfb->pid <= 0) return;
    kill(xvfb->pid, SIGTERM);
    const double deadline = Now() + 10;
    while (waitpid(xvfb->pid, nullptr, WNOHANG) == 0) {
        if (Now() > deadline) {
            kill(xvfb->pid, SIGKILL);
            waitpid(xvfb->pid, nullptr, 0);
            break;
        }
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // A second call then returns at once and cannot signal a process that has since been given the
    // same pid.
    xvfb->pid = -1;
    xvfb->display.clear();
}
