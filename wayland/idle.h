// quorl-wayland --idle SECONDS: one process that runs on, shows the pattern
// on every output once the seat has been idle SECONDS, takes it away at any
// input, and waits for the next idle. What is shown follows what the idle
// sources say (idle_state.h); this is how a source tells it, and how the
// loop waits on a source.
//
// The sources, tried in this order at the start (StartIdleSources):
//   1. ext_idle_notifier_v1 (wayland-protocols' staging): an idle
//      notification on the seat, which honours the compositor's idle
//      inhibitors (KWin);
//   2. org_kde_kwin_idle: an idle timeout on the seat (sway, phoc, cage;
//      sway honours its idle inhibitors there too);
//   3. the session bus (GNOME's org.gnome.Mutter.IdleMonitor), where the
//      compositor offers neither.
// None: one line naming what is missing, and the client ends with 1.
// Besides the idle source, sources of what else decides (locks,
// inhibitors) are added: wlroots' input inhibitor, asked before each
// showing (wlroots_lock.h); the desktops' locks and KDE's inhibitors on the
// session bus (session_bus.h), beside whichever idle source there is. The
// session bus is opened only with --idle, and kept only for what is there;
// without one the Wayland idle sources still serve.
//
// A source is its own state and four plain functions on it, handed to
// AddIdleSource. The loop (main.cpp) asks each source's wait() before
// every poll and polls the descriptor it names beside the compositor's
// connection, the stop signals and the pictures' timers, waking no later
// than the time it names; after the poll it calls wake() with what came on
// the descriptor (0 when it is woken by its time alone). A source says what
// it learned with NoteIdleEvent, from wake() or from any listener; the
// Wayland sources need no descriptor of their own, their events come on
// the compositor's connection, and the session bus's are sd-bus's
// descriptor, events and timeout. A state known at the start (a lock's
// GetActive) is told before the first idle can come.
#pragma once

#include <cstdint>

#include "wayland/idle_state.h"

struct Client;

enum : int { kMaxIdleSources = 4 };
constexpr int64_t kIdleNoTime = -1;

// What the loop waits on for a source before it wakes it.
struct IdleWait {
    int fd;       // -1: none
    short events; // poll()'s, for fd
    int64_t at;   // CLOCK_MONOTONIC nanoseconds, or kIdleNoTime
};

// Any function but wait's and wake's pair may be null, and those two
// together: a source whose events come on the compositor's connection
// waits on nothing of its own.
struct IdleSource {
    void* state;  // the source's own, handed to each function
    IdleWait (*wait)(void* state);
    void (*wake)(void* state, short revents);
    // Asked just before the pattern would show, by a source that learns
    // the lock only by asking (it tells what it found with NoteIdleEvent
    // before it returns), or that readies the desktop for it (GNOME
    // Shell's overview left).
    void (*ask)(void* state);
    void (*release)(void* state);
};

// The sources of one client.
struct IdleSources {
    IdleSource sources[kMaxIdleSources];
    int count;
};

// What the sources have said, under a plain name, as NewestPatterns: the
// tests read it from the process's memory (idle_state.h's layout: four
// bools, then the count of idle events) to see what the saver knows.
extern IdleState ProcessIdleState;

// Adds a source for the loop to wait on; with no room left, the client
// ends with a line saying so.
void AddIdleSource(Client* client, const IdleSource& source);
// What a source learned: the pattern is shown or taken away as the state
// says (idle_state.h). Before an idle shows it, every source with ask()
// is asked.
void NoteIdleEvent(Client* client, IdleEvent event);
// Starts the idle source the session offers, and the lock sources beside
// it; with no idle source, one line naming what is missing, and the client
// ends with 1. Once the first round trips are done.
void StartIdleSources(Client* client);
// Lets every source go.
void ReleaseIdleSources(Client* client);
// The seats came or went: the Wayland idle source watches one of them.
void FollowIdleSeat(Client* client);
