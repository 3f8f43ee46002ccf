// Draws the table of figures with the engine on the X binding into a window
// of the display in $DISPLAY, one figure at a time on black, reads each back
// with XGetImage and writes its lit pixels to stdout (see figure_table.h).
// Any X error the drawing causes fails the run.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "engine/pattern.h"
#include "x11/x11_binding.h"
#include "tests/raster/figure_table.h"

using raster::kCanvasHeight;
using raster::kCanvasWidth;

namespace {

int xErrors = 0;

int CountError(Display* display, XErrorEvent* event) {
    char text[128];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "x11_figures: X error %s (request %d)\n", text, event->request_code);
    ++xErrors;
    return 0;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_figures: cannot open display \"%s\"\n", XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(CountError);
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kCanvasWidth,
                                        kCanvasHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, window);
    XEvent event;
    do XNextEvent(display, &event);  // drawn pixels stay only once it is on the screen
    while (event.type != Expose);

    XWindowAttributes shown;
    XGetWindowAttributes(display, window, &shown);
    HDC dc = BindX11Drawable(display, window, shown.visual, shown.colormap, shown.depth);
    const unsigned long black = X11PixelOf(0, 0, 0);

    static bool lit[kCanvasHeight][kCanvasWidth];
    for (const raster::TableFigure& figure : raster::kFigures) {
        ClearX11Drawable(kCanvasWidth, kCanvasHeight);
        raster::DrawTableFigure(dc, figure);
        FlushX11Drawing();
        XImage* image = XGetImage(display, window, 0, 0, kCanvasWidth, kCanvasHeight, AllPlanes, ZPixmap);
        if (image == nullptr) {
            std::fprintf(stderr, "x11_figures: XGetImage failed for %s\n", figure.name);
            return 1;
        }
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) lit[y][x] = XGetPixel(image, x, y) != black;
        }
        XDestroyImage(image);
        raster::WriteLitPixels(stdout, figure, lit);
    }
    raster::ReleaseTablePalette();
    ReleaseX11Binding();
    XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    if (xErrors != 0) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
