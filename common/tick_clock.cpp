#include "common/tick_clock.h"

TickClock StartTickClock(int64_t periodNanos, int64_t now) { return {periodNanos, now + periodNanos}; }

int64_t TakeDueTicks(TickClock* clock, int64_t now, int64_t stallNanos) {
    if (now < clock->next) return 0;
    if (clock->period == 0) {
        clock->next = now;
        return 1;
    }
    const int64_t late = now - clock->next;
    const int64_t due = late / clock->period + 1;  // the deadline met and the whole periods since
    clock->next += due * clock->period;
    return late >= stallNanos ? 1 : due;
}

bool TakeTick(TickClock* clock, int64_t now) { return TakeDueTicks(clock, now, 0) > 0; }

int64_t TimeToTick(const TickClock& clock, int64_t now) { return clock.next > now ? clock.next - now : 0; }
