// A saver left running for a night: a million ticks with the recorder
// counting every palette and pen the engine makes and deletes. Between ticks
// exactly one palette is alive and no pen; nothing else is ever made; no
// delete misses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/pattern.h"
#include "tools/trace/recorder.h"

namespace {

struct LongRun {
    int8_t shape;
    int32_t mirror;
    int32_t maxSize;  // 0: no limit
    int64_t ticks;
};

constexpr int64_t kMillion = 1'000'000;

std::vector<LongRun> AllRuns() {
    std::vector<LongRun> runs;
    for (int8_t shape : {kLines, kCircles, kEllipses, kRectangles}) {
        for (int32_t mirror : {0, 1}) {
            for (int32_t maxSize : {0, 150}) {
                runs.push_back({shape, mirror, maxSize, kMillion});
            }
        }
    }
    return runs;
}

class LongRunTest : public testing::TestWithParam<LongRun> {};

TEST_P(LongRunTest, OnePaletteAliveBetweenTicksAndNothingElse) {
    const LongRun& run = GetParam();
    static Pattern pattern;
    pattern = {};
    RecorderReset();
    Recorder.countOnly = true;  // the text of a million ticks would be most of the time
    InitPattern(&pattern, {run.shape, run.maxSize, run.mirror}, 1024, 768, RecorderWindowDC());
    ASSERT_EQ(RecorderLivePalettes(), 0) << "the black palette of the start outlives it";

    // Counted on every tick, reported once: the first tick that is wrong.
    int64_t badTicks = 0, firstBad = -1;
    int64_t livePalettesThen = 0, livePensThen = 0, failedDeletesThen = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int64_t tick = 1; tick <= run.ticks; ++tick) {
        RecorderBeginTick();
        StepPattern(&pattern, RecorderWindowDC());
        if (RecorderLivePalettes() != 1 || RecorderLivePens() != 0 || Recorder.stats.failedDeletes != 0) {
            if (badTicks++ == 0) {
                firstBad = tick;
                livePalettesThen = RecorderLivePalettes();
                livePensThen = RecorderLivePens();
                failedDeletesThen = Recorder.stats.failedDeletes;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(badTicks, 0) << "first at tick " << firstBad << ": " << livePalettesThen << " palettes and "
                           << livePensThen << " pens alive, " << failedDeletesThen << " failed deletes";
    const RecorderStats& s = Recorder.stats;
    // One palette and one pen per tick, and the black palette of the start.
    EXPECT_EQ(s.palettesCreated, run.ticks + 1);
    EXPECT_EQ(s.palettesDeleted, run.ticks);
    EXPECT_EQ(s.pensCreated, run.ticks);
    EXPECT_EQ(s.pensDeleted, run.ticks);
    EXPECT_EQ(s.failedDeletes, 0);
    EXPECT_NE(pattern.currentPalette, nullptr);

    std::printf("%lld ticks in %.1f s: %lld palettes and %lld pens made and deleted\n",
                static_cast<long long>(run.ticks), seconds,
                static_cast<long long>(s.palettesCreated), static_cast<long long>(s.pensCreated));
    RecordProperty("ticks", std::to_string(run.ticks));
    RecordProperty("seconds", std::to_string(seconds));
}

std::string RunName(const testing::TestParamInfo<LongRun>& info) {
    static const char* const kShapes[] = {"Lines", "Circles", "Ellipses", "Rectangles"};
    const LongRun& run = info.param;
    return std::string(kShapes[run.shape]) + (run.mirror ? "Mirrored" : "Single") +
           (run.maxSize ? "Limited" : "Unlimited");
}

INSTANTIATE_TEST_SUITE_P(EveryShape, LongRunTest, testing::ValuesIn(AllRuns()), RunName);

}  // namespace
