// Lines, rectangles, ellipses and rounded rectangles as GDI draws them with a
// one-pixel solid pen and a hollow brush, computed into a 32-bit XRGB buffer
// of any size and clipped to it. Corner coordinates may lie anywhere in int32.
// Pure: knows nothing of the engine, a window system or the browser.
#pragma once

#include <cstdint>

struct RasterImage {
    uint32_t* pixels;  // 0x00RRGGBB, row after row
    int32_t width, height;
    int32_t stride;  // pixels from one row to the next
};

// The pixels a call changed: left..right-1 x top..bottom-1; empty when
// right <= left or bottom <= top.
struct RasterRect {
    int32_t left, top, right, bottom;
};

RasterRect RasterLine(const RasterImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t xrgb);
RasterRect RasterRectangle(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t xrgb);
RasterRect RasterEllipse(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t xrgb);
RasterRect RasterRoundRect(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t cornerWidth, int32_t cornerHeight, uint32_t xrgb);
void RasterFill(const RasterImage& image, uint32_t xrgb);
// The box of both rectangles (neither empty).
RasterRect RasterUnion(const RasterRect& a, const RasterRect& b);
