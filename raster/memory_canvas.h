// The engine drawn into memory: the canvas of common/gdi_model.h bound to the
// rasterizer, collecting the rectangles each call changed, so that a front
// end copies or sends only those.
#pragma once

#include "common/gdi_model.h"
#include "raster/raster.h"

// How a colour is written into a pixel's 32 bits.
enum class PixelOrder : uint8_t {
    kXrgb,  // 0xFFRRGGBB: XRGB8888 with its unused byte 0xff, which some
            // Wayland compositors (weston's pixman renderer) need to show it
            // (pictures, X, Wayland)
    kRgba,  // the bytes R, G, B, 255 in memory: a browser's ImageData as it is
};

// A tick changes at most four figures (one drawn, one erased, each
// mirrored), each told as at most about 70 pieces (raster.h); room for
// a few ticks between two takes, and beyond that the last rectangle grows to
// hold the rest.
enum : int { kMemoryDamageSlots = 512 };

// One picture drawn into memory: its GDI model, the image it draws into and
// the rectangles changed since they were last taken. Make one per picture
// (default-made), bind it, and step that picture's pattern with its device
// context, which names its model.
// Every member has its start value, so that a canvas in static storage is
// constant data, made without a constructor.
struct Canvas {
    gdi_model::Model model;
    RasterImage image = {};
    PixelOrder order = PixelOrder::kXrgb;
    RasterRect damage[kMemoryDamageSlots] = {};
    int damageCount = 0;
};
using MemoryCanvas = Canvas;

// Binds `canvas` to `image` (kept by the caller for as long as it is bound)
// and returns the device context to hand to InitPattern and StepPattern.
// What its model holds stays: binding again, to another image, goes on with
// the same objects.
HDC BindMemoryCanvas(MemoryCanvas* canvas, const RasterImage& image, PixelOrder order = PixelOrder::kXrgb);
// The rectangles changed since the last call, at most `capacity` of them
// (more are merged into their bounding box); returns how many.
int TakeMemoryDamage(MemoryCanvas* canvas, RasterRect* rects, int capacity);
// Forgets the rectangles changed so far: what they cover is shown another
// way (the whole picture, or pixels the screen has already).
void DiscardMemoryDamage(MemoryCanvas* canvas);
