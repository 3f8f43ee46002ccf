// What quorl-wayland --idle shows for each sequence of what its sources say:
// a table of sequences, each event written as a letter, and the action the
// loop must take after each one.
#include <gtest/gtest.h>

#include <string>

#include "wayland/idle_state.h"

namespace {

// i idle, a active, L locked, U unlocked, H inhibited (held), R released.
IdleEvent EventOf(char letter) {
    switch (letter) {
    case 'i': return IdleEvent::kIdle;
    case 'a': return IdleEvent::kActive;
    case 'L': return IdleEvent::kLocked;
    case 'U': return IdleEvent::kUnlocked;
    case 'H': return IdleEvent::kInhibited;
    default: return IdleEvent::kUninhibited;
    }
}

// + show, - hide, . nothing.
char LetterOf(IdleAction action) {
    switch (action) {
    case IdleAction::kShow: return '+';
    case IdleAction::kHide: return '-';
    case IdleAction::kNothing: break;
    }
    return '.';
}

std::string ActionsFor(const std::string& events) {
    IdleState state = {};
    std::string actions;
    for (char letter : events) actions += LetterOf(StepIdleState(&state, EventOf(letter)));
    return actions;
}

TEST(IdleState, EachSequenceShowsAndHidesAsItShould) {
    const struct {
        const char* events;
        const char* actions;
        const char* why;
    } rows[] = {
        {"i", "+", "idle shows"},
        {"ia", "+-", "input takes it away"},
        {"iaia", "+-+-", "and the next idle shows it again"},
        {"ii", "+.", "a second idle while shown changes nothing"},
        {"a", ".", "input while hidden changes nothing"},
        {"Li", "..", "no saver while locked"},
        {"LiaiU", ".....", "nor after input while locked"},
        {"iL", "+-", "a lock takes it away"},
        {"iLU", "+-.", "and the unlock shows the desktop, not the saver"},
        {"iLUi", "+-.+", "an idle told after the unlock shows it"},
        {"iLUai", "+-..+", "the next idle after input shows it"},
        {"LUi", "..+", "unlocked, the next idle shows"},
        {"LLUi", "...+", "locked twice, unlocked once: unlocked"},
        {"Hi", "..", "no saver while inhibited"},
        {"iH", "+-", "an inhibitor taken while shown takes it away"},
        {"iHR", "+-.", "let go, it does not show by itself"},
        {"iHRai", "+-..+", "the next idle does"},
        {"HLRi", "....", "still locked"},
        {"HLUR", "....", "unlocked and released: nothing until an idle"},
        {"HLURi", "....+", "then an idle shows"},
        {"LHUi", "....", "still inhibited"},
        {"iaLia", "+-...", "locked after a showing: none until unlocked"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ActionsFor(row.events), row.actions) << row.events << ": " << row.why;
    }
}

}  // namespace
