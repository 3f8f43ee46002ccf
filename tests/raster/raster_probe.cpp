// The random figures of probe_protocol.h drawn by the rasterizer. A figure
// whose returned rectangle is not exactly the box around its lit pixels
// fails the run.
#include <cstdio>
#include <cstdlib>

#include "raster/raster.h"
#include "tests/raster/probe_protocol.h"

// Draws each figure into one reused pixel buffer, scans it for the lit box, compares that with the
// returned rectangle and writes the figure's line. A mismatch goes to stderr and the loop carries
// on, so stdout still gets that figure's pixels. The exit code is 2 for an unusable size line, 1
// for a failed allocation, mismatch or flush.
int main() {
    int width = 0, height = 0;
    if (std::scanf("%d %d", &width, &height) != 2 || width <= 0 || height <= 0) return 2;
    auto* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), sizeof(uint32_t)));
    if (pixels == nullptr) return 1;
    const RasterImage image = {pixels, width, height, width};
    const uint32_t white = 0xFFFFFF;
    int failures = 0;
    probe::Figure figure;
    while (probe::ReadFigure(stdin, &figure)) {
        RasterFill(image, 0);
        const int32_t* v = figure.values;
        RasterRect changed = {};
        switch (figure.kind) {
        case 'L': changed = RasterLine(image, v[0], v[1], v[2], v[3], white); break;
        case 'R': changed = RasterRectangle(image, v[0], v[1], v[2], v[3], white); break;
        case 'E': changed = RasterEllipse(image, v[0], v[1], v[2], v[3], white); break;
        case 'Q': changed = RasterRoundRect(image, v[0], v[1], v[2], v[3], v[4], v[5], white); break;
        }
        // Starts inside out so that the first lit pixel sets all four edges: (3,2) alone gives
        // 3,2..4,3, right and bottom exclusive.
        RasterRect lit = {width, height, 0, 0};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (pixels[y * width + x] == 0) continue;
                lit = {lit.left < x ? lit.left : x, lit.top < y ? lit.top : y, lit.right > x + 1 ? lit.right : x + 1,
                       lit.bottom > y + 1 ? lit.bottom : y + 1};
            }
        }
        // A lit pixel makes right at least 1, so 0 means nothing was lit.
        const bool none = lit.right == 0, reportedNone = changed.right <= changed.left || changed.bottom <= changed.top;
        // With nothing lit, an empty rectangle passes wherever it lies; otherwise all four edges
        // must match.
        if (none ? !reportedNone
                 : changed.left != lit.left || changed.top != lit.top || changed.right != lit.right ||
                       changed.bottom != lit.bottom) {
            std::fprintf(stderr, "raster_probe: figure %c %d %d %d %d: changed %d,%d..%d,%d\n", figure.kind, v[0],
                         v[1], v[2], v[3], changed.left, changed.top, changed.right, changed.bottom);
            ++failures;
        }
        probe::WriteFigure(stdout, figure, width, height, [&](int x, int y) { return pixels[y * width + x] != 0; });
    }
    std::free(pixels);
    if (failures != 0) return 1;
    // Output is buffered, so a write error may show only at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
