// The canvas of GDI's object model drawn by the rasterizer into one image,
// keeping the rectangles each call changed until a front end takes them.
#include "raster/memory_canvas.h"

#include <algorithm>

namespace {

// The canvas's damage is the rasterizer's pieces (raster.h): what each call
// lit, not the box it spans.
RasterPieces DamageOf(Canvas* target) { return {target->damage, kMemoryDamageSlots, target->damageCount}; }

// Alpha is always 255. Red 0x12, green 0x34, blue 0x56 becomes 0xFF563412 for kRgba, which a
// little-endian machine stores as the bytes 12 34 56 FF, and 0xFF123456 otherwise.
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
    // Pending rectangles are in the former image's coordinates, so they are dropped.
    canvas->damageCount = 0;
    // The model points back at the canvas that contains it, so a bound canvas must stay at its
    // address.
    canvas->model.canvas = canvas;
    return gdi_model::WindowDC(&canvas->model);
}

int TakeMemoryDamage(MemoryCanvas* canvas, RasterRect* rects, int capacity) {
    // Returns with the damage still pending; a count of 0 would also make the merge below index
    // rects[-1].
    if (capacity <= 0) return 0;
    const int count = std::min(canvas->damageCount, capacity);
    std::copy_n(canvas->damage, count, rects);
    // Runs only when count equals capacity: with 5 pending and room for 3, rects[2] grows to cover
    // damage[2] to damage[4].
    for (int i = count; i < canvas->damageCount; ++i) rects[count - 1] = RasterUnion(rects[count - 1], canvas->damage[i]);
    canvas->damageCount = 0;
    return count;
}

void DiscardMemoryDamage(MemoryCanvas* canvas) { canvas->damageCount = 0; }

namespace canvas {

void Line(Canvas* target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour) {
    RasterPieces damage = DamageOf(target);
    RasterLine(target->image, x1, y1, x2, y2, Pixel(*target, colour), &damage);
    // The pieces share the damage array but carry their own count; without this write-back the
    // next call would overwrite them.
    target->damageCount = damage.count;
}

void Rectangle(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    RasterPieces damage = DamageOf(target);
    RasterRectangle(target->image, left, top, right, bottom, Pixel(*target, colour), &damage);
    target->damageCount = damage.count;
}

void Ellipse(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    RasterPieces damage = DamageOf(target);
    RasterEllipse(target->image, left, top, right, bottom, Pixel(*target, colour), &damage);
    target->damageCount = damage.count;
}

void RoundRect(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
               int32_t cornerHeight, Rgb colour) {
    RasterPieces damage = DamageOf(target);
    // Corner sizes count without their sign and are capped at the box's; either at 2 or less gives
    // square corners.
    RasterRoundRect(target->image, left, top, right, bottom, cornerWidth, cornerHeight, Pixel(*target, colour),
                    &damage);
    target->damageCount = damage.count;
}

}  // namespace canvas
