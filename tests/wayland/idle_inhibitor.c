/* The tests' idle inhibitor, as a video player holds one: a window (an
 * xdg_toplevel, grey, 320x240 until the compositor sizes it) whose
 * surface carries a zwp_idle_inhibitor_v1, which the compositor honours
 * while the surface is visible. It prints "inhibiting" once the window is
 * on screen with its inhibitor, and holds both until its stdin closes. */
#define _GNU_SOURCE /* memfd_create */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* Finds the compositor's globals, puts one window with an inhibitor on screen, then waits on two
   descriptors at once. The callbacks fill these statics, and they run only inside main's
   wl_display_roundtrip and wl_display_dispatch calls, on one thread, so no locking is needed. The
   order in main matters: globals bound, roles and listeners set, a first commit without a buffer,
   the configure acknowledged, and only then a buffer attached. */
static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct xdg_wm_base *wm_base;
static struct zwp_idle_inhibit_manager_v1 *inhibit_manager;
static int width = 320, height = 240;
static int configured;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
    (void)data;
    (void)version;
    /* Each global is bound at version 1, which any compositor offering it supports and which keeps
       events of later versions from coming. */
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    } else if (strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        inhibit_manager = wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1);
    }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void on_ping(void *data, struct xdg_wm_base *base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {on_ping};

static void on_surface_configure(void *data, struct xdg_surface *surface, uint32_t serial) {
    (void)data;
    /* The acknowledgement must go out before the commit that attaches the buffer. */
    xdg_surface_ack_configure(surface, serial);
    configured = 1;
}

static const struct xdg_surface_listener surface_listener = {on_surface_configure};

static void on_toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t w, int32_t h,
                                  struct wl_array *states) {
    (void)data;
    (void)toplevel;
    (void)states;
    /* A compositor sends 0 by 0 to leave the size to the client; the defaults then stand. */
    if (w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

/* A request to close is ignored, so the inhibitor stays until main's loop ends. */
static void on_toplevel_close(void *data, struct xdg_toplevel *toplevel) {
    (void)data;
    (void)toplevel;
}

/* The two NULLs stand for events newer than version 1, which the toplevel inherits from wm_base,
   so they are not called. */
static const struct xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_toplevel_close, NULL,
                                                               NULL};

/* A grey buffer of the window's size. */
static struct wl_buffer *grey_buffer(void) {
    /* Four bytes a pixel: 320x240 gives a stride of 1280 and a size of 307200. */
    const int stride = width * 4, size = stride * height;
    int fd = memfd_create("idle-inhibitor", MFD_CLOEXEC);
    /* A new memfd is empty; without the ftruncate, writing to the mapping would raise SIGBUS. */
    if (fd < 0 || ftruncate(fd, size) != 0) return NULL;
    void *pixels = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return NULL;
    memset(pixels, 0x80, (size_t)size);
    /* The mapping is shared, so the pixels stay in the file that the compositor maps. */
    munmap(pixels, (size_t)size);
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
       queued the request, so both can go now. */
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

int main(void) {
    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "idle_inhibitor: no compositor\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (compositor == NULL || shm == NULL || wm_base == NULL || inhibit_manager == NULL) {
        fprintf(stderr, "idle_inhibitor: the compositor lacks xdg-shell or zwp_idle_inhibit_manager_v1\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    struct wl_surface *surface = wl_compositor_create_surface(compositor);
    struct xdg_surface *xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &surface_listener, NULL);
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdg_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "idle inhibitor");
    struct zwp_idle_inhibitor_v1 *inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(inhibit_manager, surface);
    /* This commit has no buffer: it asks for the first configure, before which attaching one is a
       protocol error. */
    wl_surface_commit(surface);
    /* The toplevel's configure comes ahead of the surface's, so width and height are settled once
       this loop ends. */
    while (!configured) {
        if (wl_display_dispatch(display) < 0) {
            fprintf(stderr, "idle_inhibitor: lost the compositor\n");
            return 1;
        }
    }
    struct wl_buffer *buffer = grey_buffer();
    if (buffer == NULL) {
        fprintf(stderr, "idle_inhibitor: no shared memory\n");
        return 1;
    }
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    /* Waits until the compositor has handled the commit, so the line printed next is not early. */
    wl_display_roundtrip(display);
    printf("inhibiting\n");
    /* Into a pipe stdout is fully buffered, and the reader would wait for the line. */
    fflush(stdout);

    /* Answers the compositor (its pings) until stdin closes. */
    struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    char line[64];
    for (;;) {
        /* Sends queued replies such as pongs, which would otherwise sit in the buffer while poll
           sleeps. */
        wl_display_flush(display);
        if (poll(fds, 2, -1) < 0) break;
        /* Dispatch blocks when nothing has come, so it is called only on readable data; otherwise
           a closed stdin could go unnoticed. */
        if (fds[0].revents & POLLIN && wl_display_dispatch(display) < 0) break;
        /* Input is read and dropped; 0 means end of file. A closed pipe may report POLLHUP without
           POLLIN, so both are tested. */
        if (fds[1].revents & (POLLIN | POLLHUP) && read(STDIN_FILENO, line, sizeof line) <= 0) break;
    }
    /* The protocol wants the role objects gone first: toplevel, then xdg_surface, then wl_surface. */
    zwp_idle_inhibitor_v1_destroy(inhibitor);
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(xdg_surface);
    wl_surface_destroy(surface);
    wl_buffer_destroy(buffer);
    wl_display_disconnect(display);
    return 0;
}
