// Draws the table of figures with the engine on the memory canvas (the
// rasterizer behind GDI's object model), one figure at a time on black, and
// writes each figure's lit pixels to stdout (see figure_table.h). A figure
// whose reported damage is not exactly the box around its lit pixels fails
// the run.
#include <algorithm>
#include <cstdio>

#include "engine/pattern.h"
#include "raster/memory_canvas.h"
#include "tests/raster/figure_table.h"

using raster::kCanvasHeight;
using raster::kCanvasWidth;

int main() {
    static uint32_t pixels[kCanvasHeight][kCanvasWidth];
    const RasterImage image = {&pixels[0][0], kCanvasWidth, kCanvasHeight, kCanvasWidth};
    static MemoryCanvas canvas;
    const HDC dc = BindMemoryCanvas(&canvas, image);
    static bool lit[kCanvasHeight][kCanvasWidth];
    int failures = 0;
    for (const raster::TableFigure& figure : raster::kFigures) {
        RasterFill(image, 0);
        raster::DrawTableFigure(dc, figure);
        RasterRect litBox = {kCanvasWidth, kCanvasHeight, 0, 0};
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) {
                lit[y][x] = pixels[y][x] != 0;
                if (!lit[y][x]) continue;
                litBox = {std::min(litBox.left, x), std::min(litBox.top, y), std::max(litBox.right, x + 1),
                          std::max(litBox.bottom, y + 1)};
            }
        }
        RasterRect damage[8];
        const int count = TakeMemoryDamage(&canvas, damage, 8);
        RasterRect damaged = {kCanvasWidth, kCanvasHeight, 0, 0};
        for (int i = 0; i < count; ++i) {
            damaged = {std::min(damaged.left, damage[i].left), std::min(damaged.top, damage[i].top),
                       std::max(damaged.right, damage[i].right), std::max(damaged.bottom, damage[i].bottom)};
        }
        if (damaged.left != litBox.left || damaged.top != litBox.top || damaged.right != litBox.right ||
            damaged.bottom != litBox.bottom) {
            std::fprintf(stderr, "memory_figures: %s: damage %d,%d..%d,%d, lit pixels in %d,%d..%d,%d\n",
                         figure.name, damaged.left, damaged.top, damaged.right, damaged.bottom, litBox.left,
                         litBox.top, litBox.right, litBox.bottom);
            ++failures;
        }
        raster::WriteLitPixels(stdout, figure, lit);
    }
    raster::ReleaseTablePalette();
    if (failures != 0) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
