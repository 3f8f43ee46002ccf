// The canvas of GDI's object model drawn by the rasterizer into one image,
// keeping the rectangles each call changed until a front end takes them.
#include "raster/memory_canvas.h"

#include <algorithm>
#include <cmath>

namespace {

// A figure's damage is a few rectangles around its outline, not its
// bounding box, which for a long line or a large outline is mostly pixels
// it did not change (what a front end copies or sends): its four edges and
// its corners, or for a line and an ellipse pieces along its course. A tick
// changes four figures (one drawn, one erased, each mirrored); room for a
// few ticks between two takes, and beyond that the last rectangle grows to
// hold the rest.
enum : int {
    kDamageSlots = 256,
    kPieces = 8,  // of a line or an ellipse
};
constexpr int32_t kMargin = 2;  // pixels around the ideal course, for GDI's rounding

struct MemoryCanvas {
    RasterImage image;
    PixelOrder order;
    RasterRect damage[kDamageSlots];
    int damageCount;
};
MemoryCanvas Canvas;

bool IsEmpty(const RasterRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

RasterRect Union(const RasterRect& a, const RasterRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

void AddDamage(const RasterRect& rect) {
    if (IsEmpty(rect)) return;
    if (Canvas.damageCount < kDamageSlots) {
        Canvas.damage[Canvas.damageCount++] = rect;
    } else {
        Canvas.damage[kDamageSlots - 1] = Union(Canvas.damage[kDamageSlots - 1], rect);
    }
}

RasterRect Intersection(const RasterRect& a, const RasterRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The box left..right x top..bottom (pixels, computed in doubles, anywhere)
// widened by the margin, within the changed box.
RasterRect Near(const RasterRect& changed, double left, double top, double right, double bottom) {
    const auto pixel = [](double value) { return int32_t(std::clamp<double>(value, INT32_MIN, INT32_MAX)); };
    return Intersection(changed, {pixel(std::floor(left) - kMargin), pixel(std::floor(top) - kMargin),
                                  pixel(std::ceil(right) + kMargin + 1), pixel(std::ceil(bottom) + kMargin + 1)});
}

// A line: the changed box cut into pieces along the longer axis, each as
// wide as the ideal line's course through it.
void AddLineDamage(const RasterRect& changed, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const bool wide = std::abs(dx) >= std::abs(dy);
    if (dx == 0 && dy == 0) return AddDamage(changed);
    const double slope = wide ? dy / dx : dx / dy;  // at most 1 in size
    const double major1 = wide ? x1 : y1, minor1 = wide ? y1 : x1;
    const int32_t from = wide ? changed.left : changed.top, to = wide ? changed.right : changed.bottom;
    const int32_t step = std::max(1, (to - from + kPieces - 1) / kPieces);
    for (int32_t a = from; a < to; a += step) {
        const int32_t b = std::min(to, a + step) - 1;
        const double start = minor1 + slope * (a - major1), end = minor1 + slope * (b - major1);
        const double low = std::min(start, end), high = std::max(start, end);
        AddDamage(wide ? Near(changed, a, low, b, high) : Near(changed, low, a, high, b));
    }
}

// An ellipse in the box left..right-1 x top..bottom-1: the changed box cut
// into bands of rows, each holding the ideal curve's two arcs through it
// (one span where they meet, at the top and the bottom).
void AddEllipseDamage(const RasterRect& changed, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const double l = std::min(left, right), r = std::max(left, right) - 1.0;
    const double t = std::min(top, bottom), b = std::max(top, bottom) - 1.0;
    const double cx = (l + r) / 2, cy = (t + b) / 2, a = (r - l) / 2, h = (b - t) / 2;
    if (a <= 2 * kMargin || h <= 2 * kMargin) return AddDamage(changed);
    const auto halfWidth = [&](double d) { return d >= h ? 0 : a * std::sqrt(1 - (d / h) * (d / h)); };
    const int32_t step = std::max(1, (changed.bottom - changed.top + kPieces - 1) / kPieces);
    for (int32_t y = changed.top; y < changed.bottom; y += step) {
        const int32_t end = std::min(changed.bottom, y + step) - 1;
        // The distances from the centre's row over the band, widened.
        const double upper = y - kMargin - cy, lower = end + kMargin - cy;
        const double near = upper <= 0 && lower >= 0 ? 0 : std::min(std::abs(upper), std::abs(lower));
        const double outer = halfWidth(near), inner = halfWidth(std::max(std::abs(upper), std::abs(lower)));
        if (inner <= kMargin + 1) {
            AddDamage(Near(changed, cx - outer, y, cx + outer, end));
        } else {
            AddDamage(Near(changed, cx - outer, y, cx - inner, end));
            AddDamage(Near(changed, cx + inner, y, cx + outer, end));
        }
    }
}

// A rectangle, or one with rounded corners: the changed box's four edges,
// where every straight part lies (in the picture, an edge is the outermost
// row or column it lights), and the corners' quarters of the ideal corner
// ellipse's size.
void AddOutlineDamage(const RasterRect& changed, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t cornerWidth, int32_t cornerHeight) {
    if (IsEmpty(changed)) return;
    AddDamage({changed.left, changed.top, changed.right, changed.top + 1});
    AddDamage({changed.left, changed.bottom - 1, changed.right, changed.bottom});
    AddDamage({changed.left, changed.top + 1, changed.left + 1, changed.bottom - 1});
    AddDamage({changed.right - 1, changed.top + 1, changed.right, changed.bottom - 1});
    const double l = std::min(left, right), r = std::max(left, right);
    const double t = std::min(top, bottom), b = std::max(top, bottom);
    const double w = std::min(std::abs(double(cornerWidth)), r - l) / 2;
    const double h = std::min(std::abs(double(cornerHeight)), b - t) / 2;
    if (w <= 1 || h <= 1) return;
    for (const double x : {l, r - w}) {
        for (const double y : {t, b - h}) AddDamage(Near(changed, x, y, x + w, y + h));
    }
}

uint32_t Pixel(Rgb colour) {
    if (Canvas.order == PixelOrder::kRgba) {
        return 0xFF000000u | uint32_t(colour.blue) << 16 | uint32_t(colour.green) << 8 | colour.red;
    }
    return uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue;
}

}  // namespace

HDC BindMemoryCanvas(const RasterImage& image, PixelOrder order) {
    Canvas.image = image;
    Canvas.order = order;
    Canvas.damageCount = 0;
    return gdi_model::WindowDC();
}

int TakeMemoryDamage(RasterRect* rects, int capacity) {
    if (capacity <= 0) return 0;
    const int count = std::min(Canvas.damageCount, capacity);
    std::copy_n(Canvas.damage, count, rects);
    for (int i = count; i < Canvas.damageCount; ++i) rects[count - 1] = Union(rects[count - 1], Canvas.damage[i]);
    Canvas.damageCount = 0;
    return count;
}

namespace canvas {

void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour) {
    AddLineDamage(RasterLine(Canvas.image, x1, y1, x2, y2, Pixel(colour)), x1, y1, x2, y2);
}

void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddOutlineDamage(RasterRectangle(Canvas.image, left, top, right, bottom, Pixel(colour)), left, top, right, bottom, 0,
                     0);
}

void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddEllipseDamage(RasterEllipse(Canvas.image, left, top, right, bottom, Pixel(colour)), left, top, right, bottom);
}

void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth, int32_t cornerHeight,
               Rgb colour) {
    AddOutlineDamage(RasterRoundRect(Canvas.image, left, top, right, bottom, cornerWidth, cornerHeight, Pixel(colour)),
                     left, top, right, bottom, cornerWidth, cornerHeight);
}

}  // namespace canvas
