// Draws the table of figures with the engine on the real GDI binding into a
// 32-bit DIB section, one figure at a time on black, and writes each
// figure's lit pixels to stdout (see figure_table.h). Under Wine this is
// Wine's own rasterizer, which follows what Windows draws; a window's device
// context would hand the drawing on to the X server instead.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "engine/pattern.h"
#include "tests/raster/figure_table.h"

using raster::kCanvasHeight;
using raster::kCanvasWidth;

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kCanvasWidth;
    info.bmiHeader.biHeight = -kCanvasHeight;  // top-down: row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc == nullptr || canvas == nullptr || bits == nullptr) {
        std::fprintf(stderr, "gdi_figures: no memory DC or DIB section\n");
        return 1;
    }
    const HGDIOBJ keptBitmap = SelectObject(dc, canvas);
    const auto* pixels = static_cast<const uint32_t*>(bits);

    static bool lit[kCanvasHeight][kCanvasWidth];
    for (const raster::TableFigure& figure : raster::kFigures) {
        std::memset(bits, 0, sizeof(uint32_t) * kCanvasWidth * kCanvasHeight);
        raster::DrawTableFigure(dc, figure);
        GdiFlush();  // the section's memory holds what was drawn
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) lit[y][x] = (pixels[y * kCanvasWidth + x] & 0xFFFFFF) != 0;
        }
        raster::WriteLitPixels(stdout, figure, lit);
    }
    ReleaseRampPalette();
    SelectObject(dc, keptBitmap);
    DeleteObject(canvas);
    DeleteDC(dc);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
