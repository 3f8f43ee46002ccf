// One tick as the recorder sees it: the calls and their order, the figures
// drawn and erased, the pens and palettes made and deleted, and what happens
// when making them fails.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "tests/host/engine_fixture.h"

namespace {

using TickTest = EngineTest;

struct Point {
    int x, y;
};

// The corners named by the MoveToEx and LineTo lines of a line figure.
std::vector<Point> LinePoints(const Lines& lines) {
    std::vector<Point> points;
    for (const std::string& line : lines) {
        Point p;
        if (std::sscanf(line.c_str(), "MoveToEx dc %d %d", &p.x, &p.y) == 2 ||
            std::sscanf(line.c_str(), "LineTo dc %d %d", &p.x, &p.y) == 2) {
            points.push_back(p);
        } else {
            ADD_FAILURE() << "not a line call: " << line;
        }
    }
    return points;
}

// The recorded calls replayed under GDI's rules for device contexts and
// objects, written here apart from the recorder: what each context has
// selected, which objects are alive, and what GDI refuses. A select of a
// null object fails and changes nothing; deleting a stock object or a null
// one does nothing; a pen or brush still selected into a context must not be
// deleted, nor may an object be selected or deleted once it is gone.
class GdiReplay {
public:
    struct Context {
        std::string pen, brush, palette;
        bool realized = false;  // palette realized since it was selected
    };
    struct Drawing {
        std::string call;
        Context context;
    };

    // Call once for each recorded line, in order.
    void Replay(const std::string& line) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) return;
        const std::string& call = w[0];
        if (IsDrawingCall(line)) {
            drawings.push_back({line, ContextOf(w[1])});
        } else if (call == "GetDC") {
            if (!contexts.emplace(w[3], Context{"BLACK_PEN", "WHITE_BRUSH", "DEFAULT_PALETTE"}).second) {
                Fault(line, "the screen context is taken twice");
            }
        } else if (call == "ReleaseDC") {
            if (contexts.erase(w[2]) == 0) Fault(line, "releases a context it does not hold");
        } else if (call == "CreatePalette" || call == "CreatePen") {
            const std::string& made = w.back();
            if (made != "NULL") alive.insert(made);
            if (call == "CreatePen") penColours[made] = unsigned(std::stoul(w[3], nullptr, 16));
            (call == "CreatePen" ? lastPen : lastPalette) = made;
        } else if (call == "SelectPalette" || call == "SelectObject") {
            Context& dc = ContextOf(w[1]);
            const std::string& object = w[2];
            if (object == "NULL") return;
            if (!IsStock(object) && alive.count(object) == 0) Fault(line, "selects an object that is gone");
            if (call == "SelectPalette") {
                dc.palette = object;
                dc.realized = false;
            } else {
                (IsBrush(object) ? dc.brush : dc.pen) = object;
            }
        } else if (call == "RealizePalette") {
            ContextOf(w[1]).realized = true;
        } else if (call == "DeleteObject") {
            const std::string& object = w[1];
            if (object == "NULL" || IsStock(object)) return;
            if (alive.erase(object) == 0) Fault(line, "deletes an object that is gone");
            for (const auto& [name, dc] : contexts) {
                if (dc.pen == object || dc.brush == object) Fault(line, "deletes a pen or brush selected in " + name);
                if (dc.palette == object) selectedPalettesDeleted.push_back(object);
            }
        }
    }
    void Replay(const Lines& lines) {
        for (const std::string& line : lines) Replay(line);
    }

    Context& ContextOf(const std::string& name) {
        // The window's context comes from the saver, with GDI's defaults.
        return contexts.try_emplace(name, Context{"BLACK_PEN", "WHITE_BRUSH", "DEFAULT_PALETTE"}).first->second;
    }

    std::map<std::string, Context> contexts;
    std::set<std::string> alive;
    std::map<std::string, unsigned> penColours;
    std::string lastPen, lastPalette;  // as made: a name, or NULL
    std::vector<Drawing> drawings;
    std::vector<std::string> faults;
    // GDI lets a palette go while a context has it selected, and the context
    // then holds a palette that is gone: a sign that the new one was not
    // selected first.
    Lines selectedPalettesDeleted;

private:
    static bool IsStock(const std::string& object) { return object.find('_') != std::string::npos; }
    static bool IsBrush(const std::string& object) { return object.ends_with("_BRUSH"); }
    void Fault(const std::string& line, const std::string& what) { faults.push_back(line + ": " + what); }
};

// Every tick, whatever the shape and the mirror: the context draws its
// figures with the tick's new pen, in the colour of the next palette entry,
// and erases with the black stock pen, always with the hollow stock brush,
// through the palette made this tick and realized before the first figure;
// at its end the context has its pen and brush back, the tick's pen is gone
// and only its palette is left. The start takes the screen's context, gives
// it an all-black palette and then its own back, and releases it.
TEST_F(TickTest, EveryTickFollowsGdisRules) {
    for (const int8_t shape : {kLines, kCircles, kEllipses, kRectangles}) {
        for (const int32_t mirror : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << ", mirror " << mirror);
            SetUp();
            GdiReplay gdi;
            Start(1024, 768, 0, shape, mirror);
            gdi.Replay(RecordedLines());
            EXPECT_TRUE(gdi.contexts.empty()) << "the screen context is not released";
            EXPECT_TRUE(gdi.alive.empty()) << "the black palette is left";
            for (int k = 1; k <= 300; ++k) {
                SCOPED_TRACE(testing::Message() << "tick " << k);
                const GdiReplay::Context before = gdi.ContextOf("dc");
                gdi.drawings.clear();
                const Lines calls = Tick();
                gdi.Replay(calls);
                ASSERT_EQ(gdi.faults, Lines{});
                ASSERT_EQ(gdi.selectedPalettesDeleted, Lines{});
                const TickFigures figures = Split(calls);
                ASSERT_EQ(gdi.drawings.size(), figures.draw.size() + figures.erase.size());
                for (size_t i = 0; i < gdi.drawings.size(); ++i) {
                    const GdiReplay::Drawing& d = gdi.drawings[i];
                    const bool erasing = i >= figures.draw.size();
                    ASSERT_EQ(d.context.pen, erasing ? "BLACK_PEN" : gdi.lastPen) << d.call;
                    ASSERT_EQ(d.context.brush, "NULL_BRUSH") << d.call;
                    ASSERT_EQ(d.context.palette, gdi.lastPalette) << d.call;
                    ASSERT_TRUE(d.context.realized) << d.call;
                }
                ASSERT_EQ(gdi.penColours[gdi.lastPen], 0x01000000u | unsigned((k - 1) % 256));
                const GdiReplay::Context& after = gdi.ContextOf("dc");
                ASSERT_EQ(after.pen, before.pen);
                ASSERT_EQ(after.brush, before.brush);
                ASSERT_EQ(gdi.alive, std::set<std::string>{after.palette});
                ASSERT_EQ(after.palette, gdi.lastPalette);
            }
        }
    }
}

TEST_F(TickTest, FirstFigureIsAPointAtTheMiddleOfTheRightEdge) {
    struct Case {
        int32_t width, height;
        Lines draw, erase;  // with the mirror on
    };
    const Case cases[] = {
        {1024, 768,
         {"MoveToEx dc 1024 384", "LineTo dc 1024 384", "MoveToEx dc -1 383", "LineTo dc -1 383"},
         {"MoveToEx dc 0 0", "LineTo dc 0 0", "MoveToEx dc 1023 767", "LineTo dc 1023 767"}},
        {1023, 767,
         {"MoveToEx dc 1022 383", "LineTo dc 1022 383", "MoveToEx dc 0 383", "LineTo dc 0 383"},
         {"MoveToEx dc 0 0", "LineTo dc 0 0", "MoveToEx dc 1022 766", "LineTo dc 1022 766"}},
        {1, 1,
         {"MoveToEx dc 0 0", "LineTo dc 0 0", "MoveToEx dc 0 0", "LineTo dc 0 0"},
         {"MoveToEx dc 0 0", "LineTo dc 0 0", "MoveToEx dc 0 0", "LineTo dc 0 0"}},
        {2, 3,
         {"MoveToEx dc 2 1", "LineTo dc 2 1", "MoveToEx dc -1 1", "LineTo dc -1 1"},
         {"MoveToEx dc 0 0", "LineTo dc 0 0", "MoveToEx dc 1 2", "LineTo dc 1 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        SetUp();
        Start(c.width, c.height, 0, kLines, 1);
        const TickFigures figures = Split(Tick());
        EXPECT_EQ(figures.draw, c.draw);
        EXPECT_EQ(figures.erase, c.erase);
        EXPECT_EQ(pattern.cursor, 1);
    }
}

TEST_F(TickTest, AnyNonzeroMirrorDrawsAndErasesTheMirroredFigureToo) {
    for (const int32_t mirror : {0, 1, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(testing::Message() << "mirror " << mirror);
        SetUp();
        Start(1024, 768, 0, kLines, mirror);
        const TickFigures figures = Split(Tick());
        EXPECT_EQ(figures.draw.size(), mirror != 0 ? 4u : 2u);
        EXPECT_EQ(figures.erase.size(), mirror != 0 ? 4u : 2u);
    }
}

TEST_F(TickTest, EraseRedrawsTheFigureOf69TicksBeforeInBlack) {
    // The erases of the first 69 ticks draw the cleared slots: zero-size
    // figures at (0, 0) and, mirrored, at (W - 1, H - 1).
    struct Shape {
        int8_t type;
        Lines clearedSlot;
    };
    const Shape shapes[] = {
        {kLines, {"MoveToEx dc 0 0", "LineTo dc 0 0", "MoveToEx dc 1023 767", "LineTo dc 1023 767"}},
        {kCircles, {"RoundRect dc 0 0 0 0 40 40", "RoundRect dc 1023 767 1023 767 40 40"}},
        {kEllipses, {"MoveToEx dc 0 0", "LineTo dc 0 0", "MoveToEx dc 1023 767", "LineTo dc 1023 767"}},
        {kRectangles, {"Rectangle dc 0 0 0 0", "Rectangle dc 1023 767 1023 767"}},
    };
    const int kTicks = 300;
    for (const Shape& shape : shapes) {
        for (const int32_t maxSize : {0, 150, -150}) {
            SCOPED_TRACE(testing::Message() << "shape " << int(shape.type) << ", maxSize " << maxSize);
            SetUp();
            Start(1024, 768, maxSize, shape.type, 1);
            std::vector<TickFigures> ticks;
            for (int t = 0; t < kTicks; ++t) ticks.push_back(Split(Tick()));
            for (int t = 0; t < kTicks; ++t) {
                EXPECT_FALSE(ticks[t].draw.empty()) << "tick " << t + 1;
                if (t < 69) {
                    EXPECT_EQ(ticks[t].erase, shape.clearedSlot) << "tick " << t + 1;
                }
                if (t + 69 < kTicks) {
                    EXPECT_EQ(ticks[t + 69].erase, ticks[t].draw) << "tick " << t + 1;
                }
            }
        }
    }
}

TEST_F(TickTest, EraseUsesTheShapeSetAtTheTimeOfTheErase) {
    Start(1024, 768);
    std::vector<TickFigures> ticks;
    for (int t = 0; t < 70; ++t) ticks.push_back(Split(Tick()));
    pattern.settings.shape = kRectangles;
    const TickFigures later = Split(Tick());
    // Tick 71 erases the figure of tick 2.
    const std::vector<Point> corners = LinePoints(ticks[1].draw);
    ASSERT_EQ(corners.size(), 2u);
    char expected[96];
    std::snprintf(expected, sizeof expected, "Rectangle dc %d %d %d %d", corners[0].x, corners[0].y, corners[1].x,
                  corners[1].y);
    EXPECT_EQ(later.erase, Lines{expected});
}

TEST_F(TickTest, CornersStayOnScreenAndMirrorThroughTheCentre) {
    const struct {
        int32_t width, height;
    } sizes[] = {{1023, 767}, {1024, 768}, {1, 1}, {2, 3}, {3, 2}};
    const int kTicks = 3000;
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        SetUp();
        Start(size.width, size.height, 0, kLines, 1);
        const int xMax = 2 * (size.width / 2), yMax = 2 * (size.height / 2);
        int lowX = xMax, highX = 0, lowY = yMax, highY = 0;
        for (int t = 0; t < kTicks; ++t) {
            const std::vector<Point> p = LinePoints(Split(Tick()).draw);
            ASSERT_EQ(p.size(), 4u) << "tick " << t + 1;
            for (int corner = 0; corner < 2; ++corner) {
                const Point c = p[corner], mirror = p[corner + 2];
                ASSERT_TRUE(c.x >= 0 && c.x <= xMax && c.y >= 0 && c.y <= yMax)
                    << "tick " << t + 1 << ": (" << c.x << ", " << c.y << ")";
                EXPECT_EQ(mirror.x, size.width - 1 - c.x) << "tick " << t + 1;
                EXPECT_EQ(mirror.y, size.height - 1 - c.y) << "tick " << t + 1;
                lowX = std::min(lowX, c.x), highX = std::max(highX, c.x);
                lowY = std::min(lowY, c.y), highY = std::max(highY, c.y);
            }
        }
        // The swing covers the whole of both axes.
        EXPECT_EQ(lowX, 0);
        EXPECT_EQ(highX, xMax);
        EXPECT_EQ(lowY, 0);
        EXPECT_GE(highY, yMax - 1);
    }
}

TEST_F(TickTest, PenColourIsTheNextPaletteIndexAndWraps) {
    Start(1024, 768);
    for (int k = 1; k <= 600; ++k) {
        unsigned colour = 0;
        int pens = 0;
        for (const std::string& line : Tick()) {
            if (std::sscanf(line.c_str(), "CreatePen 0 1 0x%X", &colour) == 1) ++pens;
        }
        ASSERT_EQ(pens, 1) << "tick " << k;
        ASSERT_EQ(colour, 0x01000000u | unsigned((k - 1) % 256)) << "tick " << k;
        ASSERT_EQ(pattern.colourIndex, k % 256);
    }
}

TEST_F(TickTest, EachTickReplacesThePaletteAndMakesAndDeletesOnePen) {
    Start(1024, 768);
    const int kTicks = 300;
    unsigned previous = 0;
    for (int k = 1; k <= kTicks; ++k) {
        unsigned created = 0, deleted = 0;
        int creations = 0, deletions = 0;
        for (const std::string& line : Tick()) {
            if (std::sscanf(line.c_str(), "CreatePalette 768 256 = pal%u", &created) == 1) ++creations;
            if (std::sscanf(line.c_str(), "DeleteObject pal%u", &deleted) == 1) ++deletions;
        }
        ASSERT_EQ(creations, 1) << "tick " << k;
        ASSERT_EQ(deletions, k == 1 ? 0 : 1) << "tick " << k;
        if (k > 1) {
            ASSERT_EQ(deleted, previous) << "tick " << k;
        }
        previous = created;
        ASSERT_EQ(RecorderLivePalettes(), 1);
        ASSERT_EQ(RecorderLivePens(), 0);
    }
    EXPECT_EQ(Recorder.stats.palettesCreated, kTicks + 1);  // with the black one of the start
    EXPECT_EQ(Recorder.stats.pensCreated, kTicks);
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
}

TEST_F(TickTest, ReleaseRampPaletteDeletesTheLastPaletteAndForgetsIt) {
    Start(1024, 768);
    RecorderBeginTick();
    ReleaseRampPalette(&pattern);  // none made yet
    EXPECT_EQ(RecordedLines(), Lines{});
    Tick();
    Tick();
    const gdi::Object last = pattern.currentPalette;
    RecorderBeginTick();
    ReleaseRampPalette(&pattern);
    EXPECT_EQ(RecordedLines(), Lines{"DeleteObject pal3"});
    EXPECT_EQ(RecorderLivePalettes(), 0);
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(pattern.currentPalette, nullptr);
}

// A binding bound anew frees every object and may hand out the released
// palette's handle again, to an object of its own: the next tick must not
// delete it. (The X binding's restart: ReleaseRampPalette, ReleaseAll, a
// new binding, InitPattern, the ticks.)
TEST_F(TickTest, ATickAfterTheReleaseDeletesNoObjectItDidNotMake) {
    Start(1024, 768);
    Tick();
    ReleaseRampPalette(&pattern);
    RecorderReset();  // every object freed, the handles free to be reissued
    const gdi::Object other = gdi::CreatePen(RecorderWindowDC(), gdi::kSolidPen, 1, 0);  // takes the palette's old slot
    Start(1024, 768);
    const Lines lines = Tick();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DeleteObject pen1"), 0) << testing::PrintToString(lines);
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
    EXPECT_EQ(gdi::DeleteObject(other), 1) << "the other object was deleted by the tick";
}

// All zeros is a pattern not started (quorl.scr's instance lies in
// zero-filled memory): the first InitPattern gives it the start ramps and
// the seed, and a started one keeps them.
TEST_F(TickTest, InitPatternStartsAZeroPatternOnce) {
    pattern = Pattern{};
    InitPattern(&pattern, {}, 640, 480, RecorderWindowDC());
    EXPECT_EQ(pattern.randomState, 1u);
    EXPECT_EQ(std::memcmp(pattern.ramps, kStartRamps, sizeof pattern.ramps), 0);
    Start(640, 480);
    for (int t = 0; t < 3; ++t) Tick();
    const Pattern before = pattern;
    Start(640, 480);
    EXPECT_EQ(pattern.randomState, before.randomState);
    EXPECT_EQ(std::memcmp(pattern.ramps, before.ramps, sizeof pattern.ramps), 0);
}

TEST_F(TickTest, InitPatternClearsTheWholeRingAndKeepsTheMotion) {
    Start(1024, 768);
    for (int t = 0; t < 75; ++t) Tick();
    for (int slot = 0; slot < kRingSlots; ++slot) {
        pattern.ring.x1[slot] = pattern.ring.y1[slot] = pattern.ring.x2[slot] = pattern.ring.y2[slot] = slot + 1;
    }
    const Pattern before = pattern;
    const RampSnapshot ramps = TakeRampSnapshot();
    InitPattern(&pattern, {kEllipses, -42, 1}, 800, 600, RecorderWindowDC());
    EXPECT_EQ(pattern.width, 800);
    EXPECT_EQ(pattern.height, 600);
    EXPECT_EQ(pattern.settings.shape, kEllipses);
    EXPECT_EQ(pattern.settings.maxSize, -42);
    EXPECT_EQ(pattern.settings.mirror, 1);
    for (int slot = 0; slot < kRingSlots; ++slot) {
        EXPECT_EQ(pattern.ring.x1[slot] | pattern.ring.y1[slot] | pattern.ring.x2[slot] | pattern.ring.y2[slot], 0)
            << "slot " << slot;
    }
    ExpectSameMotion(before, ramps);
    EXPECT_EQ(pattern.randomState, before.randomState);
    EXPECT_EQ(pattern.currentPalette, before.currentPalette);
}

using DrawFigureTest = EngineTest;

TEST_F(DrawFigureTest, EachShapeDrawsItsFigure) {
    const struct {
        int8_t type;
        int left, top, right, bottom;
        Lines calls;
    } cases[] = {
        {kLines, 1, 2, 30, 40, {"MoveToEx dc 1 2", "LineTo dc 30 40"}},
        {kLines, 30, 40, 1, 2, {"MoveToEx dc 30 40", "LineTo dc 1 2"}},
        {kCircles, 1, 2, 30, 40, {"RoundRect dc 1 2 30 40 40 40"}},
        {kCircles, 5, 5, 5, 5, {"RoundRect dc 5 5 5 5 40 40"}},
        {kEllipses, 1, 2, 30, 40, {"Ellipse dc 1 2 30 40"}},
        {kEllipses, -1, 2, 30, -40, {"Ellipse dc -1 2 30 -40"}},
        {kEllipses, 7, 2, 7, 40, {"MoveToEx dc 7 2", "LineTo dc 7 40"}},
        {kEllipses, 1, 9, 30, 9, {"MoveToEx dc 1 9", "LineTo dc 30 9"}},
        {kEllipses, 4, 4, 4, 4, {"MoveToEx dc 4 4", "LineTo dc 4 4"}},
        {kRectangles, 1, 2, 30, 40, {"Rectangle dc 1 2 30 40"}},
        {kRectangles, 1, 9, 30, 9, {"Rectangle dc 1 9 30 9"}},
        {4, 1, 2, 30, 40, {}},
        {127, 1, 2, 30, 40, {}},
        {-1, 1, 2, 30, 40, {}},
        {-128, 1, 2, 30, 40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.type) << " (" << c.left << ", " << c.top
                                        << ", " << c.right << ", " << c.bottom << ")");
        RecorderBeginTick();
        DrawFigure(c.type, RecorderWindowDC(), c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(RecordedLines(), c.calls);
    }
}

TEST_F(DrawFigureTest, UnknownShapeDrawsNothingAndTheTickGoesOn) {
    const int kTicks = 300;
    Start(1024, 768, 0, kLines);
    std::vector<Lines> reference;
    for (int t = 0; t < kTicks; ++t) reference.push_back(WithoutDrawing(Tick()));
    const Pattern lines = pattern;
    const RampSnapshot ramps = TakeRampSnapshot();

    for (const int8_t type : {int8_t(4), int8_t(127), int8_t(-1), int8_t(-128)}) {
        SCOPED_TRACE(testing::Message() << "shape " << int(type));
        SetUp();
        Start(1024, 768, 0, type, 1);
        for (int t = 0; t < kTicks; ++t) {
            const Lines calls = Tick();
            ASSERT_EQ(WithoutDrawing(calls), calls) << "tick " << t + 1;
            ASSERT_EQ(calls, reference[t]) << "tick " << t + 1;
        }
        ExpectSameMotion(lines, ramps);
        EXPECT_EQ(RecorderLivePens(), 0);
        EXPECT_EQ(RecorderLivePalettes(), 1);
    }
}

// The calls among `lines` that begin with `prefix`.
Lines Matching(const Lines& lines, const std::string& prefix) {
    Lines found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

class FailureTest : public EngineTest {
protected:
    // The motion and ramps of `ticks` ticks that meet no failure, then the
    // engine back at its start.
    std::pair<Pattern, RampSnapshot> MotionWithoutFailures(int ticks) {
        Start(1024, 768);
        for (int t = 0; t < ticks; ++t) Tick();
        const std::pair<Pattern, RampSnapshot> motion{pattern, TakeRampSnapshot()};
        SetUp();
        return motion;
    }
};

TEST_F(FailureTest, RampPaletteThatCannotBeMadeLeavesTheOldOneUntilANewOneReplacesIt) {
    const auto [motion, ramps] = MotionWithoutFailures(4);
    GdiReplay gdi;
    Start(1024, 768);
    gdi.Replay(RecordedLines());
    gdi.Replay(Tick());  // pal2 is the current palette
    const gdi::Object kept = pattern.currentPalette;
    Recorder.failPalettes = true;
    for (const int k : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "tick " << k);
        const Lines calls = Tick();
        gdi.Replay(calls);
        EXPECT_EQ(gdi.faults, Lines{});
        EXPECT_EQ(Matching(calls, "CreatePalette "), Lines{"CreatePalette 768 256 = NULL"});
        EXPECT_EQ(Matching(calls, "SelectPalette "), Lines{"SelectPalette dc NULL 0 = NULL"});
        EXPECT_EQ(Matching(calls, "RealizePalette "), Lines{"RealizePalette dc"});
        // With no new palette selected in its place, the old one may still
        // be selected (in a context that outlives the tick): it stays.
        EXPECT_EQ(Matching(calls, "DeleteObject pal"), Lines{});
        EXPECT_EQ(gdi.selectedPalettesDeleted, Lines{});
        EXPECT_EQ(pattern.currentPalette, kept);
        EXPECT_EQ(RecorderLivePalettes(), 1);
        EXPECT_EQ(Split(calls).draw.size(), 2u);
    }
    Recorder.failPalettes = false;
    gdi.drawings.clear();
    const Lines calls = Tick();
    gdi.Replay(calls);
    EXPECT_EQ(gdi.faults, Lines{});
    EXPECT_EQ(gdi.selectedPalettesDeleted, Lines{});
    // The new palette is selected, and then the old one goes.
    EXPECT_EQ(Matching(calls, "SelectPalette "), Lines{"SelectPalette dc pal3 0 = DEFAULT_PALETTE"});
    EXPECT_EQ(Matching(calls, "DeleteObject pal"), Lines{"DeleteObject pal2"});
    EXPECT_EQ(gdi.lastPalette, "pal3");
    ASSERT_FALSE(gdi.drawings.empty());
    EXPECT_EQ(gdi.drawings[0].context.palette, "pal3");
    EXPECT_TRUE(gdi.drawings[0].context.realized);
    EXPECT_EQ(gdi.alive, std::set<std::string>{"pal3"});
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
    // The figures, the cursor, the colours and the oscillators go on as if
    // nothing had failed.
    ExpectSameMotion(motion, ramps);
}

// The front ends on Linux hand every tick the model's one window context,
// which keeps the last tick's palette selected (quorl.scr gets a fresh one
// from GetDC each tick). A palette that cannot be made, now and then, must
// lose no object for good: otherwise each such tick would leave one in the
// model's small pool, and after a few no palette could be made any more and
// the colours would stand still.
TEST_F(FailureTest, RampPaletteFailuresOnAContextThatLivesOnLoseNoObject) {
    const HDC dc = RecorderWindowDC();
    const auto tickKeepingTheContext = [dc] {
        Recorder.lineCount = 0;
        StepPattern(&pattern, dc);
        return RecordedLines();
    };
    Start(1024, 768);
    tickKeepingTheContext();
    for (int failure = 1; failure <= 3 * gdi_model::kPoolSize; ++failure) {
        SCOPED_TRACE(testing::Message() << "failure " << failure);
        Recorder.failPalettes = true;
        tickKeepingTheContext();
        Recorder.failPalettes = false;
        const Lines calls = tickKeepingTheContext();
        ASSERT_EQ(Matching(calls, "CreatePalette ").size(), 1u);
        ASSERT_NE(Matching(calls, "CreatePalette ")[0], "CreatePalette 768 256 = NULL");
        ASSERT_EQ(Recorder.stats.failedDeletes, 0);
        ASSERT_EQ(RecorderLivePalettes(), 1);
    }
    // Once the failures stop the colours go on changing: every tick selects
    // a palette of its own, the newest made, whose entries are the ramps as
    // they stand after that tick's rotation.
    for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE(testing::Message() << "tick " << k << " after the failures");
        const gdi_model::Object* before = gdi_model::SelectedPalette(dc);
        gdi::PaletteEntry beforeEntries[256];
        std::memcpy(beforeEntries, before->entries, sizeof beforeEntries);
        tickKeepingTheContext();
        const gdi_model::Object* selected = gdi_model::SelectedPalette(dc);
        ASSERT_EQ(selected->kind, gdi_model::Kind::kPalette);
        ASSERT_EQ(selected->number, Recorder.stats.palettesCreated);
        ASSERT_NE(std::memcmp(beforeEntries, selected->entries, sizeof beforeEntries), 0);
        for (int i = 16; i < 255; ++i) {
            ASSERT_EQ(selected->entries[i].red, pattern.ramps[i][0]) << "entry " << i;
            ASSERT_EQ(selected->entries[i].green, pattern.ramps[i][1]) << "entry " << i;
            ASSERT_EQ(selected->entries[i].blue, pattern.ramps[i][2]) << "entry " << i;
        }
    }
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
    EXPECT_EQ(RecorderLivePalettes(), 1);
}

TEST_F(FailureTest, BlackPaletteThatCannotBeMadeIsNeitherSelectedNorDeleted) {
    Recorder.failPalettes = true;
    GdiReplay gdi;
    Start(640, 480);
    const Lines calls = RecordedLines();
    gdi.Replay(calls);
    EXPECT_EQ(gdi.faults, Lines{});
    EXPECT_EQ(Matching(calls, "CreatePalette "), Lines{"CreatePalette 768 256 = NULL"});
    EXPECT_EQ(Matching(calls, "SelectPalette "), Lines{});
    EXPECT_EQ(Matching(calls, "RealizePalette "), Lines{});
    EXPECT_EQ(Matching(calls, "DeleteObject "), Lines{});
    EXPECT_TRUE(gdi.contexts.empty()) << "the screen context is not released";
    EXPECT_EQ(pattern.width, 640);
    EXPECT_EQ(pattern.height, 480);
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
}

TEST_F(FailureTest, PenThatCannotBeMadeLeavesTheContextsPen) {
    const int kTicks = 100;
    const auto [motion, ramps] = MotionWithoutFailures(kTicks + 1);
    GdiReplay gdi;
    Start(1024, 768);
    gdi.Replay(RecordedLines());
    gdi.Replay(Tick());
    Recorder.failPens = true;
    for (int k = 2; k <= kTicks + 1; ++k) {
        SCOPED_TRACE(testing::Message() << "tick " << k);
        gdi.drawings.clear();
        const Lines calls = Tick();
        gdi.Replay(calls);
        ASSERT_EQ(gdi.faults, Lines{});
        char pen[40];
        std::snprintf(pen, sizeof pen, "CreatePen 0 1 0x%08X = NULL", 0x01000000u | unsigned(k - 1));
        ASSERT_EQ(Matching(calls, "CreatePen "), Lines{pen});
        // Results are not checked, so the missing pen is selected and
        // selected back as a made one would be (its delete, of a null
        // handle, names no model and reaches none); the context draws the
        // figure with its own pen.
        ASSERT_EQ(Matching(calls, "SelectObject dc NULL "), Lines(2, "SelectObject dc NULL = NULL"));
        ASSERT_EQ(Matching(calls, "DeleteObject "), (Lines{"DeleteObject pal" + std::to_string(k), "DeleteObject NULL_BRUSH"}));
        ASSERT_EQ(gdi.drawings.size(), 4u);
        for (const GdiReplay::Drawing& d : gdi.drawings) ASSERT_EQ(d.context.pen, "BLACK_PEN") << d.call;
    }
    EXPECT_EQ(RecorderLivePens(), 0);
    EXPECT_EQ(RecorderLivePalettes(), 1);
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
    ExpectSameMotion(motion, ramps);
    EXPECT_EQ(pattern.randomState, motion.randomState);
}

}  // namespace
