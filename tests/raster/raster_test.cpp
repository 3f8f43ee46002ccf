// Properties of the rasterizer: clipping never changes a pixel, each call's
// rectangle is exactly what it lit, corners anywhere in int32 follow the same
// rules, and a few figures measured under Wine's GDI, pixel for pixel.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "raster/raster.h"

namespace {

constexpr uint32_t kInk = 0xC0FFEE;

using Pixels = std::set<std::pair<int32_t, int32_t>>;

enum Kind { kLine, kRectangle, kEllipse, kRoundRect, kKinds };

struct Figure {
    Kind kind;
    int32_t a, b, c, d, w, h;
};

RasterRect Draw(const RasterImage& image, const Figure& f, int32_t dx = 0, int32_t dy = 0) {
    switch (f.kind) {
    case kLine: return RasterLine(image, f.a + dx, f.b + dy, f.c + dx, f.d + dy, kInk);
    case kRectangle: return RasterRectangle(image, f.a + dx, f.b + dy, f.c + dx, f.d + dy, kInk);
    case kEllipse: return RasterEllipse(image, f.a + dx, f.b + dy, f.c + dx, f.d + dy, kInk);
    default: return RasterRoundRect(image, f.a + dx, f.b + dy, f.c + dx, f.d + dy, f.w, f.h, kInk);
    }
}

// An image inside a larger buffer whose margin must stay untouched.
struct Framed {
    static constexpr uint32_t kMargin = 0xDEAD00;
    int32_t width, height, stride, pad;
    std::vector<uint32_t> buffer;
    Framed(int32_t w, int32_t h, int32_t p = 3)
        : width(w), height(h), stride(w + 2 * p), pad(p), buffer(size_t(stride) * (h + 2 * p), kMargin) {
        RasterFill(Image(), 0);
    }
    RasterImage Image() { return {&buffer[size_t(pad) * stride + pad], width, height, stride}; }
    uint32_t At(int32_t x, int32_t y) const { return buffer[size_t(y + pad) * stride + x + pad]; }
    bool MarginKept() const {
        for (int32_t y = -pad; y < height + pad; ++y) {
            for (int32_t x = -pad; x < width + pad; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < width && y < height;
                if (!inside && At(x, y) != kMargin) return false;
            }
        }
        return true;
    }
    std::set<std::pair<int32_t, int32_t>> Lit() const {
        std::set<std::pair<int32_t, int32_t>> lit;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (At(x, y) != 0) lit.insert({x, y});
            }
        }
        return lit;
    }
};

Figure RandomFigure(std::mt19937& random, int32_t low, int32_t high) {
    std::uniform_int_distribution<int32_t> coordinate(low, high), corner(-10, 80);
    Figure f = {Kind(random() % kKinds), coordinate(random), coordinate(random), coordinate(random),
                coordinate(random), corner(random), corner(random)};
    return f;
}

// The box around the lit pixels, as the rasterizer reports what it changed.
RasterRect BoxOf(const std::set<std::pair<int32_t, int32_t>>& lit) {
    if (lit.empty()) return {0, 0, 0, 0};
    RasterRect box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& [x, y] : lit) {
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
    return box;
}

bool Empty(const RasterRect& r) { return r.right <= r.left || r.bottom <= r.top; }

void ExpectRect(const RasterRect& expected, const RasterRect& actual) {
    if (Empty(expected)) {
        EXPECT_TRUE(Empty(actual));
        return;
    }
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

TEST(Raster, ClippingEqualsDrawingIntoALargerImageAndCropping) {
    std::mt19937 random(15);
    constexpr int32_t kOffset = 500;  // where the small image lies in the large one
    Framed large(1200, 1100);
    for (int n = 0; n < 1500; ++n) {
        const Figure f = RandomFigure(random, -400, 600);
        const int32_t left = int32_t(random() % 120) - 40, top = int32_t(random() % 100) - 30;
        Framed small(int32_t(1 + random() % 90), int32_t(1 + random() % 70));
        Draw(small.Image(), f, -left, -top);
        RasterFill(large.Image(), 0);
        Draw(large.Image(), f, kOffset, kOffset);
        ASSERT_TRUE(small.MarginKept()) << "figure " << n;
        for (int32_t y = 0; y < small.height; ++y) {
            for (int32_t x = 0; x < small.width; ++x) {
                ASSERT_EQ(large.At(x + left + kOffset, y + top + kOffset), small.At(x, y))
                    << "figure " << n << " kind " << f.kind << " at " << x << "," << y;
            }
        }
    }
}

TEST(Raster, EachCallReturnsExactlyTheBoxOfWhatItLit) {
    std::mt19937 random(16);
    for (int n = 0; n < 3000; ++n) {
        Framed image(int32_t(1 + random() % 120), int32_t(1 + random() % 90));
        // Half of them inside the image, where outlines are drawn without a test per pixel.
        const Figure f = n % 2 == 0 ? RandomFigure(random, -150, 250)
                                    : RandomFigure(random, 0, std::min(image.width, image.height));
        const RasterRect changed = Draw(image.Image(), f);
        ExpectRect(BoxOf(image.Lit()), changed);
        ASSERT_TRUE(image.MarginKept());
    }
}

// The line's pixel in column x (x-major) by the rule, from the endpoints
// alone: y1 + (x - x1) dy / dx rounded to nearest, halves toward the smaller y.
int64_t RuleRow(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x) {
    const __int128 dx = x2 - x1, dy = y2 - y1, i = (x - x1) * (dx < 0 ? -1 : 1);
    const __int128 du = dx < 0 ? -dx : dx, dv = dy < 0 ? -dy : dy;
    const __int128 tieDown = dy > 0 ? 1 : 0;
    const __int128 offset = (2 * i * dv + du - tieDown) / (2 * du);
    return int64_t(y1 + (dy < 0 ? -offset : offset));
}

TEST(Raster, LinesFromAnywhereInInt32FollowTheRoundingRule) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    constexpr int32_t kWidth = 200, kHeight = 60;
    int checked = 0;
    for (int n = 0; n < 20000 && checked < 300; ++n) {
        // x-major lines through a point of the image from far away, some
        // from one end of int32 to the other.
        int32_t x1 = any(random), x2 = any(random);
        if (n % 7 == 0) x1 = INT32_MIN, x2 = INT32_MAX;
        const int64_t span = int64_t(x2) - x1;
        if (span == 0) continue;
        const int64_t px = random() % kWidth, py = random() % kHeight;
        const int64_t den = 1 + random() % 1000, num = int64_t(random() % (2 * den + 1)) - den;
        const int64_t y1 = py + (x1 - px) * num / den, y2 = py + (x2 - px) * num / den;
        if (y1 < INT32_MIN || y1 > INT32_MAX || y2 < INT32_MIN || y2 > INT32_MAX) continue;
        Framed image(kWidth, kHeight);
        const RasterRect changed = RasterLine(image.Image(), x1, int32_t(y1), x2, int32_t(y2), kInk);
        std::set<std::pair<int32_t, int32_t>> expected;
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool onLine = span > 0 ? x >= x1 && x < x2 : x <= x1 && x > x2;
            if (!onLine) continue;
            const int64_t y = RuleRow(x1, y1, x2, y2, x);
            if (y >= 0 && y < kHeight) expected.insert({x, int32_t(y)});
        }
        ASSERT_EQ(expected, image.Lit()) << x1 << "," << y1 << " to " << x2 << "," << y2;
        ExpectRect(BoxOf(expected), changed);
        checked += !expected.empty();
    }
    EXPECT_GE(checked, 300);
}

TEST(Raster, BoxesOfInt32CornersStayInTheImage) {
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 1, 30, 65536, INT32_MAX - 1, INT32_MAX};
    int lit = 0;
    for (int32_t a : extremes) {
        for (int32_t b : extremes) {
            Framed image(40, 30);
            for (int kind = kRectangle; kind < kKinds; ++kind) {
                const Figure f = {Kind(kind), a, b, int32_t(INT32_MAX - int64_t(a) / 2), -(b / 3), INT32_MAX, INT32_MIN};
                Draw(image.Image(), f);
                Draw(image.Image(), {Kind(kind), a, 5, b, 25, 40, 40});
            }
            ASSERT_TRUE(image.MarginKept());
            lit += int(image.Lit().size());
        }
    }
    EXPECT_GT(lit, 0);
}

// Beyond what is walked (and far beyond where GDI keeps a rule of its own),
// every pixel an ellipse lights lies within half a pixel of the curve, and
// the curve through the image is lit without gaps.
TEST(Raster, EllipsesTooLargeToWalkFollowTheCurve) {
    struct Case {
        int32_t left, top, right, bottom;
    };
    const Case cases[] = {
        {-1073741824, 20, 1073741824, 2000000020},       // the top of a huge flat ellipse
        {INT32_MIN, INT32_MIN, INT32_MAX, 50},            // the bottom of one of int32's extent
        {30, -1500000000, 1000000030, 1500000000},       // the left end, through the image
        {-1707106681, -292893169, 292893320, 1707106832},  // a huge circle through (100, 50) at 45 degrees
        {-1707230084, -293016593, 292769917, 1706983408},  // ... and at 44.99 degrees
        {-10000000, -20000, 200, 20080},                  // just too long to walk, its right end
    };
    for (const Case& c : cases) {
        Framed image(200, 100);
        RasterRect rects[16];
        RasterPieces pieces = {rects, 16, 0};
        RasterEllipse(image.Image(), c.left, c.top, c.right, c.bottom, kInk, &pieces);
        const long double rx = (static_cast<long double>(c.right) - c.left - 1) / 2;
        const long double ry = (static_cast<long double>(c.bottom) - c.top - 1) / 2;
        const long double cx = c.left + rx, cy = c.top + ry;
        const Pixels lit = image.Lit();
        EXPECT_GE(lit.size(), 90u) << c.left << "," << c.top;
        for (const auto& [x, y] : lit) {
            // The distance to the curve, to first order: |F - 1| / |grad F|.
            const long double u = (x - cx) / rx, v = (y - cy) / ry;
            const long double gradient = 2 * std::sqrt(u * u / (rx * rx) + v * v / (ry * ry));
            ASSERT_LE(std::fabs(u * u + v * v - 1) / gradient, 0.71L)
                << "pixel " << x << "," << y << " of " << c.left << "," << c.top;
            bool joined = false;  // to another lit pixel, or to the image's edge
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    const int32_t nx = x + dx, ny = y + dy;
                    const bool outside = nx < 0 || ny < 0 || nx >= 200 || ny >= 100;
                    joined |= (dx != 0 || dy != 0) && (outside || lit.count({nx, ny}) != 0);
                }
            }
            ASSERT_TRUE(joined) << "pixel " << x << "," << y << " stands alone";
            bool told = false;
            for (int i = 0; i < pieces.count; ++i) told |= x >= rects[i].left && x < rects[i].right && y >= rects[i].top && y < rects[i].bottom;
            ASSERT_TRUE(told) << "pixel " << x << "," << y << " in no piece";
        }
        // Each piece told once: a copy would take the room of another figure's.
        for (int i = 0; i < pieces.count; ++i) {
            for (int j = 0; j < i; ++j) {
                EXPECT_FALSE(rects[i].left == rects[j].left && rects[i].top == rects[j].top &&
                             rects[i].right == rects[j].right && rects[i].bottom == rects[j].bottom)
                    << "pieces " << j << " and " << i << " alike, of " << c.left << "," << c.top;
            }
        }
        ASSERT_TRUE(image.MarginKept());
    }
}

// Figures of every kind with corners from everywhere in int32: near the
// image, around the sizes where an ellipse stops being walked, and anywhere.
// Each keeps to the image (the sanitizers watch the arithmetic) and reports
// exactly what it lit.
TEST(Raster, FiguresFromAnywhereInInt32KeepToTheImageAndReportWhatTheyLit) {
    std::mt19937 random(18);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-100, 200),
        walkEdge(-(1 << 22) - 50, (1 << 22) + 50);
    const auto coordinate = [&]() {
        switch (random() % 3) {
        case 0: return near(random);
        case 1: return walkEdge(random);
        default: return any(random);
        }
    };
    for (int n = 0; n < 4000; ++n) {
        Framed image(64, 48);
        const Figure f = {Kind(random() % kKinds), coordinate(), coordinate(), coordinate(), coordinate(),
                          coordinate(), coordinate()};
        const RasterRect changed = Draw(image.Image(), f);
        ASSERT_TRUE(image.MarginKept()) << "figure " << n;
        ExpectRect(BoxOf(image.Lit()), changed);
    }
}

TEST(Raster, RectangleOutlineOfInt32Corners) {
    Framed image(50, 40);
    RasterRectangle(image.Image(), INT32_MAX, 30, INT32_MIN, 10, kInk);  // inverted, beyond both sides
    std::set<std::pair<int32_t, int32_t>> expected;
    for (int32_t x = 0; x < 50; ++x) expected.insert({x, 10}), expected.insert({x, 29});
    EXPECT_EQ(expected, image.Lit());
}

// Measured under Wine: GDI on a 32-bit DIB section.
TEST(Raster, LineTiesGoToTheSmallerCoordinateInBothDirections) {
    Framed forward(16, 8), backward(16, 8);
    RasterLine(forward.Image(), 1, 1, 9, 5, kInk);
    RasterLine(backward.Image(), 9, 5, 1, 1, kInk);
    EXPECT_EQ((Pixels{{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}}), forward.Lit());
    EXPECT_EQ((Pixels{{2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}}), backward.Lit());
}

TEST(Raster, EllipseAsGdiLightsIt) {
    Framed image(16, 8);
    RasterEllipse(image.Image(), 0, 0, 10, 6, kInk);
    EXPECT_EQ((Pixels{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {1, 1}, {8, 1}, {0, 2}, {9, 2}, {0, 3}, {9, 3},
                      {1, 4}, {8, 4}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}),
              image.Lit());
}

TEST(Raster, RoundRectWithCornersOfTwoPixelsIsSquareAndSizesCountWithoutSign) {
    Framed square(30, 20), rounded(30, 20), negative(30, 20);
    RasterRoundRect(square.Image(), 2, 2, 20, 12, 6, 2, kInk);
    RasterRectangle(rounded.Image(), 2, 2, 20, 12, kInk);
    EXPECT_EQ(rounded.Lit(), square.Lit());
    Framed positive(30, 20);
    RasterRoundRect(positive.Image(), 2, 2, 20, 12, 7, 5, kInk);
    RasterRoundRect(negative.Image(), 2, 2, 20, 12, -7, -5, kInk);
    EXPECT_EQ(positive.Lit(), negative.Lit());
    EXPECT_NE(rounded.Lit(), positive.Lit());
}

TEST(Raster, FillCoversTheImageOnly) {
    Framed image(7, 5);
    RasterFill(image.Image(), kInk);
    EXPECT_EQ(35u, image.Lit().size());
    EXPECT_TRUE(image.MarginKept());
}

}  // namespace
