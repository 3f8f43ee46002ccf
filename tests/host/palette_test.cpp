// The colour ramps and the palettes made from them, as CreatePalette receives
// them.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/host/engine_fixture.h"

namespace {

using PaletteTest = EngineTest;

// Table entry i after k rotations: ramp 0 stays, the others have moved k
// positions toward position 0.
std::array<unsigned, 3> RotatedStartEntry(int i, int k) {
    const int ramp = i / 16, position = i % 16;
    const int from = ramp == 0 ? i : ramp * 16 + (position + k) % 16;
    return {kStartRamps[from][0], kStartRamps[from][1], kStartRamps[from][2]};
}

struct CapturedPalette {
    unsigned version, count;
    std::vector<std::array<unsigned, 5>> entries;  // index, red, green, blue, flags
};

// Collects what the recorder prints while it is alive, palettes included.
class Capture {
public:
    Capture() : stream_(open_memstream(&data_, &size_)) {
        Recorder.output = stream_;
        Recorder.printPalettes = true;
    }
    ~Capture() {
        Recorder.output = nullptr;
        std::fclose(stream_);
        std::free(data_);
    }
    std::vector<CapturedPalette> Palettes() {
        std::fflush(stream_);
        std::istringstream text(std::string(data_, size_));
        std::vector<CapturedPalette> palettes;
        for (std::string line; std::getline(text, line);) {
            CapturedPalette header{};
            std::array<unsigned, 5> e;
            if (std::sscanf(line.c_str(), "CreatePalette %u %u", &header.version, &header.count) == 2) {
                palettes.push_back(header);
            } else if (line.rfind("  ", 0) == 0 &&
                       std::sscanf(line.c_str(), "%u %u %u %u %u", &e[0], &e[1], &e[2], &e[3], &e[4]) == 5) {
                EXPECT_FALSE(palettes.empty()) << line;
                if (!palettes.empty()) palettes.back().entries.push_back(e);
            }
        }
        return palettes;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* stream_;
};

// The whole start table by one number, so that no second copy of it is
// kept here: FNV-1a (64 bits) of its 768 bytes, red, green and blue per
// entry, worked out in Python from the 16 ramps' RRGGBB values as designed
// (h = 0xcbf29ce484222325; for each byte: h = ((h ^ byte) * 0x100000001b3)
// mod 2^64). And what the picture relies on by name: entry 0, of ramp 0
// which never rotates, is black, so is the figure of colour index 0.
TEST_F(PaletteTest, StartTableIsTheDesignedOne) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const auto& entry : kStartRamps) {
        for (const uint8_t byte : entry) hash = (hash ^ byte) * 0x100000001b3u;
    }
    EXPECT_EQ(hash, 0x390d92062badf324u);
    EXPECT_EQ(kStartRamps[0][0] | kStartRamps[0][1] | kStartRamps[0][2], 0);
}

TEST_F(PaletteTest, RampsOneToFifteenRotateTowardPositionZero) {
    for (int k = 1; k <= 32; ++k) {
        RotateRamps(&pattern);
        for (int i = 0; i < 256; ++i) {
            const std::array<unsigned, 3> expected = RotatedStartEntry(i, k);
            ASSERT_EQ((std::array<unsigned, 3>{pattern.ramps[i][0], pattern.ramps[i][1], pattern.ramps[i][2]}), expected)
                << "entry " << i << " after " << k << " rotations";
        }
        if (k % 16 == 0) {
            EXPECT_EQ(std::memcmp(pattern.ramps, kStartRamps, sizeof pattern.ramps), 0);
        }
    }
}

TEST_F(PaletteTest, EachTickRealizesTheRotatedTableWithABlackLastEntry) {
    Start(1024, 768);
    Capture capture;
    const int kTicks = 20;
    for (int t = 0; t < kTicks; ++t) Tick();
    const std::vector<CapturedPalette> palettes = capture.Palettes();
    ASSERT_EQ(palettes.size(), size_t(kTicks));
    for (int k = 1; k <= kTicks; ++k) {
        SCOPED_TRACE(testing::Message() << "tick " << k);
        const CapturedPalette& palette = palettes[k - 1];
        EXPECT_EQ(palette.version, 0x300u);
        EXPECT_EQ(palette.count, 256u);
        ASSERT_EQ(palette.entries.size(), 256u);
        for (int i = 0; i < 255; ++i) {
            const std::array<unsigned, 3> rgb = RotatedStartEntry(i, k);
            ASSERT_EQ(palette.entries[i], (std::array<unsigned, 5>{unsigned(i), rgb[0], rgb[1], rgb[2], 1}))
                << "entry " << i;
        }
        // Table entry 255 is not black, yet the palette's last entry is.
        EXPECT_EQ(palette.entries[255], (std::array<unsigned, 5>{255, 0, 0, 0, 0}));
    }
    EXPECT_NE(pattern.ramps[255][0] | pattern.ramps[255][1] | pattern.ramps[255][2], 0);
}

TEST_F(PaletteTest, RealizeRampPaletteTakesTheTableItIsGiven) {
    uint8_t table[256][3];
    for (int i = 0; i < 256; ++i) {
        table[i][0] = uint8_t(i), table[i][1] = uint8_t(255 - i), table[i][2] = uint8_t(i ^ 0x5A);
    }
    Capture capture;
    RealizeRampPalette(&pattern, table, RecorderWindowDC());
    const std::vector<CapturedPalette> palettes = capture.Palettes();
    ASSERT_EQ(palettes.size(), 1u);
    ASSERT_EQ(palettes[0].entries.size(), 256u);
    for (unsigned i = 0; i < 255; ++i) {
        EXPECT_EQ(palettes[0].entries[i], (std::array<unsigned, 5>{i, i, 255 - i, i ^ 0x5A, 1})) << "entry " << i;
    }
    EXPECT_EQ(palettes[0].entries[255], (std::array<unsigned, 5>{255, 0, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(pattern.ramps, kStartRamps, sizeof pattern.ramps), 0);
}

TEST_F(PaletteTest, StartRealizesAnAllBlackPaletteOnTheScreen) {
    Capture capture;
    Start(1024, 768);
    const std::vector<CapturedPalette> palettes = capture.Palettes();
    ASSERT_EQ(palettes.size(), 1u);
    EXPECT_EQ(palettes[0].version, 0x300u);
    EXPECT_EQ(palettes[0].count, 256u);
    ASSERT_EQ(palettes[0].entries.size(), 256u);
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(palettes[0].entries[i], (std::array<unsigned, 5>{i, 0, 0, 0, 4})) << "entry " << i;
    }
    EXPECT_EQ(RecorderLivePalettes(), 0);
    EXPECT_EQ(pattern.currentPalette, nullptr);
}

}  // namespace
