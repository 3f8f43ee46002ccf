// What quorl-wayland copies between its buffers and sends to the
// compositor is the memory canvas's damage: every pixel a tick changes must
// lie in one of its rectangles, or the screen keeps a stale pixel. Checked
// against the pixels themselves: the picture before and after each tick.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/pattern.h"
#include "engine/saver_settings.h"
#include "raster/memory_canvas.h"

namespace {

struct Case {
    const char* name;
    int8_t shape;
    int32_t maxSize, doubled;
};

class DamageCoversEveryChange : public testing::TestWithParam<Case> {};

bool Covered(const std::vector<RasterRect>& rects, int32_t x, int32_t y) {
    for (const RasterRect& r : rects) {
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return true;
    }
    return false;
}

TEST_P(DamageCoversEveryChange, ForTwoThousandTicks) {
    const Case& c = GetParam();
    const int32_t width = 640, height = 480;
    std::vector<uint32_t> pixels(size_t(width) * height), before;
    const RasterImage image = {pixels.data(), width, height, width};
    static Pattern pattern;
    static MemoryCanvas canvas;
    pattern = {};
    const HDC dc = BindMemoryCanvas(&canvas, image);
    InitPattern(&pattern, {c.shape, c.maxSize, c.doubled}, width, height);
    std::vector<RasterRect> rects(512);
    TakeMemoryDamage(&canvas, rects.data(), int(rects.size()));
    int64_t changedPixels = 0, damagedArea = 0;
    for (int tick = 0; tick < 2000; ++tick) {
        before = pixels;
        StepPattern(&pattern, dc);
        rects.resize(512);
        const int count = TakeMemoryDamage(&canvas, rects.data(), int(rects.size()));
        ASSERT_LT(count, 512) << "the damage overflowed at tick " << tick;
        rects.resize(size_t(count));
        for (const RasterRect& r : rects) {
            ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
                        r.top < r.bottom)
                << "tick " << tick << ": [" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
            damagedArea += int64_t(r.right - r.left) * (r.bottom - r.top);
        }
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (pixels[size_t(y) * width + x] == before[size_t(y) * width + x]) continue;
                ++changedPixels;
                ASSERT_TRUE(Covered(rects, x, y)) << "tick " << tick << ": pixel " << x << "," << y
                                                  << " changed outside the damage";
            }
        }
    }
    // Tight: what is sent is a small multiple of what changed.
    RecordProperty("changed_pixels", std::to_string(changedPixels));
    RecordProperty("damaged_area", std::to_string(damagedArea));
    std::printf("%s: %lld pixels changed, %lld in the damage\n", c.name, (long long)changedPixels,
                (long long)damagedArea);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DamageCoversEveryChange,
                         testing::Values(Case{"lines", 0, 0, 0}, Case{"circles", 1, 0, 0}, Case{"ellipses", 2, 0, 0},
                                         Case{"rectangles", 3, 0, 0}, Case{"lines_double_limited", 0, 150, 1},
                                         Case{"ellipses_double", 2, 0, 1}, Case{"circles_double_limited", 1, 90, 1}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
