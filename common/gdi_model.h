// GDI's object model for every binding of the engine's seam that is not GDI
// itself: the pool of palettes and pens, the stock objects, the window's and
// the screen's device contexts, what selecting and deleting do, and the one
// colour a pen draws in (a PALETTEINDEX pen: the entry of the palette
// selected in the context at the moment it draws). It defines every function
// of engine/gdi_seam.h; what the engine draws reaches the four functions of
// namespace canvas, which the program's one binding defines: the X binding,
// the memory rasterizer's, the recorder, the bounds binding. Namespace
// gdi_model is the model's own side: the window's device context to draw
// into, a fresh start, the counts, and an observer that sees every call.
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

// The model's own side, for the bindings and the tests around them.
namespace gdi_model {

// The window's device context, the one to hand to StepPattern. The model has
// one more, the screen's, that gdi::GetScreenDC hands out.
HDC WindowDC();
// Gives a device context the objects a freshly obtained common device
// context has (the black pen, the white brush, the default palette) and puts
// its position at (0, 0), as GetDC does for each WM_PAINT or timer tick.
void FreshDC(HDC dc);
// Frees every palette and pen made (a binding bound anew starts with none)
// and makes both device contexts fresh. The counts go on.
void ReleaseAll();

// What the model has made and freed since the start (or ResetCounts), so
// that a test tells a leak from a steady state.
struct Stats {
    int64_t palettesCreated, palettesDeleted;
    int64_t pensCreated, pensDeleted;
    int64_t failedDeletes;  // of unknown, already deleted or still selected objects
};
Stats Counts();
void ResetCounts();

// What a handle names, as an observer sees it.
enum class Kind : uint8_t { kNull, kStock, kPalette, kPen, kWindowDC, kScreenDC, kUnknown };
struct Name {
    Kind kind;
    int64_t number;      // a stock object's index; a palette's or pen's place among those
                         // of its kind made since ResetCounts, from 1
    const void* handle;  // as the caller passed or received it
};

enum class Op : uint8_t {
    kCreatePalette, kSelectPalette, kRealizePalette, kDeleteObject, kGetScreenDC, kReleaseScreenDC,
    kGetStockObject, kSelectObject, kCreatePen, kMoveToEx, kLineTo, kRoundRect, kEllipse, kRectangle,
};

// One call of the seam, once it is done. Names of what the call was given
// are taken before it acts (a deleted object is still named).
struct Call {
    Op op;
    Name dc;                         // the context it was made on (kNull for none)
    Name object;                     // the object given: SelectPalette, SelectObject, DeleteObject
    Name result;                     // the object or context returned
    int64_t args[6];                 // the numbers given, in the order of the call
    const gdi::Palette256* palette;  // CreatePalette's
};

// Sees every call, and may refuse the creation of objects, as GDI does when
// it runs out of them. Either function may be null.
struct Observer {
    void (*called)(const Call& call);
    bool (*refuseCreation)(Kind kind);  // kPalette or kPen: true makes the call return NULL
};
// The observer from now on; {} for none.
void Observe(Observer observer);

}  // namespace gdi_model
