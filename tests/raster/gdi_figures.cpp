// Draws the table of figures with the engine on the real GDI binding into a
// 32-bit DIB section, one figure at a time on black, and writes each
// figure's lit pixels to stdout (see figure_table.h).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "engine/pattern.h"
#include "tests/raster/dib_canvas.h"
#include "tests/raster/figure_table.h"

using raster::kCanvasHeight;
using raster::kCanvasWidth;

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    DibCanvas canvas;
    if (!MakeDibCanvas(kCanvasWidth, kCanvasHeight, &canvas)) return 1;
    const uint32_t* pixels = canvas.pixels;

    static bool lit[kCanvasHeight][kCanvasWidth];
    for (const raster::TableFigure& figure : raster::kFigures) {
        std::memset(canvas.pixels, 0, sizeof(uint32_t) * kCanvasWidth * kCanvasHeight);
        raster::DrawTableFigure(canvas.dc, figure);
        GdiFlush();  // the section's memory holds what was drawn
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) lit[y][x] = (pixels[y * kCanvasWidth + x] & 0xFFFFFF) != 0;
        }
        raster::WriteLitPixels(stdout, figure, lit);
    }
    raster::ReleaseTablePalette();
    FreeDibCanvas(&canvas);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
