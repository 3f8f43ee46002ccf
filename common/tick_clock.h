// The tick schedule of every front end: ticks fall on a grid of absolute
// deadlines one period apart, so waking late never makes the next tick late
// (no drift). After a stall (a stopped process, a busy machine, a hidden
// page) the deadlines missed are skipped: one tick is drawn and the grid
// goes on, never a burst. Pure: times are nanoseconds of a monotonic clock
// handed in by the caller.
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
// For a front end that draws when the display asks for a frame: the number
// of ticks due at `now`, all drawn in this frame, and the deadline moved to
// the first point of the grid after `now`. When the oldest of them is
// `stallNanos` late or more (no frames came: a hidden page), only one is
// drawn and the rest are skipped. TakeTick is this with a stall of 0.
int64_t TakeDueTicks(TickClock* clock, int64_t now, int64_t stallNanos);
// Nanoseconds from `now` to the next deadline; 0 when it has passed.
int64_t TimeToTick(const TickClock& clock, int64_t now);
