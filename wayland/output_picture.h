// One picture of quorl-wayland: a Wayland client of its own that covers one
// output with a layer surface (or, without a layer shell, a fullscreen
// window on that output) and draws the pattern there, a tick at a time.
// The engine's state is process-wide, so each picture runs in a process of
// its own (main.cpp forks one per output).
#pragma once

#include <cstdint>

#include "common/options.h"

// How a picture ends: its process's exit status.
enum : int {
    kPictureEnded = 0,     // input, a stop signal, or the window closed: the saver ends
    kPictureFailed = 1,    // one line on stderr said why
    kPictureLetGo = 3,     // its output went away: the others run on
    kPictureLostLink = 4,  // the compositor went away (main says so, once)
};

// Runs the picture on the output the compositor names `outputName` in its
// registry, or, when `outputName` is 0 (a compositor that announced no
// output), in a fullscreen xdg_toplevel where the compositor puts it. Returns
// on a stop signal read from `stopSignals` (a signalfd) or when it ends.
int RunOutputPicture(uint32_t outputName, const HackOptions& options, int stopSignals);
