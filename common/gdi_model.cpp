// GDI's object model, written once for every binding that is not GDI: a
// fixed pool of palettes and pens, the stock objects, two device contexts
// (the window's and the screen's) recording what each has selected, and
// the colour a pen draws in. The figures go to the binding's canvas.
#include "common/gdi_model.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

namespace {

struct GdiObject {
    gdi_model::Kind kind;            // kNull for a free slot
    int64_t number;                  // a stock object's index, or its place among its kind
    uint32_t colour;                 // a pen's COLORREF (a palette index or red, green, blue)
    int count;                       // a palette's entries
    gdi::PaletteEntry entries[256];  // a palette's colours, as the engine gave them
};

// The engine holds at most two palettes (the new one before the old one is
// deleted) and one pen at a time; the rest is room for a caller's own.
enum : int { kPoolSize = 8 };
GdiObject Pool[kPoolSize];

// The platform's indices of the stock objects a fresh context holds.
enum : int { kWhiteBrush = 0, kDefaultPalette = 15 };

// Stock objects: never freed. The engine selects its own palette before it
// draws, so the default palette stands in as one black entry.
GdiObject BlackPen = {gdi_model::Kind::kStock, gdi::kBlackPen, 0, 0, {}};
GdiObject NullBrush = {gdi_model::Kind::kStock, gdi::kNullBrush, 0, 0, {}};
GdiObject WhiteBrush = {gdi_model::Kind::kStock, kWhiteBrush, 0, 0, {}};
GdiObject DefaultPalette = {gdi_model::Kind::kStock, kDefaultPalette, 0, 1, {}};

bool IsPen(const GdiObject* object) { return object == &BlackPen || object->kind == gdi_model::Kind::kPen; }
bool IsBrush(const GdiObject* object) { return object == &NullBrush || object == &WhiteBrush; }
bool IsPalette(const GdiObject* object) {
    return object == &DefaultPalette || object->kind == gdi_model::Kind::kPalette;
}

}  // namespace

struct HDC__ {
    GdiObject* pen;
    GdiObject* brush;
    GdiObject* palette;
    int x, y;  // the current position, as MoveToEx leaves it
};

namespace {

HDC__ Window, Screen;
gdi_model::Stats Made;
gdi_model::Observer Watcher;

HDC__ Fresh() { return {&BlackPen, &WhiteBrush, &DefaultPalette, 0, 0}; }

// A handle is the address of its slot: found by arithmetic, not by search
// (the engine makes a dozen calls a tick).
GdiObject* PoolObject(const void* object) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(object) - reinterpret_cast<uintptr_t>(Pool);
    if (offset >= sizeof Pool || offset % sizeof(GdiObject) != 0) return nullptr;
    GdiObject* slot = &Pool[offset / sizeof(GdiObject)];
    return slot->kind != gdi_model::Kind::kNull ? slot : nullptr;
}

GdiObject* KnownObject(const void* object) {
    for (GdiObject* stock : {&BlackPen, &NullBrush, &WhiteBrush, &DefaultPalette}) {
        if (stock == object) return stock;
    }
    return PoolObject(object);
}

HDC__* KnownDC(HDC dc) { return dc == &Window || dc == &Screen ? dc : nullptr; }

// A new object of the kind, numbered after those made before it; null when
// the pool is full or the observer refuses.
GdiObject* NewObject(gdi_model::Kind kind, int64_t* made) {
    if (Watcher.refuseCreation != nullptr && Watcher.refuseCreation(kind)) return nullptr;
    for (GdiObject& slot : Pool) {
        if (slot.kind == gdi_model::Kind::kNull) {
            slot.kind = kind;
            slot.number = ++*made;
            return &slot;
        }
    }
    return nullptr;
}

bool Selected(const GdiObject* object) {
    for (const HDC__* dc : {&Window, &Screen}) {
        if (dc->pen == object || dc->brush == object || dc->palette == object) return true;
    }
    return false;
}

gdi_model::Name NameOf(const void* handle) {
    if (handle == nullptr) return {gdi_model::Kind::kNull, 0, handle};
    if (handle == &Window) return {gdi_model::Kind::kWindowDC, 0, handle};
    if (handle == &Screen) return {gdi_model::Kind::kScreenDC, 0, handle};
    const GdiObject* known = KnownObject(handle);
    if (known == nullptr) return {gdi_model::Kind::kUnknown, 0, handle};
    return {known->kind, known->number, handle};
}

// Tells the observer, when there is one; the call's record is made only
// then, so that a binding without one pays nothing for it.
struct Report {
    gdi_model::Call call;  // filled in only when `on`
    bool on;
    Report(gdi_model::Op op, HDC dc, const void* object = nullptr) : on(Watcher.called != nullptr) {
        if (on) call = {op, NameOf(dc), NameOf(object), {}, {}, nullptr};
    }
    Report& Args(std::initializer_list<int64_t> args) {
        if (on) std::copy(args.begin(), args.end(), call.args);
        return *this;
    }
    template <typename T>
    T Done(T result) {
        if (on) {
            if constexpr (std::is_pointer_v<T>) call.result = NameOf(reinterpret_cast<const void*>(result));
            Watcher.called(call);
        }
        return result;
    }
};

// A pen's colour: a palette index names an entry of the palette selected
// now (an index past its entries names entry 0); anything else is red,
// green, blue.
Rgb PenColour(const HDC__* dc) {
    const uint32_t colour = dc->pen->colour;
    if (colour >> 24 != 1) return {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    const int index = int(colour & 0xFFFF);
    const gdi::PaletteEntry& entry = dc->palette->entries[index < dc->palette->count ? index : 0];
    return {entry.red, entry.green, entry.blue};
}

}  // namespace

namespace gdi_model {

HDC WindowDC() { return &Window; }

void FreshDC(HDC dc) {
    if (KnownDC(dc) != nullptr) *dc = Fresh();
}

void ReleaseAll() {
    for (GdiObject& slot : Pool) slot.kind = Kind::kNull;
    Window = Screen = Fresh();
}

Stats Counts() { return Made; }
void ResetCounts() { Made = {}; }

void Observe(Observer observer) { Watcher = observer; }

}  // namespace gdi_model

namespace gdi {

using gdi_model::Kind;
using gdi_model::Op;

Object CreatePalette(const Palette256* palette) {
    Report report(Op::kCreatePalette, nullptr);
    if (report.on) report.call.palette = palette;
    GdiObject* created = palette->count == 0 ? nullptr : NewObject(Kind::kPalette, &Made.palettesCreated);
    if (created != nullptr) {
        created->count = std::min<int>(palette->count, 256);
        std::copy_n(palette->entries, created->count, created->entries);
    }
    return report.Args({palette->version, palette->count}).Done<Object>(created);
}

Object SelectPalette(HDC dc, Object palette, int forceBackground) {
    Report report(Op::kSelectPalette, dc, palette);
    report.Args({forceBackground});
    HDC__* context = KnownDC(dc);
    GdiObject* object = KnownObject(palette);
    if (context == nullptr || object == nullptr || !IsPalette(object)) return report.Done<Object>(nullptr);
    GdiObject* previous = context->palette;
    context->palette = object;
    return report.Done<Object>(previous);
}

// A palette's colours reach the canvas as they are drawn with; nothing to map.
uint32_t RealizePalette(HDC dc) { return Report(Op::kRealizePalette, dc).Done<uint32_t>(0); }

int DeleteObject(Object object) {
    Report report(Op::kDeleteObject, nullptr, object);
    GdiObject* known = KnownObject(object);
    if (known != nullptr && known->kind == Kind::kStock) return report.Done(1);  // stock objects stay
    if (known == nullptr || Selected(known)) {  // GDI refuses to delete a selected object
        ++Made.failedDeletes;
        return report.Done(0);
    }
    ++(known->kind == Kind::kPalette ? Made.palettesDeleted : Made.pensDeleted);
    known->kind = Kind::kNull;
    return report.Done(1);
}

HDC GetScreenDC() { return Report(Op::kGetScreenDC, nullptr).Done<HDC>(&Screen); }

int ReleaseScreenDC(HDC dc) {
    Report report(Op::kReleaseScreenDC, dc);
    if (dc != &Screen) return report.Done(0);
    Screen = Fresh();
    return report.Done(1);
}

Object GetStockObject(int index) {
    Report report(Op::kGetStockObject, nullptr);
    report.Args({index});
    switch (index) {
    case kNullBrush: return report.Done<Object>(&NullBrush);
    case kBlackPen: return report.Done<Object>(&BlackPen);
    default: return report.Done<Object>(nullptr);
    }
}

Object SelectObject(HDC dc, Object object) {
    Report report(Op::kSelectObject, dc, object);
    HDC__* context = KnownDC(dc);
    GdiObject* known = KnownObject(object);
    if (context == nullptr || known == nullptr) return report.Done<Object>(nullptr);
    GdiObject** slot = IsPen(known) ? &context->pen : IsBrush(known) ? &context->brush : nullptr;
    if (slot == nullptr) return report.Done<Object>(nullptr);  // palettes go through SelectPalette
    GdiObject* previous = *slot;
    *slot = known;
    return report.Done<Object>(previous);
}

// Every pen draws one pixel wide and solid: the only kind the engine makes.
Object CreatePen(int style, int width, uint32_t colour) {
    Report report(Op::kCreatePen, nullptr);
    report.Args({style, width, colour});
    GdiObject* created = NewObject(Kind::kPen, &Made.pensCreated);
    if (created != nullptr) created->colour = colour;
    return report.Done<Object>(created);
}

int MoveToEx(HDC dc, int x, int y) {
    Report report(Op::kMoveToEx, dc);
    report.Args({x, y});
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    context->x = x;
    context->y = y;
    return report.Done(1);
}

int LineTo(HDC dc, int x, int y) {
    Report report(Op::kLineTo, dc);
    report.Args({x, y});
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    const int x1 = context->x, y1 = context->y;
    context->x = x;
    context->y = y;
    canvas::Line(x1, y1, x, y, PenColour(context));
    return report.Done(1);
}

int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    Report report(Op::kRoundRect, dc);
    report.Args({left, top, right, bottom, width, height});
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    canvas::RoundRect(left, top, right, bottom, width, height, PenColour(context));
    return report.Done(1);
}

int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    Report report(Op::kEllipse, dc);
    report.Args({left, top, right, bottom});
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    canvas::Ellipse(left, top, right, bottom, PenColour(context));
    return report.Done(1);
}

int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Report report(Op::kRectangle, dc);
    report.Args({left, top, right, bottom});
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    canvas::Rectangle(left, top, right, bottom, PenColour(context));
    return report.Done(1);
}

}  // namespace gdi
