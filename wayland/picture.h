// One output's picture: its surface (roles.h), two wl_shm buffers kept by a
// swap chain (swap_chain.h), each with a pattern and a memory canvas of its
// own, drawn when a tick is due and the compositor has shown the last
// frame. Between ticks it sleeps on a timer of its own until the next
// tick's time.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "common/tick_clock.h"
#include "engine/pattern.h"
#include "wayland/damage.h"
#include "wayland/device_pixels.h"
#include "wayland/swap_chain.h"

struct Client;
struct zxdg_output_v1;
struct zwlr_layer_surface_v1;
struct xdg_surface;
struct xdg_toplevel;
struct wp_viewport;
struct wp_fractional_scale_v1;

// Outputs covered at once; any beyond are named on stderr, never left bare
// in silence.
enum : int { kMaxPictures = 64 };

// Where each picture's newest pattern is, that of the buffer drawn into
// (null for a slot no output has, or whose picture is hidden), under a
// plain name: the tests find the array by its symbol and count each
// picture's ticks from the process's memory (tools/quorl_support/engine.py).
// The program only writes it.
extern const Pattern* NewestPatterns[kMaxPictures];

struct Picture {
    Client* client;
    int slot;             // of Client::slots, and of NewestPatterns
    uint32_t outputName;  // 0: a fullscreen window where the compositor puts it

    // outputs.cpp
    wl_output* output;
    zxdg_output_v1* xdgOutput;
    OutputFacts facts;

    // roles.cpp
    wl_surface* surface;
    wp_viewport* viewport;
    wp_fractional_scale_v1* fractionalScale;
    zwlr_layer_surface_v1* layerSurface;
    xdg_surface* xdgSurface;
    xdg_toplevel* toplevel;
    int32_t logicalWidth, logicalHeight;  // as the compositor configured the surface

    // picture.cpp
    int32_t bufferScale;
    int32_t width, height;  // the buffers', in device pixels
    int32_t shownLogicalWidth, shownLogicalHeight;
    wl_buffer* handles[kSwapBuffers];
    SwapChain chain;  // the buffers' images, patterns and canvases
    SentDamage sent;  // the damage of the last frame committed
    void* poolMemory;
    size_t poolSize;
    bool started;  // the pattern runs at the buffers' size
    bool waitingForBuffer;
    wl_callback* frame;  // asked with the last commit, not yet answered
    int timer;           // a timerfd, armed for the next tick's time while one waits
    TickClock clock;
    int64_t drawn;  // ticks since the pattern started at its size
};

// Makes the picture's timer; false, with the client ended, when it cannot.
bool OpenPicture(Picture* picture);
// The buffers' size for the surface's configured size, by the best the
// compositor told; the pattern starts again when it changes. Also
// acknowledges a configure that changes nothing.
void SizePicture(Picture* picture);
// Draws the ticks due, when the compositor can show them (the timer fired).
void DrawPicture(Picture* picture);
// Takes the picture's surface away, with its buffers and pattern; its
// output stays followed, and the next MakeRole starts the pattern anew.
void HidePicture(Picture* picture);
// Lets the picture go: its buffers, surface and output; its slot is free.
void ClosePicture(Picture* picture);
