// The damage quorl-wayland sends (damage.h): every piece covered, at most
// what wlroots repaints apart, in rectangles that its banded regions do not
// cut, joined across the narrowest gaps; checked against pixels and hand-made
// cases, and against the engine's own frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/pattern.h"
#include "wayland/damage.h"

namespace {

int Send(SentDamage* last, const std::vector<RasterRect>& pieces, RasterRect* sent) {
    return SendableDamage(pieces.data(), int(pieces.size()), last, sent);
}

// The rectangles a banded region (pixman's, as wlroots keeps damage) makes
// of `rects`: the rows cut at every top and bottom, each band's runs of
// covered columns, bands with the same runs as the one above joined.
int BandedRegionRects(const std::vector<RasterRect>& rects) {
    std::set<int32_t> cuts;
    for (const RasterRect& r : rects) cuts.insert({r.top, r.bottom});
    std::vector<int32_t> rows(cuts.begin(), cuts.end());
    std::vector<std::pair<int32_t, int32_t>> above;
    int32_t aboveBottom = INT32_MIN;
    int count = 0;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (const RasterRect& r : rects) {
            if (r.top <= rows[i] && rows[i + 1] <= r.bottom && r.left < r.right) runs.push_back({r.left, r.right});
        }
        std::sort(runs.begin(), runs.end());
        std::vector<std::pair<int32_t, int32_t>> joined;
        for (const auto& run : runs) {
            if (!joined.empty() && run.first <= joined.back().second) {
                joined.back().second = std::max(joined.back().second, run.second);
            } else {
                joined.push_back(run);
            }
        }
        if (!(joined == above && aboveBottom == rows[i])) count += int(joined.size());
        above = joined;
        aboveBottom = rows[i + 1];
    }
    return count;
}

TEST(Damage, HandMadeCases) {
    // 100 rows: ten bands of 10.
    SentDamage last;
    RasterRect sent[kRegionRects];
    StartSentDamage(&last, 200, 100);
    EXPECT_EQ(0, Send(&last, {}, sent));
    EXPECT_EQ(0, Send(&last, {{5, 5, 5, 9}}, sent)) << "an empty piece is no damage";

    // A piece across two bands: one rectangle in each, of the bands' rows.
    ASSERT_EQ(2, Send(&last, {{10, 15, 20, 25}}, sent));
    EXPECT_EQ((std::vector<int32_t>{10, 10, 20, 20, 10, 20, 20, 30}),
              (std::vector<int32_t>{sent[0].left, sent[0].top, sent[0].right, sent[0].bottom, sent[1].left,
                                    sent[1].top, sent[1].right, sent[1].bottom}));

    // Touching and overlapping pieces of a band are one run.
    ASSERT_EQ(1, Send(&last, {{30, 0, 40, 3}, {40, 4, 50, 6}, {45, 7, 48, 9}}, sent));
    EXPECT_EQ(30, sent[0].left);
    EXPECT_EQ(50, sent[0].right);
    EXPECT_EQ(10, sent[0].bottom);

    // 25 pieces of 2 columns in band 5 (rows 50 to 59), with gaps of 1
    // column except after pieces 5, 11, 17 and 23 (3); the last frame sent
    // one rectangle, in band 0. 26 rectangles in the region of both: the 6
    // cheapest gaps are joined, of width 1, the leftmost first where they
    // tie (after pieces 0 to 4, and 6).
    StartSentDamage(&last, 200, 100);
    Send(&last, {{0, 0, 1, 1}}, sent);
    std::vector<RasterRect> pieces;
    for (int32_t i = 0, x = 0; i < 25; ++i) {
        pieces.push_back({x, 52, x + 2, 53});
        x += 2 + (i % 6 == 5 ? 3 : 1);
    }
    ASSERT_EQ(19, Send(&last, pieces, sent));
    std::vector<std::vector<int32_t>> expected = {{pieces[0].left, pieces[5].right}, {pieces[6].left, pieces[7].right}};
    for (size_t i = 8; i < 25; ++i) expected.push_back({pieces[i].left, pieces[i].right});
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], (std::vector<int32_t>{sent[i].left, sent[i].right})) << i;
        EXPECT_EQ(50, sent[i].top);
        EXPECT_EQ(60, sent[i].bottom);
    }
}

TEST(Damage, LastFrameCountsInTheRegion) {
    // The last frame sent 12 runs in band 0; this frame 12 others there,
    // each between two of them: 24 in a region of both frames.
    SentDamage last;
    RasterRect sent[kRegionRects];
    StartSentDamage(&last, 1000, 100);
    std::vector<RasterRect> first, second;
    for (int i = 0; i < 12; ++i) {
        first.push_back({i * 80, 0, i * 80 + 10, 1});
        second.push_back({i * 80 + 40, 0, i * 80 + 50, 1});
    }
    ASSERT_EQ(12, Send(&last, first, sent));
    const std::vector<RasterRect> firstSent(sent, sent + 12);
    const int count = Send(&last, second, sent);
    // Region 24: the 4 leftmost gaps of this frame joined, holding 4 runs of
    // the last; then 16.
    ASSERT_EQ(8, count);
    EXPECT_EQ(40, sent[0].left);
    EXPECT_EQ(370, sent[0].right);
    std::vector<RasterRect> both(firstSent);
    both.insert(both.end(), sent, sent + count);
    EXPECT_EQ(16, BandedRegionRects(both));
}

// The engine's frames (ticks drawn by one pattern, 1 or 2 a frame) for
// every shape, once and mirrored, at sizes down to fewer rows than bands:
// every lit pixel is within what is sent; at most kRegionRects rectangles,
// each within the picture; and a region of them is no more rectangles
// (no two cut each other).
TEST(Damage, CoversEveryPieceOfTheEnginesFrames) {
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{320, 200}, {97, 61}, {40, 7}, {5, 1}};
    for (const Size size : sizes) {
        for (int8_t shape : {kLines, kEllipses, kCircles, kRectangles}) {
            for (int32_t mirror : {0, 1}) {
                static Pattern pattern;
                static MemoryCanvas canvas;
                pattern = {};
                canvas = {};
                std::vector<uint32_t> pixels(size_t(size.width) * size.height, 0xFF000000u);
                const RasterImage image = {pixels.data(), size.width, size.height, size.width};
                const HDC dc = BindMemoryCanvas(&canvas, image);
                InitPattern(&pattern, {shape, 0, mirror}, size.width, size.height, dc);
                SentDamage last;
                StartSentDamage(&last, size.width, size.height);
                for (int frame = 0; frame < 300; ++frame) {
                    const std::vector<uint32_t> before = pixels;
                    for (int tick = 0; tick < 1 + frame % 2; ++tick) StepPattern(&pattern, dc);
                    RasterRect pieces[kMemoryDamageSlots], sent[kRegionRects];
                    const int pieceCount = TakeMemoryDamage(&canvas, pieces, kMemoryDamageSlots);
                    const int count = SendableDamage(pieces, pieceCount, &last, sent);
                    ASSERT_LE(count, int(kRegionRects));
                    std::vector<bool> covered(pixels.size(), false);
                    for (int i = 0; i < count; ++i) {
                        const RasterRect& r = sent[i];
                        ASSERT_TRUE(0 <= r.left && r.left < r.right && r.right <= size.width && 0 <= r.top &&
                                    r.top < r.bottom && r.bottom <= size.height)
                            << r.left << "," << r.top << "," << r.right << "," << r.bottom << " in " << size.width
                            << "x" << size.height << " shape " << int(shape) << " mirror " << mirror;
                        for (int32_t y = r.top; y < r.bottom; ++y) {
                            for (int32_t x = r.left; x < r.right; ++x) covered[size_t(y) * size.width + x] = true;
                        }
                    }
                    for (size_t p = 0; p < pixels.size(); ++p) {
                        ASSERT_TRUE(pixels[p] == before[p] || covered[p])
                            << "pixel " << p % size.width << "," << p / size.width << " changed, not sent; shape "
                            << int(shape) << " mirror " << mirror << " frame " << frame;
                    }
                    ASSERT_LE(BandedRegionRects(std::vector<RasterRect>(sent, sent + count)), count)
                        << "rectangles that cut each other";
                }
                ReleaseRampPalette(&pattern);
            }
        }
    }
}

}  // namespace
