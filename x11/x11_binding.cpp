// The canvas of GDI's object model (common/gdi_model.h) bound to Xlib, for
// the Linux hack: colours become X pixels, figures become X requests.
#include "x11/x11_binding.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/gdi_model.h"
#include "engine/pattern.h"  // kStartRamps: every colour the engine's palettes hold
#include "raster/round_box.h"

namespace {

// Colours allocated on visuals other than TrueColor: red, green and blue as
// a key (0 marks a free slot) to the pixel, in an open-addressed table.
enum : int { kColourSlots = 512 };
// A colormap is read whole when it is full; the deepest PseudoColor visuals
// have 4096 cells.
enum : int { kMapCells = 4096 };
// The engine draws each tick in a new colour and erases in black: with two
// GCs, each keeping its foreground, black stays in one and only the other
// changes, so a tick sends one ChangeGC and the server validates one GC.
enum : int { kGCs = 2 };
constexpr uint32_t kUsedKey = 0x1000000;

// The drawable the canvas is bound to, with what drawing on it needs.
struct DrawTarget {
    Display* display;
    Drawable drawable;
    Colormap colormap;
    GC gcs[kGCs];
    unsigned long foregrounds[kGCs];  // each GC's, to change one only when neither has the colour
    int lastUsed;                     // the GC that drew last: the other one changes
    GC gc;                            // the GC the next figure draws with
    bool trueColor;
    int shift[3], bits[3];     // of red, green and blue in a TrueColor pixel
    unsigned long opaqueBits;  // bits of a 32-bit pixel outside the masks: alpha
    uint32_t keys[kColourSlots];
    unsigned long cellPixels[kColourSlots];
    unsigned long allocated[kColourSlots];
    int allocatedCount;
    int mapEntries;                              // cells of the colormap
    uint32_t mapCellKeys[kMapCells];             // on a full colormap, each cell's colour
    unsigned long mapCellPixels[kMapCells];
    int mapCellCount;
};
DrawTarget Target;
// The binding's one model: one drawable at a time.
gdi_model::Model Model;
int64_t ColoursAllocated;

void MaskPosition(unsigned long mask, int* shift, int* bits) {
    *shift = mask == 0 ? 0 : __builtin_ctzl(mask);
    *bits = std::min(__builtin_popcountl(mask), 16);
}

uint32_t KeyOf(uint8_t red, uint8_t green, uint8_t blue) {
    return kUsedKey | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

int SlotOf(uint32_t key) {
    int slot = int((key * 2654435761u) >> 23) % kColourSlots;
    while (Target.keys[slot] != 0 && Target.keys[slot] != key) slot = (slot + 1) % kColourSlots;
    return slot;
}

int Distance(uint32_t key, uint32_t other) {
    int distance = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((other >> shift) & 0xFF) - int((key >> shift) & 0xFF);
        distance += d * d;
    }
    return distance;
}

// A colour that no cell was allocated for takes the nearest one that was:
// of those the binding took or, once the colormap was found full, of all
// its cells (the colours the binding could not take stand in the table for
// cells of other colours). Never one pixel for every colour.
unsigned long NearestAllocated(uint32_t key) {
    const bool full = Target.mapCellCount > 0;
    const uint32_t* keys = full ? Target.mapCellKeys : Target.keys;
    const unsigned long* pixels = full ? Target.mapCellPixels : Target.cellPixels;
    const int count = full ? Target.mapCellCount : kColourSlots;
    unsigned long best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < count; ++i) {
        if (keys[i] == 0) continue;
        const int distance = Distance(key, keys[i]);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = pixels[i];
        }
    }
    return best;
}

// The colours of every cell of a colormap that has no free cell left, in
// one request: what the colours the binding could not take are drawn with.
void ReadFullColormap(int entries) {
    static XColor cells[kMapCells];
    const int count = std::min(entries, int(kMapCells));
    for (int i = 0; i < count; ++i) cells[i].pixel = (unsigned long)i;
    XQueryColors(Target.display, Target.colormap, cells, count);
    for (int i = 0; i < count; ++i) {
        Target.mapCellKeys[i] =
            KeyOf(uint8_t(cells[i].red >> 8), uint8_t(cells[i].green >> 8), uint8_t(cells[i].blue >> 8));
        Target.mapCellPixels[i] = cells[i].pixel;
    }
    Target.mapCellCount = count;
}

// Takes a cell for the colour unless it has one; false when the colormap
// is full.
bool AllocateColour(uint32_t key) {
    const int slot = SlotOf(key);
    if (Target.keys[slot] != 0) return true;
    XColor colour = {};
    colour.red = uint16_t(((key >> 16) & 0xFF) * 257);
    colour.green = uint16_t(((key >> 8) & 0xFF) * 257);
    colour.blue = uint16_t((key & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(Target.display, Target.colormap, &colour) == 0) return false;
    Target.keys[slot] = key;
    Target.cellPixels[slot] = colour.pixel;
    Target.allocated[Target.allocatedCount++] = colour.pixel;
    ++ColoursAllocated;
    return true;
}

// Black and the ramps' colours, once: each a cell of its own or, when the
// colormap is full, the nearest cell of the colormap, so that drawing in any colour of
// the engine's never searches.
void AllocateRampColours() {
    uint32_t missed[257];
    int missedCount = 0;
    if (!AllocateColour(KeyOf(0, 0, 0))) missed[missedCount++] = KeyOf(0, 0, 0);
    for (const uint8_t(&entry)[3] : kStartRamps) {
        const uint32_t key = KeyOf(entry[0], entry[1], entry[2]);
        if (!AllocateColour(key)) missed[missedCount++] = key;
    }
    if (missedCount > 0) ReadFullColormap(Target.mapEntries);
    unsigned long nearest[257];
    for (int i = 0; i < missedCount; ++i) nearest[i] = NearestAllocated(missed[i]);
    for (int i = 0; i < missedCount; ++i) {
        const int slot = SlotOf(missed[i]);
        Target.keys[slot] = missed[i];
        Target.cellPixels[slot] = nearest[i];
    }
}

// Makes Target.gc a GC whose foreground is the pixel.
void UseForeground(unsigned long pixel) {
    int slot = Target.foregrounds[0] == pixel ? 0 : Target.foregrounds[1] == pixel ? 1 : -1;
    if (slot < 0) {
        slot = 1 - Target.lastUsed;
        XSetForeground(Target.display, Target.gcs[slot], pixel);
        Target.foregrounds[slot] = pixel;
    }
    Target.lastUsed = slot;
    Target.gc = Target.gcs[slot];
}

// False when nothing is bound.
bool PrepareToDraw(Rgb colour) {
    if (Target.display == nullptr) return false;
    UseForeground(X11PixelOf(colour.red, colour.green, colour.blue));
    return true;
}

// X carries coordinates in 16 bits. Figures of the engine fit in any window
// X can make; a line reaching beyond is cut where it leaves the 16-bit
// plane, which lies far outside every window.
bool FitsShort(long value) { return value >= SHRT_MIN && value <= SHRT_MAX; }

// Moves (x1, y1) along the line to where it enters the 16-bit plane; false
// when the whole line lies beyond one of its edges.
bool ClipToShort(long* x1, long* y1, long x2, long y2) {
    for (int pass = 0; pass < 2; ++pass) {
        if (!FitsShort(*x1)) {
            const long edge = *x1 < 0 ? SHRT_MIN : SHRT_MAX;
            if (edge < 0 ? x2 <= edge : x2 >= edge) return false;
            *y1 += std::lround(double(y2 - *y1) * double(edge - *x1) / double(x2 - *x1));
            *x1 = edge;
        }
        if (!FitsShort(*y1)) {
            const long edge = *y1 < 0 ? SHRT_MIN : SHRT_MAX;
            if (edge < 0 ? y2 <= edge : y2 >= edge) return false;
            *x1 += std::lround(double(x2 - *x1) * double(edge - *y1) / double(y2 - *y1));
            *y1 = edge;
        }
    }
    return FitsShort(*x1) && FitsShort(*y1);
}

// A box as GDI takes it: corners in either order, covering left..right-1 x
// top..bottom-1. False when it covers no pixel.
bool NormaliseBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    if (*left > *right) std::swap(*left, *right);
    if (*top > *bottom) std::swap(*top, *bottom);
    return *right > *left && *bottom > *top;
}

// A line toward (x2, y2) that leaves out (x2, y2) itself, as every line of
// the binding does (CapNotLast), cut to the 16-bit plane.
void DrawClippedLine(long x1, long y1, long x2, long y2) {
    if (x1 == x2 && y1 == y2) return;  // no pixel, as in GDI
    if (!ClipToShort(&x1, &y1, x2, y2) || !ClipToShort(&x2, &y2, x1, y1)) return;
    XDrawLine(Target.display, Target.drawable, Target.gc, int(x1), int(y1), int(x2), int(y2));
}


// Points go out in batches; those beyond the 16-bit plane lie beyond every
// window.
enum : int { kPointBatch = 1024 };
XPoint PointBatch[kPointBatch];
int PointCount;

void SendPoints() {
    if (PointCount > 0) XDrawPoints(Target.display, Target.drawable, Target.gc, PointBatch, PointCount, CoordModeOrigin);
    PointCount = 0;
}

void AddPoint(long x, long y) {
    if (!FitsShort(x) || !FitsShort(y)) return;
    PointBatch[PointCount++] = {short(x), short(y)};
    if (PointCount == kPointBatch) SendPoints();
}

// The pixels from (x0, y0) to (x1, y1), both included, on one row or column.
void DrawSpan(long x0, long y0, long x1, long y1) {
    if (y0 == y1) {
        DrawClippedLine(std::min(x0, x1), y0, std::max(x0, x1) + 1, y0);
    } else {
        DrawClippedLine(x0, std::min(y0, y1), x0, std::max(y0, y1) + 1);
    }
}

// What GDI's outline of an ellipse or a rounded box lights
// (raster/round_box.h), sent as points and spans. Every pixel of the
// 16-bit plane is shown: what lies beyond the window the server clips.
struct PointSink {
    static constexpr bool kMayStop = false;
    void Points(int64_t left, int64_t right, int64_t upper, int64_t lower) {
        AddPoint(right, lower);
        AddPoint(left, lower);
        AddPoint(left, upper);
        AddPoint(right, upper);
    }
    void Pixel(int64_t x, int64_t y) { AddPoint(x, y); }
    void Row(int64_t x0, int64_t x1, int64_t y) { DrawSpan(x0, y, x1, y); }
    void Column(int64_t x, int64_t y0, int64_t y1) { DrawSpan(x, y0, x, y1); }
    round_box::Shown Shown() const { return {SHRT_MIN, SHRT_MIN, SHRT_MAX, SHRT_MAX}; }
};

void DrawRoundBox(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t cornerWidth,
                  int64_t cornerHeight) {
    PointSink sink;
    round_box::TraceRoundBox(sink, left, top, right, bottom, cornerWidth, cornerHeight);
    SendPoints();
}

}  // namespace

HDC BindX11Drawable(Display* display, Drawable drawable, Visual* visual, Colormap colormap, int depth) {
    ReleaseX11Binding();
    Target.display = display;
    Target.drawable = drawable;
    Target.colormap = colormap;
    Target.trueColor = visual->c_class == TrueColor;
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int c = 0; c < 3; ++c) MaskPosition(masks[c], &Target.shift[c], &Target.bits[c]);
    const unsigned long depthBits = depth >= int(sizeof(long) * CHAR_BIT) ? ~0ul : (1ul << depth) - 1;
    Target.opaqueBits = Target.trueColor ? depthBits & ~(masks[0] | masks[1] | masks[2]) : 0;
    Target.mapEntries = visual->map_entries;

    if (!Target.trueColor) AllocateRampColours();

    XGCValues values = {};
    values.foreground = X11PixelOf(0, 0, 0);
    values.line_width = 0;  // one-pixel lines, as GDI's one-pixel pen
    values.cap_style = CapNotLast;
    values.graphics_exposures = False;
    for (int slot = 0; slot < kGCs; ++slot) {
        Target.gcs[slot] =
            XCreateGC(display, drawable, GCForeground | GCLineWidth | GCCapStyle | GCGraphicsExposures, &values);
        Target.foregrounds[slot] = values.foreground;
    }
    Target.gc = Target.gcs[0];
    return gdi_model::WindowDC(&Model);
}

void ClearX11Drawable(int width, int height) { ClearX11Area(0, 0, width, height); }

void ClearX11Area(int x, int y, int width, int height) {
    if (Target.display == nullptr || width <= 0 || height <= 0) return;
    UseForeground(X11PixelOf(0, 0, 0));
    XFillRectangle(Target.display, Target.drawable, Target.gc, x, y, unsigned(width), unsigned(height));
}

void FlushX11Drawing() {
    if (Target.display != nullptr) XFlush(Target.display);
}

void ReleaseX11Binding() {
    if (Target.display != nullptr) {
        for (GC gc : Target.gcs) XFreeGC(Target.display, gc);
        if (Target.allocatedCount > 0) XFreeColors(Target.display, Target.colormap, Target.allocated, Target.allocatedCount, 0);
    }
    Target = {};
    gdi_model::ReleaseAll(&Model);  // what was made under the old binding
}

unsigned long X11PixelOf(uint8_t red, uint8_t green, uint8_t blue) {
    if (!Target.trueColor) {
        const uint32_t key = KeyOf(red, green, blue);
        const int slot = SlotOf(key);
        return Target.keys[slot] == key ? Target.cellPixels[slot] : NearestAllocated(key);
    }
    // Each 8-bit component widened to 16 bits and cut to the mask's width,
    // as the server does for a colour allocated on TrueColor.
    const uint8_t components[3] = {red, green, blue};
    unsigned long pixel = Target.opaqueBits;
    for (int c = 0; c < 3; ++c) {
        pixel |= (unsigned long)((components[c] * 257u) >> (16 - Target.bits[c])) << Target.shift[c];
    }
    return pixel;
}

X11BindingStats X11BindingCounts() {
    const gdi_model::Stats model = gdi_model::Counts(&Model);
    return {model.palettesCreated, model.palettesDeleted, model.pensCreated, model.pensDeleted,
            model.failedDeletes, ColoursAllocated};
}

namespace canvas {

// From (x1, y1) to (x2, y2), leaving out (x2, y2) itself: CapNotLast.
void Line(Canvas*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour) {
    if (x1 == x2 && y1 == y2) return;  // no pixel, as in GDI
    if (!PrepareToDraw(colour)) return;
    DrawClippedLine(x1, y1, x2, y2);
}

void Rectangle(Canvas*, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    if (!NormaliseBox(&left, &top, &right, &bottom)) return;
    if (!PrepareToDraw(colour)) return;
    // Edges beyond the 16-bit plane move to just outside the window.
    left = std::max(left, -1);
    top = std::max(top, -1);
    right = std::min(right, int32_t(SHRT_MAX));
    bottom = std::min(bottom, int32_t(SHRT_MAX));
    if (right <= left || bottom <= top) return;
    XDrawRectangle(Target.display, Target.drawable, Target.gc, left, top, unsigned(right - left - 1),
                   unsigned(bottom - top - 1));
}

void Ellipse(Canvas*, int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    if (!NormaliseBox(&left, &top, &right, &bottom)) return;
    if (!PrepareToDraw(colour)) return;
    DrawRoundBox(left, top, right, bottom, int64_t(right) - left, int64_t(bottom) - top);
}

// The corners may lie beyond the 16-bit plane (and so beyond every window)
// while the edges between them cross the window.
void RoundRect(Canvas*, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
               int32_t cornerHeight, Rgb colour) {
    if (!NormaliseBox(&left, &top, &right, &bottom)) return;
    if (!PrepareToDraw(colour)) return;
    DrawRoundBox(left, top, right, bottom, cornerWidth, cornerHeight);
}

}  // namespace canvas
