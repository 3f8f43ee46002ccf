// The memory canvas: colours written in the image's pixel order, the damage
// list holding what changed, and pictures side by side, each on its own
// canvas. (The colour a pen resolves to is the model's rule, tested in
// tests/host/gdi_model_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/pattern.h"
#include "raster/memory_canvas.h"

namespace {

MemoryCanvas TheCanvas;
Pattern pattern;

struct Picture {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    Picture(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, 0) {}
    RasterImage Image() { return {pixels.data(), width, height, width}; }
};

bool Inside(const RasterRect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// For a browser's ImageData, a colour is the bytes R, G, B, 255 in memory,
// whatever the machine's byte order.
TEST(MemoryCanvas, RgbaOrderWritesTheBytesOfAnImageData) {
    Picture picture(8, 4);
    BindMemoryCanvas(&TheCanvas, picture.Image(), PixelOrder::kRgba);
    canvas::Line(&TheCanvas, 0, 1, 8, 1, {10, 20, 30});
    canvas::Line(&TheCanvas, 0, 2, 8, 2, {0, 0, 0});
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(picture.pixels.data());
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 255}), std::vector<uint8_t>(bytes + 4 * 8 + 12, bytes + 4 * 8 + 16));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), std::vector<uint8_t>(bytes + 4 * 16, bytes + 4 * 16 + 4));
    // XRGB: the unused byte 0xff, black included.
    BindMemoryCanvas(&TheCanvas, picture.Image());
    canvas::Line(&TheCanvas, 0, 3, 8, 3, {10, 20, 30});
    canvas::Line(&TheCanvas, 0, 0, 8, 0, {0, 0, 0});
    EXPECT_EQ(0xFF0A141Eu, picture.pixels[3 * 8 + 5]);
    EXPECT_EQ(0xFF000000u, picture.pixels[2]);
}

TEST(MemoryCanvas, DamageMergesWhatItCannotHoldAndEmptiesWhenTaken) {
    Picture picture(100, 100);
    BindMemoryCanvas(&TheCanvas, picture.Image());
    // Short lines: each told as one rectangle, its box (a long line or an
    // outline is told in pieces).
    for (int i = 0; i < 5; ++i) canvas::Line(&TheCanvas, 10 * i, 10 * i, 10 * i + 5, 10 * i + 5, {255, 255, 255});
    canvas::Line(&TheCanvas, -50, -50, -10, -10, {255, 255, 255});  // outside: no damage
    RasterRect rects[2];
    ASSERT_EQ(2, TakeMemoryDamage(&TheCanvas, rects, 2));
    // The first holds a part of the first figure, the last all the rest
    // merged: together, the box of the five and nothing of the line.
    EXPECT_TRUE(rects[0].left >= 0 && rects[0].top >= 0 && rects[0].right <= 5 && rects[0].bottom <= 5);
    EXPECT_EQ(0, std::min(rects[0].left, rects[1].left));
    EXPECT_EQ(0, std::min(rects[0].top, rects[1].top));
    EXPECT_EQ(45, rects[1].right);
    EXPECT_EQ(45, rects[1].bottom);
    EXPECT_EQ(0, TakeMemoryDamage(&TheCanvas, rects, 2));
    canvas::Line(&TheCanvas, 1, 1, 50, 60, {255, 255, 255});
    DiscardMemoryDamage(&TheCanvas);
    EXPECT_EQ(0, TakeMemoryDamage(&TheCanvas, rects, 2)) << "discarded";
}

// Every pixel a tick changes lies in a rectangle of its damage, which is
// what quorl-wayland copies between its buffers and sends, and what the
// page puts back into its canvas: a pixel left out stays stale on screen.
// Checked against the pixels themselves, before and after each tick, with
// room for all of a tick's pieces and with a small capacity (the rest merged
// into the last), for every shape.
struct DamageCase {
    const char* name;
    int8_t shape;
    int32_t maxSize, mirror;
    int32_t width, height, ticks;
    int capacity;  // rectangles taken at a time
};

const DamageCase kDamageCases[] = {
    {"lines", kLines, 0, 0, 640, 480, 2000, kMemoryDamageSlots},
    {"circles", kCircles, 0, 0, 640, 480, 2000, kMemoryDamageSlots},
    {"ellipses", kEllipses, 0, 0, 640, 480, 2000, kMemoryDamageSlots},
    {"rectangles", kRectangles, 0, 0, 640, 480, 2000, kMemoryDamageSlots},
    {"lines_double_limited", kLines, 150, 1, 640, 480, 2000, kMemoryDamageSlots},
    {"ellipses_double", kEllipses, 0, 1, 640, 480, 2000, kMemoryDamageSlots},
    {"circles_double_limited", kCircles, 90, 1, 640, 480, 2000, kMemoryDamageSlots},
    {"lines_double_few_rects", kLines, 0, 1, 320, 200, 300, 16},
    {"circles_double_few_rects", kCircles, 0, 1, 320, 200, 300, 16},
    {"ellipses_double_few_rects", kEllipses, 0, 1, 320, 200, 300, 16},
    {"rectangles_double_few_rects", kRectangles, 0, 1, 320, 200, 300, 16},
};

class DamageCoversEveryChange : public testing::TestWithParam<DamageCase> {};

TEST_P(DamageCoversEveryChange, TickAfterTick) {
    const DamageCase& c = GetParam();
    Picture picture(c.width, c.height);
    pattern = {};
    const HDC dc = BindMemoryCanvas(&TheCanvas, picture.Image());
    InitPattern(&pattern, {c.shape, c.maxSize, c.mirror}, c.width, c.height, dc);
    DiscardMemoryDamage(&TheCanvas);
    std::vector<RasterRect> rects(size_t(c.capacity));
    std::vector<uint32_t> before;
    int changedTicks = 0;
    int64_t changedPixels = 0, damagedArea = 0;
    for (int tick = 0; tick < c.ticks; ++tick) {
        before = picture.pixels;
        StepPattern(&pattern, dc);
        const int count = TakeMemoryDamage(&TheCanvas, rects.data(), c.capacity);
        if (c.capacity == kMemoryDamageSlots) {
            ASSERT_LT(count, c.capacity) << "the damage overflowed at tick " << tick;
        }
        for (int i = 0; i < count; ++i) {
            const RasterRect& r = rects[size_t(i)];
            ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= c.width && r.bottom <= c.height && r.left < r.right &&
                        r.top < r.bottom)
                << "tick " << tick << ": [" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
            damagedArea += int64_t(r.right - r.left) * (r.bottom - r.top);
        }
        bool changed = false;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                if (picture.pixels[size_t(y) * c.width + x] == before[size_t(y) * c.width + x]) continue;
                changed = true;
                ++changedPixels;
                bool covered = false;
                for (int i = 0; i < count && !covered; ++i) covered = Inside(rects[size_t(i)], x, y);
                ASSERT_TRUE(covered) << "tick " << tick << ": pixel " << x << "," << y << " changed outside the damage";
            }
        }
        changedTicks += changed;
    }
    EXPECT_GT(changedTicks, c.ticks * 5 / 6);
    ReleaseRampPalette(&pattern);
    RecordProperty("changed_pixels", std::to_string(changedPixels));
    RecordProperty("damaged_area", std::to_string(damagedArea));
}

INSTANTIATE_TEST_SUITE_P(Table, DamageCoversEveryChange, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Figures anywhere, clipped or not, of every kind and size: every pixel a
// call changes lies in the damage it leaves, and the damage is less than
// half of the figures' boxes (what a front end copies).
TEST(MemoryCanvas, DamageHoldsEveryChangedPixelAndLittleMore) {
    Picture picture(300, 200);
    BindMemoryCanvas(&TheCanvas, picture.Image());
    uint32_t random = 12345;
    const auto next = [&](int32_t low, int32_t high) {
        random = random * 1103515245u + 12345u;
        return low + int32_t((random >> 8) % uint32_t(high - low + 1));
    };
    int64_t boxArea = 0, damageArea = 0;
    for (int figure = 0; figure < 2000; ++figure) {
        const std::vector<uint32_t> before = picture.pixels;
        const int32_t x1 = next(-80, 380), y1 = next(-80, 280), x2 = next(-80, 380), y2 = next(-80, 280);
        const Rgb colour = {uint8_t(next(1, 255)), uint8_t(figure), 7};
        switch (figure % 4) {
        case 0: canvas::Line(&TheCanvas, x1, y1, x2, y2, colour); break;
        case 1: canvas::Rectangle(&TheCanvas, x1, y1, x2, y2, colour); break;
        case 2: canvas::Ellipse(&TheCanvas, x1, y1, x2, y2, colour); break;
        case 3: canvas::RoundRect(&TheCanvas, x1, y1, x2, y2, next(-60, 60), next(-60, 60), colour); break;
        }
        RasterRect rects[256];
        const int count = TakeMemoryDamage(&TheCanvas, rects, 256);
        RasterRect box = {picture.width, picture.height, 0, 0};
        for (int32_t y = 0; y < picture.height; ++y) {
            for (int32_t x = 0; x < picture.width; ++x) {
                if (picture.pixels[size_t(y) * picture.width + x] == before[size_t(y) * picture.width + x]) continue;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
                bool covered = false;
                for (int i = 0; i < count; ++i) covered |= Inside(rects[i], x, y);
                ASSERT_TRUE(covered) << "figure " << figure << " (" << x1 << ", " << y1 << ", " << x2 << ", " << y2
                                     << ") pixel " << x << "," << y;
            }
        }
        if (box.right > box.left) boxArea += int64_t(box.right - box.left) * (box.bottom - box.top);
        for (int i = 0; i < count; ++i) damageArea += int64_t(rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
    }
    EXPECT_LT(damageArea * 2, boxArea) << "damage " << damageArea << " pixels in boxes of " << boxArea;
}

// Two pictures in one process, each its pattern, canvas and model, ticked
// in turns: each ends as it does drawn alone, pixel for pixel and with the
// same damage, and neither model fails a call of the other's.
TEST(MemoryCanvas, TwoPicturesSideBySideDrawAsEachAlone) {
    const PatternSettings settings[2] = {{kEllipses, 0, 1}, {kCircles, 90, 0}};
    const int32_t widths[2] = {320, 200}, heights[2] = {200, 150};
    auto run = [&](bool together, std::vector<uint32_t> pixels[2], std::vector<int> damage[2]) {
        static Pattern patterns[2];
        static MemoryCanvas canvases[2];
        std::vector<uint32_t> images[2];
        HDC dcs[2];
        for (int p = 0; p < 2; ++p) {
            patterns[p] = {};
            canvases[p] = {};
            images[p].assign(size_t(widths[p]) * heights[p], 0);
        }
        const auto start = [&](int p) {
            dcs[p] = BindMemoryCanvas(&canvases[p], {images[p].data(), widths[p], heights[p], widths[p]});
            InitPattern(&patterns[p], settings[p], widths[p], heights[p], dcs[p]);
        };
        const auto tick = [&](int p) {
            StepPattern(&patterns[p], dcs[p]);
            RasterRect rects[16];
            const int count = TakeMemoryDamage(&canvases[p], rects, 16);
            for (int i = 0; i < count; ++i) damage[p].insert(damage[p].end(), {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
        };
        if (together) {
            start(0);
            start(1);
            for (int t = 0; t < 200; ++t) tick(t % 2), tick(1 - t % 2);
        } else {
            for (int p = 0; p < 2; ++p) {
                start(p);
                for (int t = 0; t < 200; ++t) tick(p);
            }
        }
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(gdi_model::Counts(&canvases[p].model).failedDeletes, 0) << p;
            ReleaseRampPalette(&patterns[p]);
            pixels[p] = images[p];
        }
    };
    std::vector<uint32_t> alone[2], together[2];
    std::vector<int> aloneDamage[2], togetherDamage[2];
    run(false, alone, aloneDamage);
    run(true, together, togetherDamage);
    for (int p = 0; p < 2; ++p) {
        EXPECT_GT(std::count_if(alone[p].begin(), alone[p].end(), [](uint32_t v) { return v != 0; }), 500) << p;
        EXPECT_TRUE(alone[p] == together[p]) << "picture " << p;
        EXPECT_EQ(aloneDamage[p], togetherDamage[p]) << "picture " << p;
    }
}

}  // namespace
