// Every command line of the project, in xscreensaver's conventions (one or
// two dashes, whole-text numbers): one reader (NextOption) over each
// program's table of options, the shapes' names, and the Linux front ends'
// own options and XSCREENSAVER_WINDOW, which the daemon sets. Pure:
// testable without a display.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pattern.h"

enum class HackTarget : uint8_t { kOwnWindow, kRoot, kWindowId };

// The command line of a front end that shows the picture: the X hack's and
// quorl-wayland's.
struct PictureOptions {
    PatternSettings settings = {};  // --shape, --max-size, --double: lines, no limit, once
    int64_t delayMicros = 10000;    // between ticks; 0 draws as fast as it can
    int64_t ticks = -1;             // ticks to draw before idling; -1: no end
    HackTarget target = HackTarget::kOwnWindow;  // the X hack's alone
    unsigned long windowId = 0;                  // with kWindowId
    int32_t idleSeconds = 0;  // quorl-wayland's --idle: show after this long idle; 0: at once, until input
    bool help = false;
    bool version = false;
};

enum : int { kOptionsOk = 0, kOptionsBad = 2 };  // the second is also the exit status

// Reads argv[1..argc-1] and `windowVariable` (XSCREENSAVER_WINDOW's value,
// or null when unset) into *options: --window-id wins over the variable,
// the variable over --root and --window, and the last of those two over the
// other. On a bad option or value writes one line into `message` (without
// its end of line) and returns kOptionsBad.
int ParseHackOptions(int argc, const char* const* argv, const char* windowVariable, PictureOptions* options,
                     char* message, size_t messageSize);

// The text --help and -h print.
extern const char kHackUsage[];

// The shapes in the order the Windows settings dialog offers them, which
// every list of them follows (the help texts, xscreensaver's settings page,
// the browser page's panel): the name a command line, the page and
// xscreensaver's settings use, the label a person reads, and the number the
// engine knows the shape by (a ShapeKind), which the saver's control.ini
// stores as ImageType.
struct ShapeName {
    const char* name;
    const char* label;
    int8_t shape;
};
extern const ShapeName kShapeNames[4];

// The lines of the help texts that more than one program prints, written
// once. The shapes in the dialog's order, then by their numbers.
#define QUORL_HELP_SHAPES "lines|ellipses|circles|rectangles|N"
#define QUORL_HELP_SHAPE_NUMBERS "                  lines 0, ellipses 2, circles 1, rectangles 3, others nothing\n"
#define QUORL_HELP_SHAPE \
    "  --shape S       the figures: lines (the default), ellipses, circles (rounded\n" \
    "                  rectangles) or rectangles, or a number from -128 to 127:\n" \
    QUORL_HELP_SHAPE_NUMBERS
#define QUORL_HELP_MAX_SIZE \
    "  --max-size N    longest figure diagonal in pixels; 0 (the default) is no limit;\n" \
    QUORL_HELP_NEGATIVE_LIMIT
#define QUORL_HELP_NEGATIVE_LIMIT \
    "                  a negative N limits as -N does, but each figure it shortens\n" \
    "                  is reflected through its first corner\n"
#define QUORL_HELP_DOUBLE \
    "  --double        also draw each figure mirrored through the centre (\"2 images\")\n" \
    "  --no-double     draw each figure once (the default)\n"
#define QUORL_HELP_DASHES "Options may start with one dash or two.\n"
#define QUORL_HELP_SCREEN \
    "  --width W       the screen's width in pixels, 1..65536 (default 1024)\n" \
    "  --height H      its height in pixels, 1..65536 (default 768)\n"
#define QUORL_HELP_HELP "  -h, --help      print this help and exit\n"
#define QUORL_HELP_VERSION "  --version       print the program's name and version and exit\n"

// The parts every command line shares. A whole-text integer in [low, high]
// (no leading blank); base 0 also takes 0x hexadecimal and 0 octal.
bool ParseInteger(const char* text, int base, long long low, long long high, long long* value);
// A shape by its name in kShapeNames or its number, -128..127.
bool ParseShape(const char* text, int8_t* shape);

// One option of a program's table.
enum class OptionTakes : uint8_t {
    kNothing,  // a flag
    kInteger,  // a whole-text integer in [low, high], in `base`
    kShape,    // ParseShape's
    kText,     // any word, unread
};
struct OptionSpec {
    const char* name;  // without its dashes
    OptionTakes takes;
    int id;            // the program's own name for it
    long long low, high;
    int base;
};

// What NextOption found at the next argument.
enum class Found : uint8_t {
    kEnd,           // no argument left
    kOption,        // `option`, with its `value` read into `number` or `shape`
    kWord,          // `text` is not an option: no dash, or only "-" or "--"
    kUnknown,       // `text` names no option of the table
    kMissingValue,  // `option` is the last argument and takes a value
    kBadValue,      // `value` is not one `option` takes
};
struct FoundOption {
    Found found;
    const OptionSpec* option;
    const char* text;   // the argument as given
    const char* value;  // the option's value as given, or null
    long long number;   // kInteger's
    int8_t shape;       // kShape's
};
struct CommandLine {
    int argc;
    const char* const* argv;
    int next;  // starts at 1, after the program's name
};
// Reads the next option of `line` (one or two dashes) by the table `options`.
FoundOption NextOption(CommandLine* line, const OptionSpec* options, size_t count);
// The line, without its end of line, that says `program` refuses the value
// of a kBadValue, and what the option takes:
// "quorl: bad value for --delay: '-1' (from 0 to 2147483647)".
void DescribeBadValue(const char* program, const FoundOption& found, char* message, size_t messageSize);

// The same command line as quorl-wayland reads it: the options of the
// picture, and its own --idle; the X hack's choice of window (--root,
// --window, --window-id) and the xscreensaver flags it ignores are unknown
// options.
int ParseWaylandOptions(int argc, const char* const* argv, PictureOptions* options, char* message,
                        size_t messageSize);
extern const char kWaylandUsage[];  // what its --help and -h print
// --idle's bounds: a whole number of seconds, up to a day.
enum : int32_t { kIdleSecondsLeast = 1, kIdleSecondsMost = 86400 };
