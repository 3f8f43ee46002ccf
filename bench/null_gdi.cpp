// The engine's drawing operations bound to calls that do nothing, so that a
// benchmark times the engine's own work and not a recorder's or GDI's. Every
// call succeeds and every object is a distinct non-null dummy, so the engine
// takes the path it takes under GDI.
#include "engine/gdi_seam.h"

namespace {

char palette, pen, stockObject, selected, screen;

}  // namespace

namespace gdi {

Object CreatePalette(const Palette256*) { return &palette; }
Object SelectPalette(HDC, Object, int) { return &selected; }
uint32_t RealizePalette(HDC) { return 0; }
int DeleteObject(Object) { return 1; }
HDC GetScreenDC() { return reinterpret_cast<HDC>(&screen); }
int ReleaseScreenDC(HDC) { return 1; }
Object GetStockObject(int) { return &stockObject; }
Object SelectObject(HDC, Object) { return &selected; }
Object CreatePen(int, int, uint32_t) { return &pen; }
int MoveToEx(HDC, int, int) { return 1; }
int LineTo(HDC, int, int) { return 1; }
int RoundRect(HDC, int, int, int, int, int, int) { return 1; }
int Ellipse(HDC, int, int, int, int) { return 1; }
int Rectangle(HDC, int, int, int, int) { return 1; }

}  // namespace gdi
