// quorl-wayland's buffers against every order of frames and releases a
// compositor may send: each commit shows the picture as drawn so far, the
// canvas draws only into the buffer the chain names, and never into one
// the compositor holds. Releases may come at any time after a commit,
// early ones (before the next commit) included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wayland/swap_chain.h"

namespace {

constexpr int32_t kSide = 4;

enum Event : int { kFrameDrawing, kFrameBlank, kRelease0, kRelease1, kEvents };

struct Client {
    std::vector<uint32_t> memory[kSwapBuffers];
    std::vector<uint32_t> picture;  // what has been drawn, as the screen should show it
    SwapChain chain;
    int bound;  // the buffer the test's canvas draws into
    int step;
};

void Start(Client* run) {
    RasterImage images[kSwapBuffers];
    for (int i = 0; i < kSwapBuffers; ++i) {
        run->memory[i].assign(kSide * kSide, 0);
        images[i] = {run->memory[i].data(), kSide, kSide, kSide};
    }
    run->picture.assign(kSide * kSide, 0xFF000000u);
    StartSwapChain(&run->chain, images);
    run->bound = 0;
    run->step = 0;
}

// One frame as output_picture.cpp draws it; false, with a message, at the
// first fault.
bool Frame(Client* run, bool lights, std::string* fault) {
    bool moved = false;
    const int buffer = PickDrawBuffer(&run->chain, &moved);
    if (buffer < 0) return true;  // both held: wait for a release
    if (moved) run->bound = buffer;
    if (run->bound != run->chain.drawing) {
        *fault = "the canvas draws into another buffer than the chain's";
        return false;
    }
    if (run->chain.buffers[run->bound].held) {
        *fault = "drawing into a buffer the compositor holds";
        return false;
    }
    if (!lights) return true;  // nothing changed: nothing committed
    const int32_t at = run->step++ % (kSide * kSide);
    const uint32_t colour = 0xFF000000u | uint32_t(run->step);
    run->memory[run->bound][at] = colour;
    run->picture[at] = colour;
    const RasterRect damage = {at % kSide, at / kSide, at % kSide + 1, at / kSide + 1};
    NoteDamage(&run->chain, &damage, 1);
    NoteCommit(&run->chain);
    if (run->memory[run->chain.drawing] != run->picture) {
        *fault = "a commit shows another picture than the one drawn";
        return false;
    }
    return true;
}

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
        int32_t width, height;
        bool fits;
        int32_t poolBytes;
    };
    const Case cases[] = {
        {1024, 768, true, 1024 * 768 * 4 * kSwapBuffers},
        {16383, 16384, true, 16383 * 16384 * 4 * kSwapBuffers},  // 2^31 - 2^17: the last to fit
        {16384, 16384, false, 0},                                // 2^31 bytes
        {65536, 65536, false, 0},
        {INT32_MAX, 1, false, 0},  // its stride alone overflows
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
