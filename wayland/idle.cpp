// The idle sources of quorl-wayland --idle (idle.h): the list the loop waits
// on, what they say turned into showing and hiding, and the two Wayland
// idle protocols, each watching the first seat the compositor announced
// (another once that one goes).
#include "wayland/idle.h"

#include <cstdio>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "wayland/client.h"
#include "wayland/session_bus.h"
#include "wayland/wlroots_lock.h"

namespace {

void OnIdled(void* data, ext_idle_notification_v1*) { NoteIdleEvent(static_cast<Client*>(data), IdleEvent::kIdle); }
void OnResumed(void* data, ext_idle_notification_v1*) {
    NoteIdleEvent(static_cast<Client*>(data), IdleEvent::kActive);
}
const ext_idle_notification_v1_listener kNotificationListener = {OnIdled, OnResumed};

void OnTimeoutIdle(void* data, org_kde_kwin_idle_timeout*) {
    NoteIdleEvent(static_cast<Client*>(data), IdleEvent::kIdle);
}
void OnTimeoutResumed(void* data, org_kde_kwin_idle_timeout*) {
    NoteIdleEvent(static_cast<Client*>(data), IdleEvent::kActive);
}
const org_kde_kwin_idle_timeout_listener kTimeoutListener = {OnTimeoutIdle, OnTimeoutResumed};

// Watches the seat `seat` for the idle time asked, by whichever protocol
// the compositor offers, ext_idle_notifier_v1 first.
void Watch(Client* client, const Seat& seat) {
    WaylandIdle& idle = client->waylandIdle;
    const Globals& globals = client->globals;
    const uint32_t millis = uint32_t(client->options->idleSeconds) * 1000;
    idle.seatName = seat.name;
    if (globals.idleNotifier != nullptr) {
        idle.notification = ext_idle_notifier_v1_get_idle_notification(globals.idleNotifier, millis, seat.seat);
        ext_idle_notification_v1_add_listener(idle.notification, &kNotificationListener, client);
    } else {
        idle.timeout = org_kde_kwin_idle_get_idle_timeout(globals.kdeIdle, seat.seat, millis);
        org_kde_kwin_idle_timeout_add_listener(idle.timeout, &kTimeoutListener, client);
    }
}

// Stops watching: asked of the compositor while the seat is there; only
// forgotten once it withdrew the seat (wlroots destroys what hangs on a
// withdrawn seat itself, and a request on it would be a protocol error).
void Unwatch(Client* client, bool withdrawn) {
    WaylandIdle& idle = client->waylandIdle;
    if (idle.notification != nullptr) {
        if (withdrawn) {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(idle.notification));
        } else {
            ext_idle_notification_v1_destroy(idle.notification);
        }
    }
    if (idle.timeout != nullptr) {
        if (withdrawn) {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(idle.timeout));
        } else {
            org_kde_kwin_idle_timeout_release(idle.timeout);
        }
    }
    idle.notification = nullptr;
    idle.timeout = nullptr;
    idle.seatName = 0;
}

void ReleaseWaylandIdle(void* data) { Unwatch(static_cast<Client*>(data), false); }

}  // namespace

IdleState ProcessIdleState;

void AddIdleSource(Client* client, const IdleSource& source) {
    IdleSources& idle = client->idle;
    if (idle.count == kMaxIdleSources) {
        FailClient(client, "too many idle sources");
        return;
    }
    idle.sources[idle.count++] = source;
}

void NoteIdleEvent(Client* client, IdleEvent event) {
    IdleSources& idle = client->idle;
    if (client->status >= 0) return;
    if (event == IdleEvent::kIdle) {
        for (int i = 0; i < idle.count; ++i) {
            if (idle.sources[i].ask != nullptr) idle.sources[i].ask(idle.sources[i].state);
        }
    }
    switch (StepIdleState(&ProcessIdleState, event)) {
    case IdleAction::kShow: ShowPictures(client); break;
    case IdleAction::kHide: HidePictures(client); break;
    case IdleAction::kNothing: break;
    }
}

void StartIdleSources(Client* client) {
    const Globals& globals = client->globals;
    const bool fromCompositor = globals.idleNotifier != nullptr || globals.kdeIdle != nullptr;
    if (fromCompositor) {
        AddIdleSource(client, {client, nullptr, nullptr, nullptr, ReleaseWaylandIdle});
        FollowIdleSeat(client);
    }
    StartSessionBus(client, !fromCompositor);
    if (client->status >= 0) return;
    if (globals.inputInhibitorName != 0 && client->byName) AddWlrootsLockSource(client);
}

void ReleaseIdleSources(Client* client) {
    IdleSources& idle = client->idle;
    for (int i = idle.count - 1; i >= 0; --i) {
        if (idle.sources[i].release != nullptr) idle.sources[i].release(idle.sources[i].state);
    }
    idle.count = 0;
}

void FollowIdleSeat(Client* client) {
    const Globals& globals = client->globals;
    if (client->options->idleSeconds == 0 || !client->started ||
        (globals.idleNotifier == nullptr && globals.kdeIdle == nullptr)) {
        return;
    }
    WaylandIdle& idle = client->waylandIdle;
    const Seat* first = nullptr;
    bool watchedThere = false;
    for (const Seat& seat : client->seats) {
        if (seat.name == 0) continue;
        if (first == nullptr) first = &seat;
        watchedThere = watchedThere || seat.name == idle.seatName;
    }
    if (idle.seatName != 0 && !watchedThere) Unwatch(client, true);
    if (idle.seatName == 0 && first != nullptr) Watch(client, *first);
}
