// libFuzzer target: the engine driven with arbitrary settings, screen sizes,
// tick counts and oscillator states, every drawing call checked by the
// bounds binding, which aborts at the first fault. Built with clang and
// -fsanitize=fuzzer,address,undefined, so undefined behaviour also stops it.
//
// Input, little-endian, missing bytes read as 0:
//   u16 width - 1, u16 height - 1   screens of 1 to 65536 pixels, as GetSystemMetrics
//   i32 maxSize, i8 shape, i32 mirror
//   u16 ticks                       0 to 1023 (modulo 1024)
//   4 x f32 angles, f32 drift       the oscillators as a long run may leave them
//   u32 generator state, u8 colour index, u8 ring cursor (modulo 70)
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/pattern.h"
#include "tests/reliability/bounds_binding.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <typename T>
    T Take() {
        unsigned char bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && at_ < size_; ++i) bytes[i] = data_[at_++];
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // A finite float up to 1e7: the angles and the drift the engine keeps
    // below their bounds, and values far beyond, which it brings back below.
    float TakeAngle() {
        const float value = Take<float>();
        return std::isfinite(value) && std::fabs(value) <= 1e7f ? value : 0.0f;
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Bounds.abortOnFailure = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const int32_t width = int32_t(in.Take<uint16_t>()) + 1;
    const int32_t height = int32_t(in.Take<uint16_t>()) + 1;
    const int32_t maxSize = in.Take<int32_t>();
    const int8_t shape = in.Take<int8_t>();
    const int32_t mirror = in.Take<int32_t>();
    const int ticks = in.Take<uint16_t>() % 1024;

    // A started pattern (its ramps as they start), then its motion taken
    // from the input.
    static Pattern pattern;
    pattern = {};
    BoundsReset(&pattern, {}, 1, 1);
    InitPattern(&pattern, {}, 1, 1, BoundsDC());
    for (float& angle : pattern.angle) angle = in.TakeAngle();
    pattern.drift = in.TakeAngle();
    pattern.randomState = in.Take<uint32_t>();
    pattern.colourIndex = in.Take<uint8_t>();
    pattern.cursor = in.Take<uint8_t>() % kTrailSlots;

    const PatternSettings settings = {shape, maxSize, mirror};
    BoundsReset(&pattern, settings, width, height);
    InitPattern(&pattern, settings, width, height, BoundsDC());
    for (int tick = 0; tick < ticks; ++tick) {
        BoundsBeginTick();
        StepPattern(&pattern, BoundsDC());
        BoundsEndTick();
    }
    return 0;
}
