// INTERIM, to be deleted when common/gdi_model.cpp lands: just enough of
// GDI's object model for the memory canvas, its tests and quorl-render. A
// fixed pool of palettes and pens, the stock objects, the window's and the
// screen's device contexts; a pen naming a palette entry draws in the colour
// of that entry of the palette selected when it draws (an index past the
// palette's entries names entry 0).
#include "raster/interim_gdi_model.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

enum class Kind : uint8_t { kFree, kPalette, kPen, kBrush };

// A slot is free or taken by `kind` alone; the other fields keep what an earlier object left in
// them.
struct GdiObject {
    Kind kind;
    uint32_t colour;  // a pen's COLORREF
    int count;        // a palette's entries
    gdi::PaletteEntry entries[256];
};

// Static storage starts zeroed and kFree is 0, so every slot is free without setup. Palettes and
// pens share these eight slots.
GdiObject Pool[8];
GdiObject BlackPen = {Kind::kPen, 0, 0, {}};
GdiObject NullBrush = {Kind::kBrush, 0, 0, {}};
GdiObject WhiteBrush = {Kind::kBrush, 0, 0, {}};
// One zeroed entry: until a palette is selected, a pen naming any palette index draws black.
GdiObject DefaultPalette = {Kind::kPalette, 0, 1, {}};

}  // namespace

struct HDC__ {
    GdiObject* pen;
    GdiObject* brush;
    GdiObject* palette;
    int x, y;
};

namespace {

HDC__ WindowDC = {&BlackPen, &WhiteBrush, &DefaultPalette, 0, 0};
// Copied after WindowDC is initialised, as order within a file guarantees; from then on each
// context keeps its own selections.
HDC__ ScreenDC = WindowDC;

// Compares addresses and never reads through the handle, so an unknown or freed one gives null. A
// slot taken again has its old address, so an old handle then names the new object.
GdiObject* KnownObject(gdi::Object object) {
    for (GdiObject* stock : {&BlackPen, &NullBrush, &WhiteBrush, &DefaultPalette}) {
        if (stock == object) return stock;
    }
    for (GdiObject& slot : Pool) {
        if (&slot == object && slot.kind != Kind::kFree) return &slot;
    }
    return nullptr;
}

GdiObject* NewObject(Kind kind) {
    for (GdiObject& slot : Pool) {
        if (slot.kind == Kind::kFree) {
            slot.kind = kind;
            return &slot;
        }
    }
    return nullptr;
}

Rgb PenColour(const HDC__* dc) {
    const uint32_t colour = dc->pen->colour;
    // A top byte of 1 marks a palette index: 0x01000005 is entry 5. Otherwise red is the lowest
    // byte, so 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
    if (colour >> 24 != 1) return {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    const int index = int(colour & 0xFFFF);
    const gdi::PaletteEntry& entry = dc->palette->entries[index < dc->palette->count ? index : 0];
    return {entry.red, entry.green, entry.blue};
}

}  // namespace

HDC ModelWindowDC() { return &WindowDC; }

namespace gdi {

Object CreatePalette(const Palette256* palette) {
    // Refusing an empty palette keeps entry 0 valid, which PenColour falls back on.
    GdiObject* created = palette->count == 0 ? nullptr : NewObject(Kind::kPalette);
    if (created == nullptr) return nullptr;
    created->count = std::min<int>(palette->count, 256);
    // Entries past `count` may be left from an earlier palette; PenColour's check against `count`
    // keeps them unread.
    std::copy_n(palette->entries, created->count, created->entries);
    return created;
}

Object SelectPalette(HDC dc, Object palette, int) {
    GdiObject* object = KnownObject(palette);
    if (dc == nullptr || object == nullptr || object->kind != Kind::kPalette) return nullptr;
    return std::exchange(dc->palette, object);
}

uint32_t RealizePalette(HDC) { return 0; }

int DeleteObject(Object object) {
    GdiObject* known = KnownObject(object);
    if (known == nullptr) return 0;
    // The contexts hold bare pointers, and a freed slot may become another object, so the caller
    // must select something else first.
    for (const HDC__* dc : {&WindowDC, &ScreenDC}) {
        if (dc->pen == known || dc->brush == known || dc->palette == known) return 0;
    }
    // Stock objects lie outside the pool: deleting an unselected one changes nothing and still
    // returns 1.
    for (GdiObject& slot : Pool) {
        if (&slot == known) slot.kind = Kind::kFree;
    }
    return 1;
}

HDC GetScreenDC() { return &ScreenDC; }
int ReleaseScreenDC(HDC dc) { return dc == &ScreenDC ? 1 : 0; }

Object GetStockObject(int index) {
    return index == kNullBrush ? &NullBrush : index == kBlackPen ? &BlackPen : nullptr;
}

Object SelectObject(HDC dc, Object object) {
    GdiObject* known = KnownObject(object);
    if (dc == nullptr || known == nullptr) return nullptr;
    // The object's kind picks the selection to replace; a palette falls through to null and leaves
    // the context unchanged.
    if (known->kind == Kind::kPen) return std::exchange(dc->pen, known);
    if (known->kind == Kind::kBrush) return std::exchange(dc->brush, known);
    return nullptr;
}

// Only the colour is kept. A full pool gives null.
Object CreatePen(int, int, uint32_t colour) {
    GdiObject* created = NewObject(Kind::kPen);
    if (created != nullptr) created->colour = colour;
    return created;
}

int MoveToEx(HDC dc, int x, int y) {
    if (dc == nullptr) return 0;
    dc->x = x;
    dc->y = y;
    return 1;
}

int LineTo(HDC dc, int x, int y) {
    if (dc == nullptr) return 0;
    // Drawn before the position moves, because the old position is the line's start; the end then
    // starts the next LineTo.
    canvas::Line(dc->x, dc->y, x, y, PenColour(dc));
    dc->x = x;
    dc->y = y;
    return 1;
}

int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    if (dc == nullptr) return 0;
    // The canvas is not told which context drew: either one reaches the same image, in its own
    // pen's colour.
    canvas::RoundRect(left, top, right, bottom, width, height, PenColour(dc));
    return 1;
}

int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr) return 0;
    canvas::Ellipse(left, top, right, bottom, PenColour(dc));
    return 1;
}

int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr) return 0;
    canvas::Rectangle(left, top, right, bottom, PenColour(dc));
    return 1;
}

}  // namespace gdi
