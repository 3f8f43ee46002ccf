// A memory device context with a top-down 32-bit DIB section selected: the
// canvas the Windows programs of these tests have GDI draw into. Under Wine
// that is Wine's own rasterizer (a window's context would hand the drawing
// on to the X server instead).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

struct DibCanvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ keptBitmap;
    uint32_t* pixels;  // 0x00RRGGBB, row 0 first, width pixels a row
};

// False, with a line on stderr, when GDI gives no context or section.
inline bool MakeDibCanvas(int width, int height, DibCanvas* canvas) {
    *canvas = {};
    canvas->dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    if (canvas->dc != nullptr) canvas->bitmap = CreateDIBSection(canvas->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (canvas->bitmap == nullptr || bits == nullptr) {
        std::fprintf(stderr, "no memory DC or DIB section of %d x %d\n", width, height);
        return false;
    }
    canvas->keptBitmap = SelectObject(canvas->dc, canvas->bitmap);
    canvas->pixels = static_cast<uint32_t*>(bits);
    return true;
}

inline void FreeDibCanvas(DibCanvas* canvas) {
    SelectObject(canvas->dc, canvas->keptBitmap);
    DeleteObject(canvas->bitmap);
    DeleteDC(canvas->dc);
    *canvas = {};
}
