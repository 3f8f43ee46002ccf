// The engine on the X binding at the edges of its inputs, under ASan and
// UBSan, into real windows of a private Xvfb: every --max-size edge with
// window sizes from 1x1 up, with and without the mirror, in every shape; and
// every shape from -128 to 127. Each case must run without a sanitizer
// report or an X error, delete every pen and palette the engine made, and
// leave the X server holding exactly the resources it held before the bind.

// GoogleTest comes first: Xlib's headers define None, Bool and Status as
// macros, which GoogleTest's own names would otherwise meet.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <poll.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pattern.h"
#include "x11/x11_binding.h"
#include "tests/x11/private_xvfb.h"

namespace {

constexpr int kTicks = 150;  // the trail of 70 slots comes round twice

struct WindowSize {
    int width, height;
};

// Every size up to 6 x 6, then odd, even and lopsided ones up to the
// largest X window, whose mirrored corners pass 16 bits.
std::vector<WindowSize> Sizes() {
    std::vector<WindowSize> sizes;
    for (int width = 1; width <= 6; ++width) {
        for (int height = 1; height <= 6; ++height) sizes.push_back({width, height});
    }
    for (const WindowSize size : {WindowSize{8, 8}, {17, 9}, {9, 17}, {64, 48}, {641, 479}, {1024, 768},
                                  {2000, 1}, {1, 2000}, {20000, 3}, {3, 20000}, {32767, 32767}}) {
        sizes.push_back(size);
    }
    return sizes;
}

// Where the size limit's arithmetic changes: no limit, the smallest limits,
// the largest whose square fits in int32 and the first that does not, and
// the ends of int32.
const int32_t kMaxSizes[] = {0,      1,      -1,       2,        -2,       46340,    -46340,
                             46341,  -46341, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};

PrivateXvfb xvfb = {};
Display* display = nullptr;
int xErrors = 0;

int CountError(Display*, XErrorEvent*) {
    ++xErrors;
    return 0;
}

// Resources the server holds for this client (windows, GCs, pixmaps,
// colormaps...), all types together.
int ClientResources(Window window) {
    int types = 0;
    XResType* counts = nullptr;
    if (!XResQueryClientResources(display, window, &types, &counts)) return -1;
    int total = 0;
    for (int i = 0; i < types; ++i) total += counts[i].count;
    XFree(counts);
    return total;
}

// A mapped black window of the given size, once the server has shown it.
Window ShownWindow(WindowSize size) {
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, size.width, size.height,
                                        0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, window);
    XFlush(display);
    XEvent event;
    for (int waited = 0; waited < 10000; waited += 10) {
        if (XCheckTypedWindowEvent(display, window, Expose, &event)) return window;
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 10);
    }
    ADD_FAILURE() << "no Expose within 10 s";
    return window;
}

class XBindingSweep : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(StartPrivateXvfb(1100, 800, 24, &xvfb));
        display = XOpenDisplay(xvfb.display);
        ASSERT_NE(display, nullptr) << "cannot open " << xvfb.display;
        XSetErrorHandler(CountError);
        int event, error;
        ASSERT_TRUE(XResQueryExtension(display, &event, &error)) << "the server has no X-Resource extension";
    }
    static void TearDownTestSuite() {
        if (display != nullptr) XCloseDisplay(display);
        display = nullptr;
        EXPECT_TRUE(StopPrivateXvfb(&xvfb)) << "Xvfb " << xvfb.display << " did not end";
    }
    void SetUp() override {
        if (display == nullptr) GTEST_SKIP() << "no display";
        xErrors = 0;
    }
};

// Ends a case as the end of the process would: the binding released, which
// frees the engine's last palette (still selected, so the engine could not
// delete it), and the engine's handle of it forgotten, so that the next case
// starts with nothing made.
Pattern pattern;

void EndBinding() {
    ReleaseX11Binding();
    pattern.currentPalette = nullptr;
}

// Runs kTicks ticks of the engine into a new window of `size`, then checks
// what the binding made and freed and what the server holds.
void RunTicks(WindowSize size, int32_t maxSize, int8_t shape, int32_t mirror) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " max-size " << maxSize
                                    << " shape " << int(shape) << " mirror " << mirror);
    const Window window = ShownWindow(size);
    XSync(display, False);
    const int resourcesBefore = ClientResources(window);
    const X11BindingStats before = X11BindingCounts();

    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    HDC dc = BindX11Drawable(display, window, attributes.visual, attributes.colormap, attributes.depth);
    ClearX11Drawable(size.width, size.height);
    InitPattern(&pattern, {shape, maxSize, mirror}, size.width, size.height, dc);
    for (int tick = 0; tick < kTicks; ++tick) {
        StepPattern(&pattern, dc);
        FlushX11Drawing();
    }
    EndBinding();
    XSync(display, False);

    const X11BindingStats after = X11BindingCounts();
    EXPECT_EQ(after.pensCreated - before.pensCreated, kTicks);
    EXPECT_EQ(after.pensDeleted - before.pensDeleted, kTicks);
    // Every palette but the last, which went with the binding.
    EXPECT_EQ(after.palettesCreated - before.palettesCreated, after.palettesDeleted - before.palettesDeleted + 1);
    EXPECT_EQ(after.failedDeletes, before.failedDeletes);
    EXPECT_EQ(ClientResources(window), resourcesBefore);
    EXPECT_EQ(xErrors, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
}

class MaxSizeEdges : public XBindingSweep, public testing::WithParamInterface<WindowSize> {};

TEST_P(MaxSizeEdges, RunAndFreeEverything) {
    for (const int32_t maxSize : kMaxSizes) {
        for (int8_t shape = kLines; shape <= kRectangles; ++shape) {
            for (const int32_t mirror : {0, 1}) RunTicks(GetParam(), maxSize, shape, mirror);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, MaxSizeEdges, testing::ValuesIn(Sizes()),
                         [](const testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

bool AnyLit(Window window, WindowSize size) {
    XImage* image = XGetImage(display, window, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long black = BlackPixel(display, DefaultScreen(display));
    bool lit = false;
    for (int y = 0; y < size.height && !lit; ++y) {
        for (int x = 0; x < size.width && !lit; ++x) lit = XGetPixel(image, x, y) != black;
    }
    XDestroyImage(image);
    return lit;
}

// Shapes 0 to 3 draw; every other shape draws nothing at all, though the
// pens and palettes come and go as before.
TEST_F(XBindingSweep, EveryImageType) {
    const WindowSize size = {40, 30};
    for (int value = INT8_MIN; value <= INT8_MAX; ++value) {
        const auto shape = static_cast<int8_t>(value);
        SCOPED_TRACE(testing::Message() << "shape " << value);
        const Window window = ShownWindow(size);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        HDC dc = BindX11Drawable(display, window, attributes.visual, attributes.colormap, attributes.depth);
        const X11BindingStats before = X11BindingCounts();
        ClearX11Drawable(size.width, size.height);
        InitPattern(&pattern, {shape, 0, 1}, size.width, size.height, dc);
        for (int tick = 0; tick < kTicks; ++tick) {
            StepPattern(&pattern, dc);
            FlushX11Drawing();
        }
        EXPECT_EQ(AnyLit(window, size), shape >= kLines && shape <= kRectangles);
        EndBinding();
        const X11BindingStats after = X11BindingCounts();
        EXPECT_EQ(after.pensCreated - before.pensCreated, kTicks);
        EXPECT_EQ(after.pensDeleted - before.pensDeleted, kTicks);
        EXPECT_EQ(after.palettesCreated - before.palettesCreated, after.palettesDeleted - before.palettesDeleted + 1);
        EXPECT_EQ(after.failedDeletes, before.failedDeletes);
        EXPECT_EQ(xErrors, 0);
        XDestroyWindow(display, window);
        XSync(display, False);
    }
}

}  // namespace
