// The tick schedule: absolute deadlines one period apart, late wake-ups
// that do not shift the grid, and stalls that skip instead of bursting.
#include <gtest/gtest.h>

#include "common/tick_clock.h"

namespace {

constexpr int64_t kMs = 1000000;

// Draws the ticks due when woken at each of `wakes`; returns how many.
int TicksAt(TickClock* clock, std::initializer_list<int64_t> wakes) {
    int ticks = 0;
    for (int64_t now : wakes) ticks += TakeTick(clock, now) ? 1 : 0;
    return ticks;
}

TEST(TickClock, FirstTickOnePeriodAfterStart) {
    TickClock clock = StartTickClock(10 * kMs, 1000 * kMs);
    EXPECT_EQ(TimeToTick(clock, 1000 * kMs), 10 * kMs);
    EXPECT_FALSE(TakeTick(&clock, 1009 * kMs));
    EXPECT_TRUE(TakeTick(&clock, 1010 * kMs));
    EXPECT_EQ(clock.next, 1020 * kMs);
}

TEST(TickClock, LateWakeUpsDoNotDrift) {
    // Woken 3 ms late every time: the deadlines stay on the 10 ms grid, so
    // 100 wake-ups give 100 ticks in 1 s, not in 1.3 s.
    TickClock clock = StartTickClock(10 * kMs, 0);
    int ticks = 0;
    for (int i = 1; i <= 100; ++i) {
        const int64_t now = i * 10 * kMs + 3 * kMs;
        ticks += TakeTick(&clock, now) ? 1 : 0;
        EXPECT_EQ(clock.next, (i + 1) * 10 * kMs);
        EXPECT_EQ(TimeToTick(clock, now), 7 * kMs);
    }
    EXPECT_EQ(ticks, 100);
}

TEST(TickClock, StallSkipsMissedTicks) {
    // Stopped from 15 ms to 503 ms: one tick on waking, then the grid goes
    // on at 510 ms; the 48 deadlines slept through are not drawn.
    TickClock clock = StartTickClock(10 * kMs, 0);
    EXPECT_EQ(TicksAt(&clock, {10 * kMs}), 1);
    EXPECT_EQ(TicksAt(&clock, {503 * kMs, 503 * kMs, 504 * kMs}), 1);
    EXPECT_EQ(clock.next, 510 * kMs);
    EXPECT_EQ(TicksAt(&clock, {510 * kMs, 520 * kMs}), 2);
}

TEST(TickClock, WakeOnADeadlineExactly) {
    TickClock clock = StartTickClock(10 * kMs, 0);
    EXPECT_TRUE(TakeTick(&clock, 30 * kMs));  // two deadlines missed, the third met
    EXPECT_EQ(clock.next, 40 * kMs);
}

TEST(TickClock, EarlyWakeUpsDrawNothing) {
    TickClock clock = StartTickClock(10 * kMs, 0);
    EXPECT_EQ(TicksAt(&clock, {1 * kMs, 5 * kMs, 9 * kMs}), 0);
    EXPECT_EQ(TimeToTick(clock, 9 * kMs), 1 * kMs);
    EXPECT_EQ(TimeToTick(clock, 12 * kMs), 0);
}

TEST(TickClock, ZeroPeriodTicksWheneverAsked) {
    TickClock clock = StartTickClock(0, 50);
    EXPECT_EQ(TicksAt(&clock, {50, 50, 51, 51}), 4);
    EXPECT_EQ(TimeToTick(clock, 51), 0);
}

TEST(TickClock, TicksDueTogetherAtAFrame) {
    // Frames at 60 Hz (every 16.667 ms) on the 10 ms grid: each frame takes
    // the deadlines passed since the last, so 60 frames give 100 ticks.
    TickClock clock = StartTickClock(10 * kMs, 0);
    int64_t ticks = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        const int64_t due = TakeTicks(&clock, frame * 1000 * kMs / 60, 25);
        EXPECT_TRUE(due == 1 || due == 2) << "frame " << frame;
        ticks += due;
    }
    EXPECT_EQ(ticks, 100);
    EXPECT_EQ(clock.next, 1010 * kMs);
}

TEST(TickClock, TicksDueBeyondTheCapAreAStall) {
    TickClock clock = StartTickClock(10 * kMs, 0);
    EXPECT_EQ(TakeTicks(&clock, 5 * kMs, 25), 0);     // early: nothing due
    EXPECT_EQ(TakeTicks(&clock, 250 * kMs, 25), 25);  // 10..250 ms: exactly the cap
    EXPECT_EQ(TakeTicks(&clock, 511 * kMs, 25), 1);   // 26 due: one drawn, the rest skipped
    EXPECT_EQ(clock.next, 520 * kMs);
    EXPECT_EQ(TakeTicks(&clock, 540 * kMs, 25), 3);   // the grid goes on
}

TEST(TickClock, ZeroPeriodGivesOneTickPerFrame) {
    TickClock clock = StartTickClock(0, 50);
    EXPECT_EQ(TakeTicks(&clock, 50, 25), 1);
    EXPECT_EQ(TakeTicks(&clock, 5000, 25), 1);
}

}  // namespace
