/*
 * Turns a command line into a HackOptions record, or into one line of message and kOptionsBad at
 * the first thing it cannot accept. Both public parsers run the same loop in ParseOptions and
 * differ in the program name, in whether the X options are known and in whether a window variable
 * is passed. For each argument the loop settles whether the name is known, fetches a value if it
 * takes one, then stores the result. The window to draw on is settled after the last argument, so
 * --window-id counts wherever it stands.
 */
#include "common/options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The lines both front ends' help shares.
#define QUORL_PICTURE_OPTIONS \
    "  --delay USECS   microseconds from one tick to the next (default 10000)\n" \
    "  --shape S       lines (default), circles (rounded rectangles), ellipses,\n" \
    "                  rectangles, or the number -128..127 (other than 0..3: nothing)\n" \
    "  --max-size N    longest figure diagonal in pixels; 0 (default) is no limit\n" \
    "  --double        also draw every figure mirrored through the centre (\"2 images\")\n" \
    "  --ticks N       draw N ticks, then keep the picture until ended\n"

const char kHackUsage[] =
    "usage: quorl [--root | --window | --window-id ID] [--delay USECS]\n"
    "             [--shape lines|circles|ellipses|rectangles|N] [--max-size N]\n"
    "             [--double | --no-double] [--ticks N] [--help] [--version]\n"
    "  --root          draw on the root window (or on XSCREENSAVER_WINDOW when set)\n"
    "  --window        draw in a window of its own (the default)\n"
    "  --window-id ID  draw in the window ID (decimal, 0x hexadecimal or 0 octal)\n"
    QUORL_PICTURE_OPTIONS
    "Accepted and ignored: --fps --mono --install --noinstall --pair --visual V\n";

const char kWaylandUsage[] =
    "usage: quorl-wayland [--delay USECS] [--shape lines|circles|ellipses|rectangles|N]\n"
    "                     [--max-size N] [--double | --no-double] [--ticks N]\n"
    "                     [--help] [--version]\n"
    "Covers every output with the pattern until a key, a button, a touch, a scroll\n"
    "or a motion of the pointer, or SIGTERM, SIGINT or SIGHUP.\n"
    QUORL_PICTURE_OPTIONS;

namespace {

enum class Takes : uint8_t { kNothing, kValue };

struct OptionName {
    const char* name;
    Takes takes;
};

// The parser must know which of these takes a value: were visual marked kNothing, its argument
// would be read as an option and refused.
const OptionName kIgnored[] = {{"fps", Takes::kNothing},       {"mono", Takes::kNothing},
                               {"install", Takes::kNothing},   {"noinstall", Takes::kNothing},
                               {"pair", Takes::kNothing},      {"visual", Takes::kValue}};

}  // namespace

// strtoll skips leading white space and reads an empty text as 0, so both are refused first. Text
// without digits leaves end at its start and 12abc leaves it at the a, so *end refuses both.
// *value is written on success only.
bool ParseInteger(const char* text, int base, long long low, long long high, long long* value) {
    if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    // strtoll never clears errno, so an earlier failure would otherwise look like an overflow.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, base);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseShape(const char* text, int8_t* shape) {
    // The position in this table is the number stored, so ellipses gives 2; the order matters.
    static const char* const kNames[] = {"lines", "circles", "ellipses", "rectangles"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(text, kNames[i]) == 0) {
            *shape = int8_t(i);
            return true;
        }
    }
    long long number = 0;
    if (!ParseInteger(text, 10, INT8_MIN, INT8_MAX, &number)) return false;
    *shape = int8_t(number);
    return true;
}

namespace {

// The front end whose command line is read: its name in messages, and
// whether the X hack's own options exist.
struct FrontEnd {
    const char* program;
    bool x11;
};

int ParseOptions(const FrontEnd& front, int argc, const char* const* argv, const char* windowVariable,
                 HackOptions* options, char* message, size_t messageSize) {
    *options = HackOptions{};
    bool haveWindowId = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // -delay and --delay both become delay. An argument without a dash gives null and a bare -
        // or -- an empty name; both are refused next.
        const char* name = arg[0] == '-' ? arg + (arg[1] == '-' ? 2 : 1) : nullptr;
        if (name == nullptr || name[0] == '\0') {
            std::snprintf(message, messageSize, "%s: unknown option %s (see --help)", front.program, arg);
            return kOptionsBad;
        }
        const auto is = [name](const char* option) { return std::strcmp(name, option) == 0; };
        bool known = false, takesValue = false;
        for (const OptionName& ignored : kIgnored) {
            if (front.x11 && is(ignored.name)) known = true, takesValue = ignored.takes == Takes::kValue;
        }
        if (!known) {
            known = (front.x11 && (is("root") || is("window"))) || is("double") || is("no-double") ||
                    is("help") || is("version");
            // Keep these lists in step with the branches below: a name listed without a branch is
            // accepted and does nothing, and a branch without a listed name is never reached.
            takesValue = (front.x11 && is("window-id")) || is("delay") || is("shape") || is("max-size") ||
                         is("ticks");
            if (!known && !takesValue) {
                std::snprintf(message, messageSize, "%s: unknown option %s (see --help)", front.program, arg);
                return kOptionsBad;
            }
        }
        const char* value = nullptr;
        if (takesValue) {
            if (i + 1 == argc) {
                std::snprintf(message, messageSize, "%s: missing value for --%s", front.program, name);
                return kOptionsBad;
            }
            // The next argument is taken whatever it looks like, so --max-size -300 works and
            // --delay --root is a bad value.
            value = argv[++i];
        }
        long long number = 0;
        bool good = true;
        // Ignored options match no branch and leave good true, so the value of --visual goes
        // unexamined.
        if (is("root")) {
            options->target = HackTarget::kRoot;
        } else if (is("window")) {
            options->target = HackTarget::kOwnWindow;
        } else if (is("double") || is("no-double")) {
            options->doubled = is("double") ? 1 : 0;
        } else if (is("help")) {
            options->help = true;
        } else if (is("version")) {
            options->version = true;
        } else if (is("window-id")) {
            // A failed parse leaves number at 0, which is stored all the same; the test of good
            // after the chain then returns, so the options count only with kOptionsOk.
            good = ParseInteger(value, 0, 1, UINT32_MAX, &number);
            options->windowId = static_cast<unsigned long>(number);
            haveWindowId = true;
        } else if (is("delay")) {
            good = ParseInteger(value, 10, 0, INT32_MAX, &number);
            options->delayMicros = number;
        } else if (is("shape")) {
            good = ParseShape(value, &options->shape);
        } else if (is("max-size")) {
            good = ParseInteger(value, 10, INT32_MIN, INT32_MAX, &number);
            options->maxSize = static_cast<int32_t>(number);
        } else if (is("ticks")) {
            good = ParseInteger(value, 10, 0, INT64_MAX, &number);
            options->ticks = number;
        }
        if (!good) {
            std::snprintf(message, messageSize, "%s: bad value for --%s: '%s'", front.program, name, value);
            return kOptionsBad;
        }
    }
    // With --window-id given the variable is not even parsed, so a malformed one does not matter.
    // An empty one counts as unset.
    if (haveWindowId) {
        options->target = HackTarget::kWindowId;
    } else if (windowVariable != nullptr && windowVariable[0] != '\0') {
        long long number = 0;
        // Base 16 takes the value with or without 0x. Here 10 means window 16, while --window-id
        // 10 means window 10.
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

int ParseHackOptions(int argc, const char* const* argv, const char* windowVariable, HackOptions* options,
                     char* message, size_t messageSize) {
    return ParseOptions({"quorl", true}, argc, argv, windowVariable, options, message, messageSize);
}

int ParseWaylandOptions(int argc, const char* const* argv, HackOptions* options, char* message,
                        size_t messageSize) {
    // With no variable and the window options unknown, target stays kOwnWindow.
    return ParseOptions({"quorl-wayland", false}, argc, argv, nullptr, options, message, messageSize);
}
