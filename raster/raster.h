// Lines, rectangles, ellipses and rounded rectangles as GDI draws them with a
// one-pixel solid pen and a hollow brush, computed into a 32-bit XRGB buffer
// of any size and clipped to it. Corner coordinates may lie anywhere in int32.
// Pure: knows nothing of the engine, a window system or the browser.
#pragma once

#include <algorithm>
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

// The smallest rectangle holding both: the one rule for merging rectangles.
inline RasterRect RasterUnion(const RasterRect& a, const RasterRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// What a call lit, in pieces, for a front end that copies or sends only
// what changed: a long line or a large outline changes a few thousand
// pixels of a box of a million. A line is told in at most 64 runs of its
// pixels, an outline as the sides it fills and the boxes of its curves'
// runs of steps (about 8 to a quarter), each run at least kRasterPieceSpan
// pixels along; every lit pixel lies in a piece. Pieces past the capacity are
// merged into the last.
enum : int32_t { kRasterPieceSpan = 32 };
struct RasterPieces {
    RasterRect* rects;
    int capacity;
    int count;
};

// Each call returns the box of the pixels it lit, and adds them in pieces
// to `pieces` when given.
RasterRect RasterLine(const RasterImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t xrgb,
                      RasterPieces* pieces = nullptr);
RasterRect RasterRectangle(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t xrgb, RasterPieces* pieces = nullptr);
RasterRect RasterEllipse(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t xrgb, RasterPieces* pieces = nullptr);
RasterRect RasterRoundRect(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t cornerWidth, int32_t cornerHeight, uint32_t xrgb, RasterPieces* pieces = nullptr);
void RasterFill(const RasterImage& image, uint32_t xrgb);
