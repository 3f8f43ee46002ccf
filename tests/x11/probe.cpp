// x11_probe: the X side of test_hack.py.
//
//   x11_probe window W H [X Y]
//     Makes a mapped W x H window at X, Y (default 0, 0) whose background is #123456 (a colour no
//     ramp holds), prints its id, then obeys lines on stdin, answering "ok":
//     "size W H" resizes it, "unmap" unmaps it, "destroy" destroys it. Ends at end of input.
//   x11_probe compare ID TICKS WxH[,WxH...] [HACK OPTIONS...]
//     Draws the picture the hack must leave in window ID: for each size in
//     turn the window cleared and the pattern started at that size, then
//     TICKS ticks; into a pixmap, through the same binding. Compares it
//     with the window pixel by pixel, prints how many differ; status 0 when
//     none does, 1 otherwise.
//   x11_probe manage
//     Stands in for a window manager: takes the root's map requests, prints "ready", and for the
//     first one prints the window and its WM_CLASS (name and class, or "none") as the server
//     holds them at that moment, maps the window and ends.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/pattern.h"
#include "x11/x11_binding.h"
#include "common/options.h"

namespace {

int MakeWindow(Display* display, int width, int height, int x, int y) {
    const int screen = DefaultScreen(display);
    XColor background = {};
    background.red = 0x1212;
    background.green = 0x3434;
    background.blue = 0x5656;
    XAllocColor(display, DefaultColormap(display, screen), &background);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, unsigned(width),
                                              unsigned(height), 0, 0, background.pixel);
    XMapWindow(display, window);
    XSync(display, False);
    std::printf("0x%lx\n", window);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        int w = 0, h = 0;
        if (std::sscanf(line, "size %d %d", &w, &h) == 2) {
            XResizeWindow(display, window, unsigned(w), unsigned(h));
        } else if (std::strncmp(line, "destroy", 7) == 0) {
            XDestroyWindow(display, window);
        } else if (std::strncmp(line, "unmap", 5) == 0) {
            XUnmapWindow(display, window);
        } else {
            std::fprintf(stderr, "x11_probe: unknown command %s", line);
            return 2;
        }
        XSync(display, False);
        std::puts("ok");
        std::fflush(stdout);
    }
    return 0;
}

int Compare(Display* display, int argc, char** argv) {
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const long ticks = std::strtol(argv[3], nullptr, 10);
    PictureOptions options;
    char message[256];
    // The hack's own parser, so that both read the same settings; it takes
    // argv[4], the sizes, for the program's name.
    if (ParseHackOptions(argc - 4, argv + 4, nullptr, &options, message, sizeof message) != kOptionsOk) {
        std::fprintf(stderr, "%s\n", message);
        return 2;
    }
    const PatternSettings settings = options.settings;
    static Pattern pattern;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return 2;
    const Pixmap reference = XCreatePixmap(display, window, unsigned(attributes.width),
                                           unsigned(attributes.height), unsigned(attributes.depth));
    const HDC dc = BindX11Drawable(display, reference, attributes.visual, attributes.colormap, attributes.depth);
    int width = 0, height = 0;
    for (char* size = std::strtok(argv[4], ","); size != nullptr; size = std::strtok(nullptr, ",")) {
        if (std::sscanf(size, "%dx%d", &width, &height) != 2) return 2;
        ClearX11Drawable(width, height);
        InitPattern(&pattern, settings, width, height, dc);
        for (long tick = 0; tick < ticks; ++tick) StepPattern(&pattern, dc);
    }
    if (width != attributes.width || height != attributes.height) {
        std::printf("window is %dx%d, not %dx%d\n", attributes.width, attributes.height, width, height);
        return 1;
    }
    XImage* want = XGetImage(display, reference, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    XImage* got = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    long differ = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) differ += XGetPixel(want, x, y) != XGetPixel(got, x, y);
    }
    XDestroyImage(want);
    XDestroyImage(got);
    std::printf("%ld pixels differ\n", differ);
    return differ == 0 ? 0 : 1;
}

// A window manager reads the class when the map request comes, before it
// frames the window: what is set later is not seen then.
int ManageOneMap(Display* display) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
    XSync(display, False);  // another manager would make this fail (BadAccess)
    std::puts("ready");
    std::fflush(stdout);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapRequest);
    const Window window = event.xmaprequest.window;
    XClassHint hint = {};
    if (XGetClassHint(display, window, &hint) != 0) {
        std::printf("0x%lx %s %s\n", window, hint.res_name, hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    } else {
        std::printf("0x%lx none\n", window);
    }
    std::fflush(stdout);
    XMapWindow(display, window);
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    int status = 2;
    if ((argc == 4 || argc == 6) && std::strcmp(argv[1], "window") == 0) {
        status = MakeWindow(display, std::atoi(argv[2]), std::atoi(argv[3]), argc == 6 ? std::atoi(argv[4]) : 0,
                            argc == 6 ? std::atoi(argv[5]) : 0);
    } else if (argc >= 5 && std::strcmp(argv[1], "compare") == 0) {
        status = Compare(display, argc, argv);
    } else if (argc == 2 && std::strcmp(argv[1], "manage") == 0) {
        status = ManageOneMap(display);
    } else {
        std::fprintf(stderr,
                     "usage: x11_probe window W H [X Y] | compare ID TICKS WxH[,WxH...] [OPTIONS...] | manage\n");
    }
    ReleaseX11Binding();
    XCloseDisplay(display);
    return status;
}
