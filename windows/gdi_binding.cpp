// Binds the engine's drawing operations to GDI for the Windows build.
#include <windows.h>

#include "engine/gdi_seam.h"

// The wrappers forward to the global GDI functions and return their results unchanged, so a
// failure reaches the caller as GDI reports it. Nothing is converted at run time, so these
// assertions stop the build if the engine's sizes or constants differ from the Windows headers.
static_assert(sizeof(gdi::PaletteEntry) == sizeof(PALETTEENTRY));
// LOGPALETTE already holds one entry, so 255 more make 256: 8 + 255 * 4 = 1028 bytes.
static_assert(sizeof(gdi::Palette256) == sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
static_assert(gdi::kReserved == PC_RESERVED && gdi::kNoCollapse == PC_NOCOLLAPSE);
static_assert(gdi::kWhiteBrush == WHITE_BRUSH && gdi::kNullBrush == NULL_BRUSH && gdi::kBlackPen == BLACK_PEN &&
              gdi::kDefaultPalette == DEFAULT_PALETTE);
static_assert(gdi::kSolidPen == PS_SOLID);

namespace gdi {

// The cast reinterprets the memory in place, which relies on the sizes asserted above.
Object CreatePalette(const Palette256* palette) {
    return ::CreatePalette(reinterpret_cast<const LOGPALETTE*>(palette));
}
Object SelectPalette(HDC dc, Object palette, int forceBackground) {
    return ::SelectPalette(dc, static_cast<HPALETTE>(palette), forceBackground);
}
uint32_t RealizePalette(HDC dc) { return ::RealizePalette(dc); }
int DeleteObject(Object object) { return ::DeleteObject(object); }
// A null window means the whole screen; pair each call with ReleaseScreenDC.
HDC GetScreenDC() { return ::GetDC(nullptr); }
int ReleaseScreenDC(HDC dc) { return ::ReleaseDC(nullptr, dc); }
Object GetStockObject(int index) { return ::GetStockObject(index); }
Object SelectObject(HDC dc, Object object) { return ::SelectObject(dc, object); }
Object CreatePen(int style, int width, uint32_t colour) { return ::CreatePen(style, width, colour); }
// The null drops the previous position, so callers cannot get it back here.
int MoveToEx(HDC dc, int x, int y) { return ::MoveToEx(dc, x, y, nullptr); }
int LineTo(HDC dc, int x, int y) { return ::LineTo(dc, x, y); }
int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    return ::RoundRect(dc, left, top, right, bottom, width, height);
}
int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return ::Ellipse(dc, left, top, right, bottom);
}
int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return ::Rectangle(dc, left, top, right, bottom);
}

}  // namespace gdi
