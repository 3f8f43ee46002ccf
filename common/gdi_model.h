// GDI's object model for every binding of the engine's seam that is not GDI
// itself: the pool of palettes and pens, the stock objects, the window's and
// the screen's device contexts, what selecting and deleting do, and the one
// colour a pen draws in (a PALETTEINDEX pen: the entry of the palette
// selected in the context at the moment it draws). It defines every function
// of engine/gdi_seam.h; what the engine draws reaches the four functions of
// namespace canvas, which the program's one binding defines (the X binding,
// the memory rasterizer's, the recorder, the bounds binding) with its own
// struct Canvas.
//
// A model is a value (gdi_model::Model), one per picture, and names itself:
// each device context it hands out and each object's handle lies inside it
// and knows its own place there, so a call finds its model through the
// context or the object it is given (the seam says which), with no model "in
// use" anywhere. A call that meets a context or an object of another model
// is refused, as GDI refuses a handle it does not know. Namespace gdi_model
// is the model's own side: the window's device context to draw into, a fresh
// start, the counts, and an observer that sees every call.
#pragma once

#include <cstdint>

#include "engine/gdi_seam.h"

// The colour a pen resolves to.
struct Rgb {
    uint8_t red, green, blue;
};

// The binding's drawing target; each program's one binding defines it.
struct Canvas;

namespace canvas {

// What the target draws, with GDI's one-pixel solid pen and a hollow
// brush, in the coordinates the engine gave (corners in either order,
// anywhere in int32): the geometry is the canvas's.
void Line(Canvas* target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour);  // (x2, y2) itself not drawn
void Rectangle(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour);
void Ellipse(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour);
void RoundRect(Canvas* target, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
               int32_t cornerHeight, Rgb colour);

}  // namespace canvas

// The model's own side, for the bindings and the tests around them.
namespace gdi_model {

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

// One call of the seam, once it is done, told to the model it acted on.
// Names of what the call was given are taken before it acts (a deleted
// object is still named); a context or an object of another model is
// kUnknown.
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
// What the model has made and freed since the start (or ResetCounts), so
// that a test tells a leak from a steady state.
struct Stats {
    int64_t palettesCreated, palettesDeleted;
    int64_t pensCreated, pensDeleted;
    int64_t failedDeletes;  // of unknown, foreign, already deleted or still selected objects
};

// A palette, a pen or a stock object.
struct Object {
    Kind kind;                       // kNull for a free slot
    int64_t number;                  // a stock object's index, or its place among its kind
    uint32_t colour;                 // a pen's COLORREF (a palette index or red, green, blue)
    int count;                       // a palette's entries
    gdi::PaletteEntry entries[256];  // a palette's colours, as the engine gave them
};

// A model's objects: first the stock objects, never freed, never changed,
// each model's its own (GDI's are the process's), so that their handles
// name the model too; then the pool. The engine holds at most two palettes
// (the new one before the old one is deleted) and one pen at a time; the
// rest of the pool is room for a caller's own.
enum : uint8_t { kBlackPenSlot, kNullBrushSlot, kWhiteBrushSlot, kDefaultPaletteSlot, kStockObjects };
enum : int { kPoolSize = 8, kObjects = kStockObjects + kPoolSize };

}  // namespace gdi_model

// A device context: which of its model's two it is, and the slots of the
// objects it has selected. Default values are those of a freshly obtained
// common device context (the black pen, the white brush, the default
// palette, the position at (0, 0)), in a context that no model handed out.
struct HDC__ {
    gdi_model::Kind kind = gdi_model::Kind::kNull;  // kWindowDC or kScreenDC in a model
    uint8_t pen = gdi_model::kBlackPenSlot;
    uint8_t brush = gdi_model::kWhiteBrushSlot;
    uint8_t palette = gdi_model::kDefaultPaletteSlot;
    int x = 0, y = 0;  // the current position, as MoveToEx leaves it
};

namespace gdi_model {

// The stock objects and the free pool, each object at its slot, and the
// handle table: an object's handle is the address of its slot's entry
// there, which holds the slot, so that a handle leads to its model and its
// object without a search, as a GDI handle does to its entry in the
// process's handle table. A value: a model copied or made anew names itself
// again.
struct ObjectTable {
    Object at[kObjects];
    uint8_t handles[kObjects];  // entry i holds i
};
constexpr ObjectTable StartObjects() {
    ObjectTable objects = {};
    for (int i = 0; i < kObjects; ++i) objects.handles[i] = uint8_t(i);
    const int stock[kStockObjects] = {gdi::kBlackPen, gdi::kNullBrush, gdi::kWhiteBrush, gdi::kDefaultPalette};
    for (int i = 0; i < kStockObjects; ++i) {
        objects.at[i].kind = Kind::kStock;
        objects.at[i].number = stock[i];
    }
    // The engine selects its own palette before it draws, so the default
    // palette stands in as one black entry.
    objects.at[kDefaultPaletteSlot].count = 1;
    return objects;
}

// One picture's model. A default-made one is fresh: no objects, fresh
// contexts, counts at 0, no observer, no canvas (set `canvas` before
// drawing through it). It holds no pointer into itself: a copy is a model
// of its own, which names itself.
struct Model {
    ObjectTable objects = StartObjects();
    HDC__ window = {Kind::kWindowDC}, screen = {Kind::kScreenDC};
    Stats made = {};
    Observer watcher = {};
    Call reported = {};        // the call the observer is told of
    Canvas* canvas = nullptr;  // where its figures go
};

// The window's device context of `model`, the one to hand to InitPattern
// and StepPattern. The model has one more, the screen's, that
// gdi::GetScreenDC hands out.
HDC WindowDC(Model* model);
// Gives a device context the objects a freshly obtained common device
// context has, as GetDC does for each WM_PAINT or timer tick.
void FreshDC(HDC dc);
// The palette `dc` has selected (a pen draws in its entries); null for a
// context no model handed out.
const Object* SelectedPalette(HDC dc);
// Frees every palette and pen made (a binding bound anew starts with none)
// and makes both device contexts fresh. The counts go on.
void ReleaseAll(Model* model);
Stats Counts(const Model* model);
void ResetCounts(Model* model);
// The observer from now on; {} for none.
void Observe(Model* model, Observer observer);

}  // namespace gdi_model
