// One output's picture, a Wayland client in the manner of foot and
// swaylock: one state handed to every listener; two wl_shm buffers kept by
// a swap chain (swap_chain.h), each written only while the compositor does
// not hold it; drawing when a tick is due and the compositor has shown the
// last frame, every tick due since then, and only the damage sent. Between
// ticks it sleeps on a timer until the next tick's time, not on the
// compositor's refresh, and it never commits a frame request without new
// pixels (a compositor may answer such a commit only at its next repaint,
// seconds later in a static kiosk).
//
// The buffers are of the output's device pixels: the compositor's
// fractional scale where it offers one (wp_fractional_scale_v1), else the
// output's mode against its logical size (xdg_output), each shown through
// a viewport at the surface's logical size; the integer wl_output scale as
// the buffer scale only when neither is known.
#include "wayland/output_picture.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/pattern.h"
#include "raster/memory_canvas.h"
#include "wayland/layer_shell.h"
#include "wayland/swap_chain.h"
#include "common/tick_clock.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// The picture's pattern, one per process, under a plain name: the tests
// find it by its symbol and count its ticks from the process's memory
// (tools/quorl_support/engine.py). Its canvas beside it: both constant
// data, made without a constructor.
Pattern ProcessPattern;
MemoryCanvas ProcessCanvas;

namespace {

enum : int {
    kDamageRects = 512,  // changed per frame (the memory canvas keeps as many); more merge
    // Sent per frame: wlroots repaints the whole box of a frame's damage
    // once it has more than 20 rectangles, so the compositor is told fewer,
    // each the box of consecutive changed rectangles (pieces of one figure).
    kSentRects = 8,
};
// Ticks missed for longer than this (a stopped process, an output that
// sent no frames) are skipped, not drawn in a burst.
constexpr int64_t kStallNanos = 250000000;
// With --delay 0 a tick is due whenever asked, and is drawn once a frame;
// ticks that change no pixel bring no frame, so the next is drawn after
// this long (a 60 Hz refresh) instead of at once, again and again.
constexpr int64_t kBlankTickNanos = 16666667;

struct Picture {
    const HackOptions* options;
    uint32_t outputName;  // 0: a fullscreen window on the output the compositor picks
    int status;           // set when the picture ends
    bool ended;

    wl_display* display;
    wl_compositor* compositor;
    wl_shm* shm;
    wl_seat* seat;
    wl_output* output;
    zwlr_layer_shell_v1* layerShell;
    xdg_wm_base* wmBase;
    zxdg_output_manager_v1* xdgOutputs;
    wp_viewporter* viewporter;
    wp_fractional_scale_manager_v1* fractionalScales;

    wl_surface* surface;
    zwlr_layer_surface_v1* layerSurface;
    xdg_surface* xdgSurface;
    xdg_toplevel* toplevel;
    zxdg_output_v1* xdgOutput;
    wp_viewport* viewport;
    wp_fractional_scale_v1* fractionalScale;
    wl_keyboard* keyboard;
    wl_pointer* pointer;
    wl_touch* touch;
    wl_callback* frame;  // asked with the last commit, not yet answered
    int timer;           // a timerfd, armed for the next tick's time while one waits

    // What the compositor said of the output and the surface.
    int32_t outputScale;                        // wl_output's integer scale
    int32_t modeWidth, modeHeight;              // the output's current mode, in device pixels
    int32_t transform;                          // wl_output's: 90 and 270 swap the mode's sides
    int32_t outputLogicalWidth, outputLogicalHeight;  // xdg_output's
    uint32_t preferredScale;                    // wp_fractional_scale_v1's, in 120ths; 0 until told
    int32_t logicalWidth, logicalHeight;        // as the compositor configured the surface
    // As applied.
    int32_t bufferScale;
    int32_t width, height;  // the buffers', in device pixels
    int32_t shownLogicalWidth, shownLogicalHeight;

    wl_buffer* handles[kSwapBuffers];
    SwapChain chain;
    void* poolMemory;
    size_t poolSize;
    bool started;  // the pattern runs at the buffers' size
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

// Buffers of the picture's size, opaque black, in one shared-memory pool.
bool MakeBuffers(Picture* picture) {
    DropBuffers(picture);
    PoolLayout layout;
    if (!LayOutPool(picture->width, picture->height, &layout)) {
        char line[160];
        std::snprintf(line, sizeof line, "a picture of %dx%d pixels is more than a shared-memory pool holds (2 GiB)",
                      picture->width, picture->height);
        Fail(picture, line);
        return false;
    }
    picture->poolSize = size_t(layout.poolBytes);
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
    wl_shm_pool* pool = wl_shm_create_pool(picture->shm, fd, layout.poolBytes);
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
    StartSwapChain(&picture->chain, images);
    return true;
}

// ------------------------------------------------------------ drawing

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

// Commits the buffer drawn into with its damage, and asks to hear when the
// compositor has shown it.
void Commit(Picture* picture, const RasterRect* damage, int damageCount) {
    wl_surface_attach(picture->surface, picture->handles[picture->chain.drawing], 0, 0);
    const int group = (damageCount + kSentRects - 1) / kSentRects;
    for (int first = 0; first < damageCount; first += group) {
        RasterRect r = damage[first];
        for (int i = first + 1; i < std::min(first + group, damageCount); ++i) r = RasterUnion(r, damage[i]);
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
    return picture.options->ticks < 0 || picture.drawn < picture.options->ticks;
}

// Wakes the picture at `at` (CLOCK_MONOTONIC nanoseconds).
void ArmTimer(Picture* picture, int64_t at) {
    at = std::max<int64_t>(at, 1);
    const itimerspec when = {{0, 0}, {time_t(at / 1000000000), long(at % 1000000000)}};
    timerfd_settime(picture->timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

// Starts the pattern at the picture's size on black buffers, and shows the
// first of them whole.
void StartPattern(Picture* picture) {
    if (!MakeBuffers(picture)) return;
    picture->dc = BindMemoryCanvas(&ProcessCanvas, picture->chain.buffers[picture->chain.drawing].image);
    const HackOptions& options = *picture->options;
    InitPattern(&ProcessPattern, {options.shape, options.maxSize, options.doubled}, picture->width,
                picture->height);
    RasterRect ignored[1];
    TakeMemoryDamage(&ProcessCanvas, ignored, 1);
    const int64_t period = picture->options->delayMicros * 1000;
    picture->clock = StartTickClock(period, Now());
    picture->stallTicks = period > 0 ? std::max<int64_t>(1, kStallNanos / period) : 1;
    picture->drawn = 0;
    picture->started = true;
    PlaceSurface(picture);
    const RasterRect whole = {0, 0, picture->width, picture->height};
    Commit(picture, &whole, 1);
}

// Draws every tick due into a buffer the compositor does not hold, and
// commits what changed, once the compositor has shown the last frame; with
// no tick due yet, or none that changed a pixel, sleeps until the next
// one's time.
void Draw(Picture* picture) {
    if (!picture->started || picture->frame != nullptr || !Ticking(*picture)) return;
    const int64_t now = Now();
    if (TimeToTick(picture->clock, now) > 0) {
        ArmTimer(picture, picture->clock.next);
        return;
    }
    bool moved = false;
    if (PickDrawBuffer(&picture->chain, &moved) < 0) {  // both held: draw when one comes back
        picture->waitingForBuffer = true;
        return;
    }
    if (moved) picture->dc = BindMemoryCanvas(&ProcessCanvas, picture->chain.buffers[picture->chain.drawing].image);
    int64_t due = TakeTicks(&picture->clock, now, picture->stallTicks);
    if (picture->options->ticks >= 0) due = std::min(due, picture->options->ticks - picture->drawn);
    for (int64_t i = 0; i < due; ++i) StepPattern(&ProcessPattern, picture->dc);
    picture->drawn += due;
    RasterRect damage[kDamageRects];
    const int damageCount = TakeMemoryDamage(&ProcessCanvas, damage, kDamageRects);
    if (damageCount == 0) {
        if (Ticking(*picture)) ArmTimer(picture, std::max(picture->clock.next, now + kBlankTickNanos));
        return;
    }
    NoteDamage(&picture->chain, damage, damageCount);
    Commit(picture, damage, damageCount);
}

void OnFrame(void* data, wl_callback* callback, uint32_t) {
    auto* picture = static_cast<Picture*>(data);
    wl_callback_destroy(callback);
    picture->frame = nullptr;
    Draw(picture);
}

void OnBufferRelease(void* data, wl_buffer* handle) {
    auto* picture = static_cast<Picture*>(data);
    for (int i = 0; i < kSwapBuffers; ++i) {
        if (picture->handles[i] == handle) NoteRelease(&picture->chain, i);
    }
    if (picture->waitingForBuffer) {
        picture->waitingForBuffer = false;
        Draw(picture);
    }
}

int32_t Rounded(int64_t numerator, int64_t denominator) {
    return int32_t((numerator + denominator / 2) / denominator);
}

// The buffers' size for the surface's logical size, by the best the
// compositor told; the pattern starts again when it changes.
void Rescale(Picture* picture) {
    const int32_t logicalWidth = picture->logicalWidth, logicalHeight = picture->logicalHeight;
    if (logicalWidth <= 0 || logicalHeight <= 0 || picture->ended) return;
    const bool sideways = picture->transform % 2 == 1;  // 90, 270 and their flips
    const int32_t modeWidth = sideways ? picture->modeHeight : picture->modeWidth;
    const int32_t modeHeight = sideways ? picture->modeWidth : picture->modeHeight;
    int32_t width = logicalWidth * picture->outputScale, height = logicalHeight * picture->outputScale;
    int32_t bufferScale = picture->outputScale;
    if (picture->viewport != nullptr && picture->preferredScale > 0) {
        width = Rounded(int64_t(logicalWidth) * picture->preferredScale, 120);
        height = Rounded(int64_t(logicalHeight) * picture->preferredScale, 120);
        bufferScale = 1;
    } else if (picture->viewport != nullptr && picture->outputLogicalWidth > 0 && picture->outputLogicalHeight > 0 &&
               modeWidth > 0 && modeHeight > 0) {
        width = Rounded(int64_t(logicalWidth) * modeWidth, picture->outputLogicalWidth);
        height = Rounded(int64_t(logicalHeight) * modeHeight, picture->outputLogicalHeight);
        bufferScale = 1;
    }
    if (picture->started && width == picture->width && height == picture->height &&
        bufferScale == picture->bufferScale) {
        if (logicalWidth != picture->shownLogicalWidth || logicalHeight != picture->shownLogicalHeight) {
            PlaceSurface(picture);
        }
        wl_surface_commit(picture->surface);  // acknowledges the configure
        return;
    }
    picture->width = width;
    picture->height = height;
    picture->bufferScale = bufferScale;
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
    picture->logicalWidth = int32_t(width);
    picture->logicalHeight = int32_t(height);
    Rescale(picture);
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
    Rescale(picture);
}

const xdg_surface_listener kXdgSurfaceListener = {OnXdgConfigure};

void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnOutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                      const char*, int32_t transform) {
    static_cast<Picture*>(data)->transform = transform;
}
void OnOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* picture = static_cast<Picture*>(data);
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    picture->modeWidth = width;
    picture->modeHeight = height;
}
void OnOutputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Picture*>(data)->outputScale = std::max(factor, 1);
}
// The end of a change of the output (and, from xdg_output 3 on, of its
// logical size).
void OnOutputDone(void* data, wl_output*) { Rescale(static_cast<Picture*>(data)); }

const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone, OnOutputScale,
                                            nullptr, nullptr};

void OnLogicalPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void OnLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* picture = static_cast<Picture*>(data);
    picture->outputLogicalWidth = width;
    picture->outputLogicalHeight = height;
}
void OnXdgOutputDone(void* data, zxdg_output_v1*) { Rescale(static_cast<Picture*>(data)); }
void OnXdgOutputName(void*, zxdg_output_v1*, const char*) {}
void OnXdgOutputDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {OnLogicalPosition, OnLogicalSize, OnXdgOutputDone,
                                                    OnXdgOutputName, OnXdgOutputDescription};

void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    auto* picture = static_cast<Picture*>(data);
    picture->preferredScale = scale;
    Rescale(picture);
}

const wp_fractional_scale_v1_listener kFractionalScaleListener = {OnPreferredScale};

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

// Each device kind is got when the seat gains it and let go when it loses
// it, as often as that happens: a keyboard unplugged and plugged again (or
// a virtual one made anew) is a new wl_keyboard, and the old one hears
// nothing more.
void OnSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    auto* picture = static_cast<Picture*>(data);
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (keyboard && picture->keyboard == nullptr) {
        picture->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(picture->keyboard, &kKeyboardListener, picture);
    } else if (!keyboard && picture->keyboard != nullptr) {
        wl_keyboard_release(picture->keyboard);
        picture->keyboard = nullptr;
    }
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (pointer && picture->pointer == nullptr) {
        picture->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(picture->pointer, &kPointerListener, picture);
        picture->pointerPlaced = false;
    } else if (!pointer && picture->pointer != nullptr) {
        wl_pointer_release(picture->pointer);
        picture->pointer = nullptr;
    }
    const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
    if (touch && picture->touch == nullptr) {
        picture->touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(picture->touch, &kTouchListener, picture);
    } else if (!touch && picture->touch != nullptr) {
        wl_touch_release(picture->touch);
        picture->touch = nullptr;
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
    } else if (is(zxdg_output_manager_v1_interface)) {
        picture->xdgOutputs = static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface, 3));
    } else if (is(wp_viewporter_interface)) {
        picture->viewporter = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, 1));
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        picture->fractionalScales =
            static_cast<wp_fractional_scale_manager_v1*>(bind(wp_fractional_scale_manager_v1_interface, 1));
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
    if (picture->outputName != 0 && picture->output == nullptr) {
        End(picture, kPictureLetGo);  // gone before this picture began
        return false;
    }
    if (picture->layerShell == nullptr && picture->wmBase == nullptr) {
        Fail(picture, "the compositor offers neither a layer shell nor xdg-shell");
        return false;
    }
    picture->surface = wl_compositor_create_surface(picture->compositor);
    if (picture->viewporter != nullptr) {
        picture->viewport = wp_viewporter_get_viewport(picture->viewporter, picture->surface);
        if (picture->fractionalScales != nullptr) {
            picture->fractionalScale =
                wp_fractional_scale_manager_v1_get_fractional_scale(picture->fractionalScales, picture->surface);
            wp_fractional_scale_v1_add_listener(picture->fractionalScale, &kFractionalScaleListener, picture);
        }
    }
    if (picture->layerShell != nullptr && picture->output != nullptr) {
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
        // Without a layer shell: a fullscreen window on this picture's
        // output (each output has a picture of its own), or on the one the
        // compositor picks when it named none.
        picture->xdgSurface = xdg_wm_base_get_xdg_surface(picture->wmBase, picture->surface);
        xdg_surface_add_listener(picture->xdgSurface, &kXdgSurfaceListener, picture);
        picture->toplevel = xdg_surface_get_toplevel(picture->xdgSurface);
        xdg_toplevel_add_listener(picture->toplevel, &kToplevelListener, picture);
        xdg_toplevel_set_title(picture->toplevel, "Quorl");
        xdg_toplevel_set_app_id(picture->toplevel, "quorl");
        xdg_toplevel_set_fullscreen(picture->toplevel, picture->output);
    }
    wl_surface_commit(picture->surface);  // the first configure follows
    return true;
}

// Dispatches the compositor's events until the picture ends or a stop
// signal comes; waits for the connection, the signals and the tick timer.
void RunEvents(Picture* picture, int stopSignals) {
    wl_display* display = picture->display;
    while (!picture->ended) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return;
            if (picture->ended) return;
        }
        const bool flushed = wl_display_flush(display) >= 0 || errno != EAGAIN;
        pollfd fds[3] = {{wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0},
                         {stopSignals, POLLIN, 0},
                         {picture->timer, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) {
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
        uint64_t expirations;
        if ((fds[2].revents & POLLIN) && read(picture->timer, &expirations, sizeof expirations) > 0) {
            Draw(picture);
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
    if (picture->fractionalScale != nullptr) wp_fractional_scale_v1_destroy(picture->fractionalScale);
    if (picture->viewport != nullptr) wp_viewport_destroy(picture->viewport);
    if (picture->surface != nullptr) wl_surface_destroy(picture->surface);
    if (picture->seat != nullptr) wl_seat_release(picture->seat);
    if (picture->xdgOutput != nullptr) zxdg_output_v1_destroy(picture->xdgOutput);
    if (picture->output != nullptr) wl_output_destroy(picture->output);
    if (picture->fractionalScales != nullptr) wp_fractional_scale_manager_v1_destroy(picture->fractionalScales);
    if (picture->viewporter != nullptr) wp_viewporter_destroy(picture->viewporter);
    if (picture->xdgOutputs != nullptr) zxdg_output_manager_v1_destroy(picture->xdgOutputs);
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
    picture.outputScale = picture.bufferScale = 1;
    picture.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (picture.timer < 0) {
        std::perror("quorl-wayland: timerfd_create");
        return kPictureFailed;
    }
    picture.display = wl_display_connect(nullptr);
    if (picture.display == nullptr) {
        close(picture.timer);
        return kPictureLostLink;
    }
    wl_registry* registry = wl_display_get_registry(picture.display);
    wl_registry_add_listener(registry, &kRegistryListener, &picture);
    // The globals; then the output's first description (its mode, scale
    // and logical size).
    const bool globals = wl_display_roundtrip(picture.display) >= 0;
    if (globals && picture.output != nullptr && picture.xdgOutputs != nullptr) {
        picture.xdgOutput = zxdg_output_manager_v1_get_xdg_output(picture.xdgOutputs, picture.output);
        zxdg_output_v1_add_listener(picture.xdgOutput, &kXdgOutputListener, &picture);
    }
    if (globals && wl_display_roundtrip(picture.display) >= 0 && !picture.ended && MakeSurface(&picture)) {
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
    close(picture.timer);
    return picture.status;
}
