// GDI's object model, written once for every binding that is not GDI: per
// model, its stock objects, a fixed pool of palettes and pens, two device
// contexts (the window's and the screen's) recording what each has
// selected, and the colour a pen draws in. The figures go to the model's
// canvas.
#include "common/gdi_model.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace {

using gdi_model::Kind;
using gdi_model::Model;
using gdi_model::Object;

// The model a context or a handle lies in, from where it lies: a context is
// its model's `window` or `screen`, a handle its model's entry of the slot
// it holds.
Model* ModelAt(const void* member, size_t offset) {
    return reinterpret_cast<Model*>(reinterpret_cast<uintptr_t>(member) - offset);
}
// Null for a context no model handed out.
Model* ModelOf(HDC dc) {
    if (dc == nullptr) return nullptr;
    switch (dc->kind) {
    case Kind::kWindowDC: return ModelAt(dc, offsetof(Model, window));
    case Kind::kScreenDC: return ModelAt(dc, offsetof(Model, screen));
    default: return nullptr;
    }
}
// The model of an object's handle (live or not); null for a null handle.
Model* ModelOf(gdi::Object handle) {
    if (handle == nullptr) return nullptr;
    const uint8_t* entry = static_cast<const uint8_t*>(handle);
    return ModelAt(entry - *entry, offsetof(Model, objects.handles));
}

gdi::Object HandleOf(Model* model, int slot) { return &model->objects.handles[slot]; }

// The slot of the live object a handle names in `model`; -1 for a free slot
// and for anything else: found by arithmetic, not by search (the engine
// makes a dozen calls a tick), so that a handle of another model, or none
// at all, is told apart without being read.
int SlotIn(const Model& model, const void* handle) {
    const uintptr_t slot = reinterpret_cast<uintptr_t>(handle) - reinterpret_cast<uintptr_t>(model.objects.handles);
    return slot < gdi_model::kObjects && model.objects.at[slot].kind != Kind::kNull ? int(slot) : -1;
}

bool IsPen(const Model& model, int slot) {
    return slot == gdi_model::kBlackPenSlot || model.objects.at[slot].kind == Kind::kPen;
}
bool IsBrush(int slot) { return slot == gdi_model::kNullBrushSlot || slot == gdi_model::kWhiteBrushSlot; }
bool IsPalette(const Model& model, int slot) {
    return slot == gdi_model::kDefaultPaletteSlot || model.objects.at[slot].kind == Kind::kPalette;
}

// The slot of a new object of the kind, numbered after those made before
// it; -1 when the pool is full or the observer refuses.
int NewObject(Model* model, Kind kind, int64_t* made) {
    if (model->watcher.refuseCreation != nullptr && model->watcher.refuseCreation(kind)) return -1;
    for (int slot = gdi_model::kStockObjects; slot < gdi_model::kObjects; ++slot) {
        Object& object = model->objects.at[slot];
        if (object.kind == Kind::kNull) {
            object.kind = kind;
            object.number = ++*made;
            return slot;
        }
    }
    return -1;
}

// Whether the palette or pen of the pool at `slot` is selected in a
// context of its model (where its kind goes: the pool holds no brush).
bool Selected(const Model& model, int slot) {
    const bool palette = model.objects.at[slot].kind == Kind::kPalette;
    for (const HDC__* dc : {&model.window, &model.screen}) {
        if ((palette ? dc->palette : dc->pen) == slot) return true;
    }
    return false;
}

gdi_model::Name NameOf(Model* model, const void* handle) {
    if (handle == nullptr) return {Kind::kNull, 0, handle};
    if (handle == &model->window) return {Kind::kWindowDC, 0, handle};
    if (handle == &model->screen) return {Kind::kScreenDC, 0, handle};
    const int slot = SlotIn(*model, handle);
    if (slot < 0) return {Kind::kUnknown, 0, handle};
    return {model->objects.at[slot].kind, model->objects.at[slot].number, handle};
}

// Tells the model's observer, when there is one; the call's record is made
// only then, and in the model, not on the stack: a binding without an
// observer pays nothing for it, not even the stack protector's check that a
// record on the stack would bring to every call. (A call that names no
// model is refused before it is told to any.)
struct Report {
    Model* model;
    bool on;
    Report(Model* acting, gdi_model::Op op, HDC dc, const void* object = nullptr)
        : model(acting), on(acting->watcher.called != nullptr) {
        if (on) model->reported = {op, NameOf(model, dc), NameOf(model, object), {}, {}, nullptr};
    }
    template <typename... Number>
    Report& Args(Number... args) {
        static_assert(sizeof...(args) <= std::size(gdi_model::Call{}.args), "a call records at most six numbers");
        if (on) {
            int64_t* next = model->reported.args;
            ((*next++ = int64_t(args)), ...);
        }
        return *this;
    }
    template <typename T>
    T Done(T result) {
        if (on) {
            if constexpr (std::is_pointer_v<T>) model->reported.result = NameOf(model, reinterpret_cast<const void*>(result));
            model->watcher.called(model->reported);
        }
        return result;
    }
};

// A pen's colour: a palette index names an entry of the palette selected
// now (an index past its entries names entry 0); anything else is red,
// green, blue.
Rgb PenColour(const Model& model, const HDC__& dc) {
    const uint32_t colour = model.objects.at[dc.pen].colour;
    if (colour >> 24 != 1) return {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    const Object& palette = model.objects.at[dc.palette];
    const int index = int(colour & 0xFFFF);
    const gdi::PaletteEntry& entry = palette.entries[index < palette.count ? index : 0];
    return {entry.red, entry.green, entry.blue};
}

}  // namespace

namespace gdi_model {

HDC WindowDC(Model* model) { return &model->window; }

void FreshDC(HDC dc) {
    if (ModelOf(dc) != nullptr) *dc = HDC__{dc->kind};
}

const Object* SelectedPalette(HDC dc) {
    Model* model = ModelOf(dc);
    return model == nullptr ? nullptr : &model->objects.at[dc->palette];
}

void ReleaseAll(Model* model) {
    for (int slot = kStockObjects; slot < kObjects; ++slot) model->objects.at[slot].kind = Kind::kNull;
    FreshDC(&model->window);
    FreshDC(&model->screen);
}

Stats Counts(const Model* model) { return model->made; }
void ResetCounts(Model* model) { model->made = {}; }

void Observe(Model* model, Observer observer) { model->watcher = observer; }

}  // namespace gdi_model

namespace gdi {

using gdi_model::Op;

// Each call first finds its model; a call that names none is refused, and
// no observer is told of it.

Object CreatePalette(HDC dc, const Palette256* palette) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return nullptr;
    Report report(model, Op::kCreatePalette, nullptr);
    if (report.on) model->reported.palette = palette;
    const int slot = palette->count == 0 ? -1 : NewObject(model, Kind::kPalette, &model->made.palettesCreated);
    if (slot < 0) return report.Args(palette->version, palette->count).Done<Object>(nullptr);
    gdi_model::Object& created = model->objects.at[slot];
    created.count = std::min<int>(palette->count, 256);
    std::copy_n(palette->entries, created.count, created.entries);
    return report.Args(palette->version, palette->count).Done(HandleOf(model, slot));
}

Object SelectPalette(HDC dc, Object palette, int forceBackground) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return nullptr;
    Report report(model, Op::kSelectPalette, dc, palette);
    report.Args(forceBackground);
    const int slot = SlotIn(*model, palette);
    if (slot < 0 || !IsPalette(*model, slot)) return report.Done<Object>(nullptr);
    const Object previous = HandleOf(model, dc->palette);
    dc->palette = uint8_t(slot);
    return report.Done(previous);
}

// A palette's colours reach the canvas as they are drawn with; nothing to map.
uint32_t RealizePalette(HDC dc) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return 0;
    return Report(model, Op::kRealizePalette, dc).Done<uint32_t>(0);
}

// The object names its model, wherever the call comes from; a null handle
// names none.
int DeleteObject(Object object) {
    Model* model = ModelOf(object);
    if (model == nullptr) return 0;
    Report report(model, Op::kDeleteObject, nullptr, object);
    const int slot = *static_cast<const uint8_t*>(object);
    gdi_model::Object& known = model->objects.at[slot];
    if (known.kind == Kind::kStock) return report.Done(1);  // stock objects stay
    if (known.kind == Kind::kNull || Selected(*model, slot)) {  // GDI refuses to delete a selected object
        ++model->made.failedDeletes;
        return report.Done(0);
    }
    ++(known.kind == Kind::kPalette ? model->made.palettesDeleted : model->made.pensDeleted);
    known.kind = Kind::kNull;
    return report.Done(1);
}

HDC GetScreenDC(HDC dc) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return nullptr;
    return Report(model, Op::kGetScreenDC, nullptr).Done<HDC>(&model->screen);
}

int ReleaseScreenDC(HDC dc) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return 0;
    Report report(model, Op::kReleaseScreenDC, dc);
    if (dc != &model->screen) return report.Done(0);
    gdi_model::FreshDC(dc);
    return report.Done(1);
}

Object GetStockObject(HDC dc, int index) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return nullptr;
    Report report(model, Op::kGetStockObject, nullptr);
    report.Args(index);
    switch (index) {
    case kNullBrush: return report.Done(HandleOf(model, gdi_model::kNullBrushSlot));
    case kBlackPen: return report.Done(HandleOf(model, gdi_model::kBlackPenSlot));
    default: return report.Done<Object>(nullptr);
    }
}

Object SelectObject(HDC dc, Object object) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return nullptr;
    Report report(model, Op::kSelectObject, dc, object);
    const int slot = SlotIn(*model, object);
    uint8_t* place = slot < 0 ? nullptr : IsPen(*model, slot) ? &dc->pen : IsBrush(slot) ? &dc->brush : nullptr;
    if (place == nullptr) return report.Done<Object>(nullptr);  // palettes go through SelectPalette
    const Object previous = HandleOf(model, *place);
    *place = uint8_t(slot);
    return report.Done(previous);
}

// Every pen draws one pixel wide and solid: the only kind the engine makes.
Object CreatePen(HDC dc, int style, int width, uint32_t colour) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return nullptr;
    Report report(model, Op::kCreatePen, nullptr);
    report.Args(style, width, colour);
    const int slot = NewObject(model, Kind::kPen, &model->made.pensCreated);
    if (slot < 0) return report.Done<Object>(nullptr);
    model->objects.at[slot].colour = colour;
    return report.Done(HandleOf(model, slot));
}

int MoveToEx(HDC dc, int x, int y) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return 0;
    Report report(model, Op::kMoveToEx, dc);
    report.Args(x, y);
    dc->x = x;
    dc->y = y;
    return report.Done(1);
}

int LineTo(HDC dc, int x, int y) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return 0;
    Report report(model, Op::kLineTo, dc);
    report.Args(x, y);
    const int x1 = dc->x, y1 = dc->y;
    dc->x = x;
    dc->y = y;
    canvas::Line(model->canvas, x1, y1, x, y, PenColour(*model, *dc));
    return report.Done(1);
}

int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return 0;
    Report report(model, Op::kRoundRect, dc);
    report.Args(left, top, right, bottom, width, height);
    canvas::RoundRect(model->canvas, left, top, right, bottom, width, height, PenColour(*model, *dc));
    return report.Done(1);
}

int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return 0;
    Report report(model, Op::kEllipse, dc);
    report.Args(left, top, right, bottom);
    canvas::Ellipse(model->canvas, left, top, right, bottom, PenColour(*model, *dc));
    return report.Done(1);
}

int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Model* model = ModelOf(dc);
    if (model == nullptr) return 0;
    Report report(model, Op::kRectangle, dc);
    report.Args(left, top, right, bottom);
    canvas::Rectangle(model->canvas, left, top, right, bottom, PenColour(*model, *dc));
    return report.Done(1);
}

}  // namespace gdi
