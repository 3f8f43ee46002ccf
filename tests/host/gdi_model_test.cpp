// GDI's object model against GDI's documented rules, through a canvas that
// keeps the colour and box of the last figure drawn.
#include <gtest/gtest.h>

#include <vector>

#include "common/gdi_model.h"
#include "engine/pattern.h"

// Lets EXPECT_EQ compare two colours channel by channel.
static bool operator==(const Rgb& a, const Rgb& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

namespace {

// What the canvas last received. `box` holds the four coordinates in the order given: start and
// end for a line, left, top, right, bottom for the others. `figures` counts from zero in each
// test, so an unchanged count shows that a call drew nothing.
struct Drawn {
    int figures;
    Rgb colour;
    int32_t box[4];
} Last;

gdi_model::Model TheModel, OtherModel;

// Every canvas function below ends here, so one record serves all the figure kinds.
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
        TheModel = {};
        OtherModel = {};
        Last = {};
        dc = gdi_model::WindowDC(&TheModel);
    }

    // A palette of dc's model whose entry i is (i, 255 - i, 7), of `count` entries.
    gdi::Object MakePalette(uint16_t count) const {
        gdi::Palette256 palette = {0x300, count, {}};
        for (int i = 0; i < 256; ++i) palette.entries[i] = {uint8_t(i), uint8_t(255 - i), 7, 0};
        return gdi::CreatePalette(dc, &palette);
    }
    Rgb DrawLine() const {
        gdi::MoveToEx(dc, 1, 2);
        gdi::LineTo(dc, 30, 40);
        return Last.colour;
    }

    HDC dc = nullptr;
};

TEST_F(GdiModel, ASelectedObjectIsNotDeletedUntilItIsSelectedOut) {
    const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, 0);
    const gdi::Object kept = gdi::SelectObject(dc, pen);
    EXPECT_EQ(gdi::DeleteObject(pen), 0);
    EXPECT_EQ(gdi_model::Counts(&TheModel).failedDeletes, 1);
    EXPECT_EQ(gdi::SelectObject(dc, kept), pen) << "the pen was still selected";
    EXPECT_EQ(gdi::DeleteObject(pen), 1);
    EXPECT_EQ(gdi::DeleteObject(pen), 0) << "deleted twice";
    EXPECT_EQ(gdi_model::Counts(&TheModel).failedDeletes, 2);

    const gdi::Object palette = MakePalette(256);
    const HDC screen = gdi::GetScreenDC(dc);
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
    const gdi::Object black = gdi::GetStockObject(dc, gdi::kBlackPen);
    const gdi::Object hollow = gdi::GetStockObject(dc, gdi::kNullBrush);
    EXPECT_NE(black, nullptr);
    EXPECT_NE(hollow, nullptr);
    EXPECT_EQ(gdi::DeleteObject(black), 1);  // GDI says it did, and keeps it
    EXPECT_EQ(gdi::DeleteObject(hollow), 1);
    EXPECT_EQ(gdi::GetStockObject(dc, gdi::kBlackPen), black);
    EXPECT_NE(gdi::SelectObject(dc, hollow), nullptr) << "the deleted stock brush is gone";
    EXPECT_EQ(gdi::SelectObject(dc, black), black) << "a fresh context holds the black pen";
    EXPECT_EQ(gdi_model::Counts(&TheModel).failedDeletes, 0);
}

TEST_F(GdiModel, APaletteIndexPenDrawsInTheEntryOfThePaletteSelectedWhenItDraws) {
    const gdi::Object first = MakePalette(256);
    gdi::Palette256 other = {0x300, 256, {}};
    other.entries[9] = {200, 100, 50, 0};
    const gdi::Object second = gdi::CreatePalette(dc, &other);
    gdi::SelectObject(dc, gdi::CreatePen(dc, gdi::kSolidPen, 1, gdi::PaletteIndex(9)));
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
        const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, c.colour);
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
}

// The pool is fixed: when it is full, creation fails as GDI's does when it
// runs out of objects, and a deleted object makes room again.
TEST_F(GdiModel, AFullPoolRefusesAndADeleteMakesRoom) {
    std::vector<gdi::Object> made;
    for (gdi::Object pen; (pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, 0)) != nullptr;) {
        made.push_back(pen);
        ASSERT_LE(made.size(), 64u) << "the pool does not fill";
    }
    EXPECT_GE(made.size(), 4u) << "room for the engine's two palettes and pen, and one of a caller's";
    EXPECT_EQ(MakePalette(256), nullptr);
    EXPECT_EQ(gdi::DeleteObject(made.back()), 1);
    EXPECT_NE(MakePalette(256), nullptr);
    gdi_model::ReleaseAll(&TheModel);
    EXPECT_NE(gdi::CreatePen(dc, gdi::kSolidPen, 1, 0), nullptr) << "ReleaseAll frees the pool";
}

TEST_F(GdiModel, FreshDCPutsBackTheDefaults) {
    const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, 0x000000FF);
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
    EXPECT_EQ(gdi::CreatePen(dc, gdi::kSolidPen, 1, 0), nullptr);
    refusePens = false;
    const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, 0x01000005);
    gdi::SelectObject(dc, pen);
    gdi::DeleteObject(gdi::SelectObject(dc, gdi::GetStockObject(dc, gdi::kBlackPen)));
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

// Two pictures in one process: each context and each object names its own
// model. A call that meets a context or an object of another model is
// refused, as GDI refuses a handle it does not know, and is counted and
// told in the model of the context it was made on; a delete acts in the
// object's own model, wherever it is called from.
TEST_F(GdiModel, AContextOrObjectOfAnotherModelIsRefused) {
    static std::vector<gdi_model::Call> told;
    told.clear();
    gdi_model::Observe(&OtherModel, {[](const gdi_model::Call& call) { told.push_back(call); }, nullptr});
    const HDC other = gdi_model::WindowDC(&OtherModel);
    const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, 0x000000FF);
    const gdi::Object palette = MakePalette(256);
    const gdi::Object stockPen = gdi::GetStockObject(dc, gdi::kBlackPen);
    EXPECT_EQ(gdi::SelectObject(other, pen), nullptr) << "another model's pen";
    EXPECT_EQ(gdi::SelectObject(other, stockPen), nullptr) << "another model's stock pen";
    EXPECT_EQ(gdi::SelectPalette(other, palette, 0), nullptr) << "another model's palette";
    ASSERT_EQ(told.size(), 3u);
    for (const gdi_model::Call& call : told) {
        EXPECT_EQ(call.dc.kind, gdi_model::Kind::kWindowDC);
        EXPECT_EQ(call.object.kind, gdi_model::Kind::kUnknown) << "named as no object of its own";
        EXPECT_EQ(call.result.kind, gdi_model::Kind::kNull);
    }
    EXPECT_NE(gdi::GetStockObject(other, gdi::kBlackPen), stockPen) << "each model has its own stock objects";
    // Neither context took the other's objects: each draws with its own.
    gdi::SelectObject(dc, pen);
    EXPECT_EQ(DrawLine(), (Rgb{255, 0, 0}));
    gdi::MoveToEx(other, 0, 0);
    gdi::LineTo(other, 5, 5);
    EXPECT_EQ(Last.colour, (Rgb{0, 0, 0})) << "the other context kept its black pen";
    // Made where its context is, deleted where it was made.
    gdi::SelectObject(dc, stockPen);
    EXPECT_EQ(gdi::DeleteObject(pen), 1);
    EXPECT_EQ(gdi::DeleteObject(palette), 1);
    const gdi_model::Stats mine = gdi_model::Counts(&TheModel), others = gdi_model::Counts(&OtherModel);
    EXPECT_EQ(mine.pensCreated, 1);
    EXPECT_EQ(mine.pensDeleted, 1);
    EXPECT_EQ(mine.palettesDeleted, 1);
    EXPECT_EQ(others.pensCreated, 0);
    EXPECT_EQ(others.failedDeletes, 0);
    // A context that no model handed out reaches no canvas.
    HDC__ stray = {};
    EXPECT_EQ(gdi::Rectangle(&stray, 0, 0, 5, 5), 0);
    EXPECT_EQ(gdi::SelectObject(&stray, stockPen), nullptr);
    EXPECT_EQ(gdi::CreatePen(&stray, gdi::kSolidPen, 1, 0), nullptr);
    EXPECT_EQ(Last.figures, 2);
}

// A pattern holds the palette it made last, a handle into the pool of the
// model it was stepped on. Stepped in turns on the contexts of two models,
// each context handed out for a tick and given back after it (as GetDC and
// ReleaseDC do), it deletes each old palette in the model that made it:
// however often it changes models, no pool loses a slot, no delete fails,
// and every tick makes a palette of its own, so the colours go on changing.
// (A context that keeps the palette selected keeps it from being deleted,
// in GDI as here: each picture steps its own pattern on its own context.)
TEST_F(GdiModel, APatternSteppedOnAnotherModelsContextLosesNoPoolSlot) {
    static Pattern pattern;
    pattern = {};
    const HDC contexts[2] = {dc, gdi_model::WindowDC(&OtherModel)};
    gdi_model::Model* models[2] = {&TheModel, &OtherModel};
    InitPattern(&pattern, {kLines, 0, 0}, 64, 48, contexts[0]);
    int64_t ticks = 0;
    for (int turn = 0; turn < 6 * gdi_model::kPoolSize; ++turn) {
        SCOPED_TRACE(testing::Message() << "turn " << turn);
        for (int tick = 0; tick < 1 + turn % 3; ++tick, ++ticks) {
            StepPattern(&pattern, contexts[turn % 2]);
            gdi_model::FreshDC(contexts[turn % 2]);  // given back
            const gdi_model::Stats mine = gdi_model::Counts(models[turn % 2]);
            ASSERT_EQ(mine.palettesCreated, mine.palettesDeleted + 1) << "the tick's palette alone is left";
        }
        const gdi_model::Stats other = gdi_model::Counts(models[1 - turn % 2]);
        ASSERT_EQ(other.palettesCreated, other.palettesDeleted) << "the last model's palette is gone";
        ASSERT_EQ(other.failedDeletes, 0);
    }
    EXPECT_EQ(gdi_model::Counts(&TheModel).palettesCreated + gdi_model::Counts(&OtherModel).palettesCreated,
              1 + ticks)
        << "the black palette, then one each tick";
    ReleaseRampPalette(&pattern);
    for (gdi_model::Model* model : models) {
        const gdi_model::Stats made = gdi_model::Counts(model);
        EXPECT_EQ(made.palettesCreated, made.palettesDeleted);
        EXPECT_EQ(made.pensCreated, made.pensDeleted);
        EXPECT_EQ(made.failedDeletes, 0);
    }
}

}  // namespace
