// The engine drawn into memory: the canvas of common/gdi_model.h bound to the
// rasterizer, collecting the rectangles each call changed, so that a front
// end copies or sends only those.
#pragma once

#include "common/gdi_model.h"
#include "raster/raster.h"

// Binds the canvas to `image` (kept by the caller for as long as it is
// bound) and returns the device context to hand to StepPattern.
HDC BindMemoryCanvas(const RasterImage& image);
// The rectangles changed since the last call, at most `capacity` of them
// (more are merged into their bounding box); returns how many.
int TakeMemoryDamage(RasterRect* rects, int capacity);
