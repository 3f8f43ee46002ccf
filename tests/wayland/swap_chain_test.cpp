// quorl-wayland's buffers (swap_chain.h), each drawn by its own pattern
// through the engine, against every order of frames, releases and new
// sizes a compositor may send. A frame is what picture.cpp's DrawPicture
// does with them: pick the buffer (brought up to date there), draw the
// ticks due, commit only what changed, as damage.h tells it. After each
// frame the buffer drawn into shows the picture that one pattern on one
// canvas draws after as many ticks (as quorl-render draws it), whole, and so
// does a screen that takes from each commit only the damage sent; a buffer
// the compositor holds never
// changes; after a new size the picture is that size's from its first tick;
// and no buffer's model loses an object. Releases may come at any time
// after a commit, early ones (before the next commit) included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wayland/damage.h"
#include "wayland/swap_chain.h"

namespace {

enum Event : int { kOneTick, kThreeTicks, kRelease0, kRelease1, kNewSize, kEvents };
constexpr int kLength = 8;  // events in a run
constexpr int64_t kMostTicks = 3 * kLength;

const PatternSettings kSettings = {kEllipses, 0, 1};
struct Size {
    int32_t width, height;
};
const Size kSizes[2] = {{24, 18}, {17, 13}};

using Pixels = std::vector<uint32_t>;

// The picture after each number of ticks, at each size: one pattern on
// one canvas, from black.
struct Reference {
    Pixels after[2][kMostTicks + 1];
};

const Reference& TheReference() {
    static Reference reference = [] {
        Reference made;
        for (int s = 0; s < 2; ++s) {
            static Pattern pattern;
            static MemoryCanvas canvas;
            pattern = {};
            canvas = {};
            Pixels pixels(size_t(kSizes[s].width) * kSizes[s].height);
            const RasterImage image = {pixels.data(), kSizes[s].width, kSizes[s].height, kSizes[s].width};
            RasterFill(image, 0xFF000000u);
            const HDC dc = BindMemoryCanvas(&canvas, image);
            InitPattern(&pattern, kSettings, image.width, image.height, dc);
            made.after[s][0] = pixels;
            for (int64_t tick = 1; tick <= kMostTicks; ++tick) {
                StepPattern(&pattern, dc);
                made.after[s][tick] = pixels;
            }
            ReleaseRampPalette(&pattern);
        }
        return made;
    }();
    return reference;
}

struct Picture {
    Pixels memory[2][kSwapBuffers];  // each size's buffers
    int size;                        // of kSizes
    SwapChain chain;
    SentDamage sent;
    Pixels screen;  // what the compositor shows: each commit's damage taken from its buffer
    int64_t ticks;  // of the picture
    std::string fault;

    const Pixels& Expected() const { return TheReference().after[size][ticks]; }
    const Pixels& Buffer(int i) const { return memory[size][i]; }
    bool Fail(const char* what) {
        fault = what;
        return false;
    }

    // As picture.cpp's StartPattern: buffers of the size, the first shown whole.
    void Start(int newSize) {
        size = newSize;
        RasterImage images[kSwapBuffers];
        for (int i = 0; i < kSwapBuffers; ++i) {
            memory[size][i].assign(size_t(kSizes[size].width) * kSizes[size].height, 0);
            images[i] = {memory[size][i].data(), kSizes[size].width, kSizes[size].height, kSizes[size].width};
        }
        StartSwapChain(&chain, images, kSettings);
        StartSentDamage(&sent, kSizes[size].width, kSizes[size].height);
        ticks = 0;
        NoteCommit(&chain);
        screen = Buffer(chain.drawing);
    }

    // As picture.cpp's DrawPicture, with `due` ticks due.
    bool Frame(int64_t due) {
        Pixels held[kSwapBuffers];
        for (int i = 0; i < kSwapBuffers; ++i) {
            if (chain.buffers[i].held) held[i] = Buffer(i);
        }
        const int buffer = PickDrawBuffer(&chain);
        if (buffer >= 0) {
            if (Buffer(buffer) != Expected()) return Fail("the buffer picked is not brought up to the picture");
            DrawTicks(&chain, due);
            ticks += due;
        }
        for (int i = 0; i < kSwapBuffers; ++i) {
            if (!held[i].empty() && Buffer(i) != held[i]) return Fail("a buffer the compositor holds was drawn into");
        }
        if (buffer < 0) return true;  // both held: the frame waits for a release
        if (Buffer(buffer) != Expected()) return Fail("the buffer drawn into is not the picture");
        RasterRect pieces[kMemoryDamageSlots], damage[kRegionRects];
        const int pieceCount = TakeMemoryDamage(&chain.buffers[buffer].canvas, pieces, kMemoryDamageSlots);
        const int count = SendableDamage(pieces, pieceCount, &sent, damage);
        if (count == 0) return screen == Expected() || Fail("ticks that changed pixels told no damage");
        NoteCommit(&chain);
        const int32_t width = kSizes[size].width;
        for (int i = 0; i < count; ++i) {
            for (int32_t y = damage[i].top; y < damage[i].bottom; ++y) {
                for (int32_t x = damage[i].left; x < damage[i].right; ++x) {
                    screen[size_t(y) * width + x] = Buffer(buffer)[size_t(y) * width + x];
                }
            }
        }
        return screen == Expected() || Fail("the screen is not the picture: damage left out");
    }
};

TEST(SwapChain, EveryOrderOfFramesReleasesAndSizesShowsThePictureDrawn) {
    static Picture picture;
    int orders = 0;
    int code = 1;
    for (int i = 0; i < kLength; ++i) code *= kEvents;
    for (int order = 0; order < code; ++order) {
        picture.Start(0);
        std::string told;
        bool possible = true;
        for (int i = 0, rest = order; i < kLength && possible && picture.fault.empty(); ++i, rest /= kEvents) {
            const int event = rest % kEvents;
            told += "13rRS"[event];
            switch (event) {
            case kOneTick: picture.Frame(1); break;
            case kThreeTicks: picture.Frame(3); break;
            case kRelease0:
            case kRelease1:
                possible = picture.chain.buffers[event - kRelease0].held;  // only a held buffer is released
                if (possible) NoteRelease(&picture.chain, event - kRelease0);
                break;
            case kNewSize: picture.Start(1 - picture.size); break;
            }
        }
        ASSERT_TRUE(picture.fault.empty()) << picture.fault << " after " << told << " (1, 3: ticks; r, R: releases; S: size)";
        if (!possible) continue;
        ++orders;
        for (const SwapBuffer& buffer : picture.chain.buffers) {
            const gdi_model::Stats made = gdi_model::Counts(&buffer.canvas.model);
            ASSERT_EQ(made.failedDeletes, 0) << told;
            ASSERT_LE(made.palettesCreated - made.palettesDeleted, 1) << told;
            ASSERT_EQ(made.pensCreated, made.pensDeleted) << told;
        }
    }
    EXPECT_GT(orders, 30000);
}

TEST(SwapChain, PoolLayoutRefusesWhatInt32CannotHold) {
    struct Case {
        int64_t width, height;
        bool fits;
        int32_t poolBytes;
    };
    const Case cases[] = {
        {1024, 768, true, 1024 * 768 * 4 * kSwapBuffers},
        {16383, 16384, true, 16383 * 16384 * 4 * kSwapBuffers},  // 2^31 - 2^17: the last to fit
        {16384, 16384, false, 0},                                // 2^31 bytes
        {65536, 65536, false, 0},
        {INT32_MAX, 1, false, 0},  // its stride alone overflows
        {int64_t{1} << 32 | 1024, 768, false, 0},  // 1024 wide in its low 32 bits
        {1024, int64_t{1} << 32 | 1, false, 0},
        {0, 768, false, 0},
        {1024, -1, false, 0},
    };
    for (const Case& c : cases) {
        PoolLayout layout = {};
        EXPECT_EQ(c.fits, LayOutPool(c.width, c.height, &layout)) << c.width << "x" << c.height;
        if (c.fits) {
            EXPECT_EQ(c.poolBytes, layout.poolBytes);
            EXPECT_EQ(c.width * 4, layout.stride);
            EXPECT_EQ(c.poolBytes / kSwapBuffers, layout.bufferBytes);
        }
    }
}

}  // namespace
