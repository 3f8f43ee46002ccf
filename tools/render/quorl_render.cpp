// quorl-render: the engine drawn into memory, as every front end that draws
// into memory draws it, written out as binary PPM pictures: the reference
// the Wayland and browser pixel tests compare against, and the frames of the
// README's animations. No window system.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/options.h"
#include "engine/pattern.h"
#include "engine/saver_settings.h"
#include "raster/memory_canvas.h"

namespace {

const char kUsage[] =
    "usage: quorl-render [--width W] [--height H] [--shape lines|circles|ellipses|rectangles|N]\n"
    "                    [--double] [--max-size N] [--ticks N] [--every K] OUT.ppm\n"
    "  --width W, --height H  the screen in pixels (default 1024 x 768)\n"
    "  --shape S       lines (default), circles (rounded rectangles), ellipses,\n"
    "                  rectangles, or the number -128..127 (other than 0..3: nothing)\n"
    "  --double        also draw every figure mirrored through the centre (\"2 images\")\n"
    "  --max-size N    longest figure diagonal in pixels; 0 (default) is no limit\n"
    "  --ticks N       ticks to draw (default 100); writes the picture after the last\n"
    "  --every K       instead writes OUT-00001.ppm, OUT-00002.ppm, ... every K ticks\n";

struct RenderOptions {
    long long width = 1024, height = 768, maxSize = 0, ticks = 100, every = 0;
    int8_t shape = kLines;
    bool doubled = false;
    const char* out = nullptr;
};

int Bad(const char* what, const char* word) {
    std::fprintf(stderr, "quorl-render: %s%s (see --help)\n", what, word);
    return 2;
}

// Returns -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, RenderOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("quorl-render %s\n", QUORL_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--double") == 0 || std::strcmp(arg, "--no-double") == 0) {
            options->doubled = std::strcmp(arg, "--double") == 0;
            continue;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            if (options->out != nullptr) return Bad("a second output file: ", arg);
            options->out = arg;
            continue;
        }
        struct Numeric {
            const char* name;
            long long low, high;
            long long* value;
        };
        const Numeric numerics[] = {
            {"--width", 1, 65536, &options->width},
            {"--height", 1, 65536, &options->height},
            {"--max-size", INT32_MIN, INT32_MAX, &options->maxSize},
            {"--ticks", 0, 1000000000, &options->ticks},
            {"--every", 1, 1000000000, &options->every},
        };
        const Numeric* numeric = nullptr;
        for (const Numeric& candidate : numerics) {
            if (std::strcmp(arg, candidate.name) == 0) numeric = &candidate;
        }
        if (numeric == nullptr && std::strcmp(arg, "--shape") != 0) return Bad("unknown option ", arg);
        if (i + 1 == argc) return Bad("missing value for ", arg);
        const char* value = argv[++i];
        const bool good = numeric == nullptr ? ParseShape(value, &options->shape)
                                             : ParseInteger(value, 10, numeric->low, numeric->high, numeric->value);
        if (!good) {
            std::fprintf(stderr, "quorl-render: bad value for %s: '%s' (see --help)\n", arg, value);
            return 2;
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
    static unsigned char row[3 * 65536];
    for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t* pixels = image.pixels + int64_t(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            row[3 * x] = uint8_t(pixels[x] >> 16);
            row[3 * x + 1] = uint8_t(pixels[x] >> 8);
            row[3 * x + 2] = uint8_t(pixels[x]);
        }
        std::fwrite(row, 3, size_t(image.width), file);
    }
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
    uint32_t* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), sizeof(uint32_t)));
    if (pixels == nullptr) {
        std::fprintf(stderr, "quorl-render: no memory for a %d x %d picture\n", int(width), int(height));
        return 1;
    }
    const RasterImage image = {pixels, width, height, width};
    static Pattern pattern;
    static MemoryCanvas canvas;
    const HDC dc = BindMemoryCanvas(&canvas, image);
    InitPattern(&pattern, {options.shape, int32_t(options.maxSize), options.doubled ? 1 : 0}, width, height);
    bool written = true;
    for (long long tick = 1; tick <= options.ticks && written; ++tick) {
        StepPattern(&pattern, dc);
        RasterRect ignored[1];
        TakeMemoryDamage(&canvas, ignored, 1);  // the whole picture is written
        if (options.every != 0 && tick % options.every == 0) written = WriteFrame(options.out, tick / options.every, image);
    }
    if (options.every == 0 && written) written = WritePpm(options.out, image);
    ReleaseRampPalette(&pattern);
    std::free(pixels);
    return written ? 0 : 1;
}
