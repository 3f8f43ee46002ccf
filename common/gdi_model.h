// GDI's object model for every binding of the engine's seam that is not GDI
// itself: the pool of palettes and pens, the stock objects, the window's and
// the screen's device contexts, what selecting and deleting do, and the one
// colour a pen draws in (a PALETTEINDEX pen: the entry of the palette
// selected in the context at the moment it draws). It defines every function
// of engine/gdi_seam.h; what the engine draws reaches the four functions of
// namespace canvas, which the program's one binding defines: the X binding,
// the memory rasterizer's, the recorder, the bounds binding.
#pragma once

#include <cstdint>

#include "engine/gdi_seam.h"

// The colour a pen resolves to.
struct Rgb {
    uint8_t red, green, blue;
};

namespace canvas {

// What the bound target draws, with GDI's one-pixel solid pen and a hollow
// brush, in the coordinates the engine gave (corners in either order,
// anywhere in int32): the geometry is the canvas's.
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour);  // (x2, y2) itself not drawn
void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour);
void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour);
void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
               int32_t cornerHeight, Rgb colour);

}  // namespace canvas
