// The bare Xlib program the Linux hack is measured against
// (bench/hack_bench.py). It draws on the root window, as `quorl --root`
// and `qix -root` do, and does only what its mode asks, so any difference
// from the hack is the hack's own.
//
//   bench_bare_x11          one green line across the screen at once, then
//                           waits for the X server until it is ended
//   bench_bare_x11 draw     every 10 ms: one line drawn and the one before
//                           it erased, one XFlush, until it is ended
//   bench_bare_x11 wake     every 10 ms: one request that does nothing
//                           (NoOperation), one XFlush: what waking the X
//                           server costs it, and a 100 Hz client itself
//
// A signal or a lost connection ends it the way they end any plain Xlib
// client: SIGTERM's default action, Xlib's fatal I/O error handler.
#include <X11/Xlib.h>

#include <cstring>
#include <ctime>

namespace {

// A channel's bits in the pixel value, from the visual's mask for it.
unsigned long Channel(unsigned long mask, unsigned value) {
    int shift = 0, bits = 0;
    while (mask != 0 && ((mask >> shift) & 1) == 0) ++shift;
    while (((mask >> shift) >> bits) & 1) ++bits;
    return static_cast<unsigned long>(value >> (8 - bits)) << shift;
}

unsigned long PixelOf(const Visual* visual, unsigned red, unsigned green, unsigned blue) {
    return Channel(visual->red_mask, red) | Channel(visual->green_mask, green) |
           Channel(visual->blue_mask, blue);
}

void WaitUntil(timespec* deadline, long step_ns) {
    deadline->tv_nsec += step_ns;
    if (deadline->tv_nsec >= 1000000000L) {
        deadline->tv_nsec -= 1000000000L;
        ++deadline->tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, nullptr) != 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool draw = argc > 1 && std::strcmp(argv[1], "draw") == 0;
    const bool wake = argc > 1 && std::strcmp(argv[1], "wake") == 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    const int width = attributes.width, height = attributes.height;
    const GC gc = XCreateGC(display, root, 0, nullptr);
    const unsigned long green = PixelOf(attributes.visual, 0, 255, 0);

    if (!draw && !wake) {
        XSetForeground(display, gc, green);
        XDrawLine(display, root, gc, 0, height / 2, width - 1, height / 2);
        XFlush(display);
        XEvent event;
        for (;;) XNextEvent(display, &event);  // returns only through the I/O error handler
    }

    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (unsigned long tick = 0;; ++tick) {
        if (wake) {
            XNoOp(display);
            XFlush(display);
            WaitUntil(&deadline, 10000000L);
            continue;
        }
        const int x = static_cast<int>(tick % static_cast<unsigned long>(width));
        XSetForeground(display, gc, BlackPixel(display, DefaultScreen(display)));
        XDrawLine(display, root, gc, (x + width - 1) % width, 0, width - 1 - (x + width - 1) % width,
                  height - 1);
        XSetForeground(display, gc, green);
        XDrawLine(display, root, gc, x, 0, width - 1 - x, height - 1);
        XFlush(display);
        WaitUntil(&deadline, 10000000L);
    }
}
