// A canvas of GDI's object model (common/gdi_model.h) that draws nothing
// and, as the model's observer, checks every call as it comes: each corner
// lies where the oscillators and the size limit can put it, the mirror is
// the point reflection of the figure,
// the erase repeats exactly the figure drawn 69 ticks before, the shape is
// the one the shape setting names, each figure's colour the palette entry the pen
// names (black for the erase), and the palette and pen live as long as they
// should. Used by the edge sweep (GoogleTest) and the fuzzer (libFuzzer).
//
// The bounds, for a screen W x H with halfW = W / 2 and halfH = H / 2:
// - the first corner, and the second one without a limit, lie in
//   0..2*halfW x 0..2*halfH, because cos and sin lie in -1..1;
// - with a limit L whose square the figure exceeds, the second corner moves
//   along the figure's own direction (the opposite one for L < 0), never
//   beyond where it stood: |x2 - x1| <= |dx| and |y2 - y1| <= |dy| for the
//   unlimited dx, dy; its new length is at most |L| * sqrt(d2) / isqrt(d2),
//   under |L| + 1, and above |L| - sqrt(2), as each coordinate is truncated;
// - the mirror of (x, y) is (W - 1 - x, H - 1 - y).
#pragma once

#include <cstdint>

#include "common/gdi_model.h"
#include "engine/pattern.h"

struct BoundsStats {
    int64_t ticks;
    int64_t figures;    // colour figures checked, mirrors not counted
    int64_t limited;    // of them, second corner pulled in by the limit
    int64_t reflected;  // of the limited, put on the far side (negative limit)
    int64_t mirrors;    // mirror figures checked, drawn and erased
    int64_t erases;     // erased figures checked against their colour figure
    int64_t failures;
};

struct BoundsState {
    bool abortOnFailure;  // the fuzzer's way: report the first fault and abort
    BoundsStats stats;
    char firstFailure[512];  // empty while every check has held
};

extern BoundsState Bounds;

// Puts the checker back to its start, watching `pattern`; call right before
// InitPattern with the same settings and screen.
void BoundsReset(const Pattern* pattern, const PatternSettings& settings, int32_t width, int32_t height);
// The device context to hand to StepPattern.
HDC BoundsDC();
// Around every StepPattern: the end checks what one tick must have done.
void BoundsBeginTick();
void BoundsEndTick();
