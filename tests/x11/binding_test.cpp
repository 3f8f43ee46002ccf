// The X binding on a real Xvfb window, read back with XGetImage: the pixels
// GDI's calls cover, the colours of palette entries on each kind of visual,
// and a tick of the engine that waits for no reply from the server.
// GoogleTest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/pattern.h"
#include "x11/x11_binding.h"
#include "tests/x11/private_xvfb.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

struct Screen {
    const char* name;
    int depth;        // of the Xvfb screen
    int visualDepth;  // of the test window's visual: the screen's, or 32 for ARGB
};

const Screen kScreens[] = {
    {"TrueColor24", 24, 24},
    {"TrueColor16", 16, 16},
    {"TrueColorArgb32", 24, 32},
    {"PseudoColor8", 8, 8},
};

using Point = std::pair<int, int>;
using Points = std::set<Point>;

struct Rgb {
    int red, green, blue;
};

class X11Binding : public testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartPrivateXvfb(320, 240, GetParam().depth, &server));
        display = XOpenDisplay(server.display);
        ASSERT_NE(display, nullptr);
        const int screen = DefaultScreen(display);
        XVisualInfo info = {};
        if (GetParam().visualDepth == 32) {
            ASSERT_TRUE(XMatchVisualInfo(display, screen, 32, TrueColor, &info)) << "no 32-bit visual";
            visual = info.visual;
            colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
        } else {
            visual = DefaultVisual(display, screen);
            colormap = DefaultColormap(display, screen);
        }
        depth = GetParam().visualDepth;
        XSetWindowAttributes attributes = {};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, depth,
                               InputOutput, visual, CWColormap | CWBorderPixel, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        dc = BindX11Drawable(display, window, visual, colormap, depth);
        ClearX11Drawable(kWidth, kHeight);
        gdi::SelectObject(dc, gdi::GetStockObject(dc, gdi::kNullBrush));
    }

    void TearDown() override {
        ReleaseX11Binding();
        if (display != nullptr) XCloseDisplay(display);
        EXPECT_TRUE(StopPrivateXvfb(&server)) << "Xvfb " << server.display << " did not end";
    }

    // The colour of each pixel as the server shows it, 8 bits a channel.
    std::vector<Rgb> ReadBack() {
        if (visual->c_class != TrueColor) {  // the whole colormap in one request
            cells.assign(size_t(visual->map_entries), XColor{});
            for (size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
            XQueryColors(display, colormap, cells.data(), int(cells.size()));
        }
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::vector<Rgb> pixels;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) pixels.push_back(ColourOf(XGetPixel(image, x, y)));
        }
        XDestroyImage(image);
        return pixels;
    }

    Rgb ColourOf(unsigned long pixel) {
        if (visual->c_class != TrueColor) {
            const XColor& cell = cells.at(pixel);
            return {cell.red >> 8, cell.green >> 8, cell.blue >> 8};
        }
        // Each channel's bits, widened back to 8 as the top bits.
        const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
        int channels[3];
        for (int c = 0; c < 3; ++c) {
            const int shift = __builtin_ctzl(masks[c]), bits = __builtin_popcountl(masks[c]);
            channels[c] = int(((pixel & masks[c]) >> shift) << (8 - bits));
        }
        return {channels[0], channels[1], channels[2]};
    }

    // What the visual keeps of an 8-bit colour.
    Rgb Kept(Rgb colour) {
        if (visual->c_class != TrueColor) return colour;
        const int bits[3] = {__builtin_popcountl(visual->red_mask), __builtin_popcountl(visual->green_mask),
                             __builtin_popcountl(visual->blue_mask)};
        const auto cut = [](int value, int b) { return value >> (8 - b) << (8 - b); };
        return {cut(colour.red, bits[0]), cut(colour.green, bits[1]), cut(colour.blue, bits[2])};
    }

    Points Lit() {
        Points lit;
        const std::vector<Rgb> pixels = ReadBack();
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const Rgb& p = pixels[size_t(i)];
            if (p.red != 0 || p.green != 0 || p.blue != 0) lit.insert({i % kWidth, i / kWidth});
        }
        return lit;
    }

    Rgb At(int x, int y) { return ReadBack()[size_t(y * kWidth + x)]; }

    // A palette whose every entry is black but the ones given.
    static gdi::Palette256 PaletteOf(std::initializer_list<std::pair<int, Rgb>> entries) {
        gdi::Palette256 palette = {0x300, 256, {}};
        for (const auto& [index, c] : entries) {
            palette.entries[index] = {uint8_t(c.red), uint8_t(c.green), uint8_t(c.blue), gdi::kReserved};
        }
        return palette;
    }

    // Selects a white pen (palette entry 1 of a palette of its own).
    void SelectWhitePen() {
        const gdi::Palette256 white = PaletteOf({{1, {255, 255, 255}}});
        gdi::SelectPalette(dc, gdi::CreatePalette(dc, &white), 0);
        gdi::SelectObject(dc, gdi::CreatePen(dc, gdi::kSolidPen, 1, gdi::PaletteIndex(1)));
    }

    PrivateXvfb server = {};
    Display* display = nullptr;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int depth = 0;
    Window window = 0;
    HDC dc = nullptr;
    std::vector<XColor> cells;  // the colormap, on visuals other than TrueColor
};

Points Span(int x0, int y0, int x1, int y1) {  // every point of an inclusive box
    Points points;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) points.insert({x, y});
    }
    return points;
}

Points Union(Points a, Points b) {
    a.merge(b);
    return a;
}

Points Outline(int x0, int y0, int x1, int y1) {  // the border of an inclusive box
    Points points;
    for (const Point& p : Span(x0, y0, x1, y1)) {
        if (p.first == x0 || p.first == x1 || p.second == y0 || p.second == y1) points.insert(p);
    }
    return points;
}

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    Points lit;
};

TEST_P(X11Binding, LinesLeaveOutTheirEndPoint) {
    const LineCase cases[] = {
        {"right", 2, 3, 9, 3, Span(2, 3, 8, 3)},
        {"left", 9, 3, 2, 3, Span(3, 3, 9, 3)},
        {"down", 5, 1, 5, 7, Span(5, 1, 5, 6)},
        {"diagonal", 1, 1, 6, 6, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"diagonal_back", 9, 9, 4, 4, {{9, 9}, {8, 8}, {7, 7}, {6, 6}, {5, 5}}},
        {"one_step", 4, 4, 5, 4, {{4, 4}}},
        {"zero_length", 3, 3, 3, 3, {}},
        {"from_off_window", -5, 2, 3, 2, Span(0, 2, 2, 2)},
        {"far_off_window", -100000, 10, 100000, 10, Span(0, 10, kWidth - 1, 10)},
    };
    SelectWhitePen();
    for (const LineCase& c : cases) {
        ClearX11Drawable(kWidth, kHeight);
        gdi::MoveToEx(dc, c.x1, c.y1);
        gdi::LineTo(dc, c.x2, c.y2);
        EXPECT_EQ(Lit(), c.lit) << c.name;
    }
}

TEST_P(X11Binding, LineToMovesTheCurrentPosition) {
    SelectWhitePen();
    gdi::MoveToEx(dc, 2, 2);
    gdi::LineTo(dc, 6, 2);
    gdi::LineTo(dc, 6, 5);
    EXPECT_EQ(Lit(), Union(Span(2, 2, 5, 2), Span(6, 2, 6, 4)));
}

struct BoxCase {
    const char* name;
    int left, top, right, bottom;
    Points lit;
};

TEST_P(X11Binding, RectanglesCoverLeftToRightMinusOne) {
    const BoxCase cases[] = {
        {"plain", 2, 3, 9, 8, Outline(2, 3, 8, 7)},
        {"swapped", 9, 8, 2, 3, Outline(2, 3, 8, 7)},
        {"swapped_x", 9, 3, 2, 8, Outline(2, 3, 8, 7)},
        {"swapped_y", 2, 8, 9, 3, Outline(2, 3, 8, 7)},
        {"width_one", 4, 2, 5, 8, Span(4, 2, 4, 7)},
        {"height_one", 2, 4, 8, 5, Span(2, 4, 7, 4)},
        {"one_pixel", 6, 6, 7, 7, {}},  // as GDI, measured under Wine
        {"two_by_two", 6, 6, 8, 8, Span(6, 6, 7, 7)},
        {"zero_width", 4, 2, 4, 8, {}},
        {"zero_height", 2, 4, 8, 4, {}},
        {"off_window", -3, -2, 5, 4, Outline(-3, -2, 4, 3)},  // the part in the window counts
        {"far_off_window", -100000, 5, 100000, 9, Union(Span(0, 5, kWidth - 1, 5), Span(0, 8, kWidth - 1, 8))},
    };
    SelectWhitePen();
    for (const BoxCase& c : cases) {
        ClearX11Drawable(kWidth, kHeight);
        gdi::Rectangle(dc, c.left, c.top, c.right, c.bottom);
        Points expected;
        for (const Point& p : c.lit) {
            if (p.first >= 0 && p.second >= 0 && p.first < kWidth && p.second < kHeight) expected.insert(p);
        }
        EXPECT_EQ(Lit(), expected) << c.name;
    }
}

// The extent of what is lit: (x0, y0, x1, y1), inclusive.
std::vector<int> Extent(const Points& lit) {
    if (lit.empty()) return {};
    std::vector<int> box = {kWidth, kHeight, -1, -1};
    for (const Point& p : lit) {
        box[0] = std::min(box[0], p.first);
        box[1] = std::min(box[1], p.second);
        box[2] = std::max(box[2], p.first);
        box[3] = std::max(box[3], p.second);
    }
    return box;
}

TEST_P(X11Binding, EllipsesAndRoundRectsFitTheBox) {
    struct Case {
        const char* name;
        bool round;
        int left, top, right, bottom;
        std::vector<int> extent;
    };
    const Case cases[] = {
        {"ellipse", false, 3, 4, 30, 20, {3, 4, 29, 19}},
        {"ellipse_swapped", false, 30, 20, 3, 4, {3, 4, 29, 19}},
        {"ellipse_width_one", false, 5, 5, 6, 12, {5, 5, 5, 11}},
        {"ellipse_one_pixel", false, 5, 5, 6, 6, {}},  // as GDI, measured under Wine
        {"ellipse_zero_width", false, 5, 5, 5, 12, {}},
        {"round_rect_big", true, 2, 1, 62, 47, {2, 1, 61, 46}},
        {"round_rect_small", true, 3, 4, 30, 20, {3, 4, 29, 19}},
        {"round_rect_swapped", true, 62, 47, 2, 1, {2, 1, 61, 46}},
        {"round_rect_width_one", true, 5, 5, 6, 12, {5, 5, 5, 11}},
        {"round_rect_one_pixel", true, 5, 5, 6, 6, {}},
        {"round_rect_zero_height", true, 5, 5, 12, 5, {}},
    };
    SelectWhitePen();
    for (const Case& c : cases) {
        ClearX11Drawable(kWidth, kHeight);
        if (c.round) {
            gdi::RoundRect(dc, c.left, c.top, c.right, c.bottom, 40, 40);
        } else {
            gdi::Ellipse(dc, c.left, c.top, c.right, c.bottom);
        }
        const Points lit = Lit();
        EXPECT_EQ(Extent(lit), c.extent) << c.name;
        if (std::string(c.name) == "round_rect_big") {
            // 40 x 40 corners: the straight part of the top edge runs from
            // x = 22 to 41, and the corner pixel itself stays dark.
            EXPECT_TRUE(lit.count({22, 1}) && lit.count({41, 1}) && lit.count({2, 21}) && lit.count({2, 26}));
            EXPECT_FALSE(lit.count({2, 1}) || lit.count({61, 46}));
        }
    }
}

// The lit pixels of rows of text ('#' lit), its top left corner at (x, y).
Points Picture(int x, int y, std::initializer_list<const char*> rows) {
    Points points;
    int row = y;
    for (const char* text : rows) {
        for (int column = 0; text[column] != '\0'; ++column) {
            if (text[column] == '#') points.insert({x + column, row});
        }
        ++row;
    }
    return points;
}

// Ellipses as GDI draws them, from Wine: a slim one's ends are open (the
// X server's arcs would close them 5 rows further out).
TEST_P(X11Binding, EllipsesAsGdiDrawsThem) {
    SelectWhitePen();
    gdi::Ellipse(dc, 2, 2, 14, 12);
    EXPECT_EQ(Lit(), Picture(2, 2,
                             {"    ####", "  ##    ##", " #        #", "#          #", "#          #",
                              "#          #", "#          #", " #        #", "  ##    ##", "    ####"}));
    ClearX11Drawable(kWidth, kHeight);
    gdi::Ellipse(dc, 30, 2, 33, 42);  // 3 x 40: columns 30 and 32 for y = 8..35, tips at 7 and 36
    EXPECT_EQ(Lit(), Union(Union(Span(30, 8, 30, 35), Span(32, 8, 32, 35)), {{31, 7}, {31, 36}}));
    ClearX11Drawable(kWidth, kHeight);
    gdi::Ellipse(dc, 30, 2, 34, 42);  // 4 x 40: the top row is y = 4, the bottom one 39
    const Points lit = Lit();
    EXPECT_EQ(Extent(lit), (std::vector<int>{30, 4, 33, 39}));
    EXPECT_TRUE(lit.count({31, 4}) && lit.count({32, 4}) && lit.count({31, 39}) && lit.count({32, 39}));
    ClearX11Drawable(kWidth, kHeight);
    gdi::Ellipse(dc, 5, 5, 7, 20);  // 2 wide: GDI lights both columns whole
    EXPECT_EQ(Lit(), Span(5, 5, 6, 19));
}

// Boxes beyond X's 16-bit coordinates: the part in the window is drawn. The
// ellipse becomes a polygon close to the curve; a rounded rectangle's
// corners lie off the window, its straight edges cross it.
TEST_P(X11Binding, FiguresBeyondSixteenBits) {
    SelectWhitePen();
    gdi::Ellipse(dc, -40000, -500, 40, 500);
    const Points tip = Lit();
    ASSERT_FALSE(tip.empty());
    EXPECT_EQ(Extent(tip)[2], 39);  // the right tip, at right - 1
    EXPECT_TRUE(tip.count({39, 0}));
    const double a = (40 + 40000 - 1) / 2.0, b = (500 + 500 - 1) / 2.0, cx = -40000 + a, cy = -500 + b;
    for (const Point& p : tip) {
        const double dx = p.first - cx, dy = p.second - cy;
        const double f = dx * dx / (a * a) + dy * dy / (b * b) - 1;
        const double gradient = 2 * std::sqrt(dx * dx / (a * a * a * a) + dy * dy / (b * b * b * b));
        EXPECT_LE(std::abs(f) / gradient, 1.5) << p.first << "," << p.second;
    }
    ClearX11Drawable(kWidth, kHeight);
    gdi::RoundRect(dc, -40000, 10, 40000, 40, 40, 40);
    EXPECT_EQ(Lit(), Union(Span(0, 10, kWidth - 1, 10), Span(0, 39, kWidth - 1, 39)));
}

TEST_P(X11Binding, PaletteEntriesDrawInTheirColours) {
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0x9F, 0x4F, 0x00},
                           {0x23, 0xFF, 0xDF}};
    gdi::Palette256 palette = PaletteOf({});
    for (int i = 0; i < 6; ++i) {
        palette.entries[16 * i + 20] = {uint8_t(colours[i].red), uint8_t(colours[i].green),
                                        uint8_t(colours[i].blue), gdi::kReserved};
    }
    gdi::SelectPalette(dc, gdi::CreatePalette(dc, &palette), 0);
    for (int i = 0; i < 6; ++i) {
        const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, gdi::PaletteIndex(uint8_t(16 * i + 20)));
        const gdi::Object kept = gdi::SelectObject(dc, pen);
        gdi::MoveToEx(dc, 2, 2 + 3 * i);
        gdi::LineTo(dc, 20, 2 + 3 * i);
        gdi::DeleteObject(gdi::SelectObject(dc, kept));
    }
    for (int i = 0; i < 6; ++i) {
        const Rgb want = Kept(colours[i]), got = At(10, 2 + 3 * i);
        EXPECT_EQ(got.red, want.red) << "colour " << i;
        EXPECT_EQ(got.green, want.green) << "colour " << i;
        EXPECT_EQ(got.blue, want.blue) << "colour " << i;
    }
    if (depth == 32) {  // an ARGB visual: drawn opaque
        XImage* image = XGetImage(display, window, 10, 2, 1, 1, AllPlanes, ZPixmap);
        EXPECT_EQ(XGetPixel(image, 0, 0) >> 24, 0xFFu);
        XDestroyImage(image);
    }
}

TEST_P(X11Binding, BlackPenDrawsBlack) {
    SelectWhitePen();
    gdi::MoveToEx(dc, 2, 4);
    gdi::LineTo(dc, 30, 4);
    gdi::SelectObject(dc, gdi::GetStockObject(dc, gdi::kBlackPen));
    gdi::MoveToEx(dc, 10, 4);
    gdi::LineTo(dc, 20, 4);
    EXPECT_EQ(Lit(), Union(Span(2, 4, 9, 4), Span(20, 4, 29, 4)));
}

// A run of the engine's ticks sends drawing requests and reads nothing:
// Xlib learns of a processed request only from a reply, an event or an
// error, so a tick that made a round trip (XSync, XAllocColor, any query)
// would move LastKnownRequestProcessed. Objects stay as the engine keeps
// them: one palette, no pen.
TEST_P(X11Binding, TicksWaitForNoReply) {
    static Pattern pattern;
    pattern.currentPalette = nullptr;  // one of an earlier test's binding is gone with it
    InitPattern(&pattern, {kRectangles, 0, 1}, kWidth, kHeight, dc);
    FlushX11Drawing();
    XSync(display, False);
    const unsigned long processed = LastKnownRequestProcessed(display);
    const unsigned long sent = NextRequest(display);
    const X11BindingStats before = X11BindingCounts();
    for (int tick = 0; tick < 300; ++tick) {
        StepPattern(&pattern, dc);
        FlushX11Drawing();
    }
    EXPECT_EQ(LastKnownRequestProcessed(display), processed);
    EXPECT_GT(NextRequest(display) - sent, 300u);
    const X11BindingStats after = X11BindingCounts();
    EXPECT_EQ(after.coloursAllocated, before.coloursAllocated);
    EXPECT_EQ(after.palettesCreated - after.palettesDeleted, before.palettesCreated - before.palettesDeleted + 1);
    EXPECT_EQ(after.pensCreated - after.pensDeleted, before.pensCreated - before.pensDeleted);
    EXPECT_EQ(after.failedDeletes, before.failedDeletes);
    XSync(display, False);
    EXPECT_FALSE(Lit().empty());
    if (visual->c_class != TrueColor) {
        EXPECT_GT(after.coloursAllocated, 0);  // the ramps' colours, at bind time
    }
}

INSTANTIATE_TEST_SUITE_P(Visual, X11Binding, testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// A colormap that another client has filled before the binding comes: the
// binding gets no cell of its own, and each colour must take the cell of the
// colormap nearest to it, as the server reports the cells, not one pixel
// for all. The colormap is the screen's default one (where the server's
// black and white are shared read-only cells) or a private one.
TEST(X11FullColormap, EachColourTakesTheNearestCell) {
    PrivateXvfb server = {};
    ASSERT_TRUE(StartPrivateXvfb(320, 240, 8, &server));
    Display* display = XOpenDisplay(server.display);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    ASSERT_EQ(visual->c_class, PseudoColor);
    const Rgb drawn[] = {{255, 0, 0}, {0, 0, 80}, {240, 240, 240}, {10, 200, 30}, {128, 64, 200}, {3, 3, 3}};
    for (const bool privateColormap : {false, true}) {
        SCOPED_TRACE(privateColormap ? "private colormap" : "default colormap");
        const Colormap colormap = privateColormap
                                      ? XCreateColormap(display, RootWindow(display, screen), visual, AllocNone)
                                      : DefaultColormap(display, screen);
        // Every free cell taken read-write (never shared), in colours of
        // three ramps: greys, reds and blues.
        std::vector<unsigned long> taken;
        for (unsigned long pixel; XAllocColorCells(display, colormap, False, nullptr, 0, &pixel, 1) != 0;) {
            taken.push_back(pixel);
        }
        ASSERT_GT(taken.size(), 100u);
        std::vector<XColor> stored;
        for (size_t i = 0; i < taken.size(); ++i) {
            const uint16_t level = uint16_t((i * 7 % 256) * 257);
            XColor cell = {};
            cell.pixel = taken[i];
            cell.red = i % 3 == 1 ? 0 : level;
            cell.green = i % 3 == 0 ? level : 0;
            cell.blue = i % 3 == 2 ? level : 0;
            cell.flags = DoRed | DoGreen | DoBlue;
            stored.push_back(cell);
        }
        XStoreColors(display, colormap, stored.data(), int(stored.size()));
        XSetWindowAttributes attributes = {};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 8,
                                            InputOutput, visual, CWColormap | CWBorderPixel, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        const HDC dc = BindX11Drawable(display, window, visual, colormap, 8);
        ClearX11Drawable(kWidth, kHeight);
        gdi::Palette256 palette = {0x300, 256, {}};
        for (size_t i = 0; i < std::size(drawn); ++i) {
            palette.entries[i] = {uint8_t(drawn[i].red), uint8_t(drawn[i].green), uint8_t(drawn[i].blue), 0};
        }
        gdi::SelectPalette(dc, gdi::CreatePalette(dc, &palette), 0);
        for (size_t i = 0; i < std::size(drawn); ++i) {
            const gdi::Object kept =
                gdi::SelectObject(dc, gdi::CreatePen(dc, gdi::kSolidPen, 1, gdi::PaletteIndex(uint8_t(i))));
            gdi::MoveToEx(dc, 0, int(i));
            gdi::LineTo(dc, 10, int(i));
            gdi::DeleteObject(gdi::SelectObject(dc, kept));
        }
        FlushX11Drawing();

        // The server's own account of every cell, and of the pixels drawn.
        std::vector<XColor> cells(size_t(visual->map_entries));
        for (size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
        XQueryColors(display, colormap, cells.data(), int(cells.size()));
        const auto distance = [](const XColor& cell, const Rgb& c) {
            const int r = (cell.red >> 8) - c.red, g = (cell.green >> 8) - c.green, b = (cell.blue >> 8) - c.blue;
            return r * r + g * g + b * b;
        };
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::set<unsigned long> pixels;
        for (size_t i = 0; i < std::size(drawn); ++i) {
            const unsigned long pixel = XGetPixel(image, 5, int(i));
            pixels.insert(pixel);
            int nearest = INT32_MAX;
            for (const XColor& cell : cells) nearest = std::min(nearest, distance(cell, drawn[i]));
            EXPECT_EQ(distance(cells.at(pixel), drawn[i]), nearest)
                << "colour " << drawn[i].red << " " << drawn[i].green << " " << drawn[i].blue << " drawn as "
                << (cells.at(pixel).red >> 8) << " " << (cells.at(pixel).green >> 8) << " "
                << (cells.at(pixel).blue >> 8);
        }
        XDestroyImage(image);
        EXPECT_GE(pixels.size(), 4u) << "the colours fell on too few cells";
        ReleaseX11Binding();
        XDestroyWindow(display, window);
        XFreeColors(display, colormap, taken.data(), int(taken.size()), 0);
        if (privateColormap) XFreeColormap(display, colormap);
    }
    XCloseDisplay(display);
    EXPECT_TRUE(StopPrivateXvfb(&server)) << "Xvfb " << server.display << " did not end";
}

}  // namespace
