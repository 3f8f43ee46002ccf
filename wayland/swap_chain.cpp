/*
 * Keeps two picture buffers in step by replaying ticks. After StartSwapChain, a round is
 * PickDrawBuffer, DrawTicks, then NoteCommit, while NoteRelease may come between rounds. The held
 * flags, the tick counts and `drawing` carry the state from one call to the next.
 */
#include "wayland/swap_chain.h"

bool LayOutPool(int64_t width, int64_t height, PoolLayout* layout) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    const int64_t stride = width * 4, bytes = stride * height, pool = bytes * kSwapBuffers;
    // A 1920 x 1080 picture gives a stride of 7680, 8294400 bytes a buffer and a pool of 16588800,
    // which fits.
    if (pool > INT32_MAX) return false;
    *layout = {int32_t(stride), int32_t(bytes), int32_t(pool)};
    return true;
}

void StartSwapChain(SwapChain* chain, const RasterImage* images, const PatternSettings& settings) {
    for (int i = 0; i < kSwapBuffers; ++i) {
        SwapBuffer& buffer = chain->buffers[i];
        buffer.image = images[i];
        buffer.held = false;
        buffer.ticks = 0;
        // The unused byte 0xff: some compositors (weston's pixman renderer)
        // show XRGB pixels with 0 there as black whatever their colour.
        RasterFill(buffer.image, 0xFF000000u);
        buffer.pattern = Pattern{};
        buffer.canvas = MemoryCanvas{};
        buffer.dc = BindMemoryCanvas(&buffer.canvas, buffer.image);
        InitPattern(&buffer.pattern, settings, buffer.image.width, buffer.image.height, buffer.dc);
    }
    chain->drawing = 0;
}

int PickDrawBuffer(SwapChain* chain) {
    if (!chain->buffers[chain->drawing].held) return chain->drawing;
    for (int i = 0; i < kSwapBuffers; ++i) {
        SwapBuffer& buffer = chain->buffers[i];
        if (buffer.held) continue;
        // With the newest picture at tick 10 and this buffer at 7, three steps bring it level.
        const int64_t behind = chain->buffers[chain->drawing].ticks - buffer.ticks;
        for (int64_t tick = 0; tick < behind; ++tick) StepPattern(&buffer.pattern, buffer.dc);
        DiscardMemoryDamage(&buffer.canvas);
        buffer.ticks += behind;
        chain->drawing = i;
        return i;
    }
    return -1;
}

// Needs a pick that succeeded: after -1, `drawing` still names a held buffer.
void DrawTicks(SwapChain* chain, int64_t count) {
    SwapBuffer& buffer = chain->buffers[chain->drawing];
    for (int64_t tick = 0; tick < count; ++tick) StepPattern(&buffer.pattern, buffer.dc);
    buffer.ticks += count;
}

void NoteCommit(SwapChain* chain) { chain->buffers[chain->drawing].held = true; }

// Clears only the flag; missed ticks are drawn when a later pick turns to this buffer.
void NoteRelease(SwapChain* chain, int buffer) { chain->buffers[buffer].held = false; }
