// The figures the random comparison draws, one per line of standard input
// after a first line "WIDTH HEIGHT" (the canvas): "L x1 y1 x2 y2" (MoveToEx,
// LineTo), "R left top right bottom" (Rectangle), "E left top right bottom"
// (Ellipse), "Q left top right bottom width height" (RoundRect). Each drawn
// alone on black with a one-pixel solid white pen and the hollow brush; each
// answered by one line: the figure as read, a colon, then " x,y" for every
// lit pixel, rows from the top. gdi_probe.cpp draws with GDI, raster_probe.cpp
// with the rasterizer.
#pragma once

#include <cstdint>
#include <cstdio>

namespace probe {

struct Figure {
    char kind;  // L, R, E or Q
    int32_t values[6];
    int count;  // of values: 6 for Q, else 4
};

// The next figure of `in`; false at its end or at a line it cannot read.
inline bool ReadFigure(FILE* in, Figure* figure) {
    char kind[2];
    if (std::fscanf(in, " %1[LREQ]", kind) != 1) return false;
    figure->kind = kind[0];
    figure->count = kind[0] == 'Q' ? 6 : 4;
    for (int i = 0; i < figure->count; ++i) {
        long value;
        if (std::fscanf(in, "%ld", &value) != 1 || value < INT32_MIN || value > INT32_MAX) return false;
        figure->values[i] = int32_t(value);
    }
    return true;
}

// Writes the figure's line; `lit(x, y)` tells a pixel drawn.
template <typename Lit>
void WriteFigure(FILE* out, const Figure& figure, int width, int height, Lit lit) {
    std::fputc(figure.kind, out);
    for (int i = 0; i < figure.count; ++i) std::fprintf(out, " %ld", long(figure.values[i]));
    std::fputc(':', out);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (lit(x, y)) std::fprintf(out, " %d,%d", x, y);
        }
    }
    std::fputc('\n', out);
}

}  // namespace probe
