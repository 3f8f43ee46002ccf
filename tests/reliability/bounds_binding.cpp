#include "tests/reliability/bounds_binding.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/pattern.h"
#include "engine/saver_settings.h"

BoundsState Bounds;

namespace {

// Handles say what they are: a kind in the top byte, a serial number below.
// Foreign objects stand for what a device context holds before the engine
// touches it, so that putting them back is told apart from selecting the
// stock black pen.
enum Kind : uintptr_t {
    kStock = 1, kPalette, kPen, kDC, kForeignPen, kForeignBrush, kForeignPalette
};
enum : uintptr_t { kTickDC = 0, kScreenDC = 1 };

gdi::Object MakeHandle(Kind kind, uintptr_t serial) {
    return reinterpret_cast<gdi::Object>(kind << 24 | serial);
}
Kind KindOf(const void* handle) { return Kind(reinterpret_cast<uintptr_t>(handle) >> 24); }
uintptr_t SerialOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle) & 0xFFFFFF; }
bool IsStock(const void* handle, int index) {
    return KindOf(handle) == kStock && SerialOf(handle) == uintptr_t(index);
}

struct Figure {
    int32_t left, top, right, bottom;
    bool operator==(const Figure&) const = default;
};

// What is being drawn: nothing, the colour figure, or the erase in black.
enum Phase { kIdle, kDrawing, kErasing };

struct DCState {
    gdi::Object pen, brush, palette;
};

struct Checker {
    int32_t width, height, maxSize;
    uint8_t startColour;
    int64_t tick;  // 0 for the first tick
    uint32_t nextSerial;

    // The engine keeps a palette and a pen alive at most; a few more slots
    // let a leak show as a count instead of an overflow.
    gdi::Object alive[8];
    int aliveCount;

    DCState tickDC, screenDC;
    bool screenHeld;

    Phase phase;
    int phaseFigures;
    Figure phaseFirst;
    bool linePending;
    int32_t lineX, lineY;

    int drawnFigures, erasedFigures;  // of the current tick, mirrors included
    int palettesCreated, pensCreated;
    DCState before;  // the tick DC's objects at the start of the tick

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
                  "tick %lld (W %d, H %d, MaxPixels %d, ImageType %d, Double %d): %s",
                  static_cast<long long>(C.tick), C.width, C.height, C.maxSize,
                  SaverSettings.ImageType, SaverSettings.Double, text);
    if (Bounds.abortOnFailure) {
        std::fprintf(stderr, "bounds check failed at %s\n", Bounds.firstFailure);
        std::abort();
    }
}

gdi::Object Create(Kind kind) {
    const gdi::Object created = MakeHandle(kind, ++C.nextSerial & 0xFFFFFF);
    if (C.aliveCount == int(sizeof C.alive / sizeof C.alive[0])) {
        Fail("more than %d objects alive at once", C.aliveCount);
        return created;
    }
    C.alive[C.aliveCount++] = created;
    return created;
}

int CountAlive(Kind kind) {
    int count = 0;
    for (int i = 0; i < C.aliveCount; ++i) count += KindOf(C.alive[i]) == kind;
    return count;
}

bool IsAlive(const void* object) {
    for (int i = 0; i < C.aliveCount; ++i) {
        if (C.alive[i] == object) return true;
    }
    return false;
}

DCState* StateOf(HDC dc) {
    if (KindOf(dc) != kDC) return nullptr;
    return SerialOf(dc) == kTickDC ? &C.tickDC : SerialOf(dc) == kScreenDC ? &C.screenDC : nullptr;
}

DCState ForeignDC() {
    return {MakeHandle(kForeignPen, 0), MakeHandle(kForeignBrush, 0), MakeHandle(kForeignPalette, 0)};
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
    const int64_t x2 = Swing(std::cos(static_cast<double>(Pattern.angle[2])), halfW);
    const int64_t y2 = Swing(std::sin(static_cast<double>(Pattern.angle[3])), halfH);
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
    } else if (index == 1 && SaverSettings.Double != 0) {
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
    int expected = SaverSettings.ImageType;
    if (expected == kEllipses && (f.left == f.right || f.top == f.bottom)) expected = kLines;
    if (expected < kLines || expected > kRectangles) {
        Fail("a figure drawn although ImageType %d draws nothing", SaverSettings.ImageType);
    } else if (shape != expected) {
        Fail("shape %d drawn for ImageType %d", shape, SaverSettings.ImageType);
    }
}

bool OnTickDC(HDC dc, const char* call) {
    const bool ok = KindOf(dc) == kDC && SerialOf(dc) == kTickDC;
    if (!ok) Fail("%s on a device context other than the one handed to StepPattern", call);
    if (C.linePending && std::strcmp(call, "LineTo") != 0) {
        Fail("%s after a MoveToEx without its LineTo", call);
        C.linePending = false;
    }
    return ok;
}

}  // namespace

void BoundsReset(int32_t width, int32_t height, int32_t maxSize, uint8_t startColour) {
    Bounds.stats = {};
    Bounds.firstFailure[0] = '\0';
    C = Checker{};
    C.width = width;
    C.height = height;
    C.maxSize = maxSize;
    C.startColour = startColour;
    C.tick = -1;
    C.tickDC = C.screenDC = ForeignDC();
}

HDC BoundsDC() { return reinterpret_cast<HDC>(MakeHandle(kDC, kTickDC)); }

void BoundsBeginTick() {
    ++C.tick;
    const int palettes = CountAlive(kPalette);
    if (palettes != (C.tick == 0 ? 0 : 1)) Fail("%d palettes alive before the tick", palettes);
    if (CountAlive(kPen) != 0) Fail("%d pens alive before the tick", CountAlive(kPen));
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
    const int type = SaverSettings.ImageType;
    const int figures = type >= kLines && type <= kRectangles ? (SaverSettings.Double != 0 ? 2 : 1) : 0;
    if (C.drawnFigures != figures || C.erasedFigures != figures) {
        Fail("%d figures drawn and %d erased, %d of each expected", C.drawnFigures, C.erasedFigures,
             figures);
    }
    if (C.palettesCreated != 1 || C.pensCreated != 1) {
        Fail("%d palettes and %d pens made in one tick", C.palettesCreated, C.pensCreated);
    }
    if (CountAlive(kPalette) != 1 || CountAlive(kPen) != 0) {
        Fail("%d palettes and %d pens alive after the tick", CountAlive(kPalette), CountAlive(kPen));
    }
    if (KindOf(C.tickDC.palette) != kPalette || !IsAlive(C.tickDC.palette)) {
        Fail("the tick's palette is not left selected");
    }
    if (C.tickDC.pen != C.before.pen || C.tickDC.brush != C.before.brush) {
        Fail("the device context's pen or brush not given back");
    }
    if (C.linePending) Fail("a MoveToEx without its LineTo");
    C.linePending = false;
}

namespace gdi {

Object CreatePalette(const Palette256* palette) {
    if (palette->version != 0x300 || palette->count != 256) {
        Fail("palette of version 0x%X with %u entries", palette->version, palette->count);
    }
    ++C.palettesCreated;
    return Create(kPalette);
}

Object SelectPalette(HDC dc, Object palette, int forceBackground) {
    DCState* state = StateOf(dc);
    if (state == nullptr) {
        Fail("SelectPalette on an unknown device context");
        return nullptr;
    }
    if (forceBackground != 0) Fail("a palette selected as a background palette");
    if (palette == nullptr) return nullptr;  // the platform refuses, changes nothing
    if (KindOf(palette) == kPalette && !IsAlive(palette)) Fail("a deleted palette selected");
    const Object previous = state->palette;
    state->palette = palette;
    return previous;
}

uint32_t RealizePalette(HDC dc) {
    if (StateOf(dc) == nullptr) Fail("RealizePalette on an unknown device context");
    return 0;
}

int DeleteObject(Object object) {
    if (object == nullptr) return 0;
    if (KindOf(object) == kStock) return 1;  // the platform ignores it
    for (const DCState* state : {&C.tickDC, &C.screenDC}) {
        if (object == state->pen || object == state->brush || object == state->palette) {
            Fail("an object deleted while it is selected into a device context");
        }
    }
    for (int i = 0; i < C.aliveCount; ++i) {
        if (C.alive[i] == object) {
            C.alive[i] = C.alive[--C.aliveCount];
            return 1;
        }
    }
    Fail("DeleteObject of an object that is not alive (kind %d)", int(KindOf(object)));
    return 0;
}

HDC GetScreenDC() {
    if (C.screenHeld) Fail("the screen DC taken twice");
    C.screenHeld = true;
    return reinterpret_cast<HDC>(MakeHandle(kDC, kScreenDC));
}

int ReleaseScreenDC(HDC dc) {
    if (KindOf(dc) != kDC || SerialOf(dc) != kScreenDC || !C.screenHeld) {
        Fail("ReleaseScreenDC of a device context not taken");
    }
    C.screenHeld = false;
    C.screenDC = ForeignDC();  // the next GetDC hands out a fresh one
    return 1;
}

Object GetStockObject(int index) { return MakeHandle(kStock, uintptr_t(index)); }

Object SelectObject(HDC dc, Object object) {
    DCState* state = StateOf(dc);
    if (state == nullptr) {
        Fail("SelectObject on an unknown device context");
        return nullptr;
    }
    if (object == nullptr) return nullptr;  // the platform refuses, changes nothing
    const Kind kind = KindOf(object);
    const bool isPen = kind == kPen || kind == kForeignPen || IsStock(object, kBlackPen);
    if (!isPen && !(kind == kForeignBrush || IsStock(object, kNullBrush))) {
        Fail("SelectObject of an object of kind %d", int(kind));
    }
    if ((kind == kPen) && !IsAlive(object)) Fail("a deleted pen selected");
    Object& slot = isPen ? state->pen : state->brush;
    const Object previous = slot;
    slot = object;
    if (isPen && state == &C.tickDC) {
        C.phase = kind == kPen ? kDrawing : IsStock(object, kBlackPen) ? kErasing : kIdle;
        C.phaseFigures = 0;
    }
    if (!isPen && state == &C.tickDC && kind == kForeignBrush && C.phase != kIdle) {
        Fail("the brush given back while a pen of the engine is selected");
    }
    return previous;
}

Object CreatePen(int style, int width, uint32_t colour) {
    const uint32_t expected = 0x01000000u | uint8_t(C.startColour + C.tick);
    if (style != kSolidPen || width != 1 || colour != expected) {
        Fail("CreatePen(%d, %d, 0x%08X), CreatePen(0, 1, 0x%08X) expected", style, width, colour,
             expected);
    }
    ++C.pensCreated;
    return Create(kPen);
}

int MoveToEx(HDC dc, int x, int y) {
    if (!OnTickDC(dc, "MoveToEx")) return 0;
    C.linePending = true;
    C.lineX = x;
    C.lineY = y;
    return 1;
}

int LineTo(HDC dc, int x, int y) {
    if (!OnTickDC(dc, "LineTo")) return 0;
    if (!C.linePending) {
        Fail("LineTo without a MoveToEx");
        return 1;
    }
    C.linePending = false;
    const Figure f{C.lineX, C.lineY, x, y};
    ExpectShape(kLines, f);
    OnFigure(f);
    return 1;
}

int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    if (!OnTickDC(dc, "RoundRect")) return 0;
    if (width != 40 || height != 40) Fail("RoundRect rounded by %d x %d", width, height);
    const Figure f{left, top, right, bottom};
    ExpectShape(kCircles, f);
    OnFigure(f);
    return 1;
}

int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (!OnTickDC(dc, "Ellipse")) return 0;
    const Figure f{left, top, right, bottom};
    if (left == right || top == bottom) Fail("a flat ellipse drawn as an ellipse");
    ExpectShape(kEllipses, f);
    OnFigure(f);
    return 1;
}

int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!OnTickDC(dc, "Rectangle")) return 0;
    const Figure f{left, top, right, bottom};
    ExpectShape(kRectangles, f);
    OnFigure(f);
    return 1;
}

}  // namespace gdi
