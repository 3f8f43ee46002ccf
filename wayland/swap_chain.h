// quorl-wayland's two shared-memory buffers, apart from Wayland: each with
// a pattern and a memory canvas of its own, which one the ticks are drawn
// into, which ones the compositor holds, and how far each lags behind the
// picture. No Wayland in it, so that every order of commits and releases
// can be tried natively, with the engine drawing.
//
// The buffer drawn into always holds the newest picture. A buffer that
// comes back from the compositor is brought up to date by its own pattern
// drawing the ticks it missed into it, instead of copying the pixels that
// changed from the other: the engine's calls follow from the pattern's
// value alone, and a tick lights a few thousand pixels where a copy of its
// damage moves whole rectangles (about twice the time of drawing the ticks
// again, measured: docs/performance.md). Each pattern is stepped only on
// its own buffer's canvas, whose model holds the pattern's objects. A
// compositor may hand a buffer back at any time after its commit, even
// before the next one (those that copy shm at commit do): the chain never
// draws into a buffer it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pattern.h"
#include "raster/memory_canvas.h"

enum : int { kSwapBuffers = 2 };

struct SwapBuffer {
    RasterImage image;
    bool held;            // committed, and not yet released by the compositor
    int64_t ticks;        // drawn into it since the start: those of the picture it holds
    Pattern pattern;      // its own, stepped only into it
    MemoryCanvas canvas;  // drawing into `image`; the damage of the ticks drawn last
    HDC dc;               // the canvas's
};

struct SwapChain {
    SwapBuffer buffers[kSwapBuffers];
    int drawing;  // the buffer drawn into last: it holds the newest picture
};

// Where the buffers of a picture lie in one shared-memory pool, in the
// int32 sizes and offsets wl_shm takes.
struct PoolLayout {
    int32_t stride;      // bytes per row
    int32_t bufferBytes;  // one buffer; buffer i starts at i * bufferBytes
    int32_t poolBytes;
};

// The layout of buffers of width x height XRGB pixels; false when a side,
// a size or an offset would not fit in int32 (the protocol's limit) or the
// size is empty.
bool LayOutPool(int64_t width, int64_t height, PoolLayout* layout);

// Starts the chain on `images` (kSwapBuffers of one size): each buffer
// opaque black at tick 0, its canvas and its pattern made anew (no object of
// an earlier start stays in a model) and started with `settings` at the
// images' size; buffer 0 is the one drawn into.
void StartSwapChain(SwapChain* chain, const RasterImage* images, const PatternSettings& settings);
// The buffer to draw the next ticks into, brought up to date: the one drawn
// into, when the compositor does not hold it, else another it does not
// hold, which first draws the ticks it missed (their damage forgotten: the
// compositor has seen them in the other buffer) and becomes the one drawn
// into. -1, drawing nothing, when the compositor holds them all.
int PickDrawBuffer(SwapChain* chain);
// Draws `count` ticks into the buffer drawn into; their damage is in its
// canvas.
void DrawTicks(SwapChain* chain, int64_t count);
// The buffer drawn into was committed: the compositor holds it.
void NoteCommit(SwapChain* chain);
void NoteRelease(SwapChain* chain, int buffer);
