// quorl-wayland's two shared-memory buffers, apart from Wayland: which one
// the canvas draws into, which ones the compositor holds, and how far each
// lags behind the picture. Pure (no Wayland, no engine), so that every
// order of commits and releases can be tried natively.
//
// The buffer drawn into always holds the newest picture. Each buffer has a
// pattern and a canvas of its own (picture.h), so a buffer that comes back
// from the compositor is brought up to date by drawing into it the ticks it
// missed, with its own pattern, instead of copying the pixels that changed
// from the other: the engine's calls follow from the pattern's value alone,
// and a tick lights a few thousand pixels where a copy of its damage moves
// whole rectangles. A compositor may hand a buffer back at any time after
// its commit, even before the next one (those that copy shm at commit do):
// the chain never draws into a buffer it holds, and never leaves the canvas
// drawing where it does not look.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/raster.h"

enum : int { kSwapBuffers = 2 };

struct SwapBuffer {
    RasterImage image;
    bool held;      // committed, and not yet released by the compositor
    int64_t ticks;  // of the picture it holds
};

struct SwapChain {
    SwapBuffer buffers[kSwapBuffers];
    int drawing;  // the buffer the canvas is bound to: it holds the newest picture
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

// Starts the chain on `images` (kSwapBuffers of one size), each filled
// with opaque black and at tick 0; the canvas draws into buffer 0.
void StartSwapChain(SwapChain* chain, const RasterImage* images);
// The buffer to draw the next ticks into: the one drawn into, when the
// compositor does not hold it, else another it does not hold, which then
// becomes the one drawn into; `*behind` is how many ticks it missed (draw
// them into it first, then NoteTicks them). -1 when the compositor holds
// them all.
int PickDrawBuffer(SwapChain* chain, int64_t* behind);
// `count` ticks drawn into the buffer drawn into.
void NoteTicks(SwapChain* chain, int64_t count);
// The buffer drawn into was committed: the compositor holds it.
void NoteCommit(SwapChain* chain);
void NoteRelease(SwapChain* chain, int buffer);
