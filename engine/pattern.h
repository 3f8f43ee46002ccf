// The pattern engine: a trail of outline figures whose corners swing on four
// wandering oscillators, drawn through a rotating 256-entry palette.
// A pattern is a fixed-size value (struct Pattern); drawing goes through
// gdi_seam.h.
#pragma once

#include <cstdint>
#include <numbers>

#include "engine/gdi_seam.h"

// Kept on purpose: docs/kept-on-purpose.md, "100 ring slots, 70 used".
enum : int32_t {
    kRingSlots = 100,  // slots kept in the ring
    kTrailSlots = 70,  // slots in use: a figure is erased 69 ticks after it is drawn
};

// The figures a pattern draws; any other value draws nothing.
enum ShapeKind : int8_t { kLines = 0, kCircles = 1, kEllipses = 2, kRectangles = 3 };

// What a pattern is asked to draw (docs/architecture.md names each setting
// as every front end calls it).
struct PatternSettings {
    int8_t shape;     // a ShapeKind, or anything else: nothing drawn
    int32_t maxSize;  // largest figure diagonal; 0 is no limit
    int32_t mirror;   // nonzero: also draw each figure mirrored through the centre
};

// Slot k holds the corners (x1[k], y1[k]) and (x2[k], y2[k]) of one figure.
struct FigureRingSlots {
    int32_t x1[kRingSlots], y1[kRingSlots], x2[kRingSlots], y2[kRingSlots];
};

// One pattern: everything a tick reads and changes, as one fixed-size value
// that holds no pointer to itself, so that a front end keeps one per picture
// anywhere (quorl.scr: one static instance). A value of all zeros is a
// pattern not started so far: the first InitPattern gives it the start ramps
// and the generator's seed. So quorl.scr's instance lies in zero-filled
// memory, taking no room in the file, and runs no static constructor.
// The leading members are read from outside the process
// (engine/pattern_layout.h): add new ones after them.
struct Pattern {
    int32_t width, height;
    int32_t cursor;          // slot of the figure being drawn
    float angle[4];          // oscillator phases, radians
    float rate[4];           // per-tick increments of the angles
    float drift;             // slowly growing parameter the rates derive from
    uint8_t colourIndex;     // palette entry of the next figure's pen
    uint8_t started;         // nonzero once InitPattern has seeded the value
    gdi::Object currentPalette;  // the last palette made (a failed creation keeps it); null once released
    uint32_t randomState;    // the generator's; seeded once, never reseeded
    PatternSettings settings;
    FigureRingSlots ring;
    // 16 ramps of 16 RGB triples; ramps 1 to 15 rotate every tick.
    uint8_t ramps[256][3];
};

// The ramps as they stand when a pattern starts, red, green, blue.
extern const uint8_t kStartRamps[256][3];

// Starts `pattern` on a width x height screen with `settings`: clears the
// ring and resets the system palette of the screen that goes with `dc`, the
// context the pattern will draw into (null for GDI itself, whose screen is
// the process's). The motion, the ramps and the generator go on from where
// they stand, except in a pattern never started, which gets its start
// values first.
void InitPattern(Pattern* pattern, const PatternSettings& settings, int32_t width, int32_t height, HDC dc);
void StepPattern(Pattern* pattern, HDC dc);
// Deletes the palette the last tick made, and forgets it.
void ReleaseRampPalette(Pattern* pattern);
int32_t RandomUpTo(Pattern* pattern, int32_t n);

// The parts of a tick, each testable on its own.
void RotateRamps(Pattern* pattern);
void RealizeRampPalette(Pattern* pattern, const uint8_t table[256][3], HDC dc);
void ResetSystemPalette(HDC dc);
void DrawFigure(int8_t shape, HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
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
