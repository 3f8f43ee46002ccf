/*
 * Turns argument vectors into settings with one reader driven by a table. Each public entry point
 * picks a run of kFrontEndOptions and passes it to ParseOptions, which calls NextOption until
 * kEnd, stores each value in PictureOptions and settles the target window after the loop. The
 * table's bounds are checked while reading, so the later narrowing casts lose nothing. A failure
 * becomes one line in the caller's buffer, and options stored before it stay stored.
 */
#include "common/options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>


// The options of the picture, both front ends'.
#define QUORL_PICTURE_OPTIONS \
    "  --delay USECS   microseconds from one tick to the next, 0 to 2147483647\n" \
    "                  (default 10000)\n" \
    QUORL_HELP_SHAPE QUORL_HELP_MAX_SIZE QUORL_HELP_DOUBLE \
    "  --ticks N       draw N ticks, then keep the picture until ended\n"

// The ranges and defaults quoted in both help texts are plain text repeating the table's bounds
// and PictureOptions' initial values, so a change to either has to be made here too.
const char kHackUsage[] =
    "quorl draws swinging outline figures in rotating colours: an xscreensaver hack.\n"
    "usage: quorl [--root | --window | --window-id ID] [--delay USECS]\n"
    "             [--shape " QUORL_HELP_SHAPES "] [--max-size N]\n"
    "             [--double | --no-double] [--ticks N] [-h | --help] [--version]\n"
    QUORL_HELP_DASHES
    "  --root          draw on the root window\n"
    "  --window        draw in a window of its own (the default)\n"
    "  --window-id ID  draw in the window ID (decimal, 0x hexadecimal or 0 octal)\n"
    QUORL_PICTURE_OPTIONS QUORL_HELP_HELP QUORL_HELP_VERSION
    "  --fps, --mono, --install, --noinstall, --pair, --visual V\n"
    "                  xscreensaver's common options: accepted and ignored\n"
    "Of --root and --window the last one counts. XSCREENSAVER_WINDOW, when set and\n"
    "not empty, is the window to draw in (in hexadecimal, as xscreensaver sets it),\n"
    "instead of either; --window-id wins over it.\n";

const char kWaylandUsage[] =
    "quorl-wayland covers every output with swinging figures in rotating colours.\n"
    "usage: quorl-wayland [--idle SECONDS] [--delay USECS]\n"
    "                     [--shape " QUORL_HELP_SHAPES "]\n"
    "                     [--max-size N] [--double | --no-double] [--ticks N]\n"
    "                     [-h | --help] [--version]\n"
    QUORL_HELP_DASHES
    "  --idle SECONDS  run on: show the pattern each time the seat has been idle this\n"
    "                  long (1 to 86400), and take it away again at any input\n"
    QUORL_PICTURE_OPTIONS QUORL_HELP_HELP QUORL_HELP_VERSION
    "It ends at a key, a button, a touch, a scroll or a motion of the pointer (with\n"
    "--idle, only hides until the next idle), or at SIGTERM, SIGINT or SIGHUP.\n";

// Shape 1 is rounded rectangles (kept on purpose: docs/kept-on-purpose.md, "Circles are rounded rectangles").
const ShapeName kShapeNames[4] = {{"lines", "Lines", kLines},
                                  {"ellipses", "Ellipses", kEllipses},
                                  {"circles", "Circles", kCircles},
                                  {"rectangles", "Rectangles", kRectangles}};

// On failure *value is left untouched.
bool ParseInteger(const char* text, int base, long long low, long long high, long long* value) {
    // strtoll would skip leading blanks and read an empty text as 0, so both are refused first.
    // The cast keeps isspace defined for bytes above 127 where char is signed.
    if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success; a stale error would refuse
    // a good number.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, base);
    // Overflow shows only in errno: the clamped result, LLONG_MAX, would pass the range of
    // --ticks. The end test refuses "12x", and also a lone "-", where no digits are read and end
    // stays at the start.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseShape(const char* text, int8_t* shape) {
    // Names match whole and in lower case only: "Lines" falls through to the number parser and is
    // refused there.
    for (const ShapeName& named : kShapeNames) {
        if (std::strcmp(text, named.name) == 0) {
            *shape = named.shape;
            return true;
        }
    }
    long long number = 0;
    // The range makes the cast to int8_t exact. Base 10 stops "0x2" at the x, so it is refused.
    if (!ParseInteger(text, 10, INT8_MIN, INT8_MAX, &number)) return false;
    *shape = int8_t(number);
    return true;
}

FoundOption NextOption(CommandLine* line, const OptionSpec* options, size_t count) {
    FoundOption result = {Found::kEnd, nullptr, nullptr, nullptr, 0, 0};
    if (line->next >= line->argc) return result;
    // The argument is consumed before it is judged, so every result but kEnd moves the line
    // forward and a caller's loop ends.
    const char* arg = line->argv[line->next++];
    result.text = arg;
    // "-delay" and "--delay" both give "delay". Only two dashes are stripped: "---delay" leaves
    // "-delay", which no row of the table matches.
    const char* name = arg[0] == '-' ? arg + (arg[1] == '-' ? 2 : 1) : nullptr;
    if (name == nullptr || name[0] == '\0') {
        result.found = Found::kWord;
        return result;
    }
    // Only whole names match, so there are no abbreviations, and "--delay=5" is looked up as
    // "delay=5" and comes out unknown.
    for (size_t i = 0; i < count && result.option == nullptr; ++i) {
        if (std::strcmp(name, options[i].name) == 0) result.option = &options[i];
    }
    const OptionSpec* option = result.option;
    if (option == nullptr) {
        result.found = Found::kUnknown;
        return result;
    }
    result.found = Found::kOption;
    if (option->takes == OptionTakes::kNothing) return result;
    if (line->next == line->argc) {
        result.found = Found::kMissingValue;
        return result;
    }
    // The next argument is the value whatever it looks like: "--max-size -5" works, and "--delay
    // --help" is a bad value for delay, not a request for help.
    result.value = line->argv[line->next++];
    bool good = true;
    switch (option->takes) {
    case OptionTakes::kInteger:
        good = ParseInteger(result.value, option->base, option->low, option->high, &result.number);
        break;
    case OptionTakes::kShape: good = ParseShape(result.value, &result.shape); break;
    case OptionTakes::kNothing:
    case OptionTakes::kText: break;
    }
    if (!good) result.found = Found::kBadValue;
    return result;
}

// Reads found.option and found.value unchecked; both are set whenever NextOption returns
// kBadValue.
void DescribeBadValue(const char* program, const FoundOption& found, char* message, size_t messageSize) {
    const OptionSpec& option = *found.option;
    // Stays empty for an option without a range. The longest text put here, the shapes', takes 68
    // characters.
    char takes[96] = "";
    if (option.takes == OptionTakes::kInteger) {
        std::snprintf(takes, sizeof takes, " (from %lld to %lld)", option.low, option.high);
    } else if (option.takes == OptionTakes::kShape) {
        std::snprintf(takes, sizeof takes, " (%s, %s, %s, %s or a number from %d to %d)", kShapeNames[0].name,
                      kShapeNames[1].name, kShapeNames[2].name, kShapeNames[3].name, INT8_MIN, INT8_MAX);
    }
    std::snprintf(message, messageSize, "%s: bad value for --%s: '%s'%s", program, option.name, found.value, takes);
}

namespace {

// The options of the Linux front ends: quorl-wayland's own first, then the
// picture's (both front ends'), then the X hack's own and the xscreensaver
// flags it accepts and ignores. Each front end reads a run of the table.
enum OptionId : int {
    kIdle,
    kDelay, kShape, kMaxSize, kDouble, kNoDouble, kTicks, kHelp, kVersion,
    kRoot, kWindow, kWindowId, kIgnored,
};
// Fills the bounds of rows that are not integers, where NextOption does not read them.
constexpr long long kNoRange = 0;
// The order of rows matters, because a front end sees one contiguous run. Rows may share an id, as
// help and h do.
const OptionSpec kFrontEndOptions[] = {
    {"idle", OptionTakes::kInteger, kIdle, kIdleSecondsLeast, kIdleSecondsMost, 10},
    // Both front ends' from here.
    {"delay", OptionTakes::kInteger, kDelay, 0, INT32_MAX, 10},
    {"shape", OptionTakes::kShape, kShape, kNoRange, kNoRange, 0},
    {"max-size", OptionTakes::kInteger, kMaxSize, INT32_MIN, INT32_MAX, 10},
    {"double", OptionTakes::kNothing, kDouble, kNoRange, kNoRange, 0},
    {"no-double", OptionTakes::kNothing, kNoDouble, kNoRange, kNoRange, 0},
    {"ticks", OptionTakes::kInteger, kTicks, 0, INT64_MAX, 10},
    {"help", OptionTakes::kNothing, kHelp, kNoRange, kNoRange, 0},
    {"h", OptionTakes::kNothing, kHelp, kNoRange, kNoRange, 0},
    {"version", OptionTakes::kNothing, kVersion, kNoRange, kNoRange, 0},
    // The X hack's alone from here.
    {"root", OptionTakes::kNothing, kRoot, kNoRange, kNoRange, 0},
    {"window", OptionTakes::kNothing, kWindow, kNoRange, kNoRange, 0},
    {"window-id", OptionTakes::kInteger, kWindowId, 1, UINT32_MAX, 0},
    {"fps", OptionTakes::kNothing, kIgnored, kNoRange, kNoRange, 0},
    {"mono", OptionTakes::kNothing, kIgnored, kNoRange, kNoRange, 0},
    {"install", OptionTakes::kNothing, kIgnored, kNoRange, kNoRange, 0},
    {"noinstall", OptionTakes::kNothing, kIgnored, kNoRange, kNoRange, 0},
    {"pair", OptionTakes::kNothing, kIgnored, kNoRange, kNoRange, 0},
    {"visual", OptionTakes::kText, kIgnored, kNoRange, kNoRange, 0},
};
// The front end whose command line is read: its name in messages, and the
// run of the table it reads.
struct FrontEnd {
    const char* program;
    size_t first, count;
};
// Rows 0 to 9, idle to version. A picture option added to the table must raise this count, or
// quorl-wayland no longer knows the last row of its run.
constexpr size_t kWaylandOptions = 10;  // its own, then the picture's

int ParseOptions(const FrontEnd& front, int argc, const char* const* argv, const char* windowVariable,
                 PictureOptions* options, char* message, size_t messageSize) {
    *options = PictureOptions{};
    bool haveWindowId = false;
    CommandLine line = {argc, argv, 1};
    // The first bad argument ends the reading. --help does not: "--help --bogus" still returns
    // kOptionsBad.
    for (FoundOption o; (o = NextOption(&line, kFrontEndOptions + front.first, front.count)).found != Found::kEnd;) {
        switch (o.found) {
        case Found::kWord:
        case Found::kUnknown:
            std::snprintf(message, messageSize, "%s: unknown option %s (see --help)", front.program, o.text);
            return kOptionsBad;
        case Found::kMissingValue:
            std::snprintf(message, messageSize, "%s: missing value for --%s", front.program, o.option->name);
            return kOptionsBad;
        case Found::kBadValue: DescribeBadValue(front.program, o, message, messageSize); return kOptionsBad;
        case Found::kEnd:
        case Found::kOption: break;
        }
        switch (OptionId(o.option->id)) {
        case kIdle: options->idleSeconds = int32_t(o.number); break;
        case kDelay: options->delayMicros = o.number; break;
        case kShape: options->settings.shape = o.shape; break;
        case kMaxSize: options->settings.maxSize = int32_t(o.number); break;
        // Both flags write the same field, so the last one given counts.
        case kDouble: options->settings.mirror = 1; break;
        case kNoDouble: options->settings.mirror = 0; break;
        case kTicks: options->ticks = o.number; break;
        case kHelp: options->help = true; break;
        case kVersion: options->version = true; break;
        case kRoot: options->target = HackTarget::kRoot; break;
        case kWindow: options->target = HackTarget::kOwnWindow; break;
        case kWindowId:
            options->windowId = static_cast<unsigned long>(o.number);
            // Kept apart from target, which a later --root would overwrite: "--window-id 5 --root"
            // still ends with window 5.
            haveWindowId = true;
            break;
        // NextOption has already consumed the value of --visual, so it does not come back as a
        // stray word.
        case kIgnored: break;
        }
    }
    // With --window-id given the variable is not parsed at all, so a malformed one causes no error
    // then.
    if (haveWindowId) {
        options->target = HackTarget::kWindowId;
    } else if (windowVariable != nullptr && windowVariable[0] != '\0') {
        long long number = 0;
        // Base 16 takes the digits with or without 0x. Zero is refused, as it is for --window-id.
        if (!ParseInteger(windowVariable, 16, 1, UINT32_MAX, &number)) {
            std::snprintf(message, messageSize, "%s: bad value of XSCREENSAVER_WINDOW: '%s'", front.program,
                          windowVariable);
            return kOptionsBad;
        }
        options->target = HackTarget::kWindowId;
        options->windowId = static_cast<unsigned long>(number);
    }
    return kOptionsOk;
}

}  // namespace

int ParseHackOptions(int argc, const char* const* argv, const char* windowVariable, PictureOptions* options,
                     char* message, size_t messageSize) {
    // Starting at row 1 leaves out idle; the count runs to the table's end, so rows appended there
    // become the hack's.
    return ParseOptions({"quorl", 1, std::size(kFrontEndOptions) - 1}, argc, argv, windowVariable, options, message, messageSize);
}

int ParseWaylandOptions(int argc, const char* const* argv, PictureOptions* options, char* message,
                        size_t messageSize) {
    // With no variable and no window options in its run, target keeps its default.
    return ParseOptions({"quorl-wayland", 0, kWaylandOptions}, argc, argv, nullptr, options, message, messageSize);
}
