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

// Frames of a 60 Hz display over a 10 ms grid: each frame draws every tick
// due since the one before (one or two), so 60 frames give 100 ticks.
TEST(TickClock, FramesDrawEveryTickDue) {
    TickClock clock = StartTickClock(10 * kMs, 0);
    int64_t ticks = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        const int64_t due = TakeDueTicks(&clock, frame * 1000 * kMs / 60, 100 * kMs);
        EXPECT_GE(due, 1);
        EXPECT_LE(due, 2);
        ticks += due;
    }
    EXPECT_EQ(ticks, 100);
    EXPECT_EQ(clock.next, 1010 * kMs);
}

// Frames that stop (a hidden page) for 2 s: the first frame after draws one
// tick, not the 200 missed, and the grid goes on; frames 99 ms apart are
// not a stall.
TEST(TickClock, FramesAfterAStallSkipTheMissedTicks) {
    TickClock clock = StartTickClock(10 * kMs, 0);
    EXPECT_EQ(TakeDueTicks(&clock, 15 * kMs, 100 * kMs), 1);
    EXPECT_EQ(TakeDueTicks(&clock, 2015 * kMs, 100 * kMs), 1);
    EXPECT_EQ(clock.next, 2020 * kMs);
    EXPECT_EQ(TakeDueTicks(&clock, 2035 * kMs, 100 * kMs), 2);
    EXPECT_EQ(TakeDueTicks(&clock, 2129 * kMs, 100 * kMs), 9);  // 2040 .. 2120, 89 ms late
    EXPECT_EQ(TakeDueTicks(&clock, 2129 * kMs, 100 * kMs), 0);
}

TEST(TickClock, ZeroPeriodTicksWheneverAsked) {
    TickClock clock = StartTickClock(0, 50);
    EXPECT_EQ(TicksAt(&clock, {50, 50, 51, 51}), 4);
    EXPECT_EQ(TimeToTick(clock, 51), 0);
}

}  // namespace
