// The memory canvas: the engine's calls reach the image in the colour GDI's
// object model resolves, and the damage list holds what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/pattern.h"
#include "raster/memory_canvas.h"
#include "engine/saver_settings.h"

namespace {

struct Picture {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    Picture(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, 0) {}
    RasterImage Image() { return {pixels.data(), width, height, width}; }
};

gdi::Object MakePalette(uint8_t red, uint8_t green, uint8_t blue) {
    gdi::Palette256 palette = {0x300, 256, {}};
    for (gdi::PaletteEntry& entry : palette.entries) entry = {0, 0, 0, 0};
    palette.entries[7] = {red, green, blue, 0};
    return gdi::CreatePalette(&palette);
}

bool Inside(const RasterRect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

TEST(MemoryCanvas, APaletteIndexPenDrawsTheEntryOfThePaletteSelectedWhenItDraws) {
    Picture picture(40, 30);
    const HDC dc = BindMemoryCanvas(picture.Image());
    const gdi::Object first = MakePalette(10, 20, 30), second = MakePalette(200, 100, 50);
    const gdi::Object keptPalette = gdi::SelectPalette(dc, first, 0);
    const gdi::Object pen = gdi::CreatePen(gdi::kSolidPen, 1, gdi::PaletteIndex(7));
    const gdi::Object keptPen = gdi::SelectObject(dc, pen);
    gdi::MoveToEx(dc, 0, 5);
    gdi::LineTo(dc, 10, 5);
    gdi::SelectPalette(dc, second, 0);  // the pen stays; the palette changes
    gdi::MoveToEx(dc, 0, 6);
    gdi::LineTo(dc, 10, 6);
    EXPECT_EQ(0x0A141Eu, picture.pixels[5 * 40 + 3]);
    EXPECT_EQ(0xC86432u, picture.pixels[6 * 40 + 3]);
    EXPECT_EQ(0u, picture.pixels[5 * 40 + 10]);  // LineTo leaves out its end
    gdi::SelectObject(dc, keptPen);
    gdi::DeleteObject(pen);
    gdi::SelectPalette(dc, keptPalette, 0);
    gdi::DeleteObject(first);
    gdi::DeleteObject(second);
}

TEST(MemoryCanvas, DamageMergesWhatItCannotHoldAndEmptiesWhenTaken) {
    Picture picture(100, 100);
    BindMemoryCanvas(picture.Image());
    // Short lines: each told as one rectangle, its box (a long line or an
    // outline is told in pieces).
    for (int i = 0; i < 5; ++i) canvas::Line(10 * i, 10 * i, 10 * i + 5, 10 * i + 5, {255, 255, 255});
    canvas::Line(-50, -50, -10, -10, {255, 255, 255});  // outside: no damage
    RasterRect rects[2];
    ASSERT_EQ(2, TakeMemoryDamage(rects, 2));
    // The first holds a part of the first figure, the last all the rest
    // merged: together, the box of the five and nothing of the line.
    EXPECT_TRUE(rects[0].left >= 0 && rects[0].top >= 0 && rects[0].right <= 5 && rects[0].bottom <= 5);
    EXPECT_EQ(0, std::min(rects[0].left, rects[1].left));
    EXPECT_EQ(0, std::min(rects[0].top, rects[1].top));
    EXPECT_EQ(45, rects[1].right);
    EXPECT_EQ(45, rects[1].bottom);
    EXPECT_EQ(0, TakeMemoryDamage(rects, 2));
}

// Every pixel a tick changes lies in a rectangle it reports, for each shape.
TEST(MemoryCanvas, EveryPixelATickChangesIsInItsDamage) {
    for (int8_t shape = kLines; shape <= kRectangles; ++shape) {
        Picture picture(320, 200);
        Pattern = {};
        SaverSettings.ImageType = shape;
        SaverSettings.Double = 1;
        InitPattern(picture.width, picture.height, 0);
        const HDC dc = BindMemoryCanvas(picture.Image());
        std::vector<uint32_t> before;
        int changedTicks = 0;
        for (int tick = 0; tick < 300; ++tick) {
            before = picture.pixels;
            StepPattern(dc);
            RasterRect rects[16];
            const int count = TakeMemoryDamage(rects, 16);
            bool changed = false;
            for (int32_t y = 0; y < picture.height; ++y) {
                for (int32_t x = 0; x < picture.width; ++x) {
                    if (picture.pixels[size_t(y) * picture.width + x] == before[size_t(y) * picture.width + x]) continue;
                    changed = true;
                    bool covered = false;
                    for (int i = 0; i < count; ++i) covered |= Inside(rects[i], x, y);
                    ASSERT_TRUE(covered) << "shape " << int(shape) << " tick " << tick << " pixel " << x << "," << y;
                }
            }
            changedTicks += changed;
        }
        EXPECT_GT(changedTicks, 250) << "shape " << int(shape);
        ReleaseRampPalette();
    }
}

}  // namespace
