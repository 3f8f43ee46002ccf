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
// inhibitors) may be added: wlroots' input inhibitor, asked before each
// showing (wlroots_lock.h); the desktops' locks on the session bus.
//
// A source is its own state and four plain functions on it, handed to
// AddIdleSource. The loop (main.cpp) asks each source's wait() before
// every poll and polls the descriptor it names beside the compositor's
// connection, the stop signals and the pictures' timers, waking no later
// than the time it names; after the poll it calls wake() with what came on
// the descriptor (0 when it is woken by its time alone). A source says what
// it learned with NoteIdleEvent, from wake() or from any listener; the
// Wayland sources need no descriptor of their own, their events come on
// the compositor's connection.
//
// A D-Bus source plugs in the same way (sd-bus, one connection to the
// session bus for every D-Bus source, in files of its own): open the bus,
// add the matches and watches (AddIdleWatch / AddUserActiveWatch, the
// lock's ActiveChanged) with their callbacks calling NoteIdleEvent, then
// AddIdleSource with
//   wait:    {sd_bus_get_fd(bus), short(sd_bus_get_events(bus)),
//             sd_bus_get_timeout's absolute CLOCK_MONOTONIC microseconds
//             times 1000, or kIdleNoTime for UINT64_MAX}
//   wake:    sd_bus_process(bus, nullptr) until it returns 0 (a failure:
//            FailClient, the bus lost)
//   release: sd_bus_flush_close_unref(bus)
// A lock state known at the start (GetActive) is told before the first
// idle can come. For idle itself it goes third in StartIdleSources; for
// locks it is added beside whichever idle source there is, and without a
// session bus the Wayland idle sources still serve.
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
    // the lock only by asking; it tells what it found with NoteIdleEvent
    // before it returns.
    void (*ask)(void* state);
    void (*release)(void* state);
};

// The sources of one client.
struct IdleSources {
    IdleSource sources[kMaxIdleSources];
    int count;
};

// What the sources have said, under a plain name, as ProcessPatterns: the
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
