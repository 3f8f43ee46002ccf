// The engine's drawing operations through GDI's object model onto a canvas
// that draws nothing, so that a benchmark times the engine's own work and
// the model's bookkeeping, not a rasterizer's or GDI's. The engine takes the
// path it takes under GDI: every object it makes is made.
#include "common/gdi_model.h"

namespace canvas {

void Line(Canvas*, int32_t, int32_t, int32_t, int32_t, Rgb) {}
void Rectangle(Canvas*, int32_t, int32_t, int32_t, int32_t, Rgb) {}
void Ellipse(Canvas*, int32_t, int32_t, int32_t, int32_t, Rgb) {}
void RoundRect(Canvas*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, Rgb) {}

}  // namespace canvas
