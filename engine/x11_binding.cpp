// Binds the engine's drawing operations to Xlib for the Linux hack. The
// engine's objects live in a fixed pool; device contexts are two records
// (the bound drawable's and the screen's) of what each has selected.
#include "engine/x11_binding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "engine/pattern.h"  // RampTable: every colour the engine's palettes hold

namespace {

enum class Kind : uint8_t { kFree, kPalette, kPen, kBrush };

struct GdiObject {
    Kind kind;
    uint32_t colour;            // a pen's COLORREF (a palette index or red, green, blue)
    int count;                  // a palette's entries
    unsigned long pixels[256];  // a palette's entries as X pixel values
};

// The engine holds at most two palettes (the new one before the old one is
// deleted) and one pen at a time; the rest is room for a caller's own.
enum : int { kPoolSize = 8 };
GdiObject Pool[kPoolSize];

// Stock objects: never freed. A fresh context has the black pen, the white
// brush and the default palette selected; the engine selects its own palette
// before it draws, so the default palette stands in as all black.
GdiObject BlackPen = {Kind::kPen, 0, 0, {}};
GdiObject NullBrush = {Kind::kBrush, 0, 0, {}};
GdiObject WhiteBrush = {Kind::kBrush, 0, 0, {}};
GdiObject DefaultPalette = {Kind::kPalette, 0, 1, {}};

}  // namespace

struct HDC__ {
    GdiObject* pen;
    GdiObject* brush;
    GdiObject* palette;
    int x, y;  // the current position, as MoveToEx leaves it
};

namespace {

HDC__ WindowDC, ScreenDC;

// Colours allocated on visuals other than TrueColor: red, green and blue as
// a key (0 marks a free slot) to the pixel, in an open-addressed table.
enum : int { kColourSlots = 512 };
constexpr uint32_t kUsedKey = 0x1000000;

struct XTarget {
    Display* display;
    Drawable drawable;
    Colormap colormap;
    GC gc;
    bool trueColor;
    int shift[3], bits[3];      // of red, green and blue in a TrueColor pixel
    unsigned long opaqueBits;   // bits of a 32-bit pixel outside the masks: alpha
    unsigned long foreground;   // the GC's, to change it only when it differs
    uint32_t keys[kColourSlots];
    unsigned long cellPixels[kColourSlots];
    unsigned long allocated[kColourSlots];
    int allocatedCount;
};
XTarget X;
X11BindingStats Stats;

HDC__ FreshDC() { return {&BlackPen, &WhiteBrush, &DefaultPalette, 0, 0}; }

GdiObject* PoolObject(gdi::Object object) {
    for (GdiObject& slot : Pool) {
        if (&slot == object && slot.kind != Kind::kFree) return &slot;
    }
    return nullptr;
}

GdiObject* KnownObject(gdi::Object object) {
    for (GdiObject* stock : {&BlackPen, &NullBrush, &WhiteBrush, &DefaultPalette}) {
        if (stock == object) return stock;
    }
    return PoolObject(object);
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

bool Selected(const GdiObject* object) {
    for (const HDC__* dc : {&WindowDC, &ScreenDC}) {
        if (dc->pen == object || dc->brush == object || dc->palette == object) return true;
    }
    return false;
}

void MaskPosition(unsigned long mask, int* shift, int* bits) {
    *shift = mask == 0 ? 0 : __builtin_ctzl(mask);
    *bits = std::min(__builtin_popcountl(mask), 16);
}

uint32_t KeyOf(uint8_t red, uint8_t green, uint8_t blue) {
    return kUsedKey | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

int SlotOf(uint32_t key) {
    int slot = int((key * 2654435761u) >> 23) % kColourSlots;
    while (X.keys[slot] != 0 && X.keys[slot] != key) slot = (slot + 1) % kColourSlots;
    return slot;
}

// A colour that no cell was allocated for takes the nearest one that was.
unsigned long NearestAllocated(uint32_t key) {
    unsigned long best = 0;
    int bestDistance = INT_MAX;
    for (int slot = 0; slot < kColourSlots; ++slot) {
        if (X.keys[slot] == 0) continue;
        int distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((X.keys[slot] >> shift) & 0xFF) - int((key >> shift) & 0xFF);
            distance += d * d;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = X.cellPixels[slot];
        }
    }
    return best;
}

void AllocateColour(uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t key = KeyOf(red, green, blue);
    const int slot = SlotOf(key);
    if (X.keys[slot] != 0) return;
    XColor colour = {};
    colour.red = uint16_t(red * 257);
    colour.green = uint16_t(green * 257);
    colour.blue = uint16_t(blue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(X.display, X.colormap, &colour) == 0) return;  // full: the nearest stands in
    X.keys[slot] = key;
    X.cellPixels[slot] = colour.pixel;
    X.allocated[X.allocatedCount++] = colour.pixel;
    ++Stats.coloursAllocated;
}

unsigned long PixelOfColourRef(uint32_t colour) {
    return X11PixelOf(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
}

// A pen's pixel: a palette index names an entry of the palette selected now
// (an index past its entries names entry 0); anything else is red, green, blue.
unsigned long PenPixel(const HDC__* dc) {
    const uint32_t colour = dc->pen->colour;
    if (colour >> 24 != 1) return PixelOfColourRef(colour);
    const int index = int(colour & 0xFFFF);
    return dc->palette->pixels[index < dc->palette->count ? index : 0];
}

bool PrepareToDraw(HDC dc) {
    if (dc == nullptr || X.display == nullptr) return false;
    const unsigned long pixel = PenPixel(dc);
    if (pixel != X.foreground) {
        XSetForeground(X.display, X.gc, pixel);
        X.foreground = pixel;
    }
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
bool NormaliseBox(int* left, int* top, int* right, int* bottom) {
    if (*left > *right) std::swap(*left, *right);
    if (*top > *bottom) std::swap(*top, *bottom);
    return *right > *left && *bottom > *top;
}

}  // namespace

HDC BindX11Drawable(Display* display, Drawable drawable, Visual* visual, Colormap colormap, int depth) {
    ReleaseX11Binding();
    X.display = display;
    X.drawable = drawable;
    X.colormap = colormap;
    X.trueColor = visual->c_class == TrueColor;
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int c = 0; c < 3; ++c) MaskPosition(masks[c], &X.shift[c], &X.bits[c]);
    const unsigned long depthBits = depth >= int(sizeof(long) * CHAR_BIT) ? ~0ul : (1ul << depth) - 1;
    X.opaqueBits = X.trueColor ? depthBits & ~(masks[0] | masks[1] | masks[2]) : 0;

    if (!X.trueColor) {
        AllocateColour(0, 0, 0);
        for (const uint8_t(&entry)[3] : RampTable) AllocateColour(entry[0], entry[1], entry[2]);
    }
    const unsigned long black = X11PixelOf(0, 0, 0);
    std::fill(std::begin(DefaultPalette.pixels), std::end(DefaultPalette.pixels), black);

    XGCValues values = {};
    values.foreground = X.foreground = black;
    values.line_width = 0;  // one-pixel lines, as GDI's one-pixel pen
    values.cap_style = CapNotLast;
    values.graphics_exposures = False;
    X.gc = XCreateGC(display, drawable, GCForeground | GCLineWidth | GCCapStyle | GCGraphicsExposures,
                     &values);
    WindowDC = ScreenDC = FreshDC();
    return &WindowDC;
}

void ClearX11Drawable(int width, int height) {
    if (X.display == nullptr || width <= 0 || height <= 0) return;
    X.foreground = X11PixelOf(0, 0, 0);
    XSetForeground(X.display, X.gc, X.foreground);
    XFillRectangle(X.display, X.drawable, X.gc, 0, 0, unsigned(width), unsigned(height));
}

void FlushX11Drawing() {
    if (X.display != nullptr) XFlush(X.display);
}

void ReleaseX11Binding() {
    if (X.display != nullptr) {
        XFreeGC(X.display, X.gc);
        if (X.allocatedCount > 0) XFreeColors(X.display, X.colormap, X.allocated, X.allocatedCount, 0);
    }
    X = {};
}

unsigned long X11PixelOf(uint8_t red, uint8_t green, uint8_t blue) {
    if (!X.trueColor) {
        const uint32_t key = KeyOf(red, green, blue);
        const int slot = SlotOf(key);
        return X.keys[slot] == key ? X.cellPixels[slot] : NearestAllocated(key);
    }
    // Each 8-bit component widened to 16 bits and cut to the mask's width,
    // as the server does for a colour allocated on TrueColor.
    const uint8_t components[3] = {red, green, blue};
    unsigned long pixel = X.opaqueBits;
    for (int c = 0; c < 3; ++c) {
        pixel |= (unsigned long)((components[c] * 257u) >> (16 - X.bits[c])) << X.shift[c];
    }
    return pixel;
}

X11BindingStats X11BindingCounts() { return Stats; }

namespace gdi {

Object CreatePalette(const Palette256* palette) {
    if (palette->count == 0) return nullptr;
    GdiObject* created = NewObject(Kind::kPalette);
    if (created == nullptr) return nullptr;
    created->count = std::min<int>(palette->count, 256);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& entry = palette->entries[i < created->count ? i : 0];
        created->pixels[i] = X11PixelOf(entry.red, entry.green, entry.blue);
    }
    ++Stats.palettesCreated;
    return created;
}

Object SelectPalette(HDC dc, Object palette, int) {
    GdiObject* object = KnownObject(palette);
    if (dc == nullptr || object == nullptr || object->kind != Kind::kPalette) return nullptr;
    GdiObject* previous = dc->palette;
    dc->palette = object;
    return previous;
}

// The pixels of a palette are fixed when it is made; nothing to map.
uint32_t RealizePalette(HDC) { return 0; }

int DeleteObject(Object object) {
    GdiObject* known = KnownObject(object);
    if (known != nullptr && PoolObject(object) == nullptr) return 1;  // stock objects stay
    if (known == nullptr || Selected(known)) {  // GDI refuses to delete a selected object
        ++Stats.failedDeletes;
        return 0;
    }
    ++(known->kind == Kind::kPalette ? Stats.palettesDeleted : Stats.pensDeleted);
    known->kind = Kind::kFree;
    return 1;
}

HDC GetScreenDC() { return &ScreenDC; }

int ReleaseScreenDC(HDC dc) {
    if (dc != &ScreenDC) return 0;
    ScreenDC = FreshDC();
    return 1;
}

Object GetStockObject(int index) {
    switch (index) {
    case kNullBrush: return &NullBrush;
    case kBlackPen: return &BlackPen;
    default: return nullptr;
    }
}

Object SelectObject(HDC dc, Object object) {
    GdiObject* known = KnownObject(object);
    if (dc == nullptr || known == nullptr) return nullptr;
    GdiObject** slot = known->kind == Kind::kPen ? &dc->pen : known->kind == Kind::kBrush ? &dc->brush : nullptr;
    if (slot == nullptr) return nullptr;  // palettes go through SelectPalette
    GdiObject* previous = *slot;
    *slot = known;
    return previous;
}

// Every pen draws one pixel wide and solid: the only kind the engine makes.
Object CreatePen(int, int, uint32_t colour) {
    GdiObject* created = NewObject(Kind::kPen);
    if (created == nullptr) return nullptr;
    created->colour = colour;
    ++Stats.pensCreated;
    return created;
}

int MoveToEx(HDC dc, int x, int y) {
    if (dc == nullptr) return 0;
    dc->x = x;
    dc->y = y;
    return 1;
}

// From the current position to (x, y), leaving out (x, y) itself: CapNotLast.
int LineTo(HDC dc, int x, int y) {
    if (dc == nullptr) return 0;
    long x1 = dc->x, y1 = dc->y, x2 = x, y2 = y;
    dc->x = x;
    dc->y = y;
    if (x1 == x2 && y1 == y2) return 1;  // no pixel, as in GDI
    if (!PrepareToDraw(dc)) return 0;
    if (!ClipToShort(&x1, &y1, x2, y2) || !ClipToShort(&x2, &y2, x1, y1)) return 1;
    XDrawLine(X.display, X.drawable, X.gc, int(x1), int(y1), int(x2), int(y2));
    return 1;
}

int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!NormaliseBox(&left, &top, &right, &bottom)) return 1;
    if (!PrepareToDraw(dc)) return 0;
    // Edges beyond the 16-bit plane move to just outside the window.
    left = std::max(left, -1);
    top = std::max(top, -1);
    right = std::min(right, SHRT_MAX);
    bottom = std::min(bottom, SHRT_MAX);
    if (right <= left || bottom <= top) return 1;
    XDrawRectangle(X.display, X.drawable, X.gc, left, top, unsigned(right - left - 1),
                   unsigned(bottom - top - 1));
    return 1;
}

int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (!NormaliseBox(&left, &top, &right, &bottom)) return 1;
    if (!FitsShort(left) || !FitsShort(top) || long(right) - left > USHRT_MAX ||
        long(bottom) - top > USHRT_MAX) {
        return 1;  // a box X cannot carry reaches far beyond any window
    }
    if (!PrepareToDraw(dc)) return 0;
    XDrawArc(X.display, X.drawable, X.gc, left, top, unsigned(right - left - 1), unsigned(bottom - top - 1),
             0, 360 * 64);
    return 1;
}

// Four quarter ellipses of the corner size (at most the box's) joined by
// the straight parts of the edges. A 1 x 1 box has no pixel in GDI, as for
// its Rectangle and Ellipse; the straight parts would light one.
int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    if (!NormaliseBox(&left, &top, &right, &bottom)) return 1;
    if (long(right) - left == 1 && long(bottom) - top == 1) return 1;
    if (!FitsShort(left) || !FitsShort(top) || !FitsShort(right) || !FitsShort(bottom)) return 1;
    if (!PrepareToDraw(dc)) return 0;
    const int w = std::clamp(width, 1, right - left), h = std::clamp(height, 1, bottom - top);
    const int x0 = left, y0 = top, x1 = right - 1, y1 = bottom - 1;  // the outermost pixels
    const auto aw = static_cast<unsigned short>(w - 1), ah = static_cast<unsigned short>(h - 1);
    XArc corners[4] = {
        {short(x1 - w + 1), short(y0), aw, ah, 0, 90 * 64},
        {short(x0), short(y0), aw, ah, 90 * 64, 90 * 64},
        {short(x0), short(y1 - h + 1), aw, ah, 180 * 64, 90 * 64},
        {short(x1 - w + 1), short(y1 - h + 1), aw, ah, 270 * 64, 90 * 64},
    };
    XDrawArcs(X.display, X.drawable, X.gc, corners, 4);
    // Segments leave out their last point: each runs one past its end.
    const int rx = w / 2, ry = h / 2;
    XSegment edges[4] = {
        {short(x0 + rx), short(y0), short(x1 - rx + 1), short(y0)},
        {short(x0 + rx), short(y1), short(x1 - rx + 1), short(y1)},
        {short(x0), short(y0 + ry), short(x0), short(y1 - ry + 1)},
        {short(x1), short(y0 + ry), short(x1), short(y1 - ry + 1)},
    };
    XDrawSegments(X.display, X.drawable, X.gc, edges, 4);
    return 1;
}

}  // namespace gdi
