// Quorl in the browser: the engine drawn into memory by the rasterizer, on
// the shared tick schedule, straight into the RGBA pixels of the canvas's
// ImageData. The page's script (quorl.js) owns the canvas, the settings and
// the animation frames: it hands in the time and copies the rectangles
// named here. The page keeps one instance of the module for its life, and
// before every start (a resize, other settings) puts the static data below
// __heap_base back as it was loaded, so that each run begins as a saver
// started anew.
#include <cstdint>
#include <iterator>

#include "common/options.h"
#include "common/tick_clock.h"
#include "engine/pattern.h"
#include "engine/saver_settings.h"
#include "raster/memory_canvas.h"

#define QUORL_EXPORT(name) extern "C" __attribute__((export_name(#name)))

extern "C" unsigned char __heap_base;  // the linker's: the first byte after the static data

namespace {

enum : uint32_t {
    kWasmPage = 65536,
    kDamageCapacity = 256,       // more in one frame are merged into their bounding box
    kOpaqueBlack = 0xFF000000u,  // the bytes 0, 0, 0, 255
};
struct WebPicture {
    RasterImage image;  // the ImageData's bytes: R, G, B, 255 in memory
    Pattern pattern;
    MemoryCanvas canvas;
    HDC dc;
    TickClock clock;
    RasterRect damage[kDamageCapacity];
};
WebPicture Picture;

int64_t Nanos(double milliseconds) { return static_cast<int64_t>(milliseconds * 1e6); }

// Grows the memory so that `bytes` fit from the heap's start; false when
// the browser gives no more.
bool ReserveHeap(uint64_t bytes) {
    const uint64_t start = reinterpret_cast<uintptr_t>(&__heap_base);
    const uint64_t have = static_cast<uint64_t>(__builtin_wasm_memory_size(0)) * kWasmPage;
    const uint64_t need = start + bytes;
    if (need <= have) return true;
    const uint64_t pages = (need - have + kWasmPage - 1) / kWasmPage;
    return pages < UINT32_MAX && __builtin_wasm_memory_grow(0, static_cast<uintptr_t>(pages)) != SIZE_MAX;
}

}  // namespace

// Starts the pattern on a black picture of width x height with the given
// settings (a ShapeKind, nonzero to mirror, the largest diagonal), ticking every periodMicros from nowMs.
// Returns the address of the RGBA pixels, row after row, or 0 when the
// memory for them cannot be had.
QUORL_EXPORT(start) uint32_t* Start(int32_t width, int32_t height, int32_t shape, int32_t doubled,
                                    int32_t maxSize, int32_t periodMicros, double nowMs) {
    if (width <= 0 || height <= 0) return nullptr;
    if (!ReserveHeap(4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height))) return nullptr;
    Picture.image = {reinterpret_cast<uint32_t*>(&__heap_base), width, height, width};
    RasterFill(Picture.image, kOpaqueBlack);
    Picture.dc = BindMemoryCanvas(&Picture.canvas, Picture.image, PixelOrder::kRgba);
    InitPattern(&Picture.pattern, {static_cast<int8_t>(shape), maxSize, doubled}, width, height, Picture.dc);
    DiscardMemoryDamage(&Picture.canvas);  // the black picture is shown whole
    Picture.clock = StartTickClock(static_cast<int64_t>(periodMicros) * 1000, Nanos(nowMs));
    return Picture.image.pixels;
}

// Another speed, from nowMs on, without starting again.
QUORL_EXPORT(pace) void Pace(int32_t periodMicros, double nowMs) {
    Picture.clock = StartTickClock(static_cast<int64_t>(periodMicros) * 1000, Nanos(nowMs));
}

// Draws the ticks due at nowMs (a time of performance.now()); returns how many.
QUORL_EXPORT(frame) int32_t Frame(double nowMs) {
    const int64_t due = TakeTicks(&Picture.clock, Nanos(nowMs));
    for (int64_t i = 0; i < due; ++i) StepPattern(&Picture.pattern, Picture.dc);
    return static_cast<int32_t>(due);
}

// Draws `ticks` ticks now, whatever the time.
QUORL_EXPORT(tick) void Tick(int32_t ticks) {
    for (int32_t i = 0; i < ticks; ++i) StepPattern(&Picture.pattern, Picture.dc);
}

// Takes the rectangles changed since the last call into damageRects();
// returns how many.
QUORL_EXPORT(takeDamage) int32_t TakeDamage() { return TakeMemoryDamage(&Picture.canvas, Picture.damage, kDamageCapacity); }

// The page's panel offers the shapes of the command lines, in their order,
// by the same names and labels: the name of the `index`th, or its label
// when `label` is nonzero; 0 past the last shape.
QUORL_EXPORT(shapeText) const char* ShapeText(int32_t index, int32_t label) {
    if (index < 0 || index >= static_cast<int32_t>(std::size(kShapeNames))) return nullptr;
    return label ? kShapeNames[index].label : kShapeNames[index].name;
}

// The number start() takes for the `index`th shape (a ShapeKind), of an
// index shapeText names.
QUORL_EXPORT(shapeNumber) int32_t ShapeNumber(int32_t index) { return kShapeNames[index].shape; }

// The rectangles of the last takeDamage: left, top, right, bottom each.
QUORL_EXPORT(damageRects) const RasterRect* DamageRects() { return Picture.damage; }
