// The pattern engine: a trail of outline figures whose corners swing on four
// wandering oscillators, drawn through a rotating 256-entry palette.
// All state is process-wide and fixed-size; drawing goes through gdi_seam.h.
#pragma once

#include <cstdint>
#include <numbers>

#include "engine/gdi_seam.h"

enum : int32_t {
    kRingSlots = 100,  // slots kept in the ring
    kTrailSlots = 70,  // slots in use: a figure is erased 69 ticks after it is drawn
};

// Every member has its start value here, so that the record is constant
// data: quorl.scr runs no static constructors.
struct PatternState {
    int32_t width = 0, height = 0, maxSize = 0;
    int32_t cursor = 0;      // slot of the figure being drawn
    float angle[4] = {};     // oscillator phases, radians
    float rate[4] = {};      // per-tick increments of the angles
    float drift = 0;         // slowly growing parameter the rates derive from
    uint8_t colourIndex = 0;           // palette entry of the next figure's pen
    gdi::Object currentPalette = nullptr;  // made by the last RealizeRampPalette
    uint32_t randomState = 1;          // the generator's; never reseeded
};

// Slot k holds the corners (x1[k], y1[k]) and (x2[k], y2[k]) of one figure.
struct FigureRingSlots {
    int32_t x1[kRingSlots], y1[kRingSlots], x2[kRingSlots], y2[kRingSlots];
};

extern PatternState Pattern;
extern FigureRingSlots FigureRing;
// 16 ramps of 16 RGB triples; ramps 1 to 15 rotate every tick.
extern uint8_t RampTable[256][3];

void InitPattern(int32_t width, int32_t height, int32_t maxSize);
void StepPattern(HDC dc);
void ReleaseRampPalette();
int32_t RandomUpTo(int32_t n);

// The parts of a tick, each testable on its own.
void RotateRamps();
void RealizeRampPalette(const uint8_t table[256][3], HDC dc);
void ResetSystemPalette();
void DrawFigure(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The angles and the drift only grow, and a float32's step grows with its
// value: left alone they would be rounded ever more coarsely until, after a
// few days, the increments were lost and the pattern stood still. A value
// that reaches its bound therefore loses whole periods, which leaves every
// sine and cosine of it as it was, up to the rounding of the stored result.
//
// The bounds lie above anything the first hour reaches, so that this hour is
// drawn as it always was: the oscillators follow one fixed sequence, the same
// for every setting and screen, and at tick 360,000 the angles stand near
// 12,006 and the drift near 3,764. They are powers of two, and a value past
// one is brought back into the upper half below it, so that from then on it
// stays within one binade, where its float32 step never changes: 2^-10 rad for
// the angles, the step they have in the last third of the first hour, and
// 2^-11 for the drift, finer than it needs to follow sin(drift) smoothly.
inline constexpr float kAngleBound = 16384, kDriftBound = 8192;
inline constexpr double kTurn = 2 * std::numbers::pi;
// The common period of sin(d), cos(2d), sin(1.5d) and cos(1.2d).
inline constexpr double kDriftPeriod = 20 * std::numbers::pi;
// `value`, or, from `bound` on, `value` less the whole periods that bring it
// into [bound / 2, bound / 2 + period); computed in double, stored as float.
float KeepBelow(float value, float bound, double period);
// Pulls (x2, y2) toward (x1, y1) so that the figure is at most maxSize long.
void LimitFigureSize(int32_t maxSize, int32_t x1, int32_t y1, int32_t* x2, int32_t* y2);
