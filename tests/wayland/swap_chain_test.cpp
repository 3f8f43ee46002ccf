// quorl-wayland's buffers against every order of frames and releases a
// compositor may send: each commit shows the picture as drawn so far, the
// canvas draws only into the buffer the chain names, never into one the
// compositor holds, and a buffer that comes back is brought up to date by
// drawing into it, with its own pattern, exactly the ticks it missed.
// Releases may come at any time after a commit, early ones (before the next
// commit) included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wayland/swap_chain.h"

namespace {

constexpr int32_t kSide = 4;

enum Event : int { kFrameDrawing, kFrameBlank, kRelease0, kRelease1, kEvents };

struct Client {
    std::vector<uint32_t> memory[kSwapBuffers];
    int64_t patternTicks[kSwapBuffers];  // each buffer's own pattern: the ticks drawn into it
    std::vector<uint32_t> picture;       // what has been drawn, as the screen should show it
    int64_t ticks;                       // of the picture
    SwapChain chain;
};

void Start(Client* run) {
    RasterImage images[kSwapBuffers];
    for (int i = 0; i < kSwapBuffers; ++i) {
        run->memory[i].assign(kSide * kSide, 0);
        images[i] = {run->memory[i].data(), kSide, kSide, kSide};
        run->patternTicks[i] = 0;
    }
    run->picture.assign(kSide * kSide, 0xFF000000u);
    run->ticks = 0;
    StartSwapChain(&run->chain, images);
}

// Tick t lights cell t with a colour of its own: a buffer shows the
// picture only when every tick so far went into it, in order.
void DrawTick(std::vector<uint32_t>* pixels, int64_t tick) {
    (*pixels)[size_t(tick % (kSide * kSide))] = 0xFF000000u | uint32_t(tick + 1);
}

// One frame as picture.cpp draws it, one tick due or none; false, with a
// message, at the first fault.
bool Frame(Client* run, bool due, std::string* fault) {
    int64_t behind = 0;
    const int buffer = PickDrawBuffer(&run->chain, &behind);
    if (buffer < 0) return true;  // both held: wait for a release
    if (buffer != run->chain.drawing) {
        *fault = "the canvas draws into another buffer than the chain's";
        return false;
    }
    if (run->chain.buffers[buffer].held) {
        *fault = "drawing into a buffer the compositor holds";
        return false;
    }
    for (int64_t i = 0; i < behind; ++i) DrawTick(&run->memory[buffer], run->patternTicks[buffer]++);
    NoteTicks(&run->chain, behind);
    if (run->patternTicks[buffer] != run->ticks) {
        *fault = "the buffer drawn into is not brought up to the picture's tick";
        return false;
    }
    if (!due) return true;  // nothing changed: nothing committed
    DrawTick(&run->memory[buffer], run->patternTicks[buffer]++);
    DrawTick(&run->picture, run->ticks++);
    NoteTicks(&run->chain, 1);
    NoteCommit(&run->chain);
    if (run->memory[buffer] != run->picture) {
        *fault = "a commit shows another picture than the one drawn";
        return false;
    }
    return true;
}

}  // namespace

TEST(SwapChain, EveryOrderOfFramesAndReleasesShowsThePictureDrawn) {
    const int length = 9;
    int orders = 0;
    for (int code = 0; code < 1 << (2 * length); ++code) {
        Client run;
        Start(&run);
        std::string fault, told;
        bool possible = true;
        for (int i = 0; i < length && possible && fault.empty(); ++i) {
            const int event = (code >> (2 * i)) & 3;
            told += "FBRR"[event];
            if (event == kRelease0 || event == kRelease1) {
                told += char('0' + event - kRelease0);
                SwapBuffer& buffer = run.chain.buffers[event - kRelease0];
                possible = buffer.held;  // only a held buffer is released
                if (possible) NoteRelease(&run.chain, event - kRelease0);
            } else if (!Frame(&run, event == kFrameDrawing, &fault)) {
                break;
            }
        }
        if (!possible) continue;
        ++orders;
        ASSERT_TRUE(fault.empty()) << fault << " after " << told;
    }
    EXPECT_GT(orders, 1000);
}

TEST(SwapChain, StartsOpaqueBlackInEveryBuffer) {
    Client run;
    Start(&run);
    for (const std::vector<uint32_t>& memory : run.memory) {
        EXPECT_EQ(std::vector<uint32_t>(kSide * kSide, 0xFF000000u), memory);
    }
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
