/*
 * Takes the first usable of three scales and multiplies in 64 bits, so that 32-bit sizes cannot
 * overflow the product.
 */
#include "wayland/device_pixels.h"

#include <algorithm>

namespace {

// Half the denominator added first rounds to nearest for non-negative input: 1281 at 180/120 gives
// (230580 + 60) / 120 = 1922.
int64_t Rounded(int64_t numerator, int64_t denominator) { return (numerator + denominator / 2) / denominator; }

}  // namespace

DevicePixels DevicePixelsOf(const OutputFacts& facts, int32_t logicalWidth, int32_t logicalHeight, bool viewport) {
    const bool sideways = facts.transform % 2 == 1;  // 90, 270 and their flips
    // The logical size is already turned, so a 1920x1080 mode at transform 1 must count as
    // 1080x1920.
    const int32_t modeWidth = sideways ? facts.modeHeight : facts.modeWidth;
    const int32_t modeHeight = sideways ? facts.modeWidth : facts.modeHeight;
    if (viewport && facts.preferredScale > 0) {
        return {Rounded(int64_t(logicalWidth) * facts.preferredScale, 120),
                Rounded(int64_t(logicalHeight) * facts.preferredScale, 120), 1};
    }
    if (viewport && facts.logicalWidth > 0 && facts.logicalHeight > 0 && modeWidth > 0 && modeHeight > 0) {
        return {Rounded(int64_t(logicalWidth) * modeWidth, facts.logicalWidth),
                Rounded(int64_t(logicalHeight) * modeHeight, facts.logicalHeight), 1};
    }
    // A scale of 0, not yet told, counts as 1.
    const int32_t scale = std::max(facts.scale, 1);
    return {int64_t(logicalWidth) * scale, int64_t(logicalHeight) * scale, scale};
}
