// GDI's object model over a canvas that draws nothing: the engine takes the
// path it takes under GDI (every object it makes is made), and the figures
// go nowhere. quorl-trace's recorder watches the calls; the tick benchmark
// times the engine's own work and the model's bookkeeping, not a
// rasterizer's or GDI's.
#include "common/gdi_model.h"

namespace canvas {

void Line(Canvas*, int32_t, int32_t, int32_t, int32_t, Rgb) {}
void Rectangle(Canvas*, int32_t, int32_t, int32_t, int32_t, Rgb) {}
void Ellipse(Canvas*, int32_t, int32_t, int32_t, int32_t, Rgb) {}
void RoundRect(Canvas*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, Rgb) {}

}  // namespace canvas
