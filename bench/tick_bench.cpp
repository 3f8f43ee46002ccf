// The engine's tick on the host, with drawing calls that do nothing
// (null_gdi.cpp), against a floor: the work no tick can avoid, written out
// plainly here. bench/run_bench.py runs it and sets the two side by side.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/pattern.h"
#include "engine/saver_settings.h"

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

// The floor's state between blocks. A global, as the engine's state is: the
// compiler then knows the table apart from the palette and the oscillators.
struct FloorState {
    uint8_t ramps[256][3];
    float angle[4], rate[4], drift;
};
FloorState floorState;

// What every tick must do whatever its shape, `steps` times: rotate 15 ramps
// of 16 triples, fill 256 palette entries from them, and take the 8 sines and
// cosines, four for the corners and four for the rates. The angles and the
// drift move as the engine's do, so the sines see arguments of the same size.
// The oscillators stay in registers and the palette on the stack, as cheap
// as plain code can keep them.
__attribute__((noinline)) void RunFloor(int64_t steps) {
    FloorState& state = floorState;
    float angle[4], rate[4];
    std::memcpy(angle, state.angle, sizeof angle);
    std::memcpy(rate, state.rate, sizeof rate);
    float drift = state.drift;
    uint8_t(*ramps)[3] = state.ramps;
    Entry palette[256];
    for (int64_t step = 0; step < steps; ++step) {
        for (int ramp = 1; ramp < 16; ++ramp) {
            uint8_t first[3];
            std::memcpy(first, ramps[ramp * 16], 3);
            std::memmove(ramps[ramp * 16], ramps[ramp * 16 + 1], 15 * 3);
            std::memcpy(ramps[ramp * 16 + 15], first, 3);
        }
        for (int i = 0; i < 255; ++i) palette[i] = {ramps[i][0], ramps[i][1], ramps[i][2], 1};
        palette[255] = {0, 0, 0, 0};
        benchmark::DoNotOptimize(palette);

        double corner[4] = {std::cos(double(angle[0])), std::sin(double(angle[1])),
                            std::cos(double(angle[2])), std::sin(double(angle[3]))};
        benchmark::DoNotOptimize(corner);

        drift = float(double(drift) + 0.01);
        const double d = drift;
        rate[0] = float((std::sin(d) + 1) / 30);
        rate[1] = float((std::cos(2 * d) + 1) / 30);
        rate[2] = float((std::sin(1.5 * d) + 1) / 30);
        rate[3] = float((std::cos(1.2 * d) + 1) / 30);
        for (int i = 0; i < 4; ++i) angle[i] = float(double(angle[i]) + rate[i]);
    }
    std::memcpy(state.angle, angle, sizeof angle);
    std::memcpy(state.rate, rate, sizeof rate);
    state.drift = drift;
}

HDC WindowDC() {
    static char window;
    return reinterpret_cast<HDC>(&window);
}

// CPU time of this thread: time the thread spends waiting is not counted.
int64_t ThreadNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Arguments: ImageType, Double, MaxPixels. Each run starts the engine as a
// new saver process would, on a 1024 x 768 screen, and a new floor beside
// it; an iteration is a block of ticks, then as many floor steps. Reports
// both per tick (tick_ns, floor_ns) and their ratio.
void BM_Tick(benchmark::State& state) {
    SaverSettings.ImageType = static_cast<int8_t>(state.range(0));
    SaverSettings.Double = static_cast<int32_t>(state.range(1));
    Pattern = {};
    InitPattern(1024, 768, static_cast<int32_t>(state.range(2)));
    const HDC dc = WindowDC();
    floorState = {};
    for (int i = 0; i < 256; ++i) {
        floorState.ramps[i][0] = floorState.ramps[i][1] = floorState.ramps[i][2] = uint8_t(i);
    }
    int64_t tickNs = 0, floorNs = 0;
    for (auto _ : state) {
        const int64_t start = ThreadNanoseconds();
        for (int64_t i = 0; i < kTicksPerBlock; ++i) StepPattern(dc);
        const int64_t middle = ThreadNanoseconds();
        RunFloor(kTicksPerBlock);
        tickNs += middle - start;
        floorNs += ThreadNanoseconds() - middle;
    }
    const double ticks = double(state.iterations() * kTicksPerBlock);
    state.counters["tick_ns"] = double(tickNs) / ticks;
    state.counters["floor_ns"] = double(floorNs) / ticks;
    state.counters["ratio"] = double(tickNs) / double(floorNs);
}
BENCHMARK(BM_Tick)
    ->ArgNames({"shape", "double", "max"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0}})
    ->Args({0, 0, 200})
    ->Iterations(kTicksPerRun / kTicksPerBlock);

}  // namespace

BENCHMARK_MAIN();
