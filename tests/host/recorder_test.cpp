// The recorder's own bookkeeping: the numbers in the labels of the objects
// the engine makes.
#include <gtest/gtest.h>

#include <string>

#include "tools/trace/recorder.h"

namespace {

std::string Line(int index) { return Recorder.lines[index]; }

// Numbers keep growing past 2^24, where a 24-bit serial would wrap to 0; the
// count made so far is set near it instead of making 16 million objects.
TEST(RecorderNumbers, GrowPast2To24) {
    RecorderReset();
    const int64_t start = (int64_t{1} << 24) - 2;
    Recorder.stats.palettesCreated = Recorder.stats.palettesDeleted = start;
    Recorder.stats.pensCreated = Recorder.stats.pensDeleted = start;
    const HDC dc = RecorderWindowDC();
    const gdi::Palette256 palette = {0x300, 256, {}};
    for (const int64_t number : {start + 1, start + 2, start + 3, start + 4}) {
        const std::string pal = "pal" + std::to_string(number);
        const std::string pen = "pen" + std::to_string(number);
        SCOPED_TRACE(pen);
        RecorderBeginTick();
        const gdi::Object madePalette = gdi::CreatePalette(&palette);
        const gdi::Object madePen = gdi::CreatePen(0, 1, 0);
        gdi::SelectObject(dc, madePen);
        gdi::DeleteObject(madePen);
        gdi::DeleteObject(madePalette);
        ASSERT_EQ(Recorder.lineCount, 5);
        EXPECT_EQ(Line(0), "CreatePalette 768 256 = " + pal);
        EXPECT_EQ(Line(1), "CreatePen 0 1 0x00000000 = " + pen);
        EXPECT_EQ(Line(2), "SelectObject dc " + pen + " = BLACK_PEN");
        EXPECT_EQ(Line(3), "DeleteObject " + pen);
        EXPECT_EQ(Line(4), "DeleteObject " + pal);
    }
    EXPECT_EQ(RecorderLivePalettes(), 0);
    EXPECT_EQ(RecorderLivePens(), 0);
    EXPECT_EQ(Recorder.stats.failedDeletes, 0);
    RecorderReset();
}

}  // namespace
