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

// Binds the canvas to `image` (kept by the caller for as long as it is
// bound) and returns the device context to hand to StepPattern.
HDC BindMemoryCanvas(const RasterImage& image, PixelOrder order = PixelOrder::kXrgb);
// The rectangles changed since the last call, at most `capacity` of them
// (more are merged into their bounding box); returns how many.
int TakeMemoryDamage(RasterRect* rects, int capacity);
