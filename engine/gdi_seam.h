// The drawing operations the pattern engine needs, as plain functions named
// after the GDI calls they stand for. quorl.scr binds them to GDI
// (windows/gdi_binding.cpp); every other program to GDI's object model
// (common/gdi_model.h), one model per picture. Nothing here includes
// <windows.h>, so the engine builds anywhere.
//
// A call finds the model it acts on through its device context or, in
// DeleteObject, through its object; GDI's calls that take neither
// (CreatePalette, CreatePen, GetStockObject, GetDC(NULL)) are given the
// context the engine draws into. GDI itself has one screen and one set of
// objects for the process: built for it (QUORL_WINDOWS_GDI, the engine of
// quorl.scr), each of those four is an inline forwarder to GDI's own form,
// so that quorl.scr makes GDI's calls with GDI's arguments, every call site
// compiled as it was before contexts named models.
#pragma once

#include <cstdint>

// Same declaration as the platform's, so both can meet in one file.
typedef struct HDC__* HDC;

namespace gdi {

typedef void* Object;  // a palette, pen or brush

// Same layout as PALETTEENTRY and as a LOGPALETTE of 256 entries.
struct PaletteEntry {
    uint8_t red, green, blue, flags;
};
struct Palette256 {
    uint16_t version;
    uint16_t count;
    PaletteEntry entries[256];
};

// The platform's values of the constants the engine uses.
enum : uint8_t { kReserved = 1, kNoCollapse = 4 };  // PC_RESERVED, PC_NOCOLLAPSE
// Stock object indices: the two the engine asks for, and the two a fresh
// device context holds (which bindings and checkers that model GDI name).
enum : int { kWhiteBrush = 0, kNullBrush = 5, kBlackPen = 7, kDefaultPalette = 15 };
enum : int { kSolidPen = 0 };                        // PS_SOLID
inline uint32_t PaletteIndex(uint8_t index) { return 0x01000000u | index; }

#if defined(QUORL_WINDOWS_GDI)
Object CreatePalette(const Palette256* palette);
HDC GetScreenDC();  // GetDC(NULL)
Object GetStockObject(int index);
Object CreatePen(int style, int width, uint32_t colour);
inline Object CreatePalette(HDC, const Palette256* palette) { return CreatePalette(palette); }
inline HDC GetScreenDC(HDC) { return GetScreenDC(); }
inline Object GetStockObject(HDC, int index) { return GetStockObject(index); }
inline Object CreatePen(HDC, int style, int width, uint32_t colour) { return CreatePen(style, width, colour); }
#else
// `dc` names the model: the object is made in it, the stock object is its.
Object CreatePalette(HDC dc, const Palette256* palette);
HDC GetScreenDC(HDC dc);  // GetDC(NULL): the screen's context of dc's model
Object GetStockObject(HDC dc, int index);
Object CreatePen(HDC dc, int style, int width, uint32_t colour);
#endif
Object SelectPalette(HDC dc, Object palette, int forceBackground);
uint32_t RealizePalette(HDC dc);
int DeleteObject(Object object);
int ReleaseScreenDC(HDC dc);  // ReleaseDC(NULL, dc)
Object SelectObject(HDC dc, Object object);
int MoveToEx(HDC dc, int x, int y);  // the previous position is not wanted
int LineTo(HDC dc, int x, int y);
int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
int Ellipse(HDC dc, int left, int top, int right, int bottom);
int Rectangle(HDC dc, int left, int top, int right, int bottom);

}  // namespace gdi
