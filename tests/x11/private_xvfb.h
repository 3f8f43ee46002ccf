// A private Xvfb for tests written in C++, as quorl_support.display starts
// one for the Python tests: a free display found with -displayfd, and the
// server ended with its test (or with the test process, if that dies).
#pragma once

#include <sys/types.h>

struct PrivateXvfb {
    pid_t pid;
    char display[16];  // ":N", for XOpenDisplay
};

// Starts `Xvfb -screen 0 WxHxD`; false (and a message on stderr) when it
// does not come up within 30 s.
bool StartPrivateXvfb(int width, int height, int depth, PrivateXvfb* server);
// Ends it with SIGTERM, as it removes its socket and lock file then; false
// (and a message on stderr) when it had to be killed after 10 s.
bool StopPrivateXvfb(PrivateXvfb* server);
