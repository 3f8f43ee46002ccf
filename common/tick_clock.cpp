/*
 * Counts due ticks by moving one absolute deadline forward, in whole periods unless the period is
 * 0.
 */
#include "common/tick_clock.h"

TickClock StartTickClock(int64_t periodNanos, int64_t now) { return {periodNanos, now + periodNanos}; }

int64_t TakeTicks(TickClock* clock, int64_t now) {
    if (now < clock->next) return 0;
    if (clock->period == 0) {
        clock->next = now;
        return 1;
    }
    // With period 10, next 100 and now 125, due is 3 and next becomes 130.
    const int64_t due = (now - clock->next) / clock->period + 1;
    clock->next += due * clock->period;
    const int64_t stall = clock->period < kStallNanos ? kStallNanos / clock->period : 1;  // the most drawn at once
    return due > stall ? 1 : due;
}

int64_t TimeToTick(const TickClock& clock, int64_t now) { return clock.next > now ? clock.next - now : 0; }
