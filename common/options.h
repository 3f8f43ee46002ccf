// The command line of the Linux front ends, in xscreensaver's conventions
// (one or two dashes), and the XSCREENSAVER_WINDOW variable the daemon
// sets. Pure: testable without a display.
#pragma once

#include <cstddef>
#include <cstdint>

enum class HackTarget : uint8_t { kOwnWindow, kRoot, kWindowId };

struct HackOptions {
    HackTarget target = HackTarget::kOwnWindow;
    unsigned long windowId = 0;  // with kWindowId
    int64_t delayMicros = 10000;  // between ticks; 0 draws as fast as it can
    int64_t ticks = -1;           // ticks to draw before idling; -1: no end
    int8_t shape = 0;             // SaverSettings.ImageType
    int32_t maxSize = 0;          // SaverSettings.MaxPixels
    int32_t doubled = 0;          // SaverSettings.Double
    bool help = false;
    bool version = false;
};

enum : int { kOptionsOk = 0, kOptionsBad = 2 };  // the second is also the exit status

// Reads argv[1..argc-1] and `windowVariable` (XSCREENSAVER_WINDOW's value,
// or null when unset) into *options: --window-id wins over the variable,
// the variable over --root and --window, and the last of those two over the
// other. On a bad option or value writes one line into `message` (without
// its end of line) and returns kOptionsBad.
int ParseHackOptions(int argc, const char* const* argv, const char* windowVariable, HackOptions* options,
                     char* message, size_t messageSize);

// The text --help prints.
extern const char kHackUsage[];

// The parts every front end's command line shares. A whole-text integer in
// [low, high]; base 0 also takes 0x hexadecimal and 0 octal.
bool ParseInteger(const char* text, int base, long long low, long long high, long long* value);
// A shape by its name (lines, circles, ellipses, rectangles) or its number,
// -128..127.
bool ParseShape(const char* text, int8_t* shape);

// The same command line as quorl-wayland reads it: the options of the
// picture only; the X hack's choice of window (--root, --window,
// --window-id) and the xscreensaver flags it ignores are unknown options.
int ParseWaylandOptions(int argc, const char* const* argv, HackOptions* options, char* message,
                        size_t messageSize);
extern const char kWaylandUsage[];
