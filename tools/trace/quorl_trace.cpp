// quorl-trace: drives the pattern engine without the platform and prints
// every drawing call it makes, one line per call (see docs/tools.md).
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/options.h"
#include "engine/pattern.h"
#include "tools/trace/recorder.h"

namespace {

// Defaults: a 1024 x 768 screen, no size limit, lines, no mirror, 100 ticks.
struct TraceOptions {
    PatternSettings settings = {};  // --image-type, --max-pixels and --double N, the saver's numbers as they are
    long long width = 1024, height = 768, ticks = 100, from = 1;
    bool fromGiven = false;
};

// Kept on purpose: docs/kept-on-purpose.md, "quorl-trace takes the saver's numbers".
enum OptionId : int { kWidth, kHeight, kMaxPixels, kImageType, kDouble, kTicks, kFrom, kPalettes, kHelp, kVersion };
const OptionSpec kOptions[] = {
    {"width", OptionTakes::kInteger, kWidth, 1, 65536, 10},
    {"height", OptionTakes::kInteger, kHeight, 1, 65536, 10},
    {"max-pixels", OptionTakes::kInteger, kMaxPixels, INT32_MIN, INT32_MAX, 10},
    {"image-type", OptionTakes::kInteger, kImageType, -128, 127, 10},
    {"double", OptionTakes::kInteger, kDouble, INT32_MIN, INT32_MAX, 10},
    {"ticks", OptionTakes::kInteger, kTicks, 0, INT64_MAX, 10},
    {"from", OptionTakes::kInteger, kFrom, 1, INT64_MAX, 10},
    {"palettes", OptionTakes::kNothing, kPalettes, 0, 0, 0},
    {"help", OptionTakes::kNothing, kHelp, 0, 0, 0},
    {"h", OptionTakes::kNothing, kHelp, 0, 0, 0},
    {"version", OptionTakes::kNothing, kVersion, 0, 0, 0},
};

const char kUsage[] =
    "quorl-trace prints every drawing call the pattern makes, tick by tick.\n"
    "usage: quorl-trace [--width W] [--height H] [--max-pixels N] [--image-type N]\n"
    "                   [--double N] [--ticks N] [--from N] [--palettes]\n"
    "                   [-h | --help] [--version]\n"
    QUORL_HELP_DASHES QUORL_HELP_SCREEN
    "  --max-pixels N  the saver's MaxPixels: the longest figure diagonal in pixels;\n"
    "                  0 (the default) is no limit;\n"
    QUORL_HELP_NEGATIVE_LIMIT
    "  --image-type N  the saver's ImageType, the figures, -128..127 (default 0):\n"
    QUORL_HELP_SHAPE_NUMBERS
    "  --double N      the saver's Double: other than 0 also draws each figure\n"
    "                  mirrored through the centre (\"2 images\"); default 0\n"
    "  --ticks N       ticks to run (default 100)\n"
    "  --from N        print only the ticks from N to the last (default 1)\n"
    "  --palettes      print each created palette's 256 entries after it\n"
    QUORL_HELP_HELP QUORL_HELP_VERSION;

int Usage(const char* problem, const char* word) {
    std::fprintf(stderr, "quorl-trace: %s%s\n%s", problem, word, kUsage);
    return 2;
}

int BadValue(const OptionSpec& option, const char* text) {
    std::fprintf(stderr, "quorl-trace: bad value for --%s: %s (from %lld to %lld)\n%s",
                 option.name, text, option.low, option.high, kUsage);
    return 2;
}

// Returns -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, TraceOptions* options) {
    CommandLine line = {argc, argv, 1};
    for (FoundOption o; (o = NextOption(&line, kOptions, std::size(kOptions))).found != Found::kEnd;) {
        switch (o.found) {
        case Found::kWord:
        case Found::kUnknown: return Usage("unknown option ", o.text);
        case Found::kMissingValue: return Usage("missing value for ", o.text);
        case Found::kBadValue: return BadValue(*o.option, o.value);
        case Found::kEnd:
        case Found::kOption: break;
        }
        switch (OptionId(o.option->id)) {
        case kWidth: options->width = o.number; break;
        case kHeight: options->height = o.number; break;
        case kMaxPixels: options->settings.maxSize = int32_t(o.number); break;
        case kImageType: options->settings.shape = int8_t(o.number); break;
        case kDouble: options->settings.mirror = int32_t(o.number); break;
        case kTicks: options->ticks = o.number; break;
        case kFrom:
            options->from = o.number;
            options->fromGiven = true;
            break;
        case kPalettes: Recorder.printPalettes = true; break;
        case kHelp: std::fputs(kUsage, stdout); return 0;
        case kVersion: std::printf("quorl-trace %s\n", QUORL_VERSION); return 0;
        }
    }
    if (options->fromGiven && options->from > options->ticks) {
        std::fprintf(stderr, "quorl-trace: --from %lld is past the last tick (--ticks %lld)\n%s", options->from,
                     options->ticks, kUsage);
        return 2;
    }
    return -1;
}

// Stops at the first write that failed (a full disk, a closed pipe), rather
// than computing the rest of a trace that cannot be written.
bool WriteFailed() {
    if (!std::ferror(stdout)) return false;
    std::fprintf(stderr, "quorl-trace: cannot write the trace: %s\n", std::strerror(errno));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on the host
#endif
    RecorderReset();
    TraceOptions options;
    const int status = ParseOptions(argc, argv, &options);
    if (status >= 0) return status;
    const int64_t ticks = options.ticks, from = options.from;

    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    Recorder.output = stdout;
    static Pattern pattern;
    // The ticks before --from, InitPattern's calls among them, are made
    // unwatched: the model numbers every object, but no call is looked at.
    RecorderWatch(from <= 1);
    InitPattern(&pattern, options.settings, static_cast<int32_t>(options.width), static_cast<int32_t>(options.height),
                RecorderWindowDC());
    for (int64_t tick = 1; tick < from; ++tick) {
        RecorderBeginTick();
        StepPattern(&pattern, RecorderWindowDC());
    }
    RecorderWatch(true);
    for (int64_t tick = from - 1; tick < ticks;) {  // never past INT64_MAX
        ++tick;
        if (WriteFailed()) return 1;
        std::printf("tick %" PRId64 "\n", tick);
        RecorderBeginTick();
        StepPattern(&pattern, RecorderWindowDC());
    }
    std::fflush(stdout);
    return WriteFailed() ? 1 : 0;
}
