#include "wayland/swap_chain.h"

bool LayOutPool(int64_t width, int64_t height, PoolLayout* layout) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    const int64_t stride = width * 4, bytes = stride * height, pool = bytes * kSwapBuffers;
    if (pool > INT32_MAX) return false;
    *layout = {int32_t(stride), int32_t(bytes), int32_t(pool)};
    return true;
}

void StartSwapChain(SwapChain* chain, const RasterImage* images) {
    for (int i = 0; i < kSwapBuffers; ++i) {
        SwapBuffer& buffer = chain->buffers[i];
        buffer.image = images[i];
        buffer.held = false;
        buffer.ticks = 0;
        // The unused byte 0xff: some compositors (weston's pixman renderer)
        // show XRGB pixels with 0 there as black whatever their colour.
        RasterFill(buffer.image, 0xFF000000u);
    }
    chain->drawing = 0;
}

int PickDrawBuffer(SwapChain* chain, int64_t* behind) {
    *behind = 0;
    if (!chain->buffers[chain->drawing].held) return chain->drawing;
    for (int i = 0; i < kSwapBuffers; ++i) {
        if (chain->buffers[i].held) continue;
        *behind = chain->buffers[chain->drawing].ticks - chain->buffers[i].ticks;
        chain->drawing = i;
        return i;
    }
    return -1;
}

void NoteTicks(SwapChain* chain, int64_t count) { chain->buffers[chain->drawing].ticks += count; }

void NoteCommit(SwapChain* chain) { chain->buffers[chain->drawing].held = true; }

void NoteRelease(SwapChain* chain, int buffer) { chain->buffers[buffer].held = false; }
