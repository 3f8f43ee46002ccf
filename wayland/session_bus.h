// quorl-wayland --idle on the session bus (sd-bus): what the desktops
// offer there and nowhere else, on one connection that the loop polls
// beside the compositor's (idle.h's D-Bus source):
//   - GNOME's idle time, where the compositor has no idle protocol:
//     mutter's org.gnome.Mutter.IdleMonitor, by watches (AddIdleWatch, and
//     after each idle AddUserActiveWatch; WatchFired comes to this
//     connection alone). Its idle watches honour the session's idle
//     inhibitors (org.gnome.SessionManager's InhibitedActions), so GNOME
//     needs no inhibitor source; GetIdletime is never polled, since it
//     counts on through them.
//   - The locks: GNOME's org.gnome.ScreenSaver at /org/gnome/ScreenSaver
//     (bus name org.gnome.ScreenSaver under gnome-session, and
//     org.gnome.Shell.ScreenShield), KDE's org.freedesktop.ScreenSaver at
//     /ScreenSaver (KWin's own); GetActive at the start, ActiveChanged on.
//   - KDE's inhibitors: KWin's org.freedesktop.ScreenSaver.Inhibit (what
//     video players call) stops only its own autolock, never
//     ext_idle_notifier_v1, and has no question for what is held; it hands
//     each one to PowerDevil's org.kde.Solid.PowerManagement.PolicyAgent as
//     AddInhibition(ChangeScreenSettings, ...), which answers
//     HasInhibition(ChangeScreenSettings) and tells InhibitionsChanged.
//   - GNOME Shell's Activities overview (org.gnome.Shell OverviewActive),
//     left before each showing: inside it the saver's windows would show
//     only as thumbnails.
// Each service is followed by its bus names' owners (NameOwnerChanged): one
// that goes takes its lock or inhibitor with it, one that comes is asked.
// Every call is made without auto-start: asking a desktop that is not
// there must never start a part of it (gnome-shell's package makes
// org.gnome.ScreenSaver activatable in every session).
#pragma once

#include <cstdint>

struct sd_bus;
struct Client;

enum : int {
    kBusServiceNames = 2,  // the bus names a service answers at, at most
    kBusServices = 4,      // GNOME's lock, KDE's lock, KDE's inhibitors, GNOME Shell
};

// One bus name of a service: whether it has an owner, and its last answer
// (each is the userdata of its own callbacks, so it names its place).
struct BusName {
    Client* client;
    uint8_t service, index;  // its place in SessionBus::services
    bool owned;
    bool answer;
};

struct BusService {
    BusName names[kBusServiceNames];
    bool on;  // what was last told: locked, or inhibited
};

struct SessionBus {
    sd_bus* bus;  // null: no connection
    Client* client;
    uint32_t idleWatch;    // GNOME's idle watch; 0: the idle comes from the compositor
    uint32_t activeWatch;  // the user-active watch after an idle; 0: none
    bool activeAsked;      // AddUserActiveWatch sent, its answer not yet in
    BusService services[kBusServices];
};

// Opens the session bus for what it alone offers: GNOME's idle source when
// `forIdle` (the compositor offers no idle protocol), the locks and KDE's
// inhibitors, each asked once now, and the loop's source to follow them.
// With nothing of it there the bus is closed again, and only with
// `forIdle` is that a failure: the client ends with one line naming what
// is missing.
void StartSessionBus(Client* client, bool forIdle);
