// GDI's outline of an ellipse and of a box with rounded corners, for a
// one-pixel solid pen, as the pixels, rows and columns it lights: one copy of
// the rule for every target (the rasterizer into memory, the X binding's
// points). Pure and header-only: a target passes a sink that draws.
//
// The sink has:
//   void Points(int64_t left, int64_t right, int64_t upper, int64_t lower)
//       the four pixels (left, upper), (right, upper), (left, lower),
//       (right, lower) of one step of the walk;
//   bool Past(int64_t left, int64_t right, int64_t upper, int64_t lower)
//       true when the walk, whose columns only move inward and rows only
//       outward from here, can light nothing more that the target shows;
//   void Row(int64_t x0, int64_t x1, int64_t y), Column(int64_t x,
//       int64_t y0, int64_t y1): the pixels between, both included;
//   void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2): a line that
//       leaves out (x2, y2), for boxes too large to walk (below).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace round_box {

// Where an ellipse walk started and ended: the rows of its first step, the
// columns and rows of its last.
struct EllipseWalk {
    int64_t firstUpper, firstLower;
    int64_t lastLeft, lastRight, lastUpper, lastLower;
};

// The outline of the ellipse in the (a + 1) x (b + 1) pixels at (left, top),
// as GDI lights it: a midpoint walk (A. Zingl's error terms for an ellipse
// in a box) from the middle of the left and right sides toward the top and
// bottom, a step in x only where the error says so before the step in y,
// ending where the two sides meet; so a slim ellipse's ends stay open, as in
// GDI (measured under Wine on random boxes up to 100000 pixels). The right
// half is drawn shiftX further right and the lower half shiftY further down:
// the corners of a rounded rectangle. Needs WalkFits(a, b).
template <typename Sink>
EllipseWalk WalkEllipse(Sink& sink, int64_t left, int64_t top, int64_t a, int64_t b, int64_t shiftX,
                        int64_t shiftY) {
    const int64_t oddB = b & 1;
    int64_t dx = 4 * (1 - a) * b * b, dy = 4 * (oddB + 1) * a * a;
    int64_t error = dx + dy + oddB * a * a;
    const int64_t stepX = 8 * b * b, stepY = 8 * a * a;
    int64_t x0 = left, x1 = left + a, lower = top + (b + 1) / 2, upper = lower - oddB;
    EllipseWalk walk = {upper, lower, x0, x1, upper, lower};
    do {
        sink.Points(x0, x1 + shiftX, upper, lower + shiftY);
        walk.lastLeft = x0;
        walk.lastRight = x1;
        walk.lastUpper = upper;
        walk.lastLower = lower;
        if (sink.Past(x0, x1 + shiftX, upper, lower + shiftY)) break;
        const int64_t doubled = 2 * error;
        if (doubled <= dy) {
            ++lower;
            --upper;
            error += dy += stepY;
        }
        if (doubled >= dx) {
            ++x0;
            --x1;
            error += dx += stepX;
        }
    } while (x0 <= x1);
    return walk;
}

// Whether the walk's error terms stay within 64 bits: they grow to about
// 4 a b^2 and 4 a^2 b. True for every ellipse up to 600000 pixels across,
// and for far longer slim ones.
inline bool WalkFits(int64_t a, int64_t b) {
    int64_t product;
    return !__builtin_mul_overflow(a + 8, b + 8, &product) &&
           !__builtin_mul_overflow(product, std::max(a, b) + 8, &product) && product < (int64_t(1) << 58);
}

// An ellipse too large to walk, as a polygon whose sides stray less than
// half a pixel from the curve where they can (a side spanning the angle t
// strays R t^2 / 8), at most 4096 sides; each quarter shifted as in
// WalkEllipse, the sides between them being the straight edges.
template <typename Sink>
void TraceLargeEllipse(Sink& sink, int64_t left, int64_t top, int64_t a, int64_t b, int64_t shiftX,
                       int64_t shiftY) {
    const double radiusX = double(a) / 2, radiusY = double(b) / 2;
    const double cx = double(left) + radiusX, cy = double(top) + radiusY;
    const int perQuarter = std::clamp(int(M_PI * std::sqrt(std::max(radiusX, radiusY)) / 4) + 1, 4, 1024);
    int64_t x = 0, y = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {  // lower right, lower left, upper left, upper right
        const double signX = quarter == 0 || quarter == 3 ? 1 : -1, signY = quarter < 2 ? 1 : -1;
        const int64_t moveX = signX > 0 ? shiftX : 0, moveY = signY > 0 ? shiftY : 0;
        for (int k = 0; k <= perQuarter; ++k) {
            const double angle = M_PI / 2 * (quarter % 2 == 0 ? k : perQuarter - k) / perQuarter;
            const int64_t nextX = std::llround(cx + signX * radiusX * std::cos(angle)) + moveX;
            const int64_t nextY = std::llround(cy + signY * radiusY * std::sin(angle)) + moveY;
            if (quarter != 0 || k != 0) sink.Line(x, y, nextX, nextY);
            x = nextX;
            y = nextY;
        }
    }
    sink.Line(x, y, std::llround(cx + radiusX) + shiftX, std::llround(cy));
}

// The outline of a box covering at least one pixel: its first and last rows
// and columns. A box of one pixel has an outline of no length, and GDI
// lights nothing.
template <typename Sink>
void TraceBox(Sink& sink, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (right - left == 1 && bottom - top == 1) return;
    sink.Row(left, right - 1, top);
    sink.Row(left, right - 1, bottom - 1);
    sink.Column(left, top, bottom - 1);
    sink.Column(right - 1, top, bottom - 1);
}

// GDI's RoundRect of the box left..right-1 x top..bottom-1 (right > left,
// bottom > top) with corners of the given ellipse; its Ellipse is the same
// with the box's own size for the corners.
template <typename Sink>
void TraceRoundBox(Sink& sink, int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t cornerWidth,
                   int64_t cornerHeight) {
    const int64_t boxWidth = right - left, boxHeight = bottom - top;
    // A corner's size counts without its sign, and at most the box's (measured).
    const int64_t w = std::clamp<int64_t>(cornerWidth < 0 ? -cornerWidth : cornerWidth, 1, boxWidth);
    const int64_t h = std::clamp<int64_t>(cornerHeight < 0 ? -cornerHeight : cornerHeight, 1, boxHeight);
    if (w <= 2 || h <= 2) {  // corners of one or two pixels: GDI draws the box square
        TraceBox(sink, left, top, right, bottom);
        return;
    }
    const int64_t shiftX = boxWidth - w, shiftY = boxHeight - h;
    if (!WalkFits(w - 1, h - 1)) {
        TraceLargeEllipse(sink, left, top, w - 1, h - 1, shiftX, shiftY);
        return;
    }
    const EllipseWalk walk = WalkEllipse(sink, left, top, w - 1, h - 1, shiftX, shiftY);
    if (shiftX == 0 && shiftY == 0) return;  // the edges would light nothing more
    sink.Row(walk.lastLeft, walk.lastRight + shiftX, walk.lastUpper);
    sink.Row(walk.lastLeft, walk.lastRight + shiftX, walk.lastLower + shiftY);
    sink.Column(left, walk.firstUpper, walk.firstLower + shiftY);
    sink.Column(right - 1, walk.firstUpper, walk.firstLower + shiftY);
}

}  // namespace round_box
