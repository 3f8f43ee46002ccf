// quorl-wayland's one connection to the compositor: the globals it binds,
// the seats, one picture for each output, and with --idle the sources that
// decide when the pictures show, all in one struct that every listener
// reaches. Each part keeps its own members: seat.cpp the seats, outputs.cpp
// the outputs coming and going, roles.cpp the surfaces' roles, picture.cpp
// the buffers and the pattern, idle.cpp the idle sources, session_bus.cpp
// the session bus, main.cpp the loop.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "common/options.h"
#include "wayland/idle.h"
#include "wayland/picture.h"
#include "wayland/seat.h"
#include "wayland/session_bus.h"

struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct zxdg_output_manager_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

enum : int {
    kExitOk = 0,
    kExitFailed = 1,
};

struct Globals {
    wl_compositor* compositor;
    wl_shm* shm;
    zwlr_layer_shell_v1* layerShell;
    xdg_wm_base* wmBase;
    zxdg_output_manager_v1* xdgOutputs;
    wp_viewporter* viewporter;
    wp_fractional_scale_manager_v1* fractionalScales;
    // With --idle only: the idle protocols, and whether there is an input
    // inhibitor to ask about (wlroots_lock.h; never bound on this
    // connection).
    ext_idle_notifier_v1* idleNotifier;
    org_kde_kwin_idle* kdeIdle;
    uint32_t inputInhibitorName;
};

// The Wayland idle source's watch on one seat, by whichever protocol.
struct WaylandIdle {
    uint32_t seatName;  // the seat watched; 0: none
    ext_idle_notification_v1* notification;
    org_kde_kwin_idle_timeout* timeout;
};

// A picture's room. The Picture is made in it when an output takes it, so
// that the rooms no output has stay untouched (not resident) and the client
// is zeros, made without a constructor: a Picture's canvases do not start
// as zeros (their models' stock objects), so an array of Pictures in static
// storage would carry all 64 in the program's file.
union PictureSlot {
    constexpr PictureSlot() : free() {}
    char free;
    Picture picture;
};

struct Client {
    const PictureOptions* options;
    wl_display* display;
    wl_registry* registry;
    Globals globals;
    Seat seats[kMaxSeats];
    PictureSlot slots[kMaxPictures];  // slot i's picture's newest pattern is NewestPatterns[i]
    bool taken[kMaxPictures];         // slot i holds a picture
    // The first round trips are done: an output announced now is covered
    // at once, and a keyboard got now came after the start.
    bool started;
    bool shown;    // the pictures have their surfaces (from the start without --idle)
    IdleSources idle;
    WaylandIdle waylandIdle;
    SessionBus sessionBus;  // with --idle, what the session bus tells (session_bus.h)
    // Connected by the socket's name (WAYLAND_DISPLAY), not through a
    // connection handed over (WAYLAND_SOCKET): a second connection reaches
    // the same compositor (wlroots_lock.h).
    bool byName;
    int64_t lockAsked;  // when wlroots' input inhibitor was last asked about
    int status;    // the exit status once it ends, else -1
};

// The picture in slot `slot`, or nullptr when the slot is free.
Picture* PictureIn(Client* client, int slot);

// Ends the client with `status` (the first one told stays).
void EndClient(Client* client, int status);
// One line on stderr, and the client ends with 1.
void FailClient(Client* client, const char* line);
// Binds the globals, describes the outputs, and covers each one.
void StartClient(Client* client);
// Puts a surface on every output: the pattern starts anew on each.
void ShowPictures(Client* client);
// Takes every picture's surface away; the outputs stay followed.
void HidePictures(Client* client);
// Input on a picture: the client ends; with --idle the pattern goes until
// the next idle.
void NoteInput(Client* client);
// Every object the client made, so that nothing is left behind.
void ReleaseClient(Client* client);
