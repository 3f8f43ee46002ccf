// The canvas of GDI's object model drawn by the rasterizer into one image,
// keeping the rectangles each call changed until a front end takes them.
#include "raster/memory_canvas.h"

#include <algorithm>

#include "raster/interim_gdi_model.h"

namespace {

// A tick changes at most four rectangles (a figure drawn, one erased, each
// mirrored); room for many ticks between two takes, and beyond that the
// last rectangle grows to hold the rest.
enum : int { kDamageSlots = 64 };

struct MemoryCanvas {
    RasterImage image;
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

uint32_t Xrgb(Rgb colour) { return uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue; }

}  // namespace

HDC BindMemoryCanvas(const RasterImage& image) {
    Canvas.image = image;
    Canvas.damageCount = 0;
    return ModelWindowDC();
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
    AddDamage(RasterLine(Canvas.image, x1, y1, x2, y2, Xrgb(colour)));
}

void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddDamage(RasterRectangle(Canvas.image, left, top, right, bottom, Xrgb(colour)));
}

void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    AddDamage(RasterEllipse(Canvas.image, left, top, right, bottom, Xrgb(colour)));
}

void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth, int32_t cornerHeight,
               Rgb colour) {
    AddDamage(RasterRoundRect(Canvas.image, left, top, right, bottom, cornerWidth, cornerHeight, Xrgb(colour)));
}

}  // namespace canvas
