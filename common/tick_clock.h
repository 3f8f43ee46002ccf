// Every front end's tick schedule and its clock. Ticks fall on a grid of
// absolute deadlines one period apart, so waking late never makes the next
// tick late (no drift). A caller takes the ticks due whenever it wakes (the
// hack at each deadline, the Wayland client and the page at each frame) and
// draws them together.
//
// The stall rule, the same for every front end: the ticks missed in up to
// kStallNanos are drawn, so that the pattern keeps its speed through a late
// wake-up on a busy machine or a slow frame; ticks due over a longer gap (a
// stopped process, a hidden tab, an output that sent no frames) are a
// stall: one tick is drawn, the rest skipped, and the grid goes on; never a
// burst. A quarter of a second is longer than the slowest frames a running
// front end meets (a compositor pacing an output at 15 Hz, a browser
// throttling to 30 Hz, the hack at nice 10 on a loaded machine) and shorter
// than any pause a person would want made up.
//
// Pure but for MonotonicNow: times are nanoseconds of a monotonic clock
// handed in by the caller.
#pragma once

#include <time.h>

#include <cstdint>

constexpr int64_t kStallNanos = 250000000;

struct TickClock {
    int64_t period;  // nanoseconds; 0 ticks whenever asked
    int64_t next;    // the deadline of the next tick
};

// The first tick falls one period after `now`.
TickClock StartTickClock(int64_t periodNanos, int64_t now);
// How many ticks are due at `now` under the stall rule: every deadline
// passed since the last call, or one when they are more than kStallNanos
// holds (at least one); then the deadline moves to the first point of the
// grid after `now`. A zero period gives one tick whenever asked.
int64_t TakeTicks(TickClock* clock, int64_t now);
// Nanoseconds from `now` to the next deadline; 0 when it has passed.
int64_t TimeToTick(const TickClock& clock, int64_t now);

// CLOCK_MONOTONIC in nanoseconds: the time native front ends hand in (the
// page hands in performance.now() instead).
inline int64_t MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
