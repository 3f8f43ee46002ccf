// Quorl in the browser: the engine drawn into memory by the rasterizer, on
// the shared tick schedule, straight into the RGBA pixels of the canvas's
// ImageData. The page's script (quorl.js) owns the canvas, the settings and
// the animation frames: it hands in the time and copies the rectangles
// named here. Every start (a resize, other settings) makes the picture's
// pattern and canvas anew, so that each run begins as a saver started anew
// on the module's one instance; nothing else in the module changes between
// runs. Each export checks what it is given and does nothing (or returns
// 0) before a start has given it a picture.
#include <cstdint>
#include <iterator>
#include <memory>

#include "common/options.h"
#include "common/tick_clock.h"
#include "engine/pattern.h"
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

// A time of performance.now(), which counts from the page's load; one
// below 0, past 90 years or not a number is 0.
int64_t Nanos(double milliseconds) {
    return milliseconds >= 0 && milliseconds < 3e12 ? static_cast<int64_t>(milliseconds * 1e6) : 0;
}

bool Started() { return Picture.image.pixels != nullptr; }
bool IsShape(int32_t index) { return index >= 0 && index < static_cast<int32_t>(std::size(kShapeNames)); }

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
// settings (a ShapeKind, nonzero to mirror, the largest diagonal), ticking
// every periodMicros (at least 1) from nowMs. Returns the address of the
// RGBA pixels, row after row, or 0, with no picture left started, for a
// size or period below 1 or when the memory for the pixels cannot be had.
QUORL_EXPORT(start) uint32_t* Start(int32_t width, int32_t height, int32_t shape, int32_t mirror,
                                    int32_t maxSize, int32_t periodMicros, double nowMs) {
    Picture.image = {};
    if (width <= 0 || height <= 0 || periodMicros <= 0) return nullptr;
    if (!ReserveHeap(4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height))) return nullptr;
    // A pattern of zeros is one never started, and a new canvas's model
    // holds none of the last run's objects. Made anew here, not by the
    // script putting the module's memory back as loaded: side by side in
    // WebKitGTK under load, 900 loads each way drew every picture right,
    // with JavaScriptCore's faults (3 and 8, each started again) and web
    // process crashes (1 and 1) alike; this way the module keeps its own
    // promise that a start begins anew, on any instance, and the script
    // need not know its memory. Each is made in its place: a canvas made
    // on the stack and copied would take a third of the module's stack.
    std::construct_at(&Picture.pattern);
    std::construct_at(&Picture.canvas);
    Picture.image = {reinterpret_cast<uint32_t*>(&__heap_base), width, height, width};
    RasterFill(Picture.image, kOpaqueBlack);
    Picture.dc = BindMemoryCanvas(&Picture.canvas, Picture.image, PixelOrder::kRgba);
    InitPattern(&Picture.pattern, {static_cast<int8_t>(shape), maxSize, mirror}, width, height, Picture.dc);
    DiscardMemoryDamage(&Picture.canvas);  // the black picture is shown whole
    Picture.clock = StartTickClock(static_cast<int64_t>(periodMicros) * 1000, Nanos(nowMs));
    return Picture.image.pixels;
}

// Another speed, from nowMs on, without starting again.
QUORL_EXPORT(pace) void Pace(int32_t periodMicros, double nowMs) {
    if (!Started() || periodMicros <= 0) return;
    Picture.clock = StartTickClock(static_cast<int64_t>(periodMicros) * 1000, Nanos(nowMs));
}

// Draws the ticks due at nowMs (a time of performance.now()); returns how many.
QUORL_EXPORT(frame) int32_t Frame(double nowMs) {
    if (!Started()) return 0;
    const int64_t due = TakeTicks(&Picture.clock, Nanos(nowMs));
    for (int64_t i = 0; i < due; ++i) StepPattern(&Picture.pattern, Picture.dc);
    return static_cast<int32_t>(due);
}

// Draws `ticks` ticks now, whatever the time.
QUORL_EXPORT(tick) void Tick(int32_t ticks) {
    if (!Started()) return;
    for (int32_t i = 0; i < ticks; ++i) StepPattern(&Picture.pattern, Picture.dc);
}

// Takes the rectangles changed since the last call into damageRects();
// returns how many.
QUORL_EXPORT(takeDamage) int32_t TakeDamage() {
    return Started() ? TakeMemoryDamage(&Picture.canvas, Picture.damage, kDamageCapacity) : 0;
}

// The page's panel offers the shapes of the command lines, in their order,
// by the same names and labels: the name of the `index`th, or its label
// when `label` is nonzero; 0 past the last shape.
QUORL_EXPORT(shapeText) const char* ShapeText(int32_t index, int32_t label) {
    if (!IsShape(index)) return nullptr;
    return label ? kShapeNames[index].label : kShapeNames[index].name;
}

// The number start() takes for the `index`th shape (a ShapeKind); -1, a
// number that draws nothing, past the last shape.
QUORL_EXPORT(shapeNumber) int32_t ShapeNumber(int32_t index) {
    return IsShape(index) ? kShapeNames[index].shape : -1;
}

// The rectangles of the last takeDamage: left, top, right, bottom each.
QUORL_EXPORT(damageRects) const RasterRect* DamageRects() { return Picture.damage; }
