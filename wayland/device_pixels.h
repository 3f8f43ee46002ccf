// The size of an output's picture in device pixels, from what the
// compositor said of the output and of the surface, apart from Wayland, so
// that every answer a compositor may give is tried natively.
#pragma once

#include <cstdint>

// What the compositor said of the output.
struct OutputFacts {
    int32_t scale;                        // wl_output's integer scale
    int32_t modeWidth, modeHeight;        // the current mode, in device pixels
    int32_t transform;                    // wl_output's: 90 and 270 swap the mode's sides
    int32_t logicalWidth, logicalHeight;  // xdg_output's
    uint32_t preferredScale;              // wp_fractional_scale_v1's, in 120ths; 0 until told
};

struct DevicePixels {
    // The buffers' size, in 64 bits: the compositor's numbers can make it
    // larger than any buffer (LayOutPool refuses it then).
    int64_t width, height;
    int32_t bufferScale;  // 1 where a viewport shows the buffers at the surface's size
};

// The device pixels of a surface the compositor configured at
// logicalWidth x logicalHeight (both positive) on an output it described
// with `facts`: by its fractional scale where it told one, else by the
// output's mode against its logical size (xdg_output), each shown through
// a viewport (when `viewport`); the integer wl_output scale as the buffer
// scale when neither is known.
DevicePixels DevicePixelsOf(const OutputFacts& facts, int32_t logicalWidth, int32_t logicalHeight, bool viewport);
