// The canvas of GDI's object model drawn by the rasterizer into one image,
// keeping the rectangles each call changed until a front end takes them.
#include "raster/memory_canvas.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDamageSlots = kMemoryDamageSlots;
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

bool IsEmpty(const RasterRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

void AddDamage(Canvas& target, const RasterRect& rect) {
    if (IsEmpty(rect)) return;
    if (target.damageCount < kDamageSlots) {
        target.damage[target.damageCount++] = rect;
    } else {
        target.damage[kDamageSlots - 1] = RasterUnion(target.damage[kDamageSlots - 1], rect);
    }
}

RasterRect Intersection(int64_t left, int64_t top, int64_t right, int64_t bottom, const RasterRect& within) {
    return {int32_t(std::max<int64_t>(left, within.left)), int32_t(std::max<int64_t>(top, within.top)),
            int32_t(std::min<int64_t>(right, within.right)), int32_t(std::min<int64_t>(bottom, within.bottom))};
}

void AddLineDamage(Canvas& target, const RasterRect& changed, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int64_t pieces = std::min(kMostPieces, std::max(std::abs(dx), std::abs(dy)) / kPieceLength);
    if (pieces <= 1) {
        AddDamage(target, changed);
        return;
    }
    for (int64_t i = 0; i < pieces; ++i) {
        const int64_t xa = x1 + dx * i / pieces, xb = x1 + dx * (i + 1) / pieces;
        const int64_t ya = y1 + dy * i / pieces, yb = y1 + dy * (i + 1) / pieces;
        AddDamage(target, Intersection(std::min(xa, xb) - 1, std::min(ya, yb) - 1, std::max(xa, xb) + 2,
                               std::max(ya, yb) + 2, changed));
    }
}

// The four bands of a box `depthX` columns and `depthY` rows deep.
void AddBandsDamage(Canvas& target, const RasterRect& changed, int64_t depthX, int64_t depthY) {
    const RasterRect& c = changed;
    AddDamage(target, Intersection(c.left, c.top, c.right, c.top + depthY, c));
    AddDamage(target, Intersection(c.left, c.bottom - depthY, c.right, c.bottom, c));
    AddDamage(target, Intersection(c.left, c.top + depthY, c.left + depthX, c.bottom - depthY, c));
    AddDamage(target, Intersection(c.right - depthX, c.top + depthY, c.right, c.bottom - depthY, c));
}

void AddEllipseDamage(Canvas& target, const RasterRect& changed, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const double x0 = std::min(left, right), x1 = double(std::max(left, right)) - 1;
    const double y0 = std::min(top, bottom), y1 = double(std::max(top, bottom)) - 1;
    const double a = (x1 - x0) / 2, b = (y1 - y0) / 2, cx = x0 + a, cy = y0 + b;
    if (a < double(kShortest) || b < double(kShortest)) {
        AddDamage(target, changed);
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
            AddDamage(target, Intersection(outerLeft, top, outerRight, bottom, changed));
        } else {
            AddDamage(target, Intersection(outerLeft, top, innerLeft, bottom, changed));
            AddDamage(target, Intersection(innerRight, top, outerRight, bottom, changed));
        }
    }
}

uint32_t Pixel(const Canvas& target, Rgb colour) {
    if (target.order == PixelOrder::kRgba) {
        return 0xFF000000u | uint32_t(colour.blue) << 16 | uint32_t(colour.green) << 8 | colour.red;
    }
    return 0xFF000000u | uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue;
}

}  // namespace

HDC BindMemoryCanvas(MemoryCanvas* canvas, const RasterImage& image, PixelOrder order) {
    canvas->image = image;
    canvas->order = order;
    canvas->damageCount = 0;
    canvas->model.canvas = canvas;
    UseMemoryCanvas(canvas);
    return gdi_model::WindowDC(&canvas->model);
}

void UseMemoryCanvas(MemoryCanvas* canvas) { gdi_model::Use(&canvas->model); }

int TakeMemoryDamage(MemoryCanvas* canvas, RasterRect* rects, int capacity) {
    if (capacity <= 0) return 0;
    const int count = std::min(canvas->damageCount, capacity);
    std::copy_n(canvas->damage, count, rects);
    for (int i = count; i < canvas->damageCount; ++i) rects[count - 1] = RasterUnion(rects[count - 1], canvas->damage[i]);
    canvas->damageCount = 0;
    return count;
}

namespace canvas {

void Line(Canvas* target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour) {
    AddLineDamage(*target, RasterLine(target->image, x1, y1, x2, y2, Pixel(*target, colour)), x1, y1, x2, y2);
}

void Rectangle(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddBandsDamage(*target, RasterRectangle(target->image, left, top, right, bottom, Pixel(*target, colour)), 1, 1);
}

void Ellipse(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddEllipseDamage(*target, RasterEllipse(target->image, left, top, right, bottom, Pixel(*target, colour)), left,
                     top, right, bottom);
}

void RoundRect(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
               int32_t cornerHeight, Rgb colour) {
    const int64_t depthX = std::abs(int64_t(cornerWidth)) / 2 + 2, depthY = std::abs(int64_t(cornerHeight)) / 2 + 2;
    AddBandsDamage(*target,
                   RasterRoundRect(target->image, left, top, right, bottom, cornerWidth, cornerHeight,
                                   Pixel(*target, colour)),
                   depthX, depthY);
}

}  // namespace canvas
