// One output's picture, a Wayland client in the manner of foot and
// swaylock: one state handed to every listener; two wl_shm buffers, each
// written only while the compositor does not hold it, the one drawn next
// first brought up to date by copying what changed in the other; drawing
// only at the compositor's frame callback, every tick due since the last
// one, and only the damage sent.
#include "wayland/output_picture.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/pattern.h"
#include "raster/memory_canvas.h"
#include "engine/saver_settings.h"
#include "wayland/layer_shell.h"
#include "common/tick_clock.h"
#include "xdg-shell-client-protocol.h"

// The picture's pattern, one per process, under a plain name: the tests
// find it by its symbol and count its ticks from the process's memory
// (tools/quorl_support/engine.py). Its canvas beside it: both constant
// data, made without a constructor.
Pattern ProcessPattern;
MemoryCanvas ProcessCanvas;

namespace {

enum : int {
    kBuffers = 2,
    kDamageRects = 512,  // changed per frame (the memory canvas keeps as many); more merge
    kStaleRects = 512,   // per buffer: what changed since it was last shown
    // Sent per frame: wlroots repaints the whole box of a frame's damage
    // once it has more than 20 rectangles, so the compositor is told fewer,
    // each the box of consecutive changed rectangles (pieces of one figure).
    kSentRects = 8,
};
// Ticks missed for longer than this (a stopped process, an output that
// sent no frames) are skipped, not drawn in a burst.
constexpr int64_t kStallNanos = 250000000;

struct Buffer {
    wl_buffer* handle;
    RasterImage image;
    bool held;  // attached, and not yet released by the compositor
    int staleCount;
    RasterRect stale[kStaleRects];  // changed in the picture since this buffer showed it
};

struct Picture {
    const HackOptions* options;
    uint32_t outputName;  // 0: the fallback window
    int status;           // set when the picture ends
    bool ended;

    wl_display* display;
    wl_compositor* compositor;
    wl_shm* shm;
    wl_seat* seat;
    wl_output* output;
    zwlr_layer_shell_v1* layerShell;
    xdg_wm_base* wmBase;

    wl_surface* surface;
    zwlr_layer_surface_v1* layerSurface;
    xdg_surface* xdgSurface;
    xdg_toplevel* toplevel;
    wl_keyboard* keyboard;
    wl_pointer* pointer;
    wl_touch* touch;
    wl_callback* frame;

    int32_t scale, outputScale;         // applied, and as the output last said
    int32_t logicalWidth, logicalHeight;  // as the compositor configured the surface
    int32_t width, height;              // the buffers', in device pixels

    Buffer buffers[kBuffers];
    void* poolMemory;
    size_t poolSize;
    int shown;  // the buffer last committed, -1 before the first
    bool waitingForBuffer;
    HDC dc;

    TickClock clock;
    int64_t stallTicks;
    int64_t drawn;  // ticks since the picture started at its size

    bool pointerPlaced;  // where the pointer is has been reported
    wl_fixed_t pointerX, pointerY;
};

int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void End(Picture* picture, int status) {
    if (picture->ended) return;
    picture->ended = true;
    picture->status = status;
}

void Fail(Picture* picture, const char* what) {
    std::fprintf(stderr, "quorl-wayland: %s\n", what);
    End(picture, kPictureFailed);
}

// ------------------------------------------------------------ the buffers

bool Overlap(const RasterRect& a, const RasterRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RasterRect Union(const RasterRect& a, const RasterRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

void AddStale(Buffer* buffer, const RasterRect& rect) {
    if (buffer->staleCount == kStaleRects) {  // full: the last one grows to hold it
        buffer->stale[kStaleRects - 1] = Union(buffer->stale[kStaleRects - 1], rect);
        return;
    }
    buffer->stale[buffer->staleCount++] = rect;
}

// Copies into `to` what changed in the picture since it was last shown,
// from `from`, which shows the picture as it is.
void BringUpToDate(Buffer* to, const Buffer& from) {
    const RasterRect whole = {0, 0, to->image.width, to->image.height};
    for (int i = 0; i < to->staleCount; ++i) {
        const RasterRect& r = to->stale[i];
        if (!Overlap(r, whole)) continue;
        const int32_t left = std::max(r.left, 0), right = std::min(r.right, whole.right);
        for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, whole.bottom); ++y) {
            std::memcpy(to->image.pixels + size_t(y) * to->image.stride + left,
                        from.image.pixels + size_t(y) * from.image.stride + left,
                        size_t(right - left) * sizeof(uint32_t));
        }
    }
    to->staleCount = 0;
}

void OnBufferRelease(void* data, wl_buffer* handle);
const wl_buffer_listener kBufferListener = {OnBufferRelease};

void DropBuffers(Picture* picture) {
    for (Buffer& buffer : picture->buffers) {
        if (buffer.handle != nullptr) wl_buffer_destroy(buffer.handle);
        buffer = Buffer{};
    }
    if (picture->poolMemory != nullptr) munmap(picture->poolMemory, picture->poolSize);
    picture->poolMemory = nullptr;
    picture->shown = -1;
    picture->waitingForBuffer = false;
}

// Buffers of the picture's size, black (a new file reads as zeros), in one
// shared-memory pool.
bool MakeBuffers(Picture* picture) {
    DropBuffers(picture);
    const size_t stride = size_t(picture->width) * 4, bytes = stride * size_t(picture->height);
    picture->poolSize = bytes * kBuffers;
    const int fd = memfd_create("quorl-wayland", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(picture->poolSize)) != 0) {
        if (fd >= 0) close(fd);
        Fail(picture, "cannot make the shared memory for the picture");
        return false;
    }
    void* memory = mmap(nullptr, picture->poolSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        Fail(picture, "cannot map the shared memory for the picture");
        return false;
    }
    picture->poolMemory = memory;
    wl_shm_pool* pool = wl_shm_create_pool(picture->shm, fd, int32_t(picture->poolSize));
    for (int i = 0; i < kBuffers; ++i) {
        Buffer& buffer = picture->buffers[i];
        buffer.handle = wl_shm_pool_create_buffer(pool, int32_t(bytes * i), picture->width, picture->height,
                                                  int32_t(stride), WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffer.handle, &kBufferListener, picture);
        buffer.image = {reinterpret_cast<uint32_t*>(static_cast<char*>(memory) + bytes * i), picture->width,
                        picture->height, picture->width};
    }
    wl_shm_pool_destroy(pool);  // the buffers keep the memory
    close(fd);
    return true;
}

// A buffer to draw in: the one shown, when the compositor has let it go
// already (then nothing needs copying), else another it does not hold.
Buffer* FreeBuffer(Picture* picture) {
    if (picture->shown >= 0 && !picture->buffers[picture->shown].held) return &picture->buffers[picture->shown];
    for (Buffer& buffer : picture->buffers) {
        if (!buffer.held) return &buffer;
    }
    return nullptr;
}

// ------------------------------------------------------------ drawing

void OnFrame(void* data, wl_callback* callback, uint32_t time);
const wl_callback_listener kFrameListener = {OnFrame};

// Commits `buffer` (when given) with its damage, asking for the next frame
// while ticks remain.
void Commit(Picture* picture, Buffer* buffer, const RasterRect* damage, int damageCount) {
    if (buffer != nullptr) {
        wl_surface_attach(picture->surface, buffer->handle, 0, 0);
        const int group = (damageCount + kSentRects - 1) / kSentRects;
        for (int first = 0; first < damageCount; first += group) {
            RasterRect r = damage[first];
            for (int i = first + 1; i < std::min(first + group, damageCount); ++i) r = Union(r, damage[i]);
            wl_surface_damage_buffer(picture->surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        buffer->held = true;
        picture->shown = int(buffer - picture->buffers);
    }
    const bool ticking = picture->options->ticks < 0 || picture->drawn < picture->options->ticks;
    if (ticking && picture->frame == nullptr) {
        picture->frame = wl_surface_frame(picture->surface);
        wl_callback_add_listener(picture->frame, &kFrameListener, picture);
    }
    wl_surface_commit(picture->surface);
}

// Starts the pattern at the picture's size on black buffers, and shows the
// first of them whole.
void StartPattern(Picture* picture) {
    if (!MakeBuffers(picture)) return;
    Buffer* first = &picture->buffers[0];
    picture->dc = BindMemoryCanvas(&ProcessCanvas, first->image);
    const HackOptions& options = *picture->options;
    InitPattern(&ProcessPattern, {options.shape, options.maxSize, options.doubled}, picture->width,
                picture->height);
    RasterRect ignored[1];
    TakeMemoryDamage(&ProcessCanvas, ignored, 1);
    const int64_t period = picture->options->delayMicros * 1000;
    picture->clock = StartTickClock(period, Now());
    picture->stallTicks = period > 0 ? std::max<int64_t>(1, kStallNanos / period) : 1;
    picture->drawn = 0;
    wl_surface_set_buffer_scale(picture->surface, picture->scale);
    const RasterRect whole = {0, 0, picture->width, picture->height};
    Commit(picture, first, &whole, 1);
}

// At a frame: draws every tick due since the last one into a buffer the
// compositor does not hold, and commits it with what changed.
void DrawDueTicks(Picture* picture) {
    if (picture->shown < 0) return;
    Buffer* buffer = FreeBuffer(picture);
    if (buffer == nullptr) {  // both held: draw when one comes back
        picture->waitingForBuffer = true;
        return;
    }
    int64_t due = TakeTicks(&picture->clock, Now(), picture->stallTicks);
    if (picture->options->ticks >= 0) due = std::min(due, picture->options->ticks - picture->drawn);
    if (due == 0) {
        Commit(picture, nullptr, nullptr, 0);  // nothing due so far: only ask for the next frame
        return;
    }
    const Buffer& shown = picture->buffers[picture->shown];
    if (buffer != &shown) {
        BringUpToDate(buffer, shown);
        picture->dc = BindMemoryCanvas(&ProcessCanvas, buffer->image);
    }
    for (int64_t i = 0; i < due; ++i) StepPattern(&ProcessPattern, picture->dc);
    picture->drawn += due;
    RasterRect damage[kDamageRects];
    const int damageCount = TakeMemoryDamage(&ProcessCanvas, damage, kDamageRects);
    for (Buffer& other : picture->buffers) {
        if (&other == buffer) continue;
        for (int i = 0; i < damageCount; ++i) AddStale(&other, damage[i]);
    }
    Commit(picture, damageCount > 0 ? buffer : nullptr, damage, damageCount);
}

void OnFrame(void* data, wl_callback* callback, uint32_t) {
    auto* picture = static_cast<Picture*>(data);
    wl_callback_destroy(callback);
    picture->frame = nullptr;
    DrawDueTicks(picture);
}

void OnBufferRelease(void* data, wl_buffer* handle) {
    auto* picture = static_cast<Picture*>(data);
    for (Buffer& buffer : picture->buffers) {
        if (buffer.handle == handle) buffer.held = false;
    }
    if (picture->waitingForBuffer) {
        picture->waitingForBuffer = false;
        DrawDueTicks(picture);
    }
}

// A size (logical) or scale from the compositor: the pattern starts again
// when the buffers' size changes.
void Resize(Picture* picture, int32_t logicalWidth, int32_t logicalHeight) {
    picture->logicalWidth = logicalWidth;
    picture->logicalHeight = logicalHeight;
    const int32_t width = logicalWidth * picture->outputScale, height = logicalHeight * picture->outputScale;
    if (width == picture->width && height == picture->height && picture->scale == picture->outputScale &&
        picture->shown >= 0) {
        wl_surface_commit(picture->surface);  // acknowledges the configure
        return;
    }
    picture->width = width;
    picture->height = height;
    picture->scale = picture->outputScale;
    StartPattern(picture);
}

// ------------------------------------------------------------ surfaces

void OnLayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                      uint32_t height) {
    auto* picture = static_cast<Picture*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    if (width == 0 || height == 0) {
        Fail(picture, "the compositor gave the layer surface no size");
        return;
    }
    Resize(picture, int32_t(width), int32_t(height));
}

void OnLayerClosed(void* data, zwlr_layer_surface_v1*) { End(static_cast<Picture*>(data), kPictureLetGo); }

const zwlr_layer_surface_v1_listener kLayerListener = {OnLayerConfigure, OnLayerClosed};

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* picture = static_cast<Picture*>(data);
    // A size of 0 leaves it to the client: the last one, or a window's.
    if (width > 0 && height > 0) {
        picture->logicalWidth = width;
        picture->logicalHeight = height;
    } else if (picture->logicalWidth == 0) {
        picture->logicalWidth = 800;
        picture->logicalHeight = 600;
    }
}

void OnToplevelClose(void* data, xdg_toplevel*) { End(static_cast<Picture*>(data), kPictureEnded); }

const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

void OnXdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* picture = static_cast<Picture*>(data);
    xdg_surface_ack_configure(surface, serial);
    Resize(picture, picture->logicalWidth, picture->logicalHeight);
}

const xdg_surface_listener kXdgSurfaceListener = {OnXdgConfigure};

void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OnOutputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Picture*>(data)->outputScale = std::max(factor, 1);
}
void OnOutputDone(void* data, wl_output*) {
    auto* picture = static_cast<Picture*>(data);
    if (picture->shown >= 0 && picture->outputScale != picture->scale) {
        Resize(picture, picture->logicalWidth, picture->logicalHeight);
    }
}

const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone, OnOutputScale,
                                            nullptr, nullptr};

// ------------------------------------------------------------ input

void OnKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// A key pressed ends it; the release of a key held as it started does not.
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) End(static_cast<Picture*>(data), kPictureEnded);
}
void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {OnKeymap,    OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,       OnModifiers,     OnRepeatInfo};

// The pointer enters where it is: the cursor is hidden, and that place is
// where the pointer is, not a motion. A motion event that only reports
// that place again (a compositor's first one over a new surface) is no
// motion either.
void OnPointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    auto* picture = static_cast<Picture*>(data);
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    picture->pointerPlaced = true;
    picture->pointerX = x;
    picture->pointerY = y;
}
void OnPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    static_cast<Picture*>(data)->pointerPlaced = false;
}
void OnPointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* picture = static_cast<Picture*>(data);
    if (picture->pointerPlaced && (x != picture->pointerX || y != picture->pointerY)) {
        End(picture, kPictureEnded);
    }
    picture->pointerPlaced = true;
    picture->pointerX = x;
    picture->pointerY = y;
}
void OnButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {
    End(static_cast<Picture*>(data), kPictureEnded);
}
void OnAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
    End(static_cast<Picture*>(data), kPictureEnded);
}
void OnPointerFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, uint32_t) {}
void OnAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnAxisDiscrete(void* data, wl_pointer*, uint32_t, int32_t) {
    End(static_cast<Picture*>(data), kPictureEnded);
}

const wl_pointer_listener kPointerListener = {OnPointerEnter, OnPointerLeave, OnPointerMotion, OnButton,
                                              OnAxis,         OnPointerFrame, OnAxisSource,    OnAxisStop,
                                              OnAxisDiscrete, nullptr};

void OnTouchDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
    End(static_cast<Picture*>(data), kPictureEnded);
}
void OnTouchUp(void*, wl_touch*, uint32_t, uint32_t, int32_t) {}
void OnTouchMotion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
void OnTouchFrame(void*, wl_touch*) {}
void OnTouchCancel(void*, wl_touch*) {}

const wl_touch_listener kTouchListener = {OnTouchDown,   OnTouchUp, OnTouchMotion, OnTouchFrame,
                                          OnTouchCancel, nullptr,   nullptr};

void OnSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    auto* picture = static_cast<Picture*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && picture->keyboard == nullptr) {
        picture->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(picture->keyboard, &kKeyboardListener, picture);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && picture->pointer == nullptr) {
        picture->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(picture->pointer, &kPointerListener, picture);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_TOUCH) && picture->touch == nullptr) {
        picture->touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(picture->touch, &kTouchListener, picture);
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

// ------------------------------------------------------------ the registry

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* picture = static_cast<Picture*>(data);
    const auto is = [interface](const wl_interface& wanted) { return std::strcmp(interface, wanted.name) == 0; };
    const auto bind = [&](const wl_interface& wanted, uint32_t highest) {
        return wl_registry_bind(registry, name, &wanted, std::min(version, highest));
    };
    if (is(wl_compositor_interface) && version >= 4) {  // 4: damage in buffer pixels
        picture->compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
    } else if (is(wl_shm_interface)) {
        picture->shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    } else if (is(wl_seat_interface) && picture->seat == nullptr) {
        picture->seat = static_cast<wl_seat*>(bind(wl_seat_interface, 5));
        wl_seat_add_listener(picture->seat, &kSeatListener, picture);
    } else if (is(wl_output_interface) && name == picture->outputName && picture->outputName != 0) {
        picture->output = static_cast<wl_output*>(bind(wl_output_interface, 2));
        wl_output_add_listener(picture->output, &kOutputListener, picture);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        picture->layerShell = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface, 4));
    } else if (is(xdg_wm_base_interface)) {
        picture->wmBase = static_cast<xdg_wm_base*>(bind(xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(picture->wmBase, &kWmBaseListener, picture);
    }
}

void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* picture = static_cast<Picture*>(data);
    if (name == picture->outputName && picture->outputName != 0) End(picture, kPictureLetGo);
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

bool MakeSurface(Picture* picture) {
    if (picture->compositor == nullptr || picture->shm == nullptr) {
        Fail(picture, "the compositor offers no wl_compositor (version 4) or wl_shm");
        return false;
    }
    picture->surface = wl_compositor_create_surface(picture->compositor);
    if (picture->outputName != 0) {
        if (picture->output == nullptr || picture->layerShell == nullptr) {
            End(picture, kPictureLetGo);  // gone before this picture began
            return false;
        }
        picture->layerSurface = zwlr_layer_shell_v1_get_layer_surface(
            picture->layerShell, picture->surface, picture->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quorl");
        zwlr_layer_surface_v1_add_listener(picture->layerSurface, &kLayerListener, picture);
        zwlr_layer_surface_v1_set_anchor(picture->layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(picture->layerSurface, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            picture->layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    } else {
        if (picture->wmBase == nullptr) {
            Fail(picture, "the compositor offers neither a layer shell nor xdg-shell");
            return false;
        }
        picture->xdgSurface = xdg_wm_base_get_xdg_surface(picture->wmBase, picture->surface);
        xdg_surface_add_listener(picture->xdgSurface, &kXdgSurfaceListener, picture);
        picture->toplevel = xdg_surface_get_toplevel(picture->xdgSurface);
        xdg_toplevel_add_listener(picture->toplevel, &kToplevelListener, picture);
        xdg_toplevel_set_title(picture->toplevel, "Quorl");
        xdg_toplevel_set_app_id(picture->toplevel, "quorl");
        xdg_toplevel_set_fullscreen(picture->toplevel, nullptr);
    }
    wl_surface_commit(picture->surface);  // the first configure follows
    return true;
}

// Dispatches the compositor's events until the picture ends or a stop
// signal comes; waits only for the connection and the signals.
void RunEvents(Picture* picture, int stopSignals) {
    wl_display* display = picture->display;
    while (!picture->ended) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return;
            if (picture->ended) return;
        }
        const bool flushed = wl_display_flush(display) >= 0 || errno != EAGAIN;
        pollfd fds[2] = {{wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0},
                         {stopSignals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            Fail(picture, "poll failed");
            return;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display) < 0) return;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) return;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo signal;
            if (read(stopSignals, &signal, sizeof signal) == sizeof signal) End(picture, kPictureEnded);
        }
    }
}

// Every object this client made, so that nothing is left behind (the
// sanitizers' leak check sees each picture's process end).
void ReleaseAll(Picture* picture, wl_registry* registry) {
    DropBuffers(picture);
    if (picture->frame != nullptr) wl_callback_destroy(picture->frame);
    if (picture->keyboard != nullptr) wl_keyboard_release(picture->keyboard);
    if (picture->pointer != nullptr) wl_pointer_release(picture->pointer);
    if (picture->touch != nullptr) wl_touch_release(picture->touch);
    if (picture->layerSurface != nullptr) zwlr_layer_surface_v1_destroy(picture->layerSurface);
    if (picture->toplevel != nullptr) xdg_toplevel_destroy(picture->toplevel);
    if (picture->xdgSurface != nullptr) xdg_surface_destroy(picture->xdgSurface);
    if (picture->surface != nullptr) wl_surface_destroy(picture->surface);
    if (picture->seat != nullptr) wl_seat_release(picture->seat);
    if (picture->output != nullptr) wl_output_destroy(picture->output);
    if (picture->layerShell != nullptr) zwlr_layer_shell_v1_destroy(picture->layerShell);
    if (picture->wmBase != nullptr) xdg_wm_base_destroy(picture->wmBase);
    if (picture->shm != nullptr) wl_shm_destroy(picture->shm);
    if (picture->compositor != nullptr) wl_compositor_destroy(picture->compositor);
    wl_registry_destroy(registry);
    wl_display_flush(picture->display);
}

}  // namespace

int RunOutputPicture(uint32_t outputName, const HackOptions& options, int stopSignals) {
    static Picture picture;  // one per process; the listeners get its address
    picture = Picture{};
    picture.options = &options;
    picture.outputName = outputName;
    picture.shown = -1;
    picture.scale = picture.outputScale = 1;
    picture.display = wl_display_connect(nullptr);
    if (picture.display == nullptr) return kPictureLostLink;
    wl_registry* registry = wl_display_get_registry(picture.display);
    wl_registry_add_listener(registry, &kRegistryListener, &picture);
    // The globals, then the output's first description (its scale).
    if (wl_display_roundtrip(picture.display) >= 0 && wl_display_roundtrip(picture.display) >= 0 &&
        !picture.ended && MakeSurface(&picture)) {
        RunEvents(&picture, stopSignals);
    }
    if (!picture.ended) {  // the connection failed
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        if (wl_display_get_error(picture.display) == EPROTO) {
            const uint32_t code = wl_display_get_protocol_error(picture.display, &interface, &id);
            std::fprintf(stderr, "quorl-wayland: protocol error %u on %s@%u\n", code,
                         interface != nullptr ? interface->name : "?", id);
            picture.status = kPictureFailed;
        } else {
            picture.status = kPictureLostLink;
        }
    }
    ReleaseAll(&picture, registry);
    wl_display_disconnect(picture.display);
    return picture.status;
}
