// The hack's tick schedule: ticks fall on a grid of absolute deadlines one
// period apart, so waking late never makes the next tick late (no drift).
// After a stall (a stopped process, a busy machine) the deadlines missed are
// skipped: one tick is drawn and the grid goes on, never a burst. Pure:
// times are nanoseconds of a monotonic clock handed in by the caller.
#pragma once

#include <cstdint>

struct TickClock {
    int64_t period;  // nanoseconds; 0 ticks whenever asked
    int64_t next;    // the deadline of the next tick
};

// The first tick falls one period after `now`.
TickClock StartTickClock(int64_t periodNanos, int64_t now);
// True when a tick is due at `now`; then moves the deadline to the first
// point of the grid after `now`.
bool TakeTick(TickClock* clock, int64_t now);
// How many ticks are due at `now`, for a caller that draws them together
// (at the compositor's frame): every deadline passed since the last call,
// then the deadline moves to the first point of the grid after `now`. More
// than `cap` due is a stall: one tick, as TakeTick, the rest skipped. A
// zero period gives one tick whenever asked.
int64_t TakeTicks(TickClock* clock, int64_t now, int64_t cap);
// Nanoseconds from `now` to the next deadline; 0 when it has passed.
int64_t TimeToTick(const TickClock& clock, int64_t now);
