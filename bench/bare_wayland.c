/* The bare Wayland client quorl-wayland is measured against
 * (bench/wayland_bench.py): the floor of drawing at the compositor's pace.
 * It covers the first output with a layer surface as quorl-wayland does,
 * with two wl_shm buffers, and at each frame callback draws one line across
 * the buffer the compositor does not hold (the row after the last one, in
 * a colour of its own), damages that row only, asks for the next frame and
 * commits. Nothing else: no engine, no ticks, no copy between buffers.
 * SIGTERM's default action ends it. */
#define _GNU_SOURCE /* memfd_create */
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

/* An enum constant, unlike a const int, is a constant expression in C, so it can size the arrays
   in the struct below. */
enum { kBuffers = 2 };

/* The one state object, passed as the data pointer to the registry, buffer, frame and layer
   listeners. All of them run inside the dispatch calls in main, on one thread, so nothing is
   locked. */
struct bare {
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct wl_output *output;
    struct zwlr_layer_shell_v1 *shell;
    struct wl_surface *surface;
    struct wl_buffer *buffers[kBuffers];
    /* 1 from the moment draw attaches the buffer until its release event; pixels are written only
       while it is 0. */
    int held[kBuffers];
    uint32_t *pixels[kBuffers];
    int32_t width, height, row;
    int configured;
};

/* Keeps the first output announced. The compositor is bound at version 4 because its surfaces
   inherit that version and wl_surface_damage_buffer needs it. */
static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
    struct bare *bare = data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        bare->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        bare->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, wl_output_interface.name) == 0 && bare->output == NULL)
        bare->output = wl_registry_bind(registry, name, &wl_output_interface, 1);
    else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        bare->shell = wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 4);
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void on_release(void *data, struct wl_buffer *buffer) {
    struct bare *bare = data;
    for (int i = 0; i < kBuffers; ++i)
        if (bare->buffers[i] == buffer) bare->held[i] = 0;
}

static const struct wl_buffer_listener buffer_listener = {on_release};

static void draw(struct bare *bare);

static void on_frame(void *data, struct wl_callback *callback, uint32_t time) {
    (void)time;
    /* A frame callback fires once, so its proxy is finished here and draw asks for a new one. */
    wl_callback_destroy(callback);
    draw(data);
}

static const struct wl_callback_listener frame_listener = {on_frame};

static void draw(struct bare *bare) {
    int i = 0;
    while (i < kBuffers && bare->held[i]) ++i;
    /* Requested before the commit that carries it, and even when both buffers are held: without it
       no further callback would come and drawing would stop. */
    struct wl_callback *frame = wl_surface_frame(bare->surface);
    wl_callback_add_listener(frame, &frame_listener, bare);
    if (i < kBuffers) {
        /* Advances before drawing, so the first line is row 1; at height 1080, row 1079 is
           followed by row 0. */
        bare->row = (bare->row + 1) % bare->height;
        uint32_t *line = bare->pixels[i] + (size_t)bare->row * (size_t)bare->width;
        /* Row 1 gives 0x010305 and row 2 gives 0x02060A; the mask clears the unused top byte, so
           row 256 gives 0x030500. */
        const uint32_t colour = 0x00FFFFFFu & (0x10305u * (uint32_t)bare->row);
        for (int32_t x = 0; x < bare->width; ++x) line[x] = colour;
        wl_surface_attach(bare->surface, bare->buffers[i], 0, 0);
        wl_surface_damage_buffer(bare->surface, 0, bare->row, bare->width, 1);
        bare->held[i] = 1;
    }
    wl_surface_commit(bare->surface);
}

static void on_configure(void *data, struct zwlr_layer_surface_v1 *layer, uint32_t serial, uint32_t width,
                         uint32_t height) {
    struct bare *bare = data;
    /* Each configure is acknowledged, even one that is otherwise ignored; the first must be before
       a buffer is committed. */
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    /* The buffers keep the size of the first configure. */
    if (bare->configured) return;
    bare->configured = 1;
    bare->width = (int32_t)width;
    bare->height = (int32_t)height;
    /* Four bytes a pixel: 1920 x 1080 takes 8294400 bytes a buffer, and the file holds two in a
       row. */
    const size_t bytes = (size_t)width * height * 4;
    const int fd = memfd_create("bare-wayland", MFD_CLOEXEC);
    /* ftruncate gives the empty file its length, filled with zeros, so both buffers start black. */
    if (fd < 0 || ftruncate(fd, (off_t)(bytes * kBuffers)) != 0) _exit(1);
    char *memory = mmap(NULL, bytes * kBuffers, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) _exit(1);
    struct wl_shm_pool *pool = wl_shm_create_pool(bare->shm, fd, (int32_t)(bytes * kBuffers));
    for (int i = 0; i < kBuffers; ++i) {
        bare->buffers[i] = wl_shm_pool_create_buffer(pool, (int32_t)(bytes * i), bare->width, bare->height,
                                                     bare->width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(bare->buffers[i], &buffer_listener, bare);
        bare->pixels[i] = (uint32_t *)(memory + bytes * i);
    }
    /* The buffers keep the pool's memory alive, and the mapping outlasts the descriptor closed
       next. */
    wl_shm_pool_destroy(pool);
    close(fd);
    /* Starts the chain: from here each frame callback leads to the next draw. */
    draw(bare);
}

static void on_closed(void *data, struct zwlr_layer_surface_v1 *layer) {
    (void)data, (void)layer;
    _exit(0);
}

static const struct zwlr_layer_surface_v1_listener layer_listener = {on_configure, on_closed};

int main(void) {
    /* Static, so every pointer starts null and the row, flags and held marks start at zero. */
    static struct bare bare;
    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL) return 1;
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &bare);
    /* Waits until the globals have been announced, so the null checks below are meaningful. */
    wl_display_roundtrip(display);
    if (bare.compositor == NULL || bare.shm == NULL || bare.output == NULL || bare.shell == NULL) return 1;
    bare.surface = wl_compositor_create_surface(bare.compositor);
    struct zwlr_layer_surface_v1 *layer = zwlr_layer_shell_v1_get_layer_surface(
        bare.shell, bare.surface, bare.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "bare");
    zwlr_layer_surface_v1_add_listener(layer, &layer_listener, &bare);
    /* Anchored to all four edges with no size set, the surface gets its size from the compositor
       in on_configure. */
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    /* -1 stretches the surface under panels instead of keeping clear of the space they reserve. */
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    /* This commit carries no buffer: it asks for the first configure, before which none may be
       attached. */
    wl_surface_commit(bare.surface);
    /* Sends queued requests, then waits for events and runs the listeners; a lost connection
       returns -1 and ends the loop. */
    while (wl_display_dispatch(display) >= 0) {
    }
    return 1;
}
