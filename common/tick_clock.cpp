#include "common/tick_clock.h"

TickClock StartTickClock(int64_t periodNanos, int64_t now) { return {periodNanos, now + periodNanos}; }

bool TakeTick(TickClock* clock, int64_t now) {
    if (now < clock->next) return false;
    if (clock->period == 0) {
        clock->next = now;
        return true;
    }
    const int64_t missed = (now - clock->next) / clock->period;  // whole periods slept through
    clock->next += (missed + 1) * clock->period;
    return true;
}

int64_t TimeToTick(const TickClock& clock, int64_t now) { return clock.next > now ? clock.next - now : 0; }
