// The table of figures that the X binding and GDI both draw, each alone on a
// black canvas, so that their lit pixels can be compared: every shape with
// odd, even, swapped, zero-width, negative and off-screen corners. Drawing
// and writing go through the engine and its seam only, so one source serves
// the Windows program (GDI on a DIB section) and the Linux one (X on Xvfb).
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/gdi_seam.h"
#include "engine/pattern.h"

namespace raster {

constexpr int kCanvasWidth = 128, kCanvasHeight = 96;

struct TableFigure {
    const char* name;  // unique, no spaces
    int8_t shape;      // the shape the engine draws it with
    int32_t left, top, right, bottom;
};

// Names start with the shape's; the comparison lists tie cases and figures
// that GDI leaves blank by these names.
inline constexpr TableFigure kFigures[] = {
    // Lines: LineTo leaves out its end point. Every octant, with slopes that
    // fall between pixels (17/41) and exactly on half pixels (20/40).
    {"line_point", kLines, 40, 40, 40, 40},
    {"line_one_right", kLines, 40, 40, 41, 40},
    {"line_one_down", kLines, 40, 40, 40, 41},
    {"line_two_diagonal", kLines, 40, 40, 42, 42},
    {"line_right", kLines, 10, 20, 71, 20},
    {"line_left", kLines, 71, 20, 10, 20},
    {"line_down", kLines, 30, 5, 30, 80},
    {"line_up", kLines, 30, 80, 30, 5},
    {"line_diagonal_down_right", kLines, 10, 10, 70, 70},
    {"line_diagonal_up_left", kLines, 70, 70, 10, 10},
    {"line_diagonal_down_left", kLines, 70, 10, 10, 70},
    {"line_diagonal_up_right", kLines, 10, 70, 70, 10},
    {"line_octant0_odd", kLines, 64, 48, 105, 65},
    {"line_octant1_odd", kLines, 64, 48, 81, 89},
    {"line_octant2_odd", kLines, 64, 48, 47, 89},
    {"line_octant3_odd", kLines, 64, 48, 23, 65},
    {"line_octant4_odd", kLines, 64, 48, 23, 31},
    {"line_octant5_odd", kLines, 64, 48, 47, 7},
    {"line_octant6_odd", kLines, 64, 48, 81, 7},
    {"line_octant7_odd", kLines, 64, 48, 105, 31},
    {"line_octant0_half", kLines, 64, 48, 104, 68},
    {"line_octant1_half", kLines, 64, 48, 84, 88},
    {"line_octant2_half", kLines, 64, 48, 44, 88},
    {"line_octant3_half", kLines, 64, 48, 24, 68},
    {"line_octant4_half", kLines, 64, 48, 24, 28},
    {"line_octant5_half", kLines, 64, 48, 44, 8},
    {"line_octant6_half", kLines, 64, 48, 84, 8},
    {"line_octant7_half", kLines, 64, 48, 104, 28},
    {"line_shallow_even", kLines, 5, 10, 105, 40},
    {"line_steep_odd", kLines, 11, 3, 40, 90},
    {"line_corner_to_corner", kLines, 0, 0, 128, 96},
    {"line_negative_start", kLines, -20, -10, 60, 50},
    {"line_crossing", kLines, -50, 30, 200, 61},
    {"line_outside", kLines, -50, -50, -10, -5},
    {"line_far", kLines, -3000, -2250, 3001, 2251},
    {"line_beyond_16_bits", kLines, -40000, -29990, 40000, 30010},

    // Rectangles: the outline of left..right-1 x top..bottom-1, corners in
    // any order.
    {"rectangle_odd", kRectangles, 10, 10, 61, 41},
    {"rectangle_even", kRectangles, 10, 10, 60, 40},
    {"rectangle_swapped", kRectangles, 60, 40, 10, 10},
    {"rectangle_swapped_x", kRectangles, 60, 10, 10, 40},
    {"rectangle_swapped_y", kRectangles, 10, 40, 60, 10},
    {"rectangle_zero_width", kRectangles, 30, 10, 30, 50},
    {"rectangle_zero_height", kRectangles, 10, 30, 50, 30},
    {"rectangle_zero", kRectangles, 30, 30, 30, 30},
    {"rectangle_width_1", kRectangles, 30, 10, 31, 50},
    {"rectangle_width_2", kRectangles, 30, 10, 32, 50},
    {"rectangle_width_3", kRectangles, 30, 10, 33, 50},
    {"rectangle_height_1", kRectangles, 10, 30, 50, 31},
    {"rectangle_height_2", kRectangles, 10, 30, 50, 32},
    {"rectangle_1x1", kRectangles, 30, 30, 31, 31},
    {"rectangle_2x2", kRectangles, 30, 30, 32, 32},
    {"rectangle_3x3", kRectangles, 30, 30, 33, 33},
    {"rectangle_negative", kRectangles, -20, -15, 40, 30},
    {"rectangle_off_right_bottom", kRectangles, 100, 70, 160, 130},
    {"rectangle_spanning", kRectangles, -30, 20, 150, 70},
    {"rectangle_canvas", kRectangles, 0, 0, 128, 96},
    {"rectangle_outside", kRectangles, -50, -50, -10, -10},
    {"rectangle_far", kRectangles, -3000, -2000, 50, 60},
    {"rectangle_beyond_16_bits", kRectangles, -40000, 10, 40000, 70},

    // Ellipses fit the same box; a flat one is drawn as its line.
    {"ellipse_odd", kEllipses, 10, 10, 61, 41},
    {"ellipse_even", kEllipses, 10, 10, 60, 40},
    {"ellipse_swapped", kEllipses, 60, 40, 10, 10},
    {"ellipse_swapped_x", kEllipses, 60, 10, 10, 40},
    {"ellipse_circle_odd", kEllipses, 20, 20, 61, 61},
    {"ellipse_circle_even", kEllipses, 20, 20, 60, 60},
    {"ellipse_tall", kEllipses, 50, 2, 71, 93},
    {"ellipse_zero_width", kEllipses, 30, 10, 30, 50},
    {"ellipse_zero_height", kEllipses, 10, 30, 50, 30},
    {"ellipse_width_1", kEllipses, 30, 10, 31, 50},
    {"ellipse_width_2", kEllipses, 30, 10, 32, 50},
    {"ellipse_width_3", kEllipses, 30, 10, 33, 50},
    {"ellipse_width_4", kEllipses, 30, 10, 34, 50},
    {"ellipse_width_5", kEllipses, 30, 10, 35, 50},
    {"ellipse_width_6", kEllipses, 30, 10, 36, 50},
    {"ellipse_height_3", kEllipses, 10, 30, 50, 33},
    {"ellipse_height_4", kEllipses, 10, 30, 50, 34},
    {"ellipse_1x1", kEllipses, 30, 30, 31, 31},
    {"ellipse_2x2", kEllipses, 30, 30, 32, 32},
    {"ellipse_3x3", kEllipses, 30, 30, 33, 33},
    {"ellipse_4x4", kEllipses, 30, 30, 34, 34},
    {"ellipse_5x7", kEllipses, 30, 30, 35, 37},
    {"ellipse_canvas", kEllipses, 0, 0, 128, 96},
    {"ellipse_negative", kEllipses, -20, -15, 40, 30},
    {"ellipse_off_right_bottom", kEllipses, 100, 70, 160, 130},
    {"ellipse_spanning", kEllipses, -30, 20, 150, 70},
    {"ellipse_outside", kEllipses, -50, -50, -10, -10},
    {"ellipse_far", kEllipses, -3000, 10, 3128, 90},
    {"ellipse_beyond_16_bits", kEllipses, -40000, -500, 100, 500},

    // Rounded rectangles: corners of a 40 x 40 ellipse, or of the box's own
    // size when that is smaller.
    {"roundrect_odd", kCircles, 10, 10, 71, 61},
    {"roundrect_even", kCircles, 10, 10, 70, 60},
    {"roundrect_swapped", kCircles, 70, 60, 10, 10},
    {"roundrect_swapped_y", kCircles, 10, 60, 70, 10},
    {"roundrect_wide", kCircles, 4, 20, 124, 81},
    {"roundrect_narrow", kCircles, 10, 10, 40, 25},
    {"roundrect_zero_width", kCircles, 30, 10, 30, 50},
    {"roundrect_zero_height", kCircles, 10, 30, 50, 30},
    {"roundrect_zero", kCircles, 30, 30, 30, 30},
    {"roundrect_width_1", kCircles, 30, 10, 31, 50},
    {"roundrect_width_2", kCircles, 30, 10, 32, 50},
    {"roundrect_width_3", kCircles, 30, 10, 33, 50},
    {"roundrect_width_4", kCircles, 30, 10, 34, 50},
    {"roundrect_height_3", kCircles, 10, 30, 50, 33},
    {"roundrect_1x1", kCircles, 30, 30, 31, 31},
    {"roundrect_2x2", kCircles, 30, 30, 32, 32},
    {"roundrect_3x3", kCircles, 30, 30, 33, 33},
    {"roundrect_canvas", kCircles, 0, 0, 128, 96},
    {"roundrect_negative", kCircles, -20, -15, 40, 30},
    {"roundrect_off_right_bottom", kCircles, 100, 70, 160, 130},
    {"roundrect_spanning", kCircles, -30, 20, 150, 70},
    {"roundrect_outside", kCircles, -50, -50, -10, -10},
    {"roundrect_far", kCircles, -3000, -2000, 60, 50},
    {"roundrect_beyond_16_bits", kCircles, -40000, 10, 40000, 70},

    // The rasterizer's own cases: flat boxes, corners at the ends of int32
    // in either order, and the widest ellipse whose rule GDI keeps (wider
    // than 46340 pixels its arithmetic changes).
    {"rectangle_int32_inverted", kRectangles, INT32_MAX, 70, INT32_MIN, 20},
    {"ellipse_height_1", kEllipses, 10, 30, 50, 31},
    {"ellipse_height_2", kEllipses, 10, 30, 50, 32},
    {"ellipse_widest_flat", kEllipses, -46000, 30, 300, 60},
    {"ellipse_widest_flat_swapped", kEllipses, 300, 60, -46000, 30},
    {"roundrect_height_1", kCircles, 10, 30, 50, 31},
    {"roundrect_height_2", kCircles, 10, 30, 50, 32},
    {"roundrect_int32_inverted", kCircles, INT32_MAX, 80, INT32_MIN, 10},
};

// Palette entry of the pen: ramp 1's first, light grey in the start table.
constexpr uint8_t kLitEntry = 16;

// Draws one figure as a tick of the engine draws its new figure: the ramp
// palette realized in `dc`, the hollow brush, a one-pixel pen naming
// kLitEntry, then DrawFigure; the pen and brush are put back afterwards.
void DrawTableFigure(HDC dc, const TableFigure& figure);
// Deletes the palette the last figure was drawn with.
void ReleaseTablePalette();

// Writes one line for the figure: its name, shape, corners, the number of
// lit pixels and each one as x,y, rows from the top. `lit` holds the canvas,
// row by row.
void WriteLitPixels(FILE* out, const TableFigure& figure, const bool lit[kCanvasHeight][kCanvasWidth]);

}  // namespace raster
