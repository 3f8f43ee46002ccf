// The recorder's labels: the number of an object is its place in the order
// of creation of its kind, whatever handle the model gives it.
#include <gtest/gtest.h>

#include <string>

#include "tools/trace/recorder.h"

namespace {

std::string Line(int index) { return Recorder.lines[index]; }

// The model's pool hands a freed slot out again, as GDI hands out a freed
// handle value again: the same handle, a new object, a new number.
TEST(RecorderNumbers, EachObjectMadeHasANewNumber) {
    RecorderReset();
    const HDC dc = RecorderWindowDC();
    const gdi::Palette256 palette = {0x300, 256, {}};
    gdi::Object firstPen = nullptr;
    for (const int64_t number : {1, 2, 3, 4}) {
        const std::string pal = "pal" + std::to_string(number);
        const std::string pen = "pen" + std::to_string(number);
        SCOPED_TRACE(pen);
        RecorderBeginTick();
        const gdi::Object madePalette = gdi::CreatePalette(dc, &palette);
        const gdi::Object madePen = gdi::CreatePen(dc, 0, 1, 0);
        if (number == 1) firstPen = madePen;
        EXPECT_EQ(madePen, firstPen) << "the pool gave the pen another slot";
        const gdi::Object kept = gdi::SelectObject(dc, madePen);
        gdi::SelectObject(dc, kept);
        gdi::DeleteObject(madePen);
        gdi::DeleteObject(madePalette);
        ASSERT_EQ(Recorder.lineCount, 6);
        EXPECT_EQ(Line(0), "CreatePalette 768 256 = " + pal);
        EXPECT_EQ(Line(1), "CreatePen 0 1 0x00000000 = " + pen);
        EXPECT_EQ(Line(2), "SelectObject dc " + pen + " = BLACK_PEN");
        EXPECT_EQ(Line(3), "SelectObject dc BLACK_PEN = " + pen);
        EXPECT_EQ(Line(4), "DeleteObject " + pen);
        EXPECT_EQ(Line(5), "DeleteObject " + pal);
    }
    EXPECT_EQ(RecorderLivePalettes(), 0);
    EXPECT_EQ(RecorderLivePens(), 0);
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
    RecorderReset();
}

}  // namespace
