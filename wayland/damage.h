// The damage quorl-wayland sends with a frame: the memory canvas's pieces
// (each the box of a few pixels of one figure, a few hundred a frame) told
// as the few rectangles a compositor takes, covering as little more than
// them as it can. Pure: testable without Wayland.
//
// What the compositor makes of them decides its work. wlroots (sway)
// keeps damage as a pixman region, banded: rectangles that overlap in y
// are cut at each other's tops and bottoms, so that two boxes side by side
// at different heights become four. It repaints the damage of the frames
// its output buffer missed (two, under headless sway), and once that
// region holds more than 20 rectangles, their whole box. So the
// rectangles sent lie in fixed bands of rows, one rectangle for each run
// of columns changed in a band: a band's rectangles and those of the
// frame before, in the same band, never cut each other, and the region of
// both frames holds one rectangle for each run of either. The runs are
// joined, the nearest first (least area added), until the region of this
// frame and the last holds at most kRegionRects, and this frame as many.
// Where the runs of this frame are one a band already and the last frame's
// still take the region past that (about one frame in a hundred of
// mirrored lines, none of lines drawn once, at 1920x1080), the compositor
// repaints the box of both frames' damage.
#pragma once

#include <cstdint>

#include "raster/memory_canvas.h"
#include "raster/raster.h"

enum : int {
    kDamageBands = 10,  // bands of rows, of equal height
    kRegionRects = 20,  // rectangles wlroots repaints apart
    kBandRuns = kRegionRects,
};

// Columns left..right-1 of a band.
struct ColumnRun {
    int32_t left, right;
};

// What the last frame sent, band by band: runs of columns, left to right.
struct SentDamage {
    int32_t height;  // the picture's
    int runCount[kDamageBands];
    ColumnRun runs[kDamageBands][kBandRuns];
};

// Starts the record of a picture of width x height whose whole has just
// been sent.
void StartSentDamage(SentDamage* last, int32_t width, int32_t height);
// Rectangles covering every pixel of `pieces` (within the picture), at most
// kRegionRects, in `sent`; returns how many, and keeps them in `last` for
// the next frame.
int SendableDamage(const RasterRect* pieces, int count, SentDamage* last, RasterRect* sent);
