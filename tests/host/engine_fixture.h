// What the engine tests share: the pattern under test, a fixture that starts
// it afresh before each test, and readers of what the recorder saw during a
// tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/pattern.h"
#include "tools/trace/recorder.h"

// The pattern the tests drive.
inline Pattern pattern;

struct RampSnapshot {
    uint8_t rgb[256][3];
};

inline RampSnapshot TakeRampSnapshot() {
    RampSnapshot snapshot;
    std::memcpy(snapshot.rgb, pattern.ramps, sizeof snapshot.rgb);
    return snapshot;
}

using Lines = std::vector<std::string>;

inline bool IsDrawingCall(const std::string& line) {
    for (const char* name : {"MoveToEx ", "LineTo ", "RoundRect ", "Ellipse ", "Rectangle "}) {
        if (line.rfind(name, 0) == 0) return true;
    }
    return false;
}

// The parts of the engine's state that move from tick to tick, and the ramps,
// are as in `expected` and `ramps`.
inline void ExpectSameMotion(const Pattern& expected, const RampSnapshot& ramps) {
    EXPECT_EQ(pattern.cursor, expected.cursor);
    EXPECT_EQ(pattern.colourIndex, expected.colourIndex);
    EXPECT_EQ(pattern.drift, expected.drift);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pattern.angle[i], expected.angle[i]);
        EXPECT_EQ(pattern.rate[i], expected.rate[i]);
    }
    EXPECT_EQ(std::memcmp(pattern.ramps, ramps.rgb, sizeof pattern.ramps), 0);
}

// The drawing calls of one tick, split at the selection of the black pen into
// the new figure and the erased one.
struct TickFigures {
    Lines draw, erase;
};

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        // A new pattern, started (with nothing to draw) and unwatched, as
        // before a saver's first tick.
        pattern = Pattern{};
        RecorderReset();
        InitPattern(&pattern, {}, 0, 0, RecorderWindowDC());
        RecorderReset();
    }

    // The lines recorded since the last RecorderBeginTick (or reset).
    static Lines RecordedLines() {
        EXPECT_LE(Recorder.lineCount, kRecorderMaxLines) << "lines lost by the recorder";
        Lines lines;
        for (int i = 0; i < Recorder.lineCount && i < kRecorderMaxLines; ++i) lines.emplace_back(Recorder.lines[i]);
        return lines;
    }

    static Lines Tick() {
        RecorderBeginTick();
        StepPattern(&pattern, RecorderWindowDC());
        return RecordedLines();
    }

    static TickFigures Split(const Lines& lines) {
        TickFigures figures;
        bool erasing = false;
        for (const std::string& line : lines) {
            if (line == "GetStockObject BLACK_PEN") erasing = true;
            if (IsDrawingCall(line)) (erasing ? figures.erase : figures.draw).push_back(line);
        }
        return figures;
    }

    static Lines WithoutDrawing(const Lines& lines) {
        Lines kept;
        for (const std::string& line : lines) {
            if (!IsDrawingCall(line)) kept.push_back(line);
        }
        return kept;
    }

    static void Start(int32_t width, int32_t height, int32_t maxSize = 0, int8_t shape = kLines,
                      int32_t mirror = 0) {
        InitPattern(&pattern, {shape, maxSize, mirror}, width, height, RecorderWindowDC());
    }
};
