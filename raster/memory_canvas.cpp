// The canvas of GDI's object model drawn by the rasterizer into one image,
// keeping the rectangles each call changed until a front end takes them.
#include "raster/memory_canvas.h"

#include <algorithm>
#include <cmath>

namespace {

// A tick changes at most four figures (one drawn, one erased, each
// mirrored), each told as up to 64 rectangles (see below); room for a few
// ticks between two takes, and beyond that the last rectangle grows to hold
// the rest.
enum : int { kDamageSlots = 512 };
// A figure's damage is told as pieces of its outline, not as the box it
// spans: a long diagonal line or a large outline changes a few thousand
// pixels of a box of a million, and a front end copies and sends what it
// is told. A line in pieces of kPieceLength along its longer axis (at
// most kMostPieces; each the box of its part of the ideal segment, one
// pixel wider all round than the pixels GDI lights, which lie within half a
// pixel of it); a rectangle as its four sides; a rounded rectangle as four
// bands as deep as its corners; an ellipse as kBands bands of rows, each
// the two spans of columns the curve crosses there.
constexpr int64_t kPieceLength = 32, kMostPieces = 64;
constexpr int kBands = 8;
constexpr int64_t kShortest = 64;

struct MemoryCanvas {
    RasterImage image;
    PixelOrder order;
    RasterRect damage[kDamageSlots];
    int damageCount;
};
MemoryCanvas Canvas;

bool IsEmpty(const RasterRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

void AddDamage(const RasterRect& rect) {
    if (IsEmpty(rect)) return;
    if (Canvas.damageCount < kDamageSlots) {
        Canvas.damage[Canvas.damageCount++] = rect;
    } else {
        Canvas.damage[kDamageSlots - 1] = RasterUnion(Canvas.damage[kDamageSlots - 1], rect);
    }
}

RasterRect Intersection(int64_t left, int64_t top, int64_t right, int64_t bottom, const RasterRect& within) {
    return {int32_t(std::max<int64_t>(left, within.left)), int32_t(std::max<int64_t>(top, within.top)),
            int32_t(std::min<int64_t>(right, within.right)), int32_t(std::min<int64_t>(bottom, within.bottom))};
}

void AddLineDamage(const RasterRect& changed, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int64_t pieces = std::min(kMostPieces, std::max(std::abs(dx), std::abs(dy)) / kPieceLength);
    if (pieces <= 1) {
        AddDamage(changed);
        return;
    }
    for (int64_t i = 0; i < pieces; ++i) {
        const int64_t xa = x1 + dx * i / pieces, xb = x1 + dx * (i + 1) / pieces;
        const int64_t ya = y1 + dy * i / pieces, yb = y1 + dy * (i + 1) / pieces;
        AddDamage(Intersection(std::min(xa, xb) - 1, std::min(ya, yb) - 1, std::max(xa, xb) + 2,
                               std::max(ya, yb) + 2, changed));
    }
}

// The four bands of a box `depthX` columns and `depthY` rows deep.
void AddBandsDamage(const RasterRect& changed, int64_t depthX, int64_t depthY) {
    const RasterRect& c = changed;
    AddDamage(Intersection(c.left, c.top, c.right, c.top + depthY, c));
    AddDamage(Intersection(c.left, c.bottom - depthY, c.right, c.bottom, c));
    AddDamage(Intersection(c.left, c.top + depthY, c.left + depthX, c.bottom - depthY, c));
    AddDamage(Intersection(c.right - depthX, c.top + depthY, c.right, c.bottom - depthY, c));
}

void AddEllipseDamage(const RasterRect& changed, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const double x0 = std::min(left, right), x1 = double(std::max(left, right)) - 1;
    const double y0 = std::min(top, bottom), y1 = double(std::max(top, bottom)) - 1;
    const double a = (x1 - x0) / 2, b = (y1 - y0) / 2, cx = x0 + a, cy = y0 + b;
    if (a < double(kShortest) || b < double(kShortest)) {
        AddDamage(changed);
        return;
    }
    for (int i = 0; i < kBands; ++i) {
        const double ya = y0 + (y1 - y0 + 1) * i / double(kBands), yb = y0 + (y1 - y0 + 1) * (i + 1) / double(kBands);
        // The rows of the band nearest to and farthest from the middle.
        const double nearest = ya <= cy && cy <= yb ? 0 : std::min(std::abs(ya - cy), std::abs(yb - cy));
        const double farthest = std::min(b, std::max(std::abs(ya - cy), std::abs(yb - cy)));
        const double outer = a * std::sqrt(std::max(0.0, 1 - (nearest / b) * (nearest / b)));
        const double inner = a * std::sqrt(std::max(0.0, 1 - (farthest / b) * (farthest / b)));
        const int64_t top = int64_t(std::floor(ya)) - 2, bottom = int64_t(std::ceil(yb)) + 2;
        const int64_t outerLeft = int64_t(std::floor(cx - outer)) - 2, innerLeft = int64_t(std::ceil(cx - inner)) + 2;
        const int64_t innerRight = int64_t(std::floor(cx + inner)) - 2, outerRight = int64_t(std::ceil(cx + outer)) + 3;
        if (innerLeft >= innerRight) {
            AddDamage(Intersection(outerLeft, top, outerRight, bottom, changed));
        } else {
            AddDamage(Intersection(outerLeft, top, innerLeft, bottom, changed));
            AddDamage(Intersection(innerRight, top, outerRight, bottom, changed));
        }
    }
}

uint32_t Pixel(Rgb colour) {
    if (Canvas.order == PixelOrder::kRgba) {
        return 0xFF000000u | uint32_t(colour.blue) << 16 | uint32_t(colour.green) << 8 | colour.red;
    }
    return 0xFF000000u | uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue;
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
    for (int i = count; i < Canvas.damageCount; ++i) rects[count - 1] = RasterUnion(rects[count - 1], Canvas.damage[i]);
    Canvas.damageCount = 0;
    return count;
}

namespace canvas {

void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour) {
    AddLineDamage(RasterLine(Canvas.image, x1, y1, x2, y2, Pixel(colour)), x1, y1, x2, y2);
}

void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddBandsDamage(RasterRectangle(Canvas.image, left, top, right, bottom, Pixel(colour)), 1, 1);
}

void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddEllipseDamage(RasterEllipse(Canvas.image, left, top, right, bottom, Pixel(colour)), left, top, right, bottom);
}

void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth, int32_t cornerHeight,
               Rgb colour) {
    const int64_t depthX = std::abs(int64_t(cornerWidth)) / 2 + 2, depthY = std::abs(int64_t(cornerHeight)) / 2 + 2;
    AddBandsDamage(RasterRoundRect(Canvas.image, left, top, right, bottom, cornerWidth, cornerHeight, Pixel(colour)),
                   depthX, depthY);
}

}  // namespace canvas
