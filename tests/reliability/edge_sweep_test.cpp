// The engine at the edges of its numbers, under AddressSanitizer and
// UndefinedBehaviorSanitizer, with every drawing call checked by the bounds
// binding: every maxSize edge on a sweep of screen sizes, and every
// shape a signed byte can hold.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <vector>

#include "engine/pattern.h"
#include "tests/reliability/bounds_binding.h"

namespace {

struct SaverRun {
    int32_t width, height, maxSize;
    int8_t shape;
    int32_t mirror;
    int ticks;
};

// One saver start: the engine keeps its oscillators, colour index and ring
// cursor from the runs before, as a process does across InitPattern, so the
// sweep meets ever new corner positions; only the palette is a new one.
Pattern pattern;

BoundsStats Drive(const SaverRun& run) {
    pattern.currentPalette = nullptr;
    const PatternSettings settings = {run.shape, run.maxSize, run.mirror};
    BoundsReset(&pattern, settings, run.width, run.height);
    InitPattern(&pattern, settings, run.width, run.height, BoundsDC());
    for (int tick = 0; tick < run.ticks && Bounds.stats.failures == 0; ++tick) {
        BoundsBeginTick();
        StepPattern(&pattern, BoundsDC());
        BoundsEndTick();
    }
    return Bounds.stats;
}

std::string Describe(const SaverRun& run) {
    char text[160];
    std::snprintf(text, sizeof text, "W %d H %d maxSize %d shape %d mirror %d, %d ticks", run.width,
                  run.height, run.maxSize, run.shape, run.mirror, run.ticks);
    return text;
}

// Every odd and even size near the powers of two, the common screens, a
// stride through the rest up to 4096, and screens big enough for figures
// longer than 46341 pixels.
std::vector<int32_t> SweptSizes() {
    std::vector<int32_t> sizes;
    for (int32_t power = 1; power <= 4096; power *= 2) {
        for (int32_t size : {power - 1, power, power + 1}) {
            if (size >= 1 && size <= 4096) sizes.push_back(size);
        }
    }
    for (int32_t size : {3, 5, 6, 7, 480, 600, 639, 640, 767, 768, 800, 1079, 1080, 1200, 1365, 1366,
                         1439, 1440, 1919, 1920, 2160, 2559, 2560, 3839, 3840}) {
        sizes.push_back(size);
    }
    for (int32_t size = 11; size <= 4096; size += 97) sizes.push_back(size);
    return sizes;
}

const int32_t kMaxSizeEdges[] = {0, 1, -1, 46340, -46340, 46341, -46341, INT_MAX, INT_MIN};
// Mirror flags: off, on, and other nonzero values that mean on.
const int32_t kMirrors[] = {0, 1, -1, 2, INT_MIN};

TEST(EdgeSweep, EveryMaxPixelsEdgeOnEverySweptScreen) {
    std::vector<SaverRun> runs;
    const std::vector<int32_t> sizes = SweptSizes();
    int k = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Heights walk the same list in another order: a sweep, not all pairs.
        const int32_t width = sizes[i], height = sizes[(i * 7 + 3) % sizes.size()];
        for (int32_t maxSize : kMaxSizeEdges) {
            runs.push_back({width, height, maxSize, int8_t(k % 4), kMirrors[k % 5], 300});
            ++k;
        }
    }
    // Only screens this big have figures long enough for the limits of 46340
    // and 46341; their runs are long so that the corners get far apart.
    for (const auto& [width, height] : {std::pair{65536, 65536}, {65535, 65535}, {46341, 46341}, {65536, 1}}) {
        for (int32_t maxSize : kMaxSizeEdges) {
            runs.push_back({width, height, maxSize, int8_t(k % 4), kMirrors[k % 5], 2000});
            ++k;
        }
    }

    std::map<int32_t, BoundsStats> byLimit;
    int64_t ticks = 0;
    for (const SaverRun& run : runs) {
        const BoundsStats stats = Drive(run);
        ASSERT_EQ(stats.failures, 0) << Describe(run) << ": " << Bounds.firstFailure;
        BoundsStats& total = byLimit[run.maxSize];
        total.figures += stats.figures;
        total.limited += stats.limited;
        total.reflected += stats.reflected;
        total.mirrors += stats.mirrors;
        total.erases += stats.erases;
        ticks += stats.ticks;
    }
    for (const auto& [limit, total] : byLimit) {
        std::printf("maxSize %11d: %8lld figures, %7lld limited (%lld reflected), %7lld mirrors, %8lld erases\n",
                    limit, static_cast<long long>(total.figures), static_cast<long long>(total.limited),
                    static_cast<long long>(total.reflected), static_cast<long long>(total.mirrors),
                    static_cast<long long>(total.erases));
    }
    std::printf("%zu runs, %lld ticks\n", runs.size(), static_cast<long long>(ticks));

    // Each limit did what it can: small and middle ones pulled corners in,
    // negative ones to the far side; 0 and the two whose squares exceed
    // every screen's diagonal never did.
    for (int32_t limit : {1, -1, 46340, -46340, 46341, -46341}) {
        EXPECT_GT(byLimit[limit].limited, 0) << "maxSize " << limit << " never limited a figure";
        EXPECT_EQ(byLimit[limit].reflected, limit < 0 ? byLimit[limit].limited : 0) << "maxSize " << limit;
    }
    for (int32_t limit : {0, INT_MAX, INT_MIN}) {
        EXPECT_EQ(byLimit[limit].limited, 0) << "maxSize " << limit;
    }
}

TEST(EdgeSweep, EveryImageTypeOfASignedByte) {
    int64_t figures = 0;
    for (int type = -128; type <= 127; ++type) {
        const int32_t maxSize = kMaxSizeEdges[(type + 128) % 9];
        const SaverRun run{1023 + type % 2, 767, maxSize, int8_t(type), kMirrors[(type + 128) % 5], 300};
        const BoundsStats stats = Drive(run);
        ASSERT_EQ(stats.failures, 0) << Describe(run) << ": " << Bounds.firstFailure;
        // The binding fails any figure of a type that draws nothing; here,
        // the drawing types must have drawn.
        if (type >= kLines && type <= kRectangles) {
            EXPECT_EQ(stats.figures, run.ticks) << Describe(run);
        }
        figures += stats.figures;
    }
    EXPECT_EQ(figures, 4 * 300);
}

}  // namespace
