// The colour ramps and the palettes made from them, as CreatePalette receives
// them.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/host/engine_fixture.h"

namespace {

using PaletteTest = EngineTest;

// The ramps at process start, RRGGBB, positions 0 to 15.
const char* const kStartHex[16] = {
    "000000 00432B 00875B 008F5F 009767 00A36B 00AB73 00B377 00BB7F 00C783 00CF8B 00D78F 00E397 00EB9F 00F3A3 00FFAB",
    "EFEFEF DFDFDF D3D3D3 C3C3C3 B7B7B7 ABABAB 9B9B9B 8F8F8F 7F7F7F 737373 676767 575757 4B4B4B 3B3B3B 2F2F2F 232323",
    "FF0000 EF0000 E30000 D70000 CB0000 BF0000 B30000 A70000 9B0000 8B0000 7F0000 730000 670000 5B0000 4F0000 430000",
    "FFBB07 F7B307 EFA707 EB9F07 E39700 DF9300 D78B00 CF8300 CB7B00 C37300 BF6B00 B76700 AF5F00 AB5B00 A35300 9F4F00",
    "FFFFDB FFFFBB FFFF9F FFFF7F FFFB5F FFF743 FFF723 FFF700 E7DB00 CFC700 B7AF00 9F9F00 878700 736F00 5B5700 434300",
    "FFDBFF FFBBFF FF9FFF FF7FFF FF5FFF FF43FF FF23FF FF00FF E300E7 CB00CF B700B7 9F009F 870087 6F0073 5B005B 430043",
    "00FF00 00EF00 00E300 00D700 07CB00 07BF00 07B300 07A700 079B00 078B00 077F00 077300 076700 075B00 074F00 074300",
    "DBFFFF BBFFFF 9FFFFF 7FFFFB 5FFFFF 43FFFF 23FFFF 00FFFF 00E7E7 00CFCF 00B7B7 009F9F 008787 007373 005B5B 004343",
    "5FBFFF 43B3FF 23ABFF 009FFF 008FE7 007FCF 006FB7 005F9F DBDBFF BBBFFF 9F9FFF 7F83FF 5F63FF 4343FF 2327FF 0007FF",
    "0000FF 0000EF 0000E3 0000D7 0000CB 0000BF 0000B3 0000A7 00009B 00008B 00007F 000073 000067 00005B 00004F 000043",
    "F3DBFF E7BBFF DB9FFF D37FFF CB5FFF BF43FF B723FF AB00FF 9B00E7 8300CF 7700B7 63009F 530087 470073 37005B 2B0043",
    "00FF00 47FF00 8FFF00 D7FF00 FFD700 FF8F00 FF4700 FF0000 FF0053 FF00A7 FF00FF A700FF 5300FF 0000FF 0B67FF 17C3FF",
    "23FFDF 2FFF93 3BFF4F 77FF47 BFFF53 FFFB5F FFC353 FF834B FF3F43 FF377B FF2BB7 FF23FF EF2BBB E3377F D73F57 CB5743",
    "BF7B4B B77347 AB6B43 A3673F 9F633B 935F37 8B5B33 83532F 774F2B 6F4B27 5F4323 573F1F 4B3B1B 43331B 3B2F17 2B230F",
    "FFEBDF FFE3D3 FFDBC7 FFD7BF FFCFB3 FFC7A7 FFBF9F FFBB93 FFB383 FFA773 FF9F63 F3975F EB8F5B DF8B57 D38353 CB7F4F",
    "2BC733 2BC75F 2BC78B 2BC7B7 2BABC7 2B7FC7 2B53C7 2F2BC7 5B2BC7 6F43CF 835FD7 977BDF AF97E7 C7B7EF E3DBF7 FFFFFF",
};

// Table entry i after k rotations: ramp 0 stays, the others have moved k
// positions toward position 0.
std::array<unsigned, 3> RotatedStartEntry(int i, int k) {
    const int ramp = i / 16, position = i % 16;
    const int from = ramp == 0 ? i : ramp * 16 + (position + k) % 16;
    return {kStartRamps.rgb[from][0], kStartRamps.rgb[from][1], kStartRamps.rgb[from][2]};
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

TEST_F(PaletteTest, StartTableHoldsTheSixteenRamps) {
    for (int ramp = 0; ramp < 16; ++ramp) {
        std::istringstream hex(kStartHex[ramp]);
        for (int position = 0; position < 16; ++position) {
            std::string word;
            hex >> word;
            const unsigned rgb = unsigned(std::stoul(word, nullptr, 16));
            const uint8_t* entry = kStartRamps.rgb[ramp * 16 + position];
            EXPECT_EQ((unsigned(entry[0]) << 16 | unsigned(entry[1]) << 8 | entry[2]), rgb)
                << "ramp " << ramp << " position " << position;
        }
    }
}

TEST_F(PaletteTest, RampsOneToFifteenRotateTowardPositionZero) {
    for (int k = 1; k <= 32; ++k) {
        RotateRamps();
        for (int i = 0; i < 256; ++i) {
            const std::array<unsigned, 3> expected = RotatedStartEntry(i, k);
            ASSERT_EQ((std::array<unsigned, 3>{RampTable[i][0], RampTable[i][1], RampTable[i][2]}), expected)
                << "entry " << i << " after " << k << " rotations";
        }
        if (k % 16 == 0) {
            EXPECT_EQ(std::memcmp(RampTable, kStartRamps.rgb, sizeof RampTable), 0);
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
    EXPECT_NE(RampTable[255][0] | RampTable[255][1] | RampTable[255][2], 0);
}

TEST_F(PaletteTest, RealizeRampPaletteTakesTheTableItIsGiven) {
    uint8_t table[256][3];
    for (int i = 0; i < 256; ++i) {
        table[i][0] = uint8_t(i), table[i][1] = uint8_t(255 - i), table[i][2] = uint8_t(i ^ 0x5A);
    }
    Capture capture;
    RealizeRampPalette(table, RecorderWindowDC());
    const std::vector<CapturedPalette> palettes = capture.Palettes();
    ASSERT_EQ(palettes.size(), 1u);
    ASSERT_EQ(palettes[0].entries.size(), 256u);
    for (unsigned i = 0; i < 255; ++i) {
        EXPECT_EQ(palettes[0].entries[i], (std::array<unsigned, 5>{i, i, 255 - i, i ^ 0x5A, 1})) << "entry " << i;
    }
    EXPECT_EQ(palettes[0].entries[255], (std::array<unsigned, 5>{255, 0, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(RampTable, kStartRamps.rgb, sizeof RampTable), 0);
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
    EXPECT_EQ(Pattern.currentPalette, nullptr);
}

}  // namespace
