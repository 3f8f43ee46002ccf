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
#include "raster/memory_canvas.h"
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

// Each picture's pattern (that of the buffer drawn into), under a plain
// name: the tests find the array by its symbol and count each picture's
// ticks from the process's memory (tools/quorl_support/engine.py). The
// entry of a picture not drawing is all zeros.
extern Pattern ProcessPatterns[kMaxPictures];

struct Picture {
    Client* client;
    // The pattern of the buffer drawn into (its entry of ProcessPatterns),
    // and the other buffer's, which lags behind it by the ticks that buffer
    // missed. Each is stepped only with its own buffer's canvas, whose model
    // holds its objects; when the buffers trade places, so do the two.
    int slot;  // of Client::slots; its pattern is ProcessPatterns[slot]
    Pattern* pattern;
    Pattern lag;
    static_assert(kSwapBuffers == 2, "one lagging pattern: the other buffer's");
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
    SwapChain chain;
    void* poolMemory;
    size_t poolSize;
    bool started;  // the pattern runs at the buffers' size
    bool waitingForBuffer;
    wl_callback* frame;  // asked with the last commit, not yet answered
    int timer;           // a timerfd, armed for the next tick's time while one waits
    MemoryCanvas canvases[kSwapBuffers];  // buffer i's
    HDC dcs[kSwapBuffers];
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
