// GDI's outline of an ellipse and of a box with rounded corners, for a
// one-pixel solid pen, as the pixels, rows and columns it lights: one copy of
// the rule for every target (the rasterizer into memory, the X binding's
// points). Pure and header-only: a target passes a sink that draws.
//
// The sink has:
//   void Points(int64_t left, int64_t right, int64_t upper, int64_t lower)
//       the four pixels (left, upper), (right, upper), (left, lower),
//       (right, lower) of one step of the walk, whose columns only move
//       inward and rows only outward from step to step;
//   void Pixel(int64_t x, int64_t y): one pixel of an ellipse too large to
//       walk, given a quarter at a time, along its columns and then its rows;
//   static constexpr bool kMayStop, and when it is true
//   bool Past(int64_t left, int64_t right, int64_t upper, int64_t lower)
//       true when the walk, whose columns only move inward and rows only
//       outward from here, can light nothing more that the target shows
//       (a sink that shows every pixel has kMayStop false and no Past: the
//       walk then asks nothing at each step);
//   void Row(int64_t x0, int64_t x1, int64_t y), Column(int64_t x,
//       int64_t y0, int64_t y1): the pixels between, both included;
//   Shown Shown(): the columns and rows the target shows, where an ellipse
//       too large to walk (below) is computed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace round_box {

// Columns left..right and rows top..bottom, both ends included.
struct Shown {
    int64_t left, top, right, bottom;
};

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
// GDI (measured under Wine, pixel for pixel, on thousands of random boxes up
// to 46340 pixels across, beyond which Wine's own arithmetic changes). The right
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
    const int64_t firstUpper = upper, firstLower = lower;
    for (;;) {
        sink.Points(x0, x1 + shiftX, upper, lower + shiftY);
        if constexpr (Sink::kMayStop) {
            if (sink.Past(x0, x1 + shiftX, upper, lower + shiftY)) break;
        }
        const int64_t doubled = 2 * error;
        const bool inward = doubled >= dx;
        if (inward && x1 - x0 < 2) break;  // the sides would cross: this step was the last
        if (doubled <= dy) {
            ++lower;
            --upper;
            error += dy += stepY;
        }
        if (inward) {
            ++x0;
            --x1;
            error += dx += stepX;
        }
    }
    return {firstUpper, firstLower, x0, x1, upper, lower};
}

// Whether the ellipse is walked: its error terms stay within 64 bits (they
// grow to about 4 a b^2 and 4 a^2 b) and the walk takes at most about four
// million steps. True for every ellipse up to 600000 pixels across and for
// slim ones up to four million long.
inline bool WalkFits(int64_t a, int64_t b) {
    int64_t product;
    return std::max(a, b) < (int64_t(1) << 22) && !__builtin_mul_overflow(a + 8, b + 8, &product) &&
           !__builtin_mul_overflow(product, std::max(a, b) + 8, &product) && product < (int64_t(1) << 58);
}

// An ellipse too large to walk, found where the target shows it: in each
// column the rows where the curve crosses it, and in each row the columns,
// each the pixel nearest the curve, so that the outline has no gaps and no
// pixel strays half a pixel from the curve; each quarter shifted as in
// WalkEllipse, and the straight edges between them. GDI has no rule of its
// own to keep here: Wine's ellipses change theirs beyond 46340 pixels and
// fail beyond about a million.
template <typename Sink>
void TraceLargeEllipse(Sink& sink, int64_t left, int64_t top, int64_t a, int64_t b, int64_t shiftX,
                       int64_t shiftY) {
    const Shown shown = sink.Shown();
    const double radiusX = double(a) / 2, radiusY = double(b) / 2;
    const double cx = double(left) + radiusX, cy = double(top) + radiusY;
    // How far the curve lies from the centre across, at `along` from it
    // along the other axis, radius `along` and `across` the two radii.
    const auto offset = [](double along, double radiusAlong, double radiusAcross) {
        return radiusAcross * std::sqrt((radiusAlong - along) * (radiusAlong + along)) / radiusAlong;
    };
    for (int quarter = 0; quarter < 4; ++quarter) {  // lower right, lower left, upper left, upper right
        const int signX = quarter == 0 || quarter == 3 ? 1 : -1, signY = quarter < 2 ? 1 : -1;
        const int64_t moveX = signX > 0 ? shiftX : 0, moveY = signY > 0 ? shiftY : 0;
        // The quarter's columns and rows: from its centre line to its edge.
        const double x0 = cx + double(moveX), y0 = cy + double(moveY);
        const int64_t firstX = std::max<int64_t>(shown.left, int64_t(std::ceil(signX > 0 ? x0 : x0 - radiusX)));
        const int64_t lastX = std::min<int64_t>(shown.right, int64_t(std::floor(signX > 0 ? x0 + radiusX : x0)));
        for (int64_t x = firstX; x <= lastX; ++x) {
            const int64_t y = std::llround(y0 + signY * offset(std::fabs(double(x) - x0), radiusX, radiusY));
            if (y >= shown.top && y <= shown.bottom) sink.Pixel(x, y);
        }
        const int64_t firstY = std::max<int64_t>(shown.top, int64_t(std::ceil(signY > 0 ? y0 : y0 - radiusY)));
        const int64_t lastY = std::min<int64_t>(shown.bottom, int64_t(std::floor(signY > 0 ? y0 + radiusY : y0)));
        for (int64_t y = firstY; y <= lastY; ++y) {
            const int64_t x = std::llround(x0 + signX * offset(std::fabs(double(y) - y0), radiusY, radiusX));
            if (x >= shown.left && x <= shown.right) sink.Pixel(x, y);
        }
    }
    if (shiftX > 0) {
        sink.Row(int64_t(std::floor(cx)), int64_t(std::ceil(cx)) + shiftX, top);
        sink.Row(int64_t(std::floor(cx)), int64_t(std::ceil(cx)) + shiftX, top + b + shiftY);
    }
    if (shiftY > 0) {
        sink.Column(left, int64_t(std::floor(cy)), int64_t(std::ceil(cy)) + shiftY);
        sink.Column(left + a + shiftX, int64_t(std::floor(cy)), int64_t(std::ceil(cy)) + shiftY);
    }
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
