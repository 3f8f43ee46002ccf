// The engine's arithmetic: the generator, the oscillators and the size limit.
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

#include "tests/host/engine_fixture.h"

namespace {

uint32_t Advance(uint32_t state) { return state * 214013u + 2531011u; }
int32_t ValueOf(uint32_t state) { return int32_t((state >> 16) & 0x7FFF); }

// A generator state whose next value is r.
uint32_t StateBefore(int32_t r) {
    uint32_t inverse = 214013u;  // Newton's iteration for the inverse mod 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
    return ((uint32_t(r) << 16) - 2531011u) * inverse;
}

using GeneratorTest = EngineTest;

TEST_F(GeneratorTest, StartsWithTheSameSequenceEveryRun) {
    const int32_t first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (const int32_t r : first) EXPECT_EQ(RandomUpTo(&pattern, 32767), r);
}

TEST_F(GeneratorTest, RandomUpToScalesAndTruncatesTowardZero) {
    for (const int32_t n : {0, 1, 2, 990, 1000, 32766, 32767, 32768, 65535, INT_MAX, -1, -1000, INT_MIN}) {
        for (int32_t r = 0; r <= 32767; ++r) {
            pattern.randomState = StateBefore(r);
            const int32_t value = RandomUpTo(&pattern, n);
            ASSERT_EQ(value, int32_t(int64_t(n) * r / 32767)) << "n " << n << ", r " << r;
            if (n != 0) {
                ASSERT_EQ(value == n, r == 32767) << "n " << n << ", r " << r;
            }
            ASSERT_EQ(pattern.randomState, Advance(StateBefore(r)));
        }
    }
}

using OscillatorTest = EngineTest;

// The first ticks on a 1023 x 768 screen, worked out with Python's math
// module in double precision, each stored value rounded to float32 with
// struct.pack('<f', ...) and printed with 9 digits (so each literal names
// that float exactly). Tick t draws the figure of the angles after tick
// t - 1: at first all 0, so (2 * 511, 384) twice; the draws of the first
// three ticks (41, 18467, 6334 of 32767) give 1, 563 and 193 of 1000, no jump.
TEST_F(OscillatorTest, FirstTicksMoveAsComputedByHand) {
    const struct {
        float drift, rate[4], angle[4];
        int32_t x1, y1, x2, y2;  // the figure the tick draws
        uint32_t randomState;
    } ticks[] = {
        {0.00999999978f,
         {0.0336666629f, 0.0666600019f, 0.0338333137f, 0.0666642636f},
         {0.0336666629f, 0.0666600019f, 0.0338333137f, 0.0666642636f},
         1022, 384, 1022, 384, 2745024u},
        {0.0199999996f,
         {0.0339999571f, 0.0666400045f, 0.0343331844f, 0.0666570663f},
         {0.06766662f, 0.133300006f, 0.0681664944f, 0.13332133f},
         1021, 409, 1021, 409, 3357800067u},
        {0.0299999993f,
         {0.0343331844f, 0.0666066855f, 0.0348328277f, 0.0666450709f},
         {0.101999804f, 0.199906692f, 0.102999322f, 0.199966401f},
         1020, 435, 1020, 435, 415139642u},
    };
    Start(1023, 768);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(testing::Message() << "tick " << t + 1);
        Tick();
        const auto& expected = ticks[t];
        EXPECT_EQ(pattern.drift, expected.drift);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pattern.rate[i], expected.rate[i]) << "oscillator " << i;
            EXPECT_EQ(pattern.angle[i], expected.angle[i]) << "oscillator " << i;
        }
        EXPECT_EQ((std::array<int32_t, 4>{pattern.ring.x1[t], pattern.ring.y1[t], pattern.ring.x2[t], pattern.ring.y2[t]}),
                  (std::array<int32_t, 4>{expected.x1, expected.y1, expected.x2, expected.y2}));
        EXPECT_EQ(pattern.randomState, expected.randomState);
    }
    // Tick 4 draws the angles of tick 3 (worked out the same way).
    Tick();
    EXPECT_EQ((std::array<int32_t, 4>{pattern.ring.x1[3], pattern.ring.y1[3], pattern.ring.x2[3], pattern.ring.y2[3]}),
              (std::array<int32_t, 4>{1019, 460, 1019, 460}));
}

TEST_F(OscillatorTest, DriftJumpsOnlyWhenTheDrawExceeds990) {
    // r: the first draw of the tick, of 32767; RandomUpTo(&pattern, 1000) makes it
    // 0, 990, 991 and 1000. The second draw (by hand, from the generator:
    // 10139 and 15401 of 32767, so 309 and 470 of 1000) adds a tenth of
    // a thousandth of its value to the drift of 0.01.
    const struct {
        int32_t r;
        bool jumps;
        float drift;
    } cases[] = {{0, false, 0.00999999978f},
                 {32472, false, 0.00999999978f},
                 {32473, true, 0.0408999994f},
                 {32767, true, 0.0570000000f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r);
        SetUp();
        const uint32_t start = StateBefore(c.r);
        pattern.randomState = start;
        Start(1024, 768);
        Tick();
        EXPECT_EQ(pattern.drift, c.drift);
        EXPECT_EQ(pattern.randomState, c.jumps ? Advance(Advance(start)) : Advance(start));
    }
}

// Over a long run, what the oscillators are: rates in [0, 1/15] (a sine
// plus one, over 30), angles that grow by their new rate each tick (to the
// rounding of a float), a drift that grows by 0.01 each tick and by up to
// 0.1 more in a tick that draws twice. The count of jumps and the drift at
// the end were worked out by hand as the first ticks above were.
TEST_F(OscillatorTest, StayWithinTheirBoundsOverALongRun) {
    Start(1023, 768);
    const int kTicks = 5000;
    int jumps = 0, firstJump = 0;
    for (int t = 1; t <= kTicks; ++t) {
        const Pattern before = pattern;
        Tick();
        const bool drewTwice = pattern.randomState != Advance(before.randomState);
        if (drewTwice) {
            ASSERT_EQ(pattern.randomState, Advance(Advance(before.randomState))) << "tick " << t;
            ASSERT_GT(ValueOf(Advance(before.randomState)), 32472) << "tick " << t;  // RandomUpTo(&pattern, 1000) > 990
            ++jumps;
            if (firstJump == 0) firstJump = t;
        }
        const double grown = double(pattern.drift) - double(before.drift);
        const double roundingOfDrift = double(std::nextafter(pattern.drift, INFINITY) - pattern.drift);
        if (drewTwice) {
            ASSERT_TRUE(grown >= 0.01 - roundingOfDrift && grown <= 0.11 + roundingOfDrift) << "tick " << t;
        } else {
            ASSERT_NEAR(grown, 0.01, roundingOfDrift) << "tick " << t;
        }
        for (int i = 0; i < 4; ++i) {
            const float rate = pattern.rate[i], angle = pattern.angle[i];
            ASSERT_TRUE(rate >= 0 && rate <= 1.0f / 15) << "tick " << t << ", oscillator " << i << ": " << rate;
            const double halfUlp = double(std::nextafter(angle, INFINITY) - angle) / 2;
            ASSERT_NEAR(double(angle), double(before.angle[i]) + double(rate), halfUlp)
                << "tick " << t << ", oscillator " << i;
        }
    }
    EXPECT_EQ(jumps, 54);
    EXPECT_EQ(firstJump, 53);
    EXPECT_EQ(pattern.drift, 52.5982552f);
    EXPECT_EQ(pattern.randomState, 2185568207u);
}

struct Figure {
    int32_t x1, y1, x2, y2;
    bool operator==(const Figure&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Figure& f) {
    return out << "(" << f.x1 << ", " << f.y1 << ")-(" << f.x2 << ", " << f.y2 << ")";
}
int64_t SquaredLength(const Figure& f) {
    const int64_t dx = int64_t(f.x2) - f.x1, dy = int64_t(f.y2) - f.y1;
    return dx * dx + dy * dy;
}

Figure Limited(int32_t maxSize, Figure f) {
    LimitFigureSize(maxSize, f.x1, f.y1, &f.x2, &f.y2);
    return f;
}

class LimitTest : public EngineTest {
protected:
    // The drawn figures of a run of line figures, read back from the recorder.
    static std::vector<Figure> DrawnFigures(int ticks) {
        std::vector<Figure> figures;
        for (int t = 0; t < ticks; ++t) {
            const Lines draw = Split(Tick()).draw;
            Figure f{};
            EXPECT_EQ(draw.size(), 2u);
            if (draw.size() == 2) {
                EXPECT_EQ(std::sscanf(draw[0].c_str(), "MoveToEx dc %d %d", &f.x1, &f.y1), 2);
                EXPECT_EQ(std::sscanf(draw[1].c_str(), "LineTo dc %d %d", &f.x2, &f.y2), 2);
            }
            figures.push_back(f);
        }
        return figures;
    }
};

TEST_F(LimitTest, PullsTheSecondCornerTowardTheFirst) {
    const struct {
        int32_t maxSize;
        Figure in, out;
    } cases[] = {
        {100, {0, 0, 300, 400}, {0, 0, 60, 80}},
        {-100, {0, 0, 300, 400}, {0, 0, -60, -80}},
        {100, {500, 500, 200, 100}, {500, 500, 440, 420}},
        {100, {0, 0, 0, 101}, {0, 0, 0, 100}},
        {-100, {0, 0, 0, 101}, {0, 0, 0, -100}},
        // No longer than the limit: untouched, whatever the sign.
        {100, {0, 0, 0, 100}, {0, 0, 0, 100}},
        {-100, {0, 0, 0, 100}, {0, 0, 0, 100}},
        {100, {10, 20, 70, 100}, {10, 20, 70, 100}},  // 60 x 80: exactly 100 long
        {-100, {10, 20, 70, 100}, {10, 20, 70, 100}},
        {100, {7, 7, 7, 7}, {7, 7, 7, 7}},
        {1, {0, 0, 1, 1}, {0, 0, 1, 1}},  // the length is truncated to 1 first
        // Quotients truncate toward zero, on both sides of the first corner.
        {3, {0, 0, 3, 4}, {0, 0, 1, 2}},
        {3, {10, 10, 7, 6}, {10, 10, 9, 8}},
        {-3, {10, 10, 7, 6}, {10, 10, 11, 12}},
        {5, {100, 200, 102, 210}, {100, 200, 101, 205}},  // length trunc(10.198) = 10: comes out 5.099 long
        {-5, {100, 200, 102, 210}, {100, 200, 99, 195}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Limited(c.maxSize, c.in), c.out) << "max " << c.maxSize << ", " << c.in;
    }
}

TEST_F(LimitTest, ExtremeLimitsAreWellDefined) {
    const Figure small{0, 0, 3, 4}, screen{0, 0, 1024, 768}, wide{0, 0, 46341, 0}, huge{0, 0, 65536, 65536};
    const Figure far{0, 0, 2147483646, 2147483646};
    const struct {
        int32_t maxSize;
        Figure in, out;
    } cases[] = {
        {INT_MAX, small, small},   {INT_MIN, small, small},   {46340, small, small},
        {-46340, small, small},    {46341, small, small},     {-46341, small, small},
        {INT_MAX, screen, screen}, {INT_MIN, screen, screen}, {46340, screen, screen},
        {-46340, screen, screen},  {46341, screen, screen},   {-46341, screen, screen},
        {46340, wide, {0, 0, 46340, 0}},
        {-46340, wide, {0, 0, -46340, 0}},
        {46341, wide, wide},
        {-46341, wide, wide},
        {INT_MAX, huge, huge},
        {INT_MIN, huge, huge},
        {46340, huge, {0, 0, 32767, 32767}},
        {-46340, huge, {0, 0, -32767, -32767}},
        {46341, huge, {0, 0, 32768, 32768}},
        {-46341, huge, {0, 0, -32768, -32768}},
        {INT_MAX, far, {0, 0, 1518500249, 1518500249}},
        {INT_MIN, far, {0, 0, -1518500250, -1518500250}},
        {46340, far, {0, 0, 32767, 32767}},
        {-46341, far, {0, 0, -32768, -32768}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Limited(c.maxSize, c.in), c.out) << "max " << c.maxSize << ", " << c.in;
    }
}

TEST_F(LimitTest, TickDrawsTheLimitedFigure) {
    const int kTicks = 1500;
    Start(1024, 768);
    const std::vector<Figure> free = DrawnFigures(kTicks);
    std::vector<Figure> positive;
    for (const int32_t maxSize : {100, -100, 1, 46340, 46341, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(testing::Message() << "maxSize " << maxSize);
        SetUp();
        Start(1024, 768, maxSize);
        const std::vector<Figure> drawn = DrawnFigures(kTicks);
        const int64_t limit2 = int64_t(maxSize) * maxSize;
        int limited = 0;
        for (int t = 0; t < kTicks; ++t) {
            // The tick limits the figure it computed and draws what it limited.
            ASSERT_EQ(drawn[t], Limited(maxSize, free[t])) << "tick " << t + 1;
            // The limit divides by the truncated length, so a figure may come
            // out a fraction of a pixel longer than the limit, never a whole one.
            ASSERT_LT(SquaredLength(drawn[t]), (std::abs(int64_t(maxSize)) + 1) * (std::abs(int64_t(maxSize)) + 1))
                << "tick " << t + 1 << ": " << drawn[t];
            if (SquaredLength(free[t]) > limit2) {
                ++limited;
                if (maxSize == -100) {
                    // The mirror image, through the first corner, of the positive limit.
                    const Figure& p = positive[t];
                    ASSERT_EQ(drawn[t], (Figure{p.x1, p.y1, 2 * p.x1 - p.x2, 2 * p.y1 - p.y2})) << "tick " << t + 1;
                }
            }
        }
        if (maxSize == 100) positive = drawn;
        // Past 46340 nothing on a real screen is long enough to be limited.
        EXPECT_EQ(limited > 0, std::abs(int64_t(maxSize)) < 1280) << limited;
    }
}

}  // namespace
