// The engine's tick drawn into memory (the memory canvas and the rasterizer)
// at 3840 x 2160 and 1920 x 1080, beside the same tick with the canvas bound to an image of
// no pixels, where every figure is clipped away at once: the difference is
// what drawing the pixels costs. bench/run_bench.py prints both.
#include <benchmark/benchmark.h>

#include <time.h>

#include <vector>

#include "engine/pattern.h"
#include "raster/memory_canvas.h"

namespace {

constexpr int64_t kTicksPerRun = 20000;
constexpr int64_t kTicksPerBlock = 500;  // the two take turns, as in tick_bench.cpp

int64_t ThreadNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs `ticks` ticks of `pattern`, drawing through `canvas`.
void RunTicks(Pattern* pattern, MemoryCanvas* canvas, int64_t ticks) {
    const HDC dc = gdi_model::WindowDC(&canvas->model);
    RasterRect damage[16];
    for (int64_t i = 0; i < ticks; ++i) {
        StepPattern(pattern, dc);
        benchmark::DoNotOptimize(TakeMemoryDamage(canvas, damage, 16));
    }
}

// Arguments: shape, mirror, the width of a 16:9 image. Reports per
// tick: tick_ns (drawn into the image), empty_ns (into an image of no
// pixels), draw_ns, the difference.
void BM_MemoryTick(benchmark::State& state) {
    const PatternSettings settings = {static_cast<int8_t>(state.range(0)), 0, static_cast<int32_t>(state.range(1))};
    const int32_t width = int32_t(state.range(2)), height = width / 16 * 9;
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    const RasterImage image = {pixels.data(), width, height, width};
    const RasterImage empty = {pixels.data(), 0, 0, 0};
    // Both patterns start as a new saver would, each with its own canvas.
    static Pattern drawn, clipped;
    static MemoryCanvas drawnCanvas, clippedCanvas;
    drawn = clipped = {};
    drawnCanvas = clippedCanvas = {};
    InitPattern(&clipped, settings, width, height, BindMemoryCanvas(&clippedCanvas, empty));
    InitPattern(&drawn, settings, width, height, BindMemoryCanvas(&drawnCanvas, image));
    int64_t tickNs = 0, emptyNs = 0;
    for (auto _ : state) {
        const int64_t start = ThreadNanoseconds();
        RunTicks(&drawn, &drawnCanvas, kTicksPerBlock);
        const int64_t middle = ThreadNanoseconds();
        RunTicks(&clipped, &clippedCanvas, kTicksPerBlock);
        tickNs += middle - start;
        emptyNs += ThreadNanoseconds() - middle;
    }
    ReleaseRampPalette(&drawn);
    ReleaseRampPalette(&clipped);
    const double ticks = double(state.iterations() * kTicksPerBlock);
    state.counters["tick_ns"] = double(tickNs) / ticks;
    state.counters["empty_ns"] = double(emptyNs) / ticks;
    state.counters["draw_ns"] = double(tickNs - emptyNs) / ticks;
}
BENCHMARK(BM_MemoryTick)
    ->ArgNames({"shape", "mirror", "width"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {3840, 1920}})
    ->Iterations(kTicksPerRun / kTicksPerBlock);

}  // namespace

BENCHMARK_MAIN();
