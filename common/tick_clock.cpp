#include "common/tick_clock.h"

TickClock StartTickClock(int64_t periodNanos, int64_t now) { return {periodNanos, now + periodNanos}; }

int64_t StallTicks(const TickClock& clock) {
    return clock.period > 0 && clock.period < kStallNanos ? kStallNanos / clock.period : 1;
}

int64_t TakeTicks(TickClock* clock, int64_t now, int64_t cap) {
    if (now < clock->next) return 0;
    if (clock->period == 0) {
        clock->next = now;
        return 1;
    }
    const int64_t due = (now - clock->next) / clock->period + 1;
    clock->next += due * clock->period;
    return due > cap ? 1 : due;
}

int64_t TakeTicks(TickClock* clock, int64_t now) { return TakeTicks(clock, now, StallTicks(*clock)); }

int64_t TimeToTick(const TickClock& clock, int64_t now) { return clock.next > now ? clock.next - now : 0; }
