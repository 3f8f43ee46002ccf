// GDI's object model against GDI's documented rules, through a canvas that
// keeps the colour and box of the last figure drawn.
#include <gtest/gtest.h>

#include <vector>

#include "common/gdi_model.h"

static bool operator==(const Rgb& a, const Rgb& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

namespace {

struct Drawn {
    int figures;
    Rgb colour;
    int32_t box[4];
} Last;

gdi_model::Model TheModel;

void Keep(int32_t a, int32_t b, int32_t c, int32_t d, Rgb colour) {
    ++Last.figures;
    Last.colour = colour;
    Last.box[0] = a, Last.box[1] = b, Last.box[2] = c, Last.box[3] = d;
}

}  // namespace

namespace canvas {

void Line(Canvas*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rgb colour) { Keep(x1, y1, x2, y2, colour); }
void Rectangle(Canvas*, int32_t l, int32_t t, int32_t r, int32_t b, Rgb colour) { Keep(l, t, r, b, colour); }
void Ellipse(Canvas*, int32_t l, int32_t t, int32_t r, int32_t b, Rgb colour) { Keep(l, t, r, b, colour); }
void RoundRect(Canvas*, int32_t l, int32_t t, int32_t r, int32_t b, int32_t, int32_t, Rgb colour) { Keep(l, t, r, b, colour); }

}  // namespace canvas

namespace {

class GdiModel : public testing::Test {
protected:
    void SetUp() override {
        gdi_model::Use(&TheModel);
        gdi_model::Observe(&TheModel, {});
        gdi_model::ReleaseAll(&TheModel);
        gdi_model::ResetCounts(&TheModel);
        Last = {};
        dc = gdi_model::WindowDC(&TheModel);
    }
    void TearDown() override { gdi_model::Observe(&TheModel, {}); }

    // A palette whose entry i is (i, 255 - i, 7), of `count` entries.
    static gdi::Object MakePalette(uint16_t count) {
        gdi::Palette256 palette = {0x300, count, {}};
        for (int i = 0; i < 256; ++i) palette.entries[i] = {uint8_t(i), uint8_t(255 - i), 7, 0};
        return gdi::CreatePalette(&palette);
    }
    Rgb DrawLine() {
        gdi::MoveToEx(dc, 1, 2);
        gdi::LineTo(dc, 30, 40);
        return Last.colour;
    }

    HDC dc = nullptr;
};

TEST_F(GdiModel, ASelectedObjectIsNotDeletedUntilItIsSelectedOut) {
    const gdi::Object pen = gdi::CreatePen(gdi::kSolidPen, 1, 0);
    const gdi::Object kept = gdi::SelectObject(dc, pen);
    EXPECT_EQ(gdi::DeleteObject(pen), 0);
    EXPECT_EQ(gdi_model::Counts(&TheModel).failedDeletes, 1);
    EXPECT_EQ(gdi::SelectObject(dc, kept), pen) << "the pen was still selected";
    EXPECT_EQ(gdi::DeleteObject(pen), 1);
    EXPECT_EQ(gdi::DeleteObject(pen), 0) << "deleted twice";
    EXPECT_EQ(gdi_model::Counts(&TheModel).failedDeletes, 2);

    const gdi::Object palette = MakePalette(256);
    const HDC screen = gdi::GetScreenDC();
    const gdi::Object previous = gdi::SelectPalette(screen, palette, 0);
    EXPECT_EQ(gdi::DeleteObject(palette), 0) << "selected in the screen's context";
    gdi::SelectPalette(screen, previous, 0);
    EXPECT_EQ(gdi::DeleteObject(palette), 1);
    EXPECT_EQ(gdi::ReleaseScreenDC(screen), 1);
    const gdi_model::Stats made = gdi_model::Counts(&TheModel);
    EXPECT_EQ(made.pensCreated - made.pensDeleted, 0);
    EXPECT_EQ(made.palettesCreated - made.palettesDeleted, 0);
}

TEST_F(GdiModel, StockObjectsAreNeverDeleted) {
    const gdi::Object black = gdi::GetStockObject(gdi::kBlackPen);
    const gdi::Object hollow = gdi::GetStockObject(gdi::kNullBrush);
    EXPECT_NE(black, nullptr);
    EXPECT_NE(hollow, nullptr);
    EXPECT_EQ(gdi::DeleteObject(black), 1);  // GDI says it did, and keeps it
    EXPECT_EQ(gdi::DeleteObject(hollow), 1);
    EXPECT_EQ(gdi::GetStockObject(gdi::kBlackPen), black);
    EXPECT_NE(gdi::SelectObject(dc, hollow), nullptr) << "the deleted stock brush is gone";
    EXPECT_EQ(gdi::SelectObject(dc, black), black) << "a fresh context holds the black pen";
    EXPECT_EQ(gdi_model::Counts(&TheModel).failedDeletes, 0);
}

TEST_F(GdiModel, APaletteIndexPenDrawsInTheEntryOfThePaletteSelectedWhenItDraws) {
    const gdi::Object first = MakePalette(256);
    gdi::Palette256 other = {0x300, 256, {}};
    other.entries[9] = {200, 100, 50, 0};
    const gdi::Object second = gdi::CreatePalette(&other);
    gdi::SelectObject(dc, gdi::CreatePen(gdi::kSolidPen, 1, gdi::PaletteIndex(9)));
    gdi::SelectPalette(dc, first, 0);
    EXPECT_EQ(DrawLine(), (Rgb{9, 246, 7}));
    gdi::SelectPalette(dc, second, 0);
    EXPECT_EQ(DrawLine(), (Rgb{200, 100, 50})) << "the pen keeps no colour of its own";
}

// An index past the palette's entries names entry 0; a COLORREF is red,
// green, blue from the low byte up; the black pen draws black.
TEST_F(GdiModel, PenColours) {
    struct Case {
        uint16_t paletteEntries;
        uint32_t colour;
        Rgb expected;
    };
    const std::vector<Case> cases = {
        {256, gdi::PaletteIndex(255), {255, 0, 7}}, {10, gdi::PaletteIndex(9), {9, 246, 7}},
        {10, gdi::PaletteIndex(10), {0, 255, 7}},   {1, gdi::PaletteIndex(200), {0, 255, 7}},
        {256, 0x00030201, {1, 2, 3}},               {256, 0x00FFFFFF, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        const gdi::Object palette = MakePalette(c.paletteEntries);
        const gdi::Object oldPalette = gdi::SelectPalette(dc, palette, 0);
        const gdi::Object pen = gdi::CreatePen(gdi::kSolidPen, 1, c.colour);
        const gdi::Object kept = gdi::SelectObject(dc, pen);
        EXPECT_EQ(DrawLine(), c.expected);
        gdi::DeleteObject(gdi::SelectObject(dc, kept));
        gdi::DeleteObject(gdi::SelectPalette(dc, oldPalette, 0));
    }
    EXPECT_EQ(DrawLine(), (Rgb{0, 0, 0})) << "the fresh context's black pen";
    EXPECT_EQ(gdi_model::Counts(&TheModel).failedDeletes, 0);
}

TEST_F(GdiModel, FiguresReachTheCanvasAsGivenAndLinesStartAtTheCurrentPosition) {
    gdi::MoveToEx(dc, -5, 70000);
    gdi::LineTo(dc, 3, 4);
    EXPECT_EQ(std::vector<int32_t>(Last.box, Last.box + 4), (std::vector<int32_t>{-5, 70000, 3, 4}));
    gdi::LineTo(dc, 8, 9);
    EXPECT_EQ(std::vector<int32_t>(Last.box, Last.box + 4), (std::vector<int32_t>{3, 4, 8, 9}));
    gdi::Ellipse(dc, 10, 20, -30, -40);
    EXPECT_EQ(std::vector<int32_t>(Last.box, Last.box + 4), (std::vector<int32_t>{10, 20, -30, -40}));
    EXPECT_EQ(Last.figures, 3);
    // Nothing reaches the canvas from a context the model did not hand out.
    int foreign = 0;
    EXPECT_EQ(gdi::Rectangle(reinterpret_cast<HDC>(&foreign), 0, 0, 5, 5), 0);
    EXPECT_EQ(Last.figures, 3);
}

// The pool is fixed: when it is full, creation fails as GDI's does when it
// runs out of objects, and a deleted object makes room again.
TEST_F(GdiModel, AFullPoolRefusesAndADeleteMakesRoom) {
    std::vector<gdi::Object> made;
    for (gdi::Object pen; (pen = gdi::CreatePen(gdi::kSolidPen, 1, 0)) != nullptr;) {
        made.push_back(pen);
        ASSERT_LE(made.size(), 64u) << "the pool does not fill";
    }
    EXPECT_GE(made.size(), 4u) << "room for the engine's two palettes and pen, and one of a caller's";
    EXPECT_EQ(MakePalette(256), nullptr);
    EXPECT_EQ(gdi::DeleteObject(made.back()), 1);
    EXPECT_NE(MakePalette(256), nullptr);
    gdi_model::ReleaseAll(&TheModel);
    EXPECT_NE(gdi::CreatePen(gdi::kSolidPen, 1, 0), nullptr) << "ReleaseAll frees the pool";
}

TEST_F(GdiModel, FreshDCPutsBackTheDefaults) {
    const gdi::Object pen = gdi::CreatePen(gdi::kSolidPen, 1, 0x000000FF);
    gdi::SelectObject(dc, pen);
    EXPECT_EQ(DrawLine(), (Rgb{255, 0, 0}));
    gdi_model::FreshDC(dc);
    EXPECT_EQ(DrawLine(), (Rgb{0, 0, 0}));
    EXPECT_EQ(gdi::DeleteObject(pen), 1) << "no longer selected";
    EXPECT_EQ(gdi::ReleaseScreenDC(dc), 0) << "the window's context is not the screen's";
}

// The observer sees each call with its names, and may refuse creations.
TEST_F(GdiModel, TheObserverSeesNamesAndMayRefuse) {
    static std::vector<gdi_model::Call> calls;
    static bool refusePens;
    calls.clear();
    refusePens = true;
    gdi_model::Observe(&TheModel, {[](const gdi_model::Call& call) { calls.push_back(call); },
                        [](gdi_model::Kind kind) { return kind == gdi_model::Kind::kPen && refusePens; }});
    EXPECT_EQ(gdi::CreatePen(gdi::kSolidPen, 1, 0), nullptr);
    refusePens = false;
    const gdi::Object pen = gdi::CreatePen(gdi::kSolidPen, 1, 0x01000005);
    gdi::SelectObject(dc, pen);
    gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockObject(gdi::kBlackPen)));
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].result.kind, gdi_model::Kind::kNull);
    EXPECT_EQ(calls[1].op, gdi_model::Op::kCreatePen);
    EXPECT_EQ(calls[1].args[2], 0x01000005);
    EXPECT_EQ(calls[1].result.kind, gdi_model::Kind::kPen);
    EXPECT_EQ(calls[1].result.number, 1) << "the refused pen was not made";
    EXPECT_EQ(calls[2].dc.kind, gdi_model::Kind::kWindowDC);
    EXPECT_EQ(calls[2].result.kind, gdi_model::Kind::kStock);
    EXPECT_EQ(calls[2].result.number, gdi::kBlackPen);
    EXPECT_EQ(calls[5].op, gdi_model::Op::kDeleteObject);
    EXPECT_EQ(calls[5].object.kind, gdi_model::Kind::kPen) << "named before it was deleted";
    EXPECT_EQ(gdi_model::Counts(&TheModel).pensDeleted, 1);
}

}  // namespace

// Two pictures in one process: each model knows only its own objects and
// contexts, and counts only what was made under it.
TEST_F(GdiModel, ModelsSideBySideKeepTheirOwnObjects) {
    gdi_model::Model other;
    const gdi::Object mine = gdi::CreatePen(gdi::kSolidPen, 1, 0x000000FF);
    gdi_model::Use(&other);
    const HDC otherDC = gdi_model::WindowDC(&other);
    EXPECT_EQ(gdi::SelectObject(otherDC, mine), nullptr) << "another model's pen";
    EXPECT_EQ(gdi::MoveToEx(dc, 0, 0), 0) << "another model's context";
    EXPECT_EQ(gdi::DeleteObject(mine), 0);
    EXPECT_EQ(gdi_model::Counts(&other).failedDeletes, 1);
    EXPECT_EQ(gdi_model::Counts(&other).pensCreated, 0);
    gdi_model::Use(&TheModel);
    EXPECT_EQ(gdi_model::Counts(&TheModel).pensCreated, 1);
    EXPECT_EQ(gdi::DeleteObject(mine), 1);
}
