/*
 * Draws figures one at a time with a palette kept in TablePattern between calls, and writes a
 * canvas's lit pixels as one text line.
 */
#include "tests/raster/figure_table.h"

#include "engine/pattern.h"

namespace raster {

namespace {
Pattern TablePattern;  // holds the palette the figures are drawn with
}  // namespace

void ReleaseTablePalette() { ReleaseRampPalette(&TablePattern); }

void DrawTableFigure(HDC dc, const TableFigure& figure) {
    RealizeRampPalette(&TablePattern, kStartRamps, dc);
    // With the null brush, closed shapes leave their inside unpainted, so only the outline is lit.
    const gdi::Object keptBrush = gdi::SelectObject(dc, gdi::GetStockObject(dc, gdi::kNullBrush));
    const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, gdi::PaletteIndex(kLitEntry));
    const gdi::Object keptPen = gdi::SelectObject(dc, pen);
    DrawFigure(figure.shape, dc, figure.left, figure.top, figure.right, figure.bottom);
    // The pen must leave the context first: GDI does not delete a selected pen.
    gdi::SelectObject(dc, keptPen);
    gdi::DeleteObject(pen);
    gdi::SelectObject(dc, keptBrush);
}

void WriteLitPixels(FILE* out, const TableFigure& figure, const bool lit[kCanvasHeight][kCanvasWidth]) {
    // Counted in a pass of its own, since the total is printed before the pixels.
    int count = 0;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) count += lit[y][x];
    }
    std::fprintf(out, "%s %d %d %d %d %d %d:", figure.name, figure.shape, figure.left, figure.top,
                 figure.right, figure.bottom, count);
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            // Column first, though the array is indexed by row: lit[2][5] gives " 5,2".
            if (lit[y][x]) std::fprintf(out, " %d,%d", x, y);
        }
    }
    std::fputc('\n', out);
}

}  // namespace raster
