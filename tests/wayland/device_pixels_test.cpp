// The device pixels of a picture against what a compositor may say of its
// output and surface, each case worked out by hand, the numbers of a hostile
// or broken compositor among them: in the sanitized tree an int32 product
// that overflows would end the test.
#include <gtest/gtest.h>

#include <cstdint>

#include "wayland/device_pixels.h"

namespace {

constexpr int32_t kBig = INT32_MAX;

TEST(DevicePixels, EachWayTheCompositorTellsTheScale) {
    struct Case {
        const char* what;
        OutputFacts facts;  // scale, mode, transform, logical size, preferred scale
        int32_t logicalWidth, logicalHeight;
        bool viewport;
        DevicePixels expected;
    };
    const Case cases[] = {
        {"scale 1", {1, 640, 480, 0, 640, 480, 0}, 640, 480, true, {640, 480, 1}},
        {"integer scale 2, no viewport", {2, 640, 480, 0, 320, 240, 0}, 320, 240, false, {640, 480, 2}},
        {"scale not told (0)", {0, 0, 0, 0, 0, 0, 0}, 800, 600, false, {800, 600, 1}},
        {"a negative scale", {-3, 0, 0, 0, 0, 0, 0}, 800, 600, false, {800, 600, 1}},
        {"fractional 1.5 (180/120)", {2, 1200, 900, 0, 800, 600, 180}, 800, 600, true, {1200, 900, 1}},
        {"fractional 1.25, rounded", {2, 0, 0, 0, 0, 0, 150}, 1023, 767, true, {1279, 959, 1}},
        {"fractional scale without a viewport", {2, 0, 0, 0, 0, 0, 180}, 800, 600, false, {1600, 1200, 2}},
        {"mode against logical size (1.5)", {2, 1200, 900, 0, 800, 600, 0}, 800, 600, true, {1200, 900, 1}},
        {"mode against logical size, rotated 90", {2, 1200, 900, 1, 600, 800, 0}, 600, 800, true, {900, 1200, 1}},
        {"mode against logical size, flipped 270", {1, 1200, 900, 7, 900, 1200, 0}, 900, 1200, true, {900, 1200, 1}},
        {"no mode: the integer scale", {2, 0, 0, 0, 800, 600, 0}, 800, 600, true, {1600, 1200, 2}},
        {"int32 sides at the largest integer scale", {kBig, 0, 0, 0, 0, 0, 0}, kBig, kBig, false,
         {int64_t{kBig} * kBig, int64_t{kBig} * kBig, kBig}},
        {"the largest fractional scale", {1, 0, 0, 0, 0, 0, UINT32_MAX}, kBig, 1, true,
         {(int64_t{kBig} * UINT32_MAX + 60) / 120, (int64_t{UINT32_MAX} + 60) / 120, 1}},
        {"the largest mode on a logical size of 1", {1, kBig, kBig, 0, 1, 1, 0}, kBig, kBig, true,
         {int64_t{kBig} * kBig, int64_t{kBig} * kBig, 1}},
    };
    for (const Case& c : cases) {
        const DevicePixels got = DevicePixelsOf(c.facts, c.logicalWidth, c.logicalHeight, c.viewport);
        EXPECT_EQ(c.expected.width, got.width) << c.what;
        EXPECT_EQ(c.expected.height, got.height) << c.what;
        EXPECT_EQ(c.expected.bufferScale, got.bufferScale) << c.what;
    }
}

}  // namespace
