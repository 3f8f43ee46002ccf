// quorl-wayland's one connection to the compositor: the globals it binds,
// the seats, and one picture for each output, all in one struct that every
// listener reaches. Each part keeps its own members: seat.cpp the seats,
// outputs.cpp the outputs coming and going, roles.cpp the surfaces' roles,
// picture.cpp the buffers and the pattern, main.cpp the loop.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "common/options.h"
#include "wayland/picture.h"
#include "wayland/seat.h"

struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct zxdg_output_manager_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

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
// Every object the client made, so that nothing is left behind.
void ReleaseClient(Client* client);
