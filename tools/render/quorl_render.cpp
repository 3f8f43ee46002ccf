// quorl-render: the engine drawn into memory, as every front end that draws
// into memory draws it, written out as binary PPM pictures: the reference
// the Wayland and browser pixel tests compare against, and the frames of the
// README's animations. No window system.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/options.h"
#include "engine/pattern.h"
#include "raster/memory_canvas.h"

namespace {

// The QUORL_HELP_ macros expand to string literals, so the compiler joins them with the
// neighbouring lines into one text. It is printed with fputs, not as a format, so a percent sign
// in it would need no doubling.
const char kUsage[] =
    "quorl-render draws the pattern into memory and writes it as binary PPM pictures.\n"
    "usage: quorl-render [--width W] [--height H]\n"
    "                    [--shape " QUORL_HELP_SHAPES "]\n"
    "                    [--double | --no-double] [--max-size N] [--ticks N]\n"
    "                    [--every K] [-h | --help] [--version] OUT.ppm\n"
    QUORL_HELP_DASHES QUORL_HELP_SCREEN QUORL_HELP_SHAPE QUORL_HELP_DOUBLE QUORL_HELP_MAX_SIZE
    "  --ticks N       ticks to draw (default 100); writes the picture after the last\n"
    "  --every K       instead writes OUT-00001.ppm, OUT-00002.ppm, ... every K ticks\n"
    QUORL_HELP_HELP QUORL_HELP_VERSION;

// Numbers stay long long, as the parser delivers them, and are narrowed only where used; the
// ranges in kOptions keep those casts lossless. An `every` of 0 means one picture after the last
// tick, a value the option's lower bound of 1 keeps apart from anything typed.
struct RenderOptions {
    PatternSettings settings = {};  // --shape, --max-size and --double, read as the hack reads them
    long long width = 1024, height = 768, ticks = 100, every = 0;
    const char* out = nullptr;
};

enum OptionId : int { kWidth, kHeight, kShape, kMaxSize, kTicks, kEvery, kDouble, kNoDouble, kHelp, kVersion };
// The two numbers after each id are the lowest and highest value accepted. The 65536 for width is
// also the row buffer's size in WritePpm, so raising one means raising the other. "h" shares kHelp
// and needs no case of its own.
const OptionSpec kOptions[] = {
    {"width", OptionTakes::kInteger, kWidth, 1, 65536, 10},
    {"height", OptionTakes::kInteger, kHeight, 1, 65536, 10},
    {"shape", OptionTakes::kShape, kShape, 0, 0, 0},
    {"max-size", OptionTakes::kInteger, kMaxSize, INT32_MIN, INT32_MAX, 10},
    {"ticks", OptionTakes::kInteger, kTicks, 0, 1000000000, 10},
    {"every", OptionTakes::kInteger, kEvery, 1, 1000000000, 10},
    {"double", OptionTakes::kNothing, kDouble, 0, 0, 0},
    {"no-double", OptionTakes::kNothing, kNoDouble, 0, 0, 0},
    {"help", OptionTakes::kNothing, kHelp, 0, 0, 0},
    {"h", OptionTakes::kNothing, kHelp, 0, 0, 0},
    {"version", OptionTakes::kNothing, kVersion, 0, 0, 0},
};

// Returns the exit status for a usage error, so that ParseOptions can report and leave in one
// statement.
int Bad(const char* what, const char* word) {
    std::fprintf(stderr, "quorl-render: %s%s (see --help)\n", what, word);
    return 2;
}

// Returns -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, RenderOptions* options) {
    CommandLine line = {argc, argv, 1};
    for (FoundOption o; (o = NextOption(&line, kOptions, std::size(kOptions))).found != Found::kEnd;) {
        switch (o.found) {
        case Found::kWord:
            if (options->out != nullptr) return Bad("a second output file: ", o.text);
            options->out = o.text;
            // Goes on to the next argument: a plain word has no option for the second switch to
            // look up.
            continue;
        case Found::kUnknown: return Bad("unknown option ", o.text);
        case Found::kMissingValue: return Bad("missing value for --", o.option->name);
        case Found::kBadValue: {
            char message[256];
            DescribeBadValue("quorl-render", o, message, sizeof message);
            std::fprintf(stderr, "%s\n", message);
            return 2;
        }
        case Found::kEnd:
        case Found::kOption: break;
        }
        switch (OptionId(o.option->id)) {
        case kWidth: options->width = o.number; break;
        case kHeight: options->height = o.number; break;
        case kShape: options->settings.shape = o.shape; break;
        case kMaxSize: options->settings.maxSize = int32_t(o.number); break;
        case kTicks: options->ticks = o.number; break;
        case kEvery: options->every = o.number; break;
        case kDouble: options->settings.mirror = 1; break;
        case kNoDouble: options->settings.mirror = 0; break;
        // Help and version end the parse at once with status 0, so neither needs an output file,
        // but a bad argument standing before them is still reported first.
        case kHelp: std::fputs(kUsage, stdout); return 0;
        case kVersion: std::printf("quorl-render %s\n", QUORL_VERSION); return 0;
        }
    }
    if (options->out == nullptr) return Bad("no output file", "");
    return -1;
}

// The picture as a binary PPM (P6); false, with a line on stderr, when it
// cannot be written.
bool WritePpm(const char* path, const RasterImage& image) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "quorl-render: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", int(image.width), int(image.height));
    // Three bytes for each pixel of the widest picture, 196608 in all; static keeps that off the
    // stack.
    static unsigned char row[3 * 65536];
    for (int32_t y = 0; y < image.height; ++y) {
        // Stride counts pixels, not bytes. The product is taken in 64 bits because row 65535 of a
        // 65536-wide picture starts at pixel 4294901760, beyond int32_t.
        const uint32_t* pixels = image.pixels + int64_t(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x123456 is
            // written as the bytes 12 34 56.
            row[3 * x] = uint8_t(pixels[x] >> 16);
            row[3 * x + 1] = uint8_t(pixels[x] >> 8);
            row[3 * x + 2] = uint8_t(pixels[x]);
        }
        std::fwrite(row, 3, size_t(image.width), file);
    }
    // The error flag has to be read before fclose ends the stream; fclose is checked as well,
    // since it flushes the last buffered bytes and can fail on them.
    const bool written = !std::ferror(file);
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "quorl-render: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

// OUT.ppm becomes OUT-00001.ppm; a name without .ppm gets -00001.ppm added.
bool WriteFrame(const char* out, long long frame, const RasterImage& image) {
    const size_t length = std::strlen(out);
    const size_t stem = length >= 4 && std::strcmp(out + length - 4, ".ppm") == 0 ? length - 4 : length;
    char path[4096];
    // snprintf returns the length the full name needs, so a result of 4096 or more means it was
    // cut short. Five digits are a minimum: frame 100000 simply takes six.
    if (std::snprintf(path, sizeof path, "%.*s-%05lld.ppm", int(stem), out, frame) >= int(sizeof path)) {
        std::fprintf(stderr, "quorl-render: output name too long: %s\n", out);
        return false;
    }
    return WritePpm(path, image);
}

}  // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    const int status = ParseOptions(argc, argv, &options);
    if (status >= 0) return status;

    const int32_t width = int32_t(options.width), height = int32_t(options.height);
    // calloc zeroes the buffer, so a pixel that is never drawn comes out black.
    uint32_t* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), sizeof(uint32_t)));
    if (pixels == nullptr) {
        std::fprintf(stderr, "quorl-render: no memory for a %d x %d picture\n", int(width), int(height));
        return 1;
    }
    // Rows lie end to end, so the stride equals the width. The canvas draws into these same pixels
    // that WriteFrame and WritePpm read, so they are freed only after the last write.
    const RasterImage image = {pixels, width, height, width};
    static Pattern pattern;
    static MemoryCanvas canvas;
    const HDC dc = BindMemoryCanvas(&canvas, image);
    InitPattern(&pattern, options.settings, width, height, dc);
    bool written = true;
    // A failed write ends the loop, and the status becomes 1. With --ticks 0 the body never runs,
    // and the single picture shows what InitPattern left.
    for (long long tick = 1; tick <= options.ticks && written; ++tick) {
        StepPattern(&pattern, dc);
        DiscardMemoryDamage(&canvas);  // the whole picture is written
        // With 100 ticks and --every 30, ticks 30, 60 and 90 become frames 1, 2 and 3, and the
        // last ten ticks are drawn but not written. Testing for 0 first avoids a division by zero.
        if (options.every != 0 && tick % options.every == 0) written = WriteFrame(options.out, tick / options.every, image);
    }
    if (options.every == 0 && written) written = WritePpm(options.out, image);
    ReleaseRampPalette(&pattern);
    std::free(pixels);
    return written ? 0 : 1;
}
