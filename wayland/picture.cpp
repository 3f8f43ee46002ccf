// One output's picture, in the manner of foot and swaylock: two wl_shm
// buffers, each written only while the compositor does not hold it;
// drawing when a tick is due and the compositor has shown the last frame,
// every tick due since then, and only the damage sent. A buffer that comes
// back is brought up to date by its own pattern drawing the ticks it
// missed into it (swap_chain.h says why), never by a copy. It never commits a
// frame request without new pixels (a compositor may answer such a commit
// only at its next repaint, seconds later in a static kiosk).
//
// The buffers are of the output's device pixels: the compositor's
// fractional scale where it offers one (wp_fractional_scale_v1), else the
// output's mode against its logical size (xdg_output), each shown through
// a viewport at the surface's logical size; the integer wl_output scale as
// the buffer scale only when neither is known.
#include "wayland/picture.h"

#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "viewporter-client-protocol.h"
#include "wayland/client.h"
#include "wayland/outputs.h"
#include "wayland/roles.h"
#include "xdg-output-unstable-v1-client-protocol.h"

const Pattern* NewestPatterns[kMaxPictures];

namespace {

// With --delay 0 a tick is due whenever asked, and is drawn once a frame;
// ticks that change no pixel bring no frame, so the next is drawn after
// this long (a 60 Hz refresh) instead of at once, again and again.
constexpr int64_t kBlankTickNanos = 16666667;

void OnBufferRelease(void* data, wl_buffer* handle);
const wl_buffer_listener kBufferListener = {OnBufferRelease};

void DropBuffers(Picture* picture) {
    for (wl_buffer*& handle : picture->handles) {
        if (handle != nullptr) wl_buffer_destroy(handle);
        handle = nullptr;
    }
    if (picture->poolMemory != nullptr) munmap(picture->poolMemory, picture->poolSize);
    picture->poolMemory = nullptr;
    picture->started = false;
    picture->waitingForBuffer = false;
}

// The newest pattern is the one of the buffer drawn into.
void NameNewestPattern(const Picture* picture) {
    NewestPatterns[picture->slot] = &picture->chain.buffers[picture->chain.drawing].pattern;
}

// Buffers of `size`, opaque black, in one shared-memory pool, each with its
// pattern started anew at that size; the picture takes their size.
bool MakeBuffers(Picture* picture, const DevicePixels& size) {
    DropBuffers(picture);
    PoolLayout layout;
    if (!LayOutPool(size.width, size.height, &layout)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "a picture of %lldx%lld pixels is more than a shared-memory pool holds (2 GiB)",
                      static_cast<long long>(size.width), static_cast<long long>(size.height));
        FailClient(picture->client, line);
        return false;
    }
    picture->width = int32_t(size.width);
    picture->height = int32_t(size.height);
    picture->bufferScale = size.bufferScale;
    picture->poolSize = size_t(layout.poolBytes);
    const int fd = memfd_create("quorl-wayland", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(picture->poolSize)) != 0) {
        if (fd >= 0) close(fd);
        FailClient(picture->client, "cannot make the shared memory for the picture");
        return false;
    }
    void* memory = mmap(nullptr, picture->poolSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        FailClient(picture->client, "cannot map the shared memory for the picture");
        return false;
    }
    picture->poolMemory = memory;
    wl_shm_pool* pool = wl_shm_create_pool(picture->client->globals.shm, fd, layout.poolBytes);
    RasterImage images[kSwapBuffers];
    for (int i = 0; i < kSwapBuffers; ++i) {
        picture->handles[i] = wl_shm_pool_create_buffer(pool, layout.bufferBytes * i, picture->width,
                                                        picture->height, layout.stride, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(picture->handles[i], &kBufferListener, picture);
        images[i] = {reinterpret_cast<uint32_t*>(static_cast<char*>(memory) + size_t(layout.bufferBytes) * i),
                     picture->width, picture->height, picture->width};
    }
    wl_shm_pool_destroy(pool);  // the buffers keep the memory
    close(fd);
    StartSwapChain(&picture->chain, images, picture->client->options->settings);
    NameNewestPattern(picture);
    return true;
}

void OnFrame(void* data, wl_callback* callback, uint32_t time);
const wl_callback_listener kFrameListener = {OnFrame};

// Tells the surface its size on the screen: the viewport's destination,
// or the buffer scale without a viewport.
void PlaceSurface(Picture* picture) {
    if (picture->viewport != nullptr) {
        wp_viewport_set_destination(picture->viewport, picture->logicalWidth, picture->logicalHeight);
    } else {
        wl_surface_set_buffer_scale(picture->surface, picture->bufferScale);
    }
    picture->shownLogicalWidth = picture->logicalWidth;
    picture->shownLogicalHeight = picture->logicalHeight;
}

// Commits the buffer drawn into with its damage (damage.h), and asks to
// hear when the compositor has shown it.
void Commit(Picture* picture, const RasterRect* damage, int damageCount) {
    wl_surface_attach(picture->surface, picture->handles[picture->chain.drawing], 0, 0);
    for (int i = 0; i < damageCount; ++i) {
        const RasterRect& r = damage[i];
        wl_surface_damage_buffer(picture->surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    NoteCommit(&picture->chain);
    if (picture->frame == nullptr) {
        picture->frame = wl_surface_frame(picture->surface);
        wl_callback_add_listener(picture->frame, &kFrameListener, picture);
    }
    wl_surface_commit(picture->surface);
}

bool Ticking(const Picture& picture) {
    return picture.client->options->ticks < 0 || picture.drawn < picture.client->options->ticks;
}

// Wakes the picture at `at` (CLOCK_MONOTONIC nanoseconds); a timer that
// cannot be set would leave it asleep for good: the client ends.
void ArmTimer(Picture* picture, int64_t at) {
    at = std::max<int64_t>(at, 1);
    const itimerspec when = {{0, 0}, {time_t(at / 1000000000), long(at % 1000000000)}};
    if (timerfd_settime(picture->timer, TFD_TIMER_ABSTIME, &when, nullptr) == 0) return;
    char line[160];
    std::snprintf(line, sizeof line, "cannot set the tick timer (timerfd_settime): %s", std::strerror(errno));
    FailClient(picture->client, line);
}

// Starts the pattern anew at `size` on black buffers, and shows the first
// of them whole: after any change of size or scale the picture is the one
// quorl-render draws at the new size (with --ticks N, its N ticks), as the
// page's is.
void StartPattern(Picture* picture, const DevicePixels& size) {
    if (!MakeBuffers(picture, size)) return;
    picture->clock = StartTickClock(picture->client->options->delayMicros * 1000, MonotonicNow());
    picture->drawn = 0;
    picture->started = true;
    PlaceSurface(picture);
    const RasterRect whole = {0, 0, picture->width, picture->height};
    StartSentDamage(&picture->sent, picture->width, picture->height);
    Commit(picture, &whole, 1);
}

void OnFrame(void* data, wl_callback* callback, uint32_t) {
    auto* picture = static_cast<Picture*>(data);
    wl_callback_destroy(callback);
    picture->frame = nullptr;
    DrawPicture(picture);
}

void OnBufferRelease(void* data, wl_buffer* handle) {
    auto* picture = static_cast<Picture*>(data);
    for (int i = 0; i < kSwapBuffers; ++i) {
        if (picture->handles[i] == handle) NoteRelease(&picture->chain, i);
    }
    if (picture->waitingForBuffer) {
        picture->waitingForBuffer = false;
        DrawPicture(picture);
    }
}

}  // namespace

bool OpenPicture(Picture* picture) {
    picture->facts.scale = picture->bufferScale = 1;
    picture->timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (picture->timer >= 0) return true;
    FailClient(picture->client, "cannot make a timer (timerfd_create)");
    return false;
}

// Draws every tick due into a buffer the compositor does not hold, and
// commits what changed, once the compositor has shown the last frame; with
// no tick due yet, or none that changed a pixel, sleeps until the next
// one's time.
void DrawPicture(Picture* picture) {
    if (!picture->started || picture->frame != nullptr || !Ticking(*picture)) return;
    const int64_t now = MonotonicNow();
    if (TimeToTick(picture->clock, now) > 0) {
        ArmTimer(picture, picture->clock.next);
        return;
    }
    const int buffer = PickDrawBuffer(&picture->chain);
    if (buffer < 0) {  // both held: draw when one comes back
        picture->waitingForBuffer = true;
        return;
    }
    NameNewestPattern(picture);
    const int64_t limit = picture->client->options->ticks;
    int64_t due = TakeTicks(&picture->clock, now);  // the stall rule: see tick_clock.h
    if (limit >= 0) due = std::min(due, limit - picture->drawn);
    DrawTicks(&picture->chain, due);
    picture->drawn += due;
    RasterRect pieces[kMemoryDamageSlots], damage[kRegionRects];
    const int pieceCount = TakeMemoryDamage(&picture->chain.buffers[buffer].canvas, pieces, kMemoryDamageSlots);
    const int damageCount = SendableDamage(pieces, pieceCount, &picture->sent, damage);
    if (damageCount == 0) {
        if (Ticking(*picture)) ArmTimer(picture, std::max(picture->clock.next, now + kBlankTickNanos));
        return;
    }
    Commit(picture, damage, damageCount);
}

void SizePicture(Picture* picture) {
    const int32_t logicalWidth = picture->logicalWidth, logicalHeight = picture->logicalHeight;
    if (logicalWidth <= 0 || logicalHeight <= 0 || picture->client->status >= 0) return;
    const DevicePixels size = DevicePixelsOf(picture->facts, logicalWidth, logicalHeight, picture->viewport != nullptr);
    if (picture->started && size.width == picture->width && size.height == picture->height &&
        size.bufferScale == picture->bufferScale) {
        if (logicalWidth != picture->shownLogicalWidth || logicalHeight != picture->shownLogicalHeight) {
            PlaceSurface(picture);
        }
        wl_surface_commit(picture->surface);  // acknowledges the configure
        return;
    }
    StartPattern(picture, size);
}

void HidePicture(Picture* picture) {
    DropBuffers(picture);
    if (picture->frame != nullptr) wl_callback_destroy(picture->frame);
    picture->frame = nullptr;
    ReleaseRole(picture);
    const itimerspec disarmed = {};
    timerfd_settime(picture->timer, 0, &disarmed, nullptr);
    NewestPatterns[picture->slot] = nullptr;  // the tests see no picture drawn
}

void ClosePicture(Picture* picture) {
    HidePicture(picture);
    ReleaseOutput(picture);
    if (picture->timer >= 0) close(picture->timer);
    picture->client->taken[picture->slot] = false;
}
