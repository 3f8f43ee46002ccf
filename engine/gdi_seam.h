// The drawing operations the pattern engine needs, as plain functions named
// after the GDI calls they stand for. The Windows build binds them to GDI
// (gdi_binding.cpp); the host build and the tests bind them to a recorder.
// Nothing here includes <windows.h>, so the engine builds anywhere.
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

Object CreatePalette(const Palette256* palette);
Object SelectPalette(HDC dc, Object palette, int forceBackground);
uint32_t RealizePalette(HDC dc);
int DeleteObject(Object object);
HDC GetScreenDC();            // GetDC(NULL)
int ReleaseScreenDC(HDC dc);  // ReleaseDC(NULL, dc)
Object GetStockObject(int index);
Object SelectObject(HDC dc, Object object);
Object CreatePen(int style, int width, uint32_t colour);
int MoveToEx(HDC dc, int x, int y);  // the previous position is not wanted
int LineTo(HDC dc, int x, int y);
int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
int Ellipse(HDC dc, int left, int top, int right, int bottom);
int Rectangle(HDC dc, int left, int top, int right, int bottom);

}  // namespace gdi
