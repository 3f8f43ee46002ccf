// The tick schedule: absolute deadlines one period apart, late wake-ups
// that do not shift the grid, ticks due together at a frame, and one stall
// rule for every front end: a gap past a quarter of a second skips instead
// of bursting.
#include <gtest/gtest.h>

#include "common/tick_clock.h"

namespace {

constexpr int64_t kMs = 1000000;

// The ticks due when woken at each of `wakes`, added up.
int64_t TicksAt(TickClock* clock, std::initializer_list<int64_t> wakes) {
    int64_t ticks = 0;
    for (int64_t now : wakes) ticks += TakeTicks(clock, now);
    return ticks;
}

TEST(TickClock, FirstTickOnePeriodAfterStart) {
    TickClock clock = StartTickClock(10 * kMs, 1000 * kMs);
    EXPECT_EQ(TimeToTick(clock, 1000 * kMs), 10 * kMs);
    EXPECT_EQ(TakeTicks(&clock, 1009 * kMs), 0);
    EXPECT_EQ(TakeTicks(&clock, 1010 * kMs), 1);
    EXPECT_EQ(clock.next, 1020 * kMs);
}

TEST(TickClock, LateWakeUpsDoNotDrift) {
    // Woken 3 ms late every time: the deadlines stay on the 10 ms grid, so
    // 100 wake-ups give 100 ticks in 1 s, not in 1.3 s.
    TickClock clock = StartTickClock(10 * kMs, 0);
    int64_t ticks = 0;
    for (int i = 1; i <= 100; ++i) {
        const int64_t now = i * 10 * kMs + 3 * kMs;
        ticks += TakeTicks(&clock, now);
        EXPECT_EQ(clock.next, (i + 1) * 10 * kMs);
        EXPECT_EQ(TimeToTick(clock, now), 7 * kMs);
    }
    EXPECT_EQ(ticks, 100);
}

TEST(TickClock, EarlyWakeUpsDrawNothing) {
    TickClock clock = StartTickClock(10 * kMs, 0);
    EXPECT_EQ(TicksAt(&clock, {1 * kMs, 5 * kMs, 9 * kMs}), 0);
    EXPECT_EQ(TimeToTick(clock, 9 * kMs), 1 * kMs);
    EXPECT_EQ(TimeToTick(clock, 12 * kMs), 0);
}

TEST(TickClock, ZeroPeriodTicksOnceWheneverAsked) {
    TickClock clock = StartTickClock(0, 50);
    EXPECT_EQ(TicksAt(&clock, {50, 50, 51, 51}), 4);
    EXPECT_EQ(TimeToTick(clock, 51), 0);
    EXPECT_EQ(TakeTicks(&clock, 5 * 1000 * kMs), 1);  // however long since
}

TEST(TickClock, TicksDueTogetherAtAFrame) {
    // Frames at 60 Hz (every 16.667 ms) on the 10 ms grid: each frame takes
    // the deadlines passed since the last, so 60 frames give 100 ticks.
    TickClock clock = StartTickClock(10 * kMs, 0);
    int64_t ticks = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        const int64_t due = TakeTicks(&clock, frame * 1000 * kMs / 60);
        EXPECT_TRUE(due == 1 || due == 2) << "frame " << frame;
        ticks += due;
    }
    EXPECT_EQ(ticks, 100);
    EXPECT_EQ(clock.next, 1010 * kMs);
}

// The stall rule, for every period: up to a quarter of a second of missed
// ticks is drawn, a longer gap is one tick and the grid goes on.
struct StallCase {
    const char* name;
    int64_t period;    // ns
    int64_t wake;      // ns after the first deadline
    int64_t due;       // ticks taken then
    int64_t nextTick;  // the deadline after, ns after the first deadline
};

const StallCase kStalls[] = {
    {"a_late_wake_up_catches_up", 10 * kMs, 29 * kMs, 3, 30 * kMs},
    {"a_quarter_second_is_drawn_whole", 10 * kMs, 249 * kMs, 25, 250 * kMs},
    {"past_a_quarter_second_one_tick", 10 * kMs, 250 * kMs, 1, 260 * kMs},
    {"a_stopped_process_one_tick", 10 * kMs, 488 * kMs, 1, 490 * kMs},
    {"slow_grid_catches_up", 100 * kMs, 150 * kMs, 2, 200 * kMs},
    {"slow_grid_stalls_past_the_quarter", 100 * kMs, 250 * kMs, 1, 300 * kMs},
    {"a_period_past_the_quarter_one_at_a_time", 400 * kMs, 400 * kMs, 1, 800 * kMs},
    {"a_fast_grid", 1 * kMs, 249 * kMs, 250, 250 * kMs},
};

class Stall : public testing::TestWithParam<StallCase> {};

TEST_P(Stall, DrawsWhatIsDueOrOneTick) {
    const StallCase& c = GetParam();
    TickClock clock = StartTickClock(c.period, -c.period);  // the first deadline at 0
    EXPECT_EQ(TakeTicks(&clock, c.wake), c.due);
    EXPECT_EQ(clock.next, c.nextTick);
    EXPECT_EQ(TakeTicks(&clock, c.nextTick), 1);  // the grid goes on
}

INSTANTIATE_TEST_SUITE_P(Table, Stall, testing::ValuesIn(kStalls),
                         [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace
