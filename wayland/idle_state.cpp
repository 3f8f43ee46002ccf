/*
 * Folds each event into the flags, then compares what they want with what is shown, so an action
 * is returned only when the two differ.
 */
#include "wayland/idle_state.h"

IdleAction StepIdleState(IdleState* state, IdleEvent event) {
    switch (event) {
    case IdleEvent::kIdle:
        state->idle = true;
        ++state->idles;
        break;
    case IdleEvent::kActive: state->idle = false; break;
    case IdleEvent::kLocked: state->locked = true; break;
    case IdleEvent::kUnlocked: state->locked = false; break;
    case IdleEvent::kInhibited: state->inhibited = true; break;
    case IdleEvent::kUninhibited: state->inhibited = false; break;
    }
    const bool wanted = state->idle && !state->locked && !state->inhibited;
    if (state->shown && !wanted) {
        state->shown = false;
        return IdleAction::kHide;
    }
    // After kIdle, kLocked, kUnlocked, wanted is true again, yet the result is kNothing until
    // another kIdle.
    if (!state->shown && wanted && event == IdleEvent::kIdle) {
        state->shown = true;
        return IdleAction::kShow;
    }
    return IdleAction::kNothing;
}
