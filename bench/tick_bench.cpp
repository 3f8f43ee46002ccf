// The engine's tick on the host, with drawing calls that do nothing
// (common/null_canvas.cpp), against a floor: the work no tick can avoid, as
// plain memory work and calls of the math library, none of the engine's
// formulas.
// bench/run_bench.py runs it and sets the two side by side.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/gdi_model.h"
#include "engine/pattern.h"

namespace {

// Every run starts from a new saver's state and takes as many ticks: the
// sines and cosines cost more as their arguments grow, so the tick and the
// floor must see arguments of the same sizes (here up to about 7000 rad, the
// angles after some 35 minutes of a real saver).
constexpr int64_t kTicksPerRun = 200000;
// The tick and the floor take turns in blocks this long, so that both meet
// the same load from the rest of the machine and their ratio holds still
// even when the times themselves do not.
constexpr int64_t kTicksPerBlock = 1000;

struct Entry {
    uint8_t red, green, blue, flags;
};

// The floor's table. A global, as the engine's is: the compiler then knows
// it apart from the palette.
uint8_t floorRamps[256][3];

// What every tick must do whatever its shape, `steps` times: rotate 15 ramps
// of 16 triples, fill 256 palette entries from them, and call the math
// library for 4 cosines and 4 sines (the engine takes two of each for the
// corners and two of each for the rates). Their arguments are the engine's
// own four angles and its drift as they stood before the block, moved on by
// a twentieth each step, so that they keep the sizes (and the library's
// path) of the engine's arguments in the same block; each call has its own,
// so that the compiler cannot pair a sine and a cosine into one sincos.
__attribute__((noinline)) void RunFloor(int64_t steps, const double (&arguments)[8]) {
    Entry palette[256];
    double argument[8];
    std::memcpy(argument, arguments, sizeof argument);
    for (int64_t step = 0; step < steps; ++step) {
        for (int ramp = 1; ramp < 16; ++ramp) {
            uint8_t first[3];
            std::memcpy(first, floorRamps[ramp * 16], 3);
            std::memmove(floorRamps[ramp * 16], floorRamps[ramp * 16 + 1], 15 * 3);
            std::memcpy(floorRamps[ramp * 16 + 15], first, 3);
        }
        for (int i = 0; i < 255; ++i) palette[i] = {floorRamps[i][0], floorRamps[i][1], floorRamps[i][2], 1};
        palette[255] = {0, 0, 0, 0};
        benchmark::DoNotOptimize(palette);

        double waves[8];
        for (int i = 0; i < 8; ++i) {
            argument[i] += 0.05;
            benchmark::DoNotOptimize(argument[i]);
        }
        for (int i = 0; i < 8; i += 2) {
            waves[i] = std::cos(argument[i]);
            waves[i + 1] = std::sin(argument[i + 1]);
        }
        benchmark::DoNotOptimize(waves);
    }
}

// CPU time of this thread: time the thread spends waiting is not counted.
int64_t ThreadNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Arguments: shape, mirror, maxSize. Each run starts the engine as a
// new saver process would, on a 1024 x 768 screen, and a new floor beside
// it; an iteration is a block of ticks, then as many floor steps from where
// the engine's angles and drift stood before the block. Reports both per
// tick (tick_ns, floor_ns) and their ratio.
void BM_Tick(benchmark::State& state) {
    const PatternSettings settings = {static_cast<int8_t>(state.range(0)), static_cast<int32_t>(state.range(2)),
                                      static_cast<int32_t>(state.range(1))};
    static gdi_model::Model model;
    static Pattern pattern;
    model = {};
    pattern = {};
    const HDC dc = gdi_model::WindowDC(&model);
    InitPattern(&pattern, settings, 1024, 768, dc);
    for (int i = 0; i < 256; ++i) floorRamps[i][0] = floorRamps[i][1] = floorRamps[i][2] = uint8_t(i);
    int64_t tickNs = 0, floorNs = 0;
    for (auto _ : state) {
        const double arguments[8] = {pattern.angle[0], pattern.angle[1], pattern.angle[2], pattern.angle[3],
                                     pattern.drift,    pattern.drift,    pattern.drift,    pattern.drift};
        const int64_t start = ThreadNanoseconds();
        for (int64_t i = 0; i < kTicksPerBlock; ++i) StepPattern(&pattern, dc);
        const int64_t middle = ThreadNanoseconds();
        RunFloor(kTicksPerBlock, arguments);
        tickNs += middle - start;
        floorNs += ThreadNanoseconds() - middle;
    }
    const double ticks = double(state.iterations() * kTicksPerBlock);
    state.counters["tick_ns"] = double(tickNs) / ticks;
    state.counters["floor_ns"] = double(floorNs) / ticks;
    state.counters["ratio"] = double(tickNs) / double(floorNs);
}
BENCHMARK(BM_Tick)
    ->ArgNames({"shape", "mirror", "maxSize"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0}})
    ->Args({0, 0, 200})
    ->Iterations(kTicksPerRun / kTicksPerBlock);

}  // namespace

BENCHMARK_MAIN();
