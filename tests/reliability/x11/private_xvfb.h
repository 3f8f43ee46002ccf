// A private Xvfb for a test program: started on a free display number that
// Xvfb picks itself (-displayfd), ended by its process id, and ended by the
// kernel too should the test die first.
#pragma once

#include <sys/types.h>

#include <string>

struct PrivateXvfb {
    pid_t pid = -1;
    std::string display;  // ":N", empty when it did not start
};

// Starts Xvfb with one screen of `screen` ("640x480x24") and waits, at most
// 30 s, until it accepts connections.
PrivateXvfb StartPrivateXvfb(const char* screen);
// Ends it and waits for it; nothing when it never started.
void StopPrivateXvfb(PrivateXvfb* xvfb);
