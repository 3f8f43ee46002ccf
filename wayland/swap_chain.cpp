#include "wayland/swap_chain.h"

#include <algorithm>
#include <cstring>

namespace {

void AddStale(SwapBuffer* buffer, const RasterRect& rect) {
    if (buffer->staleCount == kStaleRects) {
        buffer->stale[kStaleRects - 1] = RasterUnion(buffer->stale[kStaleRects - 1], rect);
        return;
    }
    buffer->stale[buffer->staleCount++] = rect;
}

// Copies into `to` what it missed, from `from`, which holds the picture.
void BringUpToDate(SwapBuffer* to, const SwapBuffer& from) {
    const int32_t width = to->image.width, height = to->image.height;
    for (int i = 0; i < to->staleCount; ++i) {
        const RasterRect& r = to->stale[i];
        const int32_t left = std::max(r.left, 0), right = std::min(r.right, width);
        if (left >= right) continue;
        for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y) {
            std::memcpy(to->image.pixels + size_t(y) * to->image.stride + left,
                        from.image.pixels + size_t(y) * from.image.stride + left,
                        size_t(right - left) * sizeof(uint32_t));
        }
    }
    to->staleCount = 0;
}

}  // namespace

bool LayOutPool(int32_t width, int32_t height, PoolLayout* layout) {
    if (width <= 0 || height <= 0) return false;
    const int64_t stride = int64_t(width) * 4, bytes = stride * height, pool = bytes * kSwapBuffers;
    if (pool > INT32_MAX) return false;
    *layout = {int32_t(stride), int32_t(bytes), int32_t(pool)};
    return true;
}

void StartSwapChain(SwapChain* chain, const RasterImage* images) {
    for (int i = 0; i < kSwapBuffers; ++i) {
        SwapBuffer& buffer = chain->buffers[i];
        buffer.image = images[i];
        buffer.held = false;
        buffer.staleCount = 0;
        // The unused byte 0xff: some compositors (weston's pixman renderer)
        // show XRGB pixels with 0 there as black whatever their colour.
        RasterFill(buffer.image, 0xFF000000u);
    }
    chain->drawing = 0;
}

int PickDrawBuffer(SwapChain* chain, bool* moved) {
    *moved = false;
    if (!chain->buffers[chain->drawing].held) return chain->drawing;
    for (int i = 0; i < kSwapBuffers; ++i) {
        if (chain->buffers[i].held) continue;
        BringUpToDate(&chain->buffers[i], chain->buffers[chain->drawing]);
        chain->drawing = i;
        *moved = true;
        return i;
    }
    return -1;
}

void NoteDamage(SwapChain* chain, const RasterRect* damage, int count) {
    for (int i = 0; i < kSwapBuffers; ++i) {
        if (i == chain->drawing) continue;
        for (int d = 0; d < count; ++d) AddStale(&chain->buffers[i], damage[d]);
    }
}

void NoteCommit(SwapChain* chain) { chain->buffers[chain->drawing].held = true; }

void NoteRelease(SwapChain* chain, int buffer) { chain->buffers[buffer].held = false; }
