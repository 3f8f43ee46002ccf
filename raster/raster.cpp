// GDI's pixels for a one-pixel solid pen and a hollow brush, computed into
// memory. Every figure is walked in 64-bit integers from its own corners, and
// only the part of the walk that can reach the image is taken: a figure far
// outside, or reaching far beyond 16 bits, lights exactly the pixels it
// would light in an image large enough to hold it whole.
#include "raster/raster.h"

#include <algorithm>
#include <climits>

namespace {

// The pixels a call lit, grown as it draws; the image's coordinates.
struct Lit {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;  // inclusive

    void Add(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
    }
    RasterRect Rect() const {
        if (left > right) return {0, 0, 0, 0};
        return {left, top, right + 1, bottom + 1};
    }
};

uint32_t* PixelAt(const RasterImage& image, int64_t x, int64_t y) {
    return image.pixels + y * image.stride + x;
}

// The pixels x0..x1 of row y, both included, as far as they lie in the image.
void FillRow(const RasterImage& image, int64_t x0, int64_t x1, int64_t y, uint32_t xrgb, Lit* lit) {
    if (y < 0 || y >= image.height) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, image.width - 1);
    if (x0 > x1) return;
    std::fill(PixelAt(image, x0, y), PixelAt(image, x1 + 1, y), xrgb);
    lit->Add(int32_t(x0), int32_t(y), int32_t(x1), int32_t(y));
}

// The pixels y0..y1 of column x, both included, as far as they lie in the image.
void FillColumn(const RasterImage& image, int64_t x, int64_t y0, int64_t y1, uint32_t xrgb, Lit* lit) {
    if (x < 0 || x >= image.width) return;
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min<int64_t>(y1, image.height - 1);
    if (y0 > y1) return;
    uint32_t* pixel = PixelAt(image, x, y0);
    for (int64_t y = y0; y < y1; ++y, pixel += image.stride) *pixel = xrgb;
    *pixel = xrgb;
    lit->Add(int32_t(x), int32_t(y0), int32_t(x), int32_t(y1));
}

// A line's pixels, i = 0 .. length-1 along its major axis u from (u0, v0):
// u = u0 + su * i, v = v0 + sv * Offset(i), where Offset(i) is i * dv / du
// rounded to the nearest integer. Where the line passes exactly halfway
// between two pixels, GDI lights the one of the smaller coordinate (measured
// under Wine for every octant): the tie rounds down when v grows along the
// line and up when it shrinks.
struct LineSteps {
    uint64_t du, dv;  // |major|, |minor| extent; du >= dv, du > 0
    uint64_t tieDown;  // 1 where a tie rounds toward the smaller offset

    // Offset(i) and the remainder e in [0, 2du) of the division it rounds:
    // Offset = floor((2 i dv + du - tieDown) / 2du). i * dv < 2^64 for any
    // int32 line; twice it might not be, so the division is split.
    uint64_t Offset(uint64_t i, uint64_t* remainder) const {
        const uint64_t product = i * dv;
        const uint64_t quotient = product / du, rest = 2 * (product % du) + du - tieDown;
        *remainder = rest % (2 * du);
        return quotient + rest / (2 * du);
    }
    uint64_t Offset(uint64_t i) const {
        uint64_t unused;
        return Offset(i, &unused);
    }
    // The first i in [low, high] with Offset(i) >= k; high + 1 when none.
    // Offset never decreases as i grows.
    uint64_t FirstReaching(uint64_t k, uint64_t low, uint64_t high) const {
        ++high;
        while (low < high) {
            const uint64_t middle = low + (high - low) / 2;
            if (Offset(middle) >= k) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }
};

// Steps i in [*first, *last] whose u lies within 0..size-1, for
// u = u0 + su * i; false when none does.
bool ClipMajor(int64_t u0, int64_t su, int64_t size, int64_t* first, int64_t* last) {
    const int64_t low = su > 0 ? -u0 : u0 - (size - 1);
    const int64_t high = su > 0 ? size - 1 - u0 : u0;
    *first = std::max(*first, low);
    *last = std::min(*last, high);
    return *first <= *last;
}

// The RECT a figure's corners name: left..right-1 x top..bottom-1, corners
// in either order.
struct Box {
    int64_t left, top, right, bottom;
};

Box NormalBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The outline of a box that covers at least one pixel: its first and last
// rows and columns. A box of one pixel has an outline of no length, and GDI
// lights nothing.
void DrawBoxOutline(const RasterImage& image, const Box& box, uint32_t xrgb, Lit* lit) {
    if (box.right - box.left == 1 && box.bottom - box.top == 1) return;
    FillRow(image, box.left, box.right - 1, box.top, xrgb, lit);
    FillRow(image, box.left, box.right - 1, box.bottom - 1, xrgb, lit);
    FillColumn(image, box.left, box.top, box.bottom - 1, xrgb, lit);
    FillColumn(image, box.right - 1, box.top, box.bottom - 1, xrgb, lit);
}

// A point of an outline, if it lies in the image.
struct Plotter {
    const RasterImage& image;
    uint32_t xrgb;
    Lit* lit;
    void Plot(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        *PixelAt(image, x, y) = xrgb;
        lit->Add(int32_t(x), int32_t(y), int32_t(x), int32_t(y));
    }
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
// GDI. The right half is drawn shiftX further right and the lower half
// shiftY further down: the corners of a rounded rectangle.
EllipseWalk WalkEllipse(const Plotter& plotter, int64_t left, int64_t top, int64_t a, int64_t b, int64_t shiftX,
                        int64_t shiftY) {
    const int64_t oddB = b & 1;
    int64_t dx = 4 * (1 - a) * b * b, dy = 4 * (oddB + 1) * a * a;
    int64_t error = dx + dy + oddB * a * a;
    const int64_t stepX = 8 * b * b, stepY = 8 * a * a;
    int64_t x0 = left, x1 = left + a, lower = top + (b + 1) / 2, upper = lower - oddB;
    EllipseWalk walk = {upper, lower, x0, x1, upper, lower};
    do {
        plotter.Plot(x1 + shiftX, lower + shiftY);
        plotter.Plot(x0, lower + shiftY);
        plotter.Plot(x0, upper);
        plotter.Plot(x1 + shiftX, upper);
        walk.lastLeft = x0;
        walk.lastRight = x1;
        walk.lastUpper = upper;
        walk.lastLower = lower;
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

// A box with corners rounded by an ellipse of the given size (at most the
// box's), as GDI's RoundRect; its Ellipse is the same with the box's size.
void DrawRoundBox(const Plotter& plotter, const Box& box, int64_t cornerWidth, int64_t cornerHeight) {
    const int64_t boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
    // A corner's size counts without its sign (measured).
    const int64_t w = std::clamp<int64_t>(cornerWidth < 0 ? -cornerWidth : cornerWidth, 1, boxWidth);
    const int64_t h = std::clamp<int64_t>(cornerHeight < 0 ? -cornerHeight : cornerHeight, 1, boxHeight);
    if (w <= 2 || h <= 2) {  // corners of one or two pixels: GDI draws the box square
        DrawBoxOutline(plotter.image, box, plotter.xrgb, plotter.lit);
        return;
    }
    const RasterImage& image = plotter.image;
    const int64_t shiftX = boxWidth - w, shiftY = boxHeight - h;
    const EllipseWalk walk = WalkEllipse(plotter, box.left, box.top, w - 1, h - 1, shiftX, shiftY);
    if (shiftX == 0 && shiftY == 0) return;  // the edges would light nothing more
    const uint32_t xrgb = plotter.xrgb;
    FillRow(image, walk.lastLeft, walk.lastRight + shiftX, walk.lastUpper, xrgb, plotter.lit);
    FillRow(image, walk.lastLeft, walk.lastRight + shiftX, walk.lastLower + shiftY, xrgb, plotter.lit);
    FillColumn(image, box.left, walk.firstUpper, walk.firstLower + shiftY, xrgb, plotter.lit);
    FillColumn(image, box.right - 1, walk.firstUpper, walk.firstLower + shiftY, xrgb, plotter.lit);
}

}  // namespace

RasterRect RasterLine(const RasterImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t xrgb) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    if (dx == 0 && dy == 0) return {0, 0, 0, 0};  // LineTo leaves out its only point
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const int64_t du = xMajor ? dx : dy, dv = xMajor ? dy : dx;
    const int64_t u0 = xMajor ? x1 : y1, v0 = xMajor ? y1 : x1;
    const int64_t su = du < 0 ? -1 : 1, sv = dv < 0 ? -1 : 1;
    const LineSteps steps = {uint64_t(du * su), uint64_t(dv * sv), sv > 0 ? 1u : 0u};
    const int64_t uSize = xMajor ? image.width : image.height, vSize = xMajor ? image.height : image.width;

    // The steps whose u lies in the image, then of those the ones whose v does.
    int64_t first = 0, last = int64_t(steps.du) - 1;
    if (!ClipMajor(u0, su, uSize, &first, &last)) return {0, 0, 0, 0};
    const int64_t kLow = sv > 0 ? -v0 : v0 - (vSize - 1), kHigh = sv > 0 ? vSize - 1 - v0 : v0;
    if (kHigh < 0 || kLow > int64_t(steps.dv)) return {0, 0, 0, 0};
    if (kLow > 0) first = int64_t(steps.FirstReaching(uint64_t(kLow), uint64_t(first), uint64_t(last)));
    if (kHigh < int64_t(steps.dv)) {
        last = std::min(last, int64_t(steps.FirstReaching(uint64_t(kHigh) + 1, uint64_t(first), uint64_t(last))) - 1);
    }
    if (first > last) return {0, 0, 0, 0};

    uint64_t remainder;
    const int64_t u = u0 + su * first, v = v0 + sv * int64_t(steps.Offset(uint64_t(first), &remainder));
    const int64_t x = xMajor ? u : v, y = xMajor ? v : u;
    const int64_t stepU = xMajor ? su : su * image.stride, stepV = xMajor ? sv * image.stride : sv;
    const uint64_t twiceU = 2 * steps.du, twiceV = 2 * steps.dv;
    uint32_t* pixel = PixelAt(image, x, y);
    for (int64_t count = last - first; count > 0; --count) {
        *pixel = xrgb;
        pixel += stepU;
        remainder += twiceV;
        if (remainder >= twiceU) {
            remainder -= twiceU;
            pixel += stepV;
        }
    }
    *pixel = xrgb;
    // The last pixel, to bound what changed.
    const int64_t uEnd = u0 + su * last, vEnd = v0 + sv * int64_t(steps.Offset(uint64_t(last)));
    const int64_t xEnd = xMajor ? uEnd : vEnd, yEnd = xMajor ? vEnd : uEnd;
    Lit lit;
    lit.Add(int32_t(std::min(x, xEnd)), int32_t(std::min(y, yEnd)), int32_t(std::max(x, xEnd)),
            int32_t(std::max(y, yEnd)));
    return lit.Rect();
}

RasterRect RasterRectangle(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t xrgb) {
    const Box box = NormalBox(left, top, right, bottom);
    Lit lit;
    if (box.right > box.left && box.bottom > box.top) DrawBoxOutline(image, box, xrgb, &lit);
    return lit.Rect();
}

RasterRect RasterEllipse(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t xrgb) {
    const Box box = NormalBox(left, top, right, bottom);
    Lit lit;
    if (box.right == box.left || box.bottom == box.top) return lit.Rect();
    DrawRoundBox({image, xrgb, &lit}, box, box.right - box.left, box.bottom - box.top);
    return lit.Rect();
}

RasterRect RasterRoundRect(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t cornerWidth, int32_t cornerHeight, uint32_t xrgb) {
    const Box box = NormalBox(left, top, right, bottom);
    Lit lit;
    if (box.right == box.left || box.bottom == box.top) return lit.Rect();
    DrawRoundBox({image, xrgb, &lit}, box, cornerWidth, cornerHeight);
    return lit.Rect();
}

void RasterFill(const RasterImage& image, uint32_t xrgb) {
    for (int32_t y = 0; y < image.height; ++y) std::fill_n(PixelAt(image, 0, y), image.width, xrgb);
}
