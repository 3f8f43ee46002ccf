// The engine's ticks drawn by GDI into a 32-bit DIB section, written as a
// binary PPM to stdout: what quorl-render must write for the same settings.
// Arguments: WIDTH HEIGHT SHAPE DOUBLE MAXSIZE TICKS.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/pattern.h"
#include "engine/saver_settings.h"

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 7) {
        std::fprintf(stderr, "usage: gdi_ticks WIDTH HEIGHT SHAPE DOUBLE MAXSIZE TICKS\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const long ticks = std::atol(argv[6]);
    SaverSettings.ImageType = static_cast<int8_t>(std::atoi(argv[3]));
    SaverSettings.Double = std::atoi(argv[4]);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc == nullptr || canvas == nullptr || bits == nullptr) {
        std::fprintf(stderr, "gdi_ticks: no memory DC or DIB section\n");
        return 1;
    }
    const HGDIOBJ keptBitmap = SelectObject(dc, canvas);
    std::memset(bits, 0, sizeof(uint32_t) * size_t(width) * size_t(height));
    InitPattern(width, height, std::atoi(argv[5]));
    for (long tick = 0; tick < ticks; ++tick) StepPattern(dc);
    GdiFlush();
    ReleaseRampPalette();
    std::printf("P6\n%d %d\n255\n", width, height);
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        const unsigned char rgb[3] = {uint8_t(pixels[i] >> 16), uint8_t(pixels[i] >> 8), uint8_t(pixels[i])};
        std::fwrite(rgb, 1, 3, stdout);
    }
    SelectObject(dc, keptBitmap);
    DeleteObject(canvas);
    DeleteDC(dc);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
