// What quorl-wayland --idle shows, as a pure function of what its sources
// have said: the seat idle or active, the session locked or not, something
// inhibiting a saver or not. Knows nothing of Wayland or D-Bus, so that its
// table of cases runs natively (tests/wayland/idle_state_test.cpp).
//
// The pattern shows only at an idle event that comes while the session is
// neither locked nor inhibited: an unlock, or an inhibitor let go, never
// shows it by itself (the unlock shows the desktop; the next idle the
// saver). Activity, a lock or an inhibitor take it away.
#pragma once

#include <cstdint>

enum class IdleEvent : uint8_t {
    kIdle,         // the seat has been idle for the time asked
    kActive,       // input after an idle
    kLocked,       // the session is locked (a locker on screen)
    kUnlocked,     // ... no longer
    kInhibited,    // something asks that no saver start (a video playing)
    kUninhibited,  // ... no longer
};

enum class IdleAction : uint8_t { kNothing, kShow, kHide };

struct IdleState {
    bool idle;
    bool locked;
    bool inhibited;
    bool shown;      // the pattern is on the outputs
    uint32_t idles;  // idle events taken so far
};

// Takes one event: the state after it, and what the loop must do for it.
IdleAction StepIdleState(IdleState* state, IdleEvent event);
