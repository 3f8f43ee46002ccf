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
    for (const int32_t r : first) EXPECT_EQ(RandomUpTo(32767), r);
}

TEST_F(GeneratorTest, RandomUpToScalesAndTruncatesTowardZero) {
    for (const int32_t n : {0, 1, 2, 990, 1000, 32766, 32767, 32768, 65535, INT_MAX, -1, -1000, INT_MIN}) {
        for (int32_t r = 0; r <= 32767; ++r) {
            Pattern.randomState = StateBefore(r);
            const int32_t value = RandomUpTo(n);
            ASSERT_EQ(value, int32_t(int64_t(n) * r / 32767)) << "n " << n << ", r " << r;
            if (n != 0) {
                ASSERT_EQ(value == n, r == 32767) << "n " << n << ", r " << r;
            }
            ASSERT_EQ(Pattern.randomState, Advance(StateBefore(r)));
        }
    }
}

// The oscillators written out from their definition, each value computed in
// double and stored as float.
struct OscillatorModel {
    uint32_t state = 1;
    float drift = 0, rate[4] = {}, angle[4] = {};
    int jumps = 0;

    int32_t UpTo(int32_t n) {
        state = Advance(state);
        return int32_t(int64_t(n) * ValueOf(state) / 32767);
    }
    void Move() {
        drift = float(double(drift) + 0.01);
        if (UpTo(1000) > 990) {
            drift = float(double(drift) + UpTo(1000) / 10000.0);
            ++jumps;
        }
        const double d = drift;
        rate[0] = float((std::sin(d) + 1) / 30);
        rate[1] = float((std::cos(2 * d) + 1) / 30);
        rate[2] = float((std::sin(1.5 * d) + 1) / 30);
        rate[3] = float((std::cos(1.2 * d) + 1) / 30);
        for (int i = 0; i < 4; ++i) angle[i] = float(double(angle[i]) + double(rate[i]));
    }
};

using OscillatorTest = EngineTest;

TEST_F(OscillatorTest, FirstTickSetsDriftRatesAndAngles) {
    Start(1024, 768);
    Tick();
    EXPECT_EQ(Pattern.drift, 0.01f);
    const double d = 0.01f;
    const float rates[4] = {float((std::sin(d) + 1) / 30), float((std::cos(2 * d) + 1) / 30),
                            float((std::sin(1.5 * d) + 1) / 30), float((std::cos(1.2 * d) + 1) / 30)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Pattern.rate[i], rates[i]) << i;
        EXPECT_EQ(Pattern.angle[i], rates[i]) << i;
    }
    EXPECT_EQ(Pattern.randomState, Advance(1));  // a draw of 1: no jump
    Tick();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pattern.angle[i], rates[i] + Pattern.rate[i]) << i;
}

TEST_F(OscillatorTest, DriftJumpsOnlyWhenTheDrawExceeds990) {
    const struct {
        int32_t r;
        bool jumps;
    } cases[] = {{0, false}, {32472, false}, {32473, true}, {32767, true}};  // RandomUpTo(1000): 0, 990, 991, 1000
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r);
        SetUp();
        const uint32_t start = StateBefore(c.r);
        Pattern.randomState = start;
        Start(1024, 768);
        Tick();
        const uint32_t first = Advance(start), second = Advance(first);
        if (c.jumps) {
            EXPECT_EQ(Pattern.drift, float(double(0.01f) + (1000 * ValueOf(second) / 32767) / 10000.0));
            EXPECT_EQ(Pattern.randomState, second);
        } else {
            EXPECT_EQ(Pattern.drift, 0.01f);
            EXPECT_EQ(Pattern.randomState, first);
        }
    }
}

TEST_F(OscillatorTest, MotionAndCornersFollowTheirDefinition) {
    const int32_t width = 1023, height = 768;
    Start(width, height);
    OscillatorModel model;
    const int kTicks = 5000;
    for (int t = 0; t < kTicks; ++t) {
        const int32_t hw = width / 2, hh = height / 2;
        const std::array<int32_t, 4> corners = {
            int32_t(std::cos(double(model.angle[0])) * hw + hw), int32_t(std::sin(double(model.angle[1])) * hh + hh),
            int32_t(std::cos(double(model.angle[2])) * hw + hw), int32_t(std::sin(double(model.angle[3])) * hh + hh)};
        const int32_t slot = t % kTrailSlots;
        Tick();
        model.Move();
        ASSERT_EQ((std::array<int32_t, 4>{FigureRing.x1[slot], FigureRing.y1[slot], FigureRing.x2[slot],
                                          FigureRing.y2[slot]}),
                  corners)
            << "tick " << t + 1;
        ASSERT_EQ(Pattern.randomState, model.state) << "tick " << t + 1;
        ASSERT_EQ(Pattern.drift, model.drift) << "tick " << t + 1;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(Pattern.rate[i], model.rate[i]) << "tick " << t + 1 << ", oscillator " << i;
            ASSERT_EQ(Pattern.angle[i], model.angle[i]) << "tick " << t + 1 << ", oscillator " << i;
            ASSERT_TRUE(model.rate[i] >= 0 && model.rate[i] <= 1.0f / 15);
        }
    }
    // About one tick in 111 jumps; the comparison above went through many.
    EXPECT_GT(model.jumps, 20);
    EXPECT_LT(model.jumps, 80);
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
        SCOPED_TRACE(testing::Message() << "MaxPixels " << maxSize);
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
