// quorl-trace: drives the pattern engine without the platform and prints
// every drawing call it makes, one line per call (see the README).
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "engine/pattern.h"
#include "engine/saver_settings.h"
#include "tools/trace/recorder.h"

namespace {

struct Option {
    const char* name;
    long long low, high;
    long long value;
};

// Defaults: a 1024 x 768 screen, no size limit, lines, no mirror, 100 ticks.
Option options[] = {
    {"--width", 1, 65536, 1024},         {"--height", 1, 65536, 768},
    {"--max-pixels", INT32_MIN, INT32_MAX, 0}, {"--image-type", -128, 127, 0},
    {"--double", INT32_MIN, INT32_MAX, 0},     {"--ticks", 0, INT64_MAX, 100},
    {"--from", 1, INT64_MAX, 1},
};
enum { kWidth, kHeight, kMaxPixels, kImageType, kDouble, kTicks, kFrom };

const char kUsage[] =
    "usage: quorl-trace [--width W] [--height H] [--max-pixels N] [--image-type N]\n"
    "                   [--double N] [--ticks N] [--from N] [--palettes] [--version]\n";

int Usage(const char* problem, const char* word) {
    std::fprintf(stderr, "quorl-trace: %s%s\n%s", problem, word, kUsage);
    return 2;
}

int BadValue(const Option& option, const char* text) {
    std::fprintf(stderr, "quorl-trace: bad value for %s: %s (from %lld to %lld)\n%s",
                 option.name, text, option.low, option.high, kUsage);
    return 2;
}

// Stops at the first write that failed (a full disk, a closed pipe), rather
// than computing the rest of a trace that cannot be written.
bool WriteFailed() {
    if (!std::ferror(stdout)) return false;
    std::fprintf(stderr, "quorl-trace: cannot write the trace: %s\n", std::strerror(errno));
    return true;
}

bool ParseNumber(const char* text, Option* option) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    if (value < option->low || value > option->high) return false;
    option->value = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on the host
#endif
    RecorderReset();
    bool fromGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorl-trace %s\n", QUORL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--palettes") == 0) {
            Recorder.printPalettes = true;
            continue;
        }
        Option* option = nullptr;
        for (Option& candidate : options) {
            if (std::strcmp(argv[i], candidate.name) == 0) option = &candidate;
        }
        if (option == nullptr) return Usage("unknown option ", argv[i]);
        if (i + 1 == argc) return Usage("missing value for ", argv[i]);
        ++i;
        if (!ParseNumber(argv[i], option)) return BadValue(*option, argv[i]);
        fromGiven = fromGiven || option == &options[kFrom];
    }
    const int64_t ticks = options[kTicks].value, from = options[kFrom].value;
    if (fromGiven && from > ticks) {
        std::fprintf(stderr, "quorl-trace: --from %" PRId64 " is past the last tick (--ticks %" PRId64 ")\n%s",
                     from, ticks, kUsage);
        return 2;
    }

    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    Recorder.output = stdout;
    const PatternSettings settings = {static_cast<int8_t>(options[kImageType].value),
                                      static_cast<int32_t>(options[kMaxPixels].value),
                                      static_cast<int32_t>(options[kDouble].value)};
    static Pattern pattern;
    // The ticks before --from, InitPattern's calls among them, are made
    // unwatched: the model numbers every object, but no call is looked at.
    RecorderWatch(from <= 1);
    InitPattern(&pattern, settings, static_cast<int32_t>(options[kWidth].value),
                static_cast<int32_t>(options[kHeight].value));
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
