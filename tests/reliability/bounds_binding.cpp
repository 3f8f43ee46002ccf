#include "tests/reliability/bounds_binding.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/pattern.h"

BoundsState Bounds;

namespace {

using gdi_model::Kind;
using gdi_model::Name;
using gdi_model::Op;

bool IsStock(const Name& name, int index) { return name.kind == Kind::kStock && name.number == index; }
bool Same(const Name& a, const Name& b) { return a.kind == b.kind && a.number == b.number; }

struct Figure {
    int32_t left, top, right, bottom;
    bool operator==(const Figure&) const = default;
};

// What is being drawn: nothing, the colour figure, or the erase in black.
enum Phase { kIdle, kDrawing, kErasing };

// What the engine has selected into a device context, as the calls say.
struct DCState {
    Name pen, brush, palette;
};

gdi_model::Model Model;  // the checker's, over a canvas of its own

struct Checker {
    const Pattern* pattern;  // the one drawing
    PatternSettings settings;
    int32_t width, height, maxSize;
    uint8_t startColour;
    int64_t tick;  // 0 for the first tick
    int64_t failedDeletes;  // the model's count, as it stood after the last call

    // The tick DC starts each run with a pen of the checker's own in it, so
    // that putting the context's pen back is told apart from selecting the
    // stock black pen.
    Name foreignPen;
    DCState tickDC;
    bool screenHeld;

    Phase phase;
    int phaseFigures;
    Figure phaseFirst;
    bool linePending;

    int drawnFigures, erasedFigures;  // of the current tick, mirrors included
    int palettesCreated, pensCreated;
    DCState before;  // the tick DC's objects at the start of the tick
    uint32_t penColour;                 // the COLORREF of the engine's pen made last
    gdi::PaletteEntry tickPalette[256];  // the entries of the engine's palette made last

    Figure drawn[kTrailSlots];  // colour figures by tick modulo 70
} C;

void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...) {
    ++Bounds.stats.failures;
    if (Bounds.firstFailure[0] != '\0' && !Bounds.abortOnFailure) return;
    char text[sizeof Bounds.firstFailure - 64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::snprintf(Bounds.firstFailure, sizeof Bounds.firstFailure,
                  "tick %lld (W %d, H %d, maxSize %d, shape %d, mirror %d): %s",
                  static_cast<long long>(C.tick), C.width, C.height, C.maxSize,
                  C.settings.shape, C.settings.mirror, text);
    if (Bounds.abortOnFailure) {
        std::fprintf(stderr, "bounds check failed at %s\n", Bounds.firstFailure);
        std::abort();
    }
}

int64_t LivePalettes() {
    const gdi_model::Stats made = gdi_model::Counts(&Model);
    return made.palettesCreated - made.palettesDeleted;
}
int64_t LivePens() {  // the checker's own pen not counted
    const gdi_model::Stats made = gdi_model::Counts(&Model);
    return made.pensCreated - made.pensDeleted - 1;
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
int Sign(int64_t v) { return (v > 0) - (v < 0); }

int64_t ISqrt(int64_t n) {  // exact floor of the square root, n >= 0
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

// Where the oscillators put a coordinate before any limit: the formula the
// engine follows, evaluated here from the angles it is drawing with.
int64_t Swing(double wave, int32_t half) { return static_cast<int64_t>(wave * half + half); }

void CheckColourFigure(const Figure& f) {
    const int32_t halfW = C.width / 2, halfH = C.height / 2;
    const int64_t maxX = 2 * int64_t(halfW), maxY = 2 * int64_t(halfH);
    if (f.left < 0 || f.left > maxX || f.top < 0 || f.top > maxY) {
        Fail("first corner (%d, %d) outside 0..%lld x 0..%lld", f.left, f.top,
             static_cast<long long>(maxX), static_cast<long long>(maxY));
    }
    // The second corner as the oscillators put it; the angles move only at
    // the end of the tick, after the drawing.
    const int64_t x2 = Swing(std::cos(static_cast<double>(C.pattern->angle[2])), halfW);
    const int64_t y2 = Swing(std::sin(static_cast<double>(C.pattern->angle[3])), halfH);
    const int64_t dx = x2 - f.left, dy = y2 - f.top;
    const int64_t d2 = dx * dx + dy * dy;
    const int64_t limit = C.maxSize;
    ++Bounds.stats.figures;
    if (limit == 0 || limit * limit >= d2) {
        if (f.right != x2 || f.bottom != y2) {
            Fail("second corner (%d, %d) where the oscillators put (%lld, %lld) and no limit applies",
                 f.right, f.bottom, static_cast<long long>(x2), static_cast<long long>(y2));
        }
        return;
    }
    ++Bounds.stats.limited;
    if (limit < 0) ++Bounds.stats.reflected;
    const int64_t nx = int64_t(f.right) - f.left, ny = int64_t(f.bottom) - f.top;
    const int direction = Sign(limit);
    const bool alongX = nx == 0 || Sign(nx) == Sign(dx) * direction;
    const bool alongY = ny == 0 || Sign(ny) == Sign(dy) * direction;
    if (!alongX || !alongY || Abs(nx) > Abs(dx) || Abs(ny) > Abs(dy)) {
        Fail("limited second corner (%d, %d) not between the first (%d, %d) and %s (%lld, %lld)",
             f.right, f.bottom, f.left, f.top, limit < 0 ? "the reflection of" : "",
             static_cast<long long>(x2), static_cast<long long>(y2));
        return;
    }
    // n2 * len^2 <= L^2 * d2, in 128 bits: L^2 * d2 reaches 2^95.
    const int64_t len = ISqrt(d2), n2 = nx * nx + ny * ny;
    const __int128 lhs = static_cast<__int128>(n2) * len * len;
    const __int128 rhs = static_cast<__int128>(limit) * limit * d2;
    const int64_t shortest = Abs(limit) >= 2 ? (Abs(limit) - 2) * (Abs(limit) - 2) : 0;
    if (lhs > rhs || n2 < shortest) {
        Fail("limited figure (%d, %d)-(%d, %d) of squared length %lld for the limit %lld "
             "(unlimited d2 %lld)",
             f.left, f.top, f.right, f.bottom, static_cast<long long>(n2),
             static_cast<long long>(limit), static_cast<long long>(d2));
    }
}

Figure MirrorOf(const Figure& f) {
    const int32_t r = C.width - 1, b = C.height - 1;
    return {r - f.left, b - f.top, r - f.right, b - f.bottom};
}

// Every figure the engine hands to DrawFigure, in either shape of call.
void OnFigure(const Figure& f) {
    if (C.phase == kIdle) {
        Fail("figure (%d, %d)-(%d, %d) drawn with neither the engine's pen nor BLACK_PEN selected",
             f.left, f.top, f.right, f.bottom);
        return;
    }
    const int index = C.phaseFigures++;
    (C.phase == kDrawing ? C.drawnFigures : C.erasedFigures) += 1;
    if (index == 0) {
        C.phaseFirst = f;
        if (C.phase == kDrawing) {
            CheckColourFigure(f);
            C.drawn[C.tick % kTrailSlots] = f;
        } else {
            // The slot erased now was drawn 69 ticks ago, or never: all 0.
            const Figure expected = C.tick >= kTrailSlots - 1
                                        ? C.drawn[(C.tick - (kTrailSlots - 1)) % kTrailSlots]
                                        : Figure{0, 0, 0, 0};
            ++Bounds.stats.erases;
            if (!(f == expected)) {
                Fail("erased (%d, %d)-(%d, %d) instead of (%d, %d)-(%d, %d)", f.left, f.top, f.right,
                     f.bottom, expected.left, expected.top, expected.right, expected.bottom);
            }
        }
    } else if (index == 1 && C.settings.mirror != 0) {
        ++Bounds.stats.mirrors;
        const Figure expected = MirrorOf(C.phaseFirst);
        if (!(f == expected)) {
            Fail("mirror (%d, %d)-(%d, %d) instead of (%d, %d)-(%d, %d)", f.left, f.top, f.right,
                 f.bottom, expected.left, expected.top, expected.right, expected.bottom);
        }
    } else {
        Fail("figure %d of one %s", index + 1, C.phase == kDrawing ? "drawing" : "erase");
    }
}

// The call a shape must come as; kLines also stands for a flat ellipse.
void ExpectShape(int shape, const Figure& f) {
    int expected = C.settings.shape;
    if (expected == kEllipses && (f.left == f.right || f.top == f.bottom)) expected = kLines;
    if (expected < kLines || expected > kRectangles) {
        Fail("a figure drawn although shape %d draws nothing", C.settings.shape);
    } else if (shape != expected) {
        Fail("figure %d drawn for shape %d", shape, C.settings.shape);
    }
}

// The figures the calls on the tick DC hand to the canvas; MoveToEx and
// the calls that draw come only on it.
void CheckDrawingCall(const gdi_model::Call& call, const char* what) {
    if (call.dc.kind != Kind::kWindowDC) Fail("%s on a device context other than the one handed to StepPattern", what);
    if (C.linePending && call.op != Op::kLineTo) {
        Fail("%s after a MoveToEx without its LineTo", what);
        C.linePending = false;
    }
    if (call.op == Op::kMoveToEx) C.linePending = true;
    if (call.op == Op::kLineTo) {
        if (!C.linePending) Fail("LineTo without a MoveToEx");
        C.linePending = false;
    }
}

void OnSelectObject(const gdi_model::Call& call) {
    const Name& object = call.object;
    if (call.dc.kind != Kind::kWindowDC && call.dc.kind != Kind::kScreenDC) {
        Fail("SelectObject on an unknown device context");
        return;
    }
    if (object.kind == Kind::kNull) return;  // the platform refuses, changes nothing
    if (object.kind == Kind::kUnknown) {
        Fail("SelectObject of an object that is not alive");
        return;
    }
    const bool enginePen = object.kind == Kind::kPen && !Same(object, C.foreignPen);
    const bool isPen = object.kind == Kind::kPen || IsStock(object, gdi::kBlackPen);
    if (!isPen && !IsStock(object, gdi::kNullBrush) && !IsStock(object, gdi::kWhiteBrush)) {
        Fail("SelectObject of an object of kind %d", int(object.kind));
    }
    if (call.dc.kind != Kind::kWindowDC) return;
    (isPen ? C.tickDC.pen : C.tickDC.brush) = object;
    if (isPen) {
        C.phase = enginePen ? kDrawing : IsStock(object, gdi::kBlackPen) ? kErasing : kIdle;
        C.phaseFigures = 0;
    } else if (IsStock(object, gdi::kWhiteBrush) && C.phase != kIdle) {
        Fail("the brush given back while a pen of the engine is selected");
    }
}

void OnSelectPalette(const gdi_model::Call& call) {
    if (call.dc.kind != Kind::kWindowDC && call.dc.kind != Kind::kScreenDC) {
        Fail("SelectPalette on an unknown device context");
        return;
    }
    if (call.args[0] != 0) Fail("a palette selected as a background palette");
    if (call.object.kind == Kind::kNull) return;  // the platform refuses, changes nothing
    if (call.object.kind == Kind::kUnknown) Fail("a deleted palette selected");
    if (call.dc.kind == Kind::kWindowDC) C.tickDC.palette = call.object;
}

// Every call of the engine, once the model has done it.
void Called(const gdi_model::Call& call) {
    switch (call.op) {
    case Op::kCreatePalette:
        if (call.palette->version != 0x300 || call.palette->count != 256) {
            Fail("palette of version 0x%X with %u entries", call.palette->version, call.palette->count);
        }
        std::memcpy(C.tickPalette, call.palette->entries, sizeof C.tickPalette);
        ++C.palettesCreated;
        break;
    case Op::kSelectPalette: OnSelectPalette(call); break;
    case Op::kRealizePalette:
        if (call.dc.kind != Kind::kWindowDC && call.dc.kind != Kind::kScreenDC) {
            Fail("RealizePalette on an unknown device context");
        }
        break;
    case Op::kDeleteObject:
        // The model refuses to delete what is not alive or still selected.
        if (gdi_model::Counts(&Model).failedDeletes != C.failedDeletes) {
            Fail("DeleteObject of an object that is not alive or still selected (kind %d)",
                 int(call.object.kind));
        }
        break;
    case Op::kGetScreenDC:
        if (C.screenHeld) Fail("the screen DC taken twice");
        C.screenHeld = true;
        break;
    case Op::kReleaseScreenDC:
        if (call.dc.kind != Kind::kScreenDC || !C.screenHeld) Fail("ReleaseScreenDC of a device context not taken");
        C.screenHeld = false;
        break;
    case Op::kGetStockObject: break;
    case Op::kSelectObject: OnSelectObject(call); break;
    case Op::kCreatePen: {
        const uint32_t expected = 0x01000000u | uint8_t(C.startColour + C.tick);
        if (call.args[0] != gdi::kSolidPen || call.args[1] != 1 || call.args[2] != expected) {
            Fail("CreatePen(%d, %d, 0x%08X), CreatePen(0, 1, 0x%08X) expected", int(call.args[0]),
                 int(call.args[1]), unsigned(call.args[2]), expected);
        }
        C.penColour = uint32_t(call.args[2]);
        ++C.pensCreated;
        break;
    }
    case Op::kMoveToEx: CheckDrawingCall(call, "MoveToEx"); break;
    case Op::kLineTo: CheckDrawingCall(call, "LineTo"); break;
    case Op::kRoundRect:
        CheckDrawingCall(call, "RoundRect");
        if (call.args[4] != 40 || call.args[5] != 40) {
            Fail("RoundRect rounded by %d x %d", int(call.args[4]), int(call.args[5]));
        }
        break;
    case Op::kEllipse: CheckDrawingCall(call, "Ellipse"); break;
    case Op::kRectangle: CheckDrawingCall(call, "Rectangle"); break;
    }
    C.failedDeletes = gdi_model::Counts(&Model).failedDeletes;
}

// A figure drawn in the colour of the palette entry the engine's pen names,
// the erase in black.
void CheckColour(const Rgb& colour) {
    Rgb expected = {0, 0, 0};
    if (C.phase == kDrawing) {
        const gdi::PaletteEntry& entry = C.tickPalette[C.penColour & 0xFF];
        expected = {entry.red, entry.green, entry.blue};
    }
    if (colour.red != expected.red || colour.green != expected.green || colour.blue != expected.blue) {
        Fail("a figure drawn in %u %u %u instead of %u %u %u", colour.red, colour.green, colour.blue,
             expected.red, expected.green, expected.blue);
    }
}

void OnCanvasFigure(int shape, const Figure& f, const Rgb& colour) {
    ExpectShape(shape, f);
    if (C.phase != kIdle) CheckColour(colour);
    OnFigure(f);
}

}  // namespace

void BoundsReset(const Pattern* pattern, const PatternSettings& settings, int32_t width, int32_t height) {
    Bounds.stats = {};
    Bounds.firstFailure[0] = '\0';
    C = Checker{};
    C.pattern = pattern;
    C.settings = settings;
    C.width = width;
    C.height = height;
    C.maxSize = settings.maxSize;
    C.startColour = pattern->colourIndex;
    C.tick = -1;
    gdi_model::Observe(&Model, {});
    gdi_model::ReleaseAll(&Model);
    gdi_model::ResetCounts(&Model);
    const HDC dc = gdi_model::WindowDC(&Model);
    gdi::SelectObject(dc, gdi::CreatePen(dc, gdi::kSolidPen, 1, 0x00102030));
    C.foreignPen = {Kind::kPen, gdi_model::Counts(&Model).pensCreated, nullptr};
    C.tickDC = {C.foreignPen, {Kind::kStock, gdi::kWhiteBrush, nullptr}, {Kind::kStock, gdi::kDefaultPalette, nullptr}};
    gdi_model::Observe(&Model, {Called, nullptr});
}

HDC BoundsDC() { return gdi_model::WindowDC(&Model); }

void BoundsBeginTick() {
    ++C.tick;
    const int64_t palettes = LivePalettes();
    if (palettes != (C.tick == 0 ? 0 : 1)) Fail("%lld palettes alive before the tick", static_cast<long long>(palettes));
    if (LivePens() != 0) Fail("%lld pens alive before the tick", static_cast<long long>(LivePens()));
    if (C.screenHeld) Fail("the screen DC is still held");
    C.phase = kIdle;
    C.drawnFigures = C.erasedFigures = 0;
    C.palettesCreated = C.pensCreated = 0;
    // A device context that keeps its objects from tick to tick, as a memory
    // DC or a class DC does; a common DC would start each tick afresh.
    C.before = C.tickDC;
}

void BoundsEndTick() {
    ++Bounds.stats.ticks;
    const int type = C.settings.shape;
    const int figures = type >= kLines && type <= kRectangles ? (C.settings.mirror != 0 ? 2 : 1) : 0;
    if (C.drawnFigures != figures || C.erasedFigures != figures) {
        Fail("%d figures drawn and %d erased, %d of each expected", C.drawnFigures, C.erasedFigures,
             figures);
    }
    if (C.palettesCreated != 1 || C.pensCreated != 1) {
        Fail("%d palettes and %d pens made in one tick", C.palettesCreated, C.pensCreated);
    }
    if (LivePalettes() != 1 || LivePens() != 0) {
        Fail("%lld palettes and %lld pens alive after the tick", static_cast<long long>(LivePalettes()),
             static_cast<long long>(LivePens()));
    }
    if (C.tickDC.palette.kind != Kind::kPalette) Fail("the tick's palette is not left selected");
    if (!Same(C.tickDC.pen, C.before.pen) || !Same(C.tickDC.brush, C.before.brush)) {
        Fail("the device context's pen or brush not given back");
    }
    if (C.linePending) Fail("a MoveToEx without its LineTo");
    C.linePending = false;
}

namespace canvas {

void Line(Canvas*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour) {
    OnCanvasFigure(kLines, {x1, y1, x2, y2}, colour);
}

void Rectangle(Canvas*, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    OnCanvasFigure(kRectangles, {left, top, right, bottom}, colour);
}

void Ellipse(Canvas*, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    if (left == right || top == bottom) Fail("a flat ellipse drawn as an ellipse");
    OnCanvasFigure(kEllipses, {left, top, right, bottom}, colour);
}

void RoundRect(Canvas*, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t, int32_t, Rgb colour) {
    OnCanvasFigure(kCircles, {left, top, right, bottom}, colour);
}

}  // namespace canvas
