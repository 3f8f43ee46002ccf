/* The tests' pointer: the headless seat has none, so this client makes one
 * through zwlr_virtual_pointer_v1 and keeps it for its whole life. It reads
 * one command a line from stdin:
 *   hello                 (nothing sent)
 *   motion DX DY          a relative motion
 *   absolute X Y W H      the pointer to X,Y of a W x H layout
 *   button                the left button pressed and released
 *   axis                  one notch of the vertical wheel
 * and answers each with the CLOCK_MONOTONIC time, in seconds, just before
 * it was sent; the answer comes once the compositor has taken it in (a
 * round trip). */
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

enum { kLeftButton = 0x110 }; /* BTN_LEFT */

enum { kMaxSeats = 16 };

static struct zwlr_virtual_pointer_manager_v1 *manager;
static const char *wanted_seat; /* NULL: the compositor's choice */
static struct wl_seat *seats[kMaxSeats];
static int seat_count;
static struct wl_seat *seat; /* the one named wanted_seat */

static void on_seat_capabilities(void *data, struct wl_seat *wl_seat, uint32_t capabilities) {
    (void)data;
    (void)wl_seat;
    (void)capabilities;
}

static void on_seat_name(void *data, struct wl_seat *wl_seat, const char *name) {
    (void)data;
    if (wanted_seat != NULL && strcmp(name, wanted_seat) == 0) seat = wl_seat;
}

static const struct wl_seat_listener seat_listener = {on_seat_capabilities, on_seat_name};

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
    (void)data;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && wanted_seat != NULL && version >= 2 &&
               seat_count < kMaxSeats) {
        seats[seat_count] = wl_registry_bind(registry, name, &wl_seat_interface, 2);
        wl_seat_add_listener(seats[seat_count++], &seat_listener, NULL);
    }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static double now_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static uint32_t now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

int main(int argc, char **argv) {
    wanted_seat = argc > 1 ? argv[1] : NULL;
    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "virtual_pointer: no compositor\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (manager == NULL) {
        fprintf(stderr, "virtual_pointer: the compositor has no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    wl_display_roundtrip(display); /* the seats' names */
    if (wanted_seat != NULL && seat == NULL) {
        fprintf(stderr, "virtual_pointer: no seat named %s\n", wanted_seat);
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    char line[128];
    while (fgets(line, sizeof line, stdin) != NULL) {
        double dx, dy;
        unsigned x, y, width, height;
        const double sent = now_seconds();
        if (sscanf(line, "motion %lf %lf", &dx, &dy) == 2) {
            zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
        } else if (sscanf(line, "absolute %u %u %u %u", &x, &y, &width, &height) == 4) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
        } else if (strncmp(line, "button", 6) == 0) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), kLeftButton, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), kLeftButton, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (strncmp(line, "axis", 4) == 0) {
            zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(pointer, now_ms(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15), 1);
        } else if (strncmp(line, "hello", 5) != 0) {
            fprintf(stderr, "virtual_pointer: unknown command %s", line);
            return 2;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "virtual_pointer: lost the compositor\n");
            return 1;
        }
        printf("%.6f\n", sent);
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    for (int i = 0; i < seat_count; ++i) wl_seat_destroy(seats[i]);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
