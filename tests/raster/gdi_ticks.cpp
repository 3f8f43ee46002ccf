// The engine's ticks drawn by GDI into a 32-bit DIB section (dib_canvas.h),
// written as a binary PPM to stdout: what quorl-render must write for the
// same settings.
// Arguments: WIDTH HEIGHT SHAPE DOUBLE MAXSIZE TICKS.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/pattern.h"
#include "tests/raster/dib_canvas.h"

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 7) {
        std::fprintf(stderr, "usage: gdi_ticks WIDTH HEIGHT SHAPE DOUBLE MAXSIZE TICKS\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const long ticks = std::atol(argv[6]);
    const PatternSettings settings = {static_cast<int8_t>(std::atoi(argv[3])), std::atoi(argv[5]), std::atoi(argv[4])};
    static Pattern pattern;
    DibCanvas canvas;
    if (!MakeDibCanvas(width, height, &canvas)) return 1;
    std::memset(canvas.pixels, 0, sizeof(uint32_t) * size_t(width) * size_t(height));
    InitPattern(&pattern, settings, width, height, canvas.dc);
    for (long tick = 0; tick < ticks; ++tick) StepPattern(&pattern, canvas.dc);
    GdiFlush();
    ReleaseRampPalette(&pattern);
    std::printf("P6\n%d %d\n255\n", width, height);
    const uint32_t* pixels = canvas.pixels;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char rgb[3] = {uint8_t(pixels[i] >> 16), uint8_t(pixels[i] >> 8), uint8_t(pixels[i])};
        std::fwrite(rgb, 1, 3, stdout);
    }
    FreeDibCanvas(&canvas);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
