// GDI's object model, written once for every binding that is not GDI: a
// fixed pool of palettes and pens, the stock objects, two device contexts
// (the window's and the screen's) recording what each has selected, and
// the colour a pen draws in. The figures go to the binding's canvas.
#include "common/gdi_model.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace gdi_model {

// The engine selects its own palette before it draws, so the default
// palette stands in as one black entry.
Object StockBlackPen = {Kind::kStock, gdi::kBlackPen, 0, 0, {}};
Object StockNullBrush = {Kind::kStock, gdi::kNullBrush, 0, 0, {}};
Object StockWhiteBrush = {Kind::kStock, gdi::kWhiteBrush, 0, 0, {}};
Object StockDefaultPalette = {Kind::kStock, gdi::kDefaultPalette, 0, 1, {}};

}  // namespace gdi_model

namespace {

using gdi_model::Object;

gdi_model::Model* M;  // the model in use

bool IsPen(const Object* object) {
    return object == &gdi_model::StockBlackPen || object->kind == gdi_model::Kind::kPen;
}
bool IsBrush(const Object* object) {
    return object == &gdi_model::StockNullBrush || object == &gdi_model::StockWhiteBrush;
}
bool IsPalette(const Object* object) {
    return object == &gdi_model::StockDefaultPalette || object->kind == gdi_model::Kind::kPalette;
}

// A handle is the address of its slot: found by arithmetic, not by search
// (the engine makes a dozen calls a tick).
Object* PoolObject(const void* object) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(object) - reinterpret_cast<uintptr_t>(M->pool);
    if (offset >= sizeof M->pool || offset % sizeof(Object) != 0) return nullptr;
    Object* slot = &M->pool[offset / sizeof(Object)];
    return slot->kind != gdi_model::Kind::kNull ? slot : nullptr;
}

Object* KnownObject(const void* object) {
    for (Object* stock : {&gdi_model::StockBlackPen, &gdi_model::StockNullBrush, &gdi_model::StockWhiteBrush,
                          &gdi_model::StockDefaultPalette}) {
        if (stock == object) return stock;
    }
    return PoolObject(object);
}

HDC__* KnownDC(HDC dc) { return dc == &M->window || dc == &M->screen ? dc : nullptr; }

// A new object of the kind, numbered after those made before it; null when
// the pool is full or the observer refuses.
Object* NewObject(gdi_model::Kind kind, int64_t* made) {
    if (M->watcher.refuseCreation != nullptr && M->watcher.refuseCreation(kind)) return nullptr;
    for (Object& slot : M->pool) {
        if (slot.kind == gdi_model::Kind::kNull) {
            slot.kind = kind;
            slot.number = ++*made;
            return &slot;
        }
    }
    return nullptr;
}

bool Selected(const Object* object) {
    for (const HDC__* dc : {&M->window, &M->screen}) {
        if (dc->pen == object || dc->brush == object || dc->palette == object) return true;
    }
    return false;
}

gdi_model::Name NameOf(const void* handle) {
    if (handle == nullptr) return {gdi_model::Kind::kNull, 0, handle};
    if (handle == &M->window) return {gdi_model::Kind::kWindowDC, 0, handle};
    if (handle == &M->screen) return {gdi_model::Kind::kScreenDC, 0, handle};
    const Object* known = KnownObject(handle);
    if (known == nullptr) return {gdi_model::Kind::kUnknown, 0, handle};
    return {known->kind, known->number, handle};
}

// Tells the observer, when there is one; the call's record is made only
// then, and in the model, not on the stack: a binding without an observer
// pays nothing for it, not even the stack protector's check that a record
// on the stack would bring to every call.
struct Report {
    bool on;
    Report(gdi_model::Op op, HDC dc, const void* object = nullptr) : on(M->watcher.called != nullptr) {
        if (on) M->reported = {op, NameOf(dc), NameOf(object), {}, {}, nullptr};
    }
    template <typename... Number>
    Report& Args(Number... args) {
        static_assert(sizeof...(args) <= std::size(gdi_model::Call{}.args), "a call records at most six numbers");
        if (on) {
            int64_t* next = M->reported.args;
            ((*next++ = int64_t(args)), ...);
        }
        return *this;
    }
    template <typename T>
    T Done(T result) {
        if (on) {
            if constexpr (std::is_pointer_v<T>) M->reported.result = NameOf(reinterpret_cast<const void*>(result));
            M->watcher.called(M->reported);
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

void Use(Model* model) { M = model; }

HDC WindowDC(Model* model) { return &model->window; }

void FreshDC(HDC dc) {
    if (KnownDC(dc) != nullptr) *dc = HDC__{};
}

void ReleaseAll(Model* model) {
    for (Object& slot : model->pool) slot.kind = Kind::kNull;
    model->window = model->screen = HDC__{};
}

Stats Counts(const Model* model) { return model->made; }
void ResetCounts(Model* model) { model->made = {}; }

void Observe(Model* model, Observer observer) { model->watcher = observer; }

}  // namespace gdi_model

namespace gdi {

using gdi_model::Kind;
using gdi_model::Op;

Object CreatePalette(const Palette256* palette) {
    Report report(Op::kCreatePalette, nullptr);
    if (report.on) M->reported.palette = palette;
    gdi_model::Object* created = palette->count == 0 ? nullptr : NewObject(Kind::kPalette, &M->made.palettesCreated);
    if (created != nullptr) {
        created->count = std::min<int>(palette->count, 256);
        std::copy_n(palette->entries, created->count, created->entries);
    }
    return report.Args(palette->version, palette->count).Done<Object>(created);
}

Object SelectPalette(HDC dc, Object palette, int forceBackground) {
    Report report(Op::kSelectPalette, dc, palette);
    report.Args(forceBackground);
    HDC__* context = KnownDC(dc);
    gdi_model::Object* object = KnownObject(palette);
    if (context == nullptr || object == nullptr || !IsPalette(object)) return report.Done<Object>(nullptr);
    gdi_model::Object* previous = context->palette;
    context->palette = object;
    return report.Done<Object>(previous);
}

// A palette's colours reach the canvas as they are drawn with; nothing to map.
uint32_t RealizePalette(HDC dc) { return Report(Op::kRealizePalette, dc).Done<uint32_t>(0); }

int DeleteObject(Object object) {
    Report report(Op::kDeleteObject, nullptr, object);
    gdi_model::Object* known = KnownObject(object);
    if (known != nullptr && known->kind == Kind::kStock) return report.Done(1);  // stock objects stay
    if (known == nullptr || Selected(known)) {  // GDI refuses to delete a selected object
        ++M->made.failedDeletes;
        return report.Done(0);
    }
    ++(known->kind == Kind::kPalette ? M->made.palettesDeleted : M->made.pensDeleted);
    known->kind = Kind::kNull;
    return report.Done(1);
}

HDC GetScreenDC() { return Report(Op::kGetScreenDC, nullptr).Done<HDC>(&M->screen); }

int ReleaseScreenDC(HDC dc) {
    Report report(Op::kReleaseScreenDC, dc);
    if (dc != &M->screen) return report.Done(0);
    M->screen = HDC__{};
    return report.Done(1);
}

Object GetStockObject(int index) {
    Report report(Op::kGetStockObject, nullptr);
    report.Args(index);
    switch (index) {
    case kNullBrush: return report.Done<Object>(&gdi_model::StockNullBrush);
    case kBlackPen: return report.Done<Object>(&gdi_model::StockBlackPen);
    default: return report.Done<Object>(nullptr);
    }
}

Object SelectObject(HDC dc, Object object) {
    Report report(Op::kSelectObject, dc, object);
    HDC__* context = KnownDC(dc);
    gdi_model::Object* known = KnownObject(object);
    if (context == nullptr || known == nullptr) return report.Done<Object>(nullptr);
    gdi_model::Object** slot = IsPen(known) ? &context->pen : IsBrush(known) ? &context->brush : nullptr;
    if (slot == nullptr) return report.Done<Object>(nullptr);  // palettes go through SelectPalette
    gdi_model::Object* previous = *slot;
    *slot = known;
    return report.Done<Object>(previous);
}

// Every pen draws one pixel wide and solid: the only kind the engine makes.
Object CreatePen(int style, int width, uint32_t colour) {
    Report report(Op::kCreatePen, nullptr);
    report.Args(style, width, colour);
    gdi_model::Object* created = NewObject(Kind::kPen, &M->made.pensCreated);
    if (created != nullptr) created->colour = colour;
    return report.Done<Object>(created);
}

int MoveToEx(HDC dc, int x, int y) {
    Report report(Op::kMoveToEx, dc);
    report.Args(x, y);
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    context->x = x;
    context->y = y;
    return report.Done(1);
}

int LineTo(HDC dc, int x, int y) {
    Report report(Op::kLineTo, dc);
    report.Args(x, y);
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    const int x1 = context->x, y1 = context->y;
    context->x = x;
    context->y = y;
    canvas::Line(M->canvas, x1, y1, x, y, PenColour(context));
    return report.Done(1);
}

int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    Report report(Op::kRoundRect, dc);
    report.Args(left, top, right, bottom, width, height);
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    canvas::RoundRect(M->canvas, left, top, right, bottom, width, height, PenColour(context));
    return report.Done(1);
}

int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    Report report(Op::kEllipse, dc);
    report.Args(left, top, right, bottom);
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    canvas::Ellipse(M->canvas, left, top, right, bottom, PenColour(context));
    return report.Done(1);
}

int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Report report(Op::kRectangle, dc);
    report.Args(left, top, right, bottom);
    HDC__* context = KnownDC(dc);
    if (context == nullptr) return report.Done(0);
    canvas::Rectangle(M->canvas, left, top, right, bottom, PenColour(context));
    return report.Done(1);
}

}  // namespace gdi
