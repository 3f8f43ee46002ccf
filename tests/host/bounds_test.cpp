// The angles and the drift kept below their bounds: whole periods taken off
// a value that reaches its bound, nothing else ever touched, and the first
// hour far from the bounds.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/host/engine_fixture.h"

namespace {

// The largest float below `value`.
float Below(float value) { return std::nextafter(value, 0.0f); }

TEST(KeepBelowTest, PeriodsAreTwoPiAndTwentyPiInDouble) {
    EXPECT_EQ(kTurn, 6.283185307179586);
    EXPECT_EQ(kDriftPeriod, 62.83185307179586);
    // 20 pi is a whole number of periods of every rate's wave.
    for (const double d : {0.0, 1.0, 123.456, 4107.93}) {
        const double later = d + kDriftPeriod;
        EXPECT_NEAR(std::sin(later), std::sin(d), 1e-12) << d;
        EXPECT_NEAR(std::cos(2 * later), std::cos(2 * d), 1e-12) << d;
        EXPECT_NEAR(std::sin(1.5 * later), std::sin(1.5 * d), 1e-12) << d;
        EXPECT_NEAR(std::cos(1.2 * later), std::cos(1.2 * d), 1e-12) << d;
    }
}

TEST(KeepBelowTest, ValuesBelowTheBoundAreUntouched) {
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float value : {0.0f, 1.5f, -3.0f, -1e7f, -infinity, 8192.0f, Below(16384.0f)}) {
        EXPECT_EQ(KeepBelow(value, kAngleBound, kTurn), value) << value;
    }
    for (const float value : {0.0f, 3764.3f, 4096.0f, Below(8192.0f), -infinity}) {
        EXPECT_EQ(KeepBelow(value, kDriftBound, kDriftPeriod), value) << value;
    }
    EXPECT_TRUE(std::isnan(KeepBelow(std::numeric_limits<float>::quiet_NaN(), kAngleBound, kTurn)));
}

// The expected values are worked out by hand (in Python): k = floor((v - B/2)
// / P) periods taken off v in double, the difference rounded to float32.
TEST(KeepBelowTest, ValuesFromTheBoundLoseWholePeriods) {
    const struct {
        float value, bound;
        double period;
        float kept;
    } cases[] = {
        // 1303 turns: 8,186.990455 rad.
        {16384.0f, kAngleBound, kTurn, 8197.009765625f},
        {16384.001953125f, kAngleBound, kTurn, 8197.01171875f},
        {16384.099609375f, kAngleBound, kTurn, 8197.109375f},
        // Far past the bound (no tick gets there; a damaged state might):
        // 1,590,245 turns, back into the lower half in one step.
        {1e7f, kAngleBound, kTurn, 8195.9814453125f},
        // 65 periods of 20 pi: 4,084.070450 rad.
        {8192.0f, kDriftBound, kDriftPeriod, 4107.9296875f},
        {8192.099609375f, kDriftBound, kDriftPeriod, 4108.029296875f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << ", bound " << c.bound);
        const float kept = KeepBelow(c.value, c.bound, c.period);
        EXPECT_EQ(kept, c.kept);
        EXPECT_GE(kept, c.bound / 2);
        EXPECT_LT(kept, c.bound / 2 + c.period);
        // Whole periods, up to the rounding of the float32 result (half its
        // step: 2^-11 near 8,192, 2^-12 near 4,096) and of the double product.
        EXPECT_NEAR(std::remainder(double(c.value) - double(kept), c.period), 0.0, std::ldexp(1.0, -11) + 1e-9);
    }
}

using BoundsTest = EngineTest;

// An angle that crosses its bound on a tick is drawn on the next tick where
// the unbounded angle, taken exactly, would put it: the kept angle is off by
// at most 2^-11 rad, 0.94 pixel at the half width of a 3840 x 2160 screen,
// so the truncated coordinate is the exact one's or its neighbour.
TEST_F(BoundsTest, AnAngleCrossingItsBoundKeepsItsPlace) {
    Start(3840, 2160);
    const float start = Below(kAngleBound);
    for (float& angle : pattern.angle) angle = start;
    pattern.drift = 1.0f;  // every rate is well above zero
    Tick();
    double unbounded[4];
    for (int i = 0; i < 4; ++i) {
        unbounded[i] = double(start) + double(pattern.rate[i]);
        ASSERT_GE(unbounded[i], kAngleBound) << i;
        EXPECT_GE(pattern.angle[i], kAngleBound / 2) << i;
        EXPECT_LT(pattern.angle[i], kAngleBound / 2 + kTurn) << i;
    }
    const int32_t slot = pattern.cursor;
    Tick();
    const double halfW = 1920, halfH = 1080;
    const double exact[4] = {std::cos(unbounded[0]) * halfW + halfW, std::sin(unbounded[1]) * halfH + halfH,
                             std::cos(unbounded[2]) * halfW + halfW, std::sin(unbounded[3]) * halfH + halfH};
    const double half[4] = {halfW, halfH, halfW, halfH};
    const int32_t drawn[4] = {pattern.ring.x1[slot], pattern.ring.y1[slot], pattern.ring.x2[slot], pattern.ring.y2[slot]};
    for (int i = 0; i < 4; ++i) {
        // The wave is off by at most the angle's error, then truncated.
        const double off = half[i] * std::ldexp(1.0, -11) + 1e-9;
        EXPECT_GE(drawn[i], std::floor(exact[i] - off)) << "corner coordinate " << i << ", exactly " << exact[i];
        EXPECT_LE(drawn[i], std::floor(exact[i] + off)) << "corner coordinate " << i << ", exactly " << exact[i];
    }
}

// The first hour never comes near a bound, whatever the settings: the
// oscillators' sequence depends on nothing but the tick.
TEST_F(BoundsTest, TheFirstHourStaysFarBelowTheBounds) {
    const struct {
        int32_t width, height, maxSize;
        int8_t shape;
        int32_t mirror;
    } settings[] = {{1024, 768, 0, kLines, 0}, {641, 479, 150, kCircles, 1}, {1, 1, -300, 9, 1}};
    float end[4] = {}, drift = 0;
    for (const auto& s : settings) {
        SetUp();
        Start(s.width, s.height, s.maxSize, s.shape, s.mirror);
        Recorder.countOnly = true;
        for (int t = 0; t < 360000; ++t) {
            RecorderBeginTick();
            StepPattern(&pattern, RecorderWindowDC());
        }
        if (drift == 0) {
            std::copy(std::begin(pattern.angle), std::end(pattern.angle), end);
            drift = pattern.drift;
        }
        EXPECT_EQ(pattern.drift, drift);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pattern.angle[i], end[i]) << i;
    }
    // The values grow only: these are the largest of the hour.
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(end[i], 11900) << i;
        EXPECT_LT(end[i], 12100) << i;  // 26 % below kAngleBound
    }
    EXPECT_GT(drift, 3700);
    EXPECT_LT(drift, 3800);  // less than half kDriftBound
}

}  // namespace
