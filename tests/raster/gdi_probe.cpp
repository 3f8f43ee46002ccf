// The random figures of probe_protocol.h drawn by GDI into a 32-bit DIB
// section (dib_canvas.h).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "tests/raster/dib_canvas.h"
#include "tests/raster/probe_protocol.h"

int main() {
    // Text mode would write each newline as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    int width = 0, height = 0;
    if (std::scanf("%d %d", &width, &height) != 2 || width <= 0 || height <= 0) return 2;
    DibCanvas canvas;
    if (!MakeDibCanvas(width, height, &canvas)) return 1;
    const HDC dc = canvas.dc;
    // With the hollow brush the closed shapes light only their outline.
    const HGDIOBJ keptBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    const HGDIOBJ keptPen = SelectObject(dc, pen);
    const uint32_t* pixels = canvas.pixels;
    probe::Figure figure;
    while (probe::ReadFigure(stdin, &figure)) {
        // Each figure starts on black; size_t keeps the byte count out of int arithmetic.
        std::memset(canvas.pixels, 0, sizeof(uint32_t) * size_t(width) * size_t(height));
        const int32_t* v = figure.values;
        switch (figure.kind) {
        case 'L':
            MoveToEx(dc, v[0], v[1], nullptr);
            LineTo(dc, v[2], v[3]);
            break;
        case 'R': Rectangle(dc, v[0], v[1], v[2], v[3]); break;
        case 'E': Ellipse(dc, v[0], v[1], v[2], v[3]); break;
        case 'Q': RoundRect(dc, v[0], v[1], v[2], v[3], v[4], v[5]); break;
        }
        // GDI may batch calls, so the memory is read only after the flush.
        GdiFlush();
        // At width 100, pixel (3, 2) is element 203; the mask drops the unused top byte.
        probe::WriteFigure(stdout, figure, width, height,
                           [&](int x, int y) { return (pixels[y * width + x] & 0xFFFFFF) != 0; });
    }
    SelectObject(dc, keptPen);
    SelectObject(dc, keptBrush);
    DeleteObject(pen);
    FreeDibCanvas(&canvas);
    // A failed write of buffered output may show only here, so it decides the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
