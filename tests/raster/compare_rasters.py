#!/usr/bin/env python3
"""The X binding lights the pixels GDI lights, figure by figure.

Runs the table of figures (tests/raster/figure_table.h) twice: drawn by the
engine on GDI into a DIB section under Wine (the reference for what Windows
draws), and drawn by the engine on the X binding into a window of a private
Xvfb. Every figure must light exactly the pixels GDI lights, except the
cases listed below by name with their reason: lines that tie halfway between
two pixels may differ in those pixels only.
Prints, per figure and per shape, how many pixels differ."""
import argparse
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

from quorl_support import REPO, missing_program
from quorl_support.wine import WineBox

CANVAS = (128, 96)  # kCanvasWidth, kCanvasHeight in figure_table.h
SHAPES = {0: 'lines', 1: 'rounded rectangles', 2: 'ellipses', 3: 'rectangles'}
# Lines that pass exactly halfway between two pixels somewhere on the canvas,
# where GDI and the X server may pick different pixels of the two (each
# picks the same one every time, by the line's direction). A tie case may
# differ only in those pixels (see half_pixel_ties).
PICKS = 'GDI takes the pixel nearer the smaller coordinate there, the X server the other'
TIES = {
    'line_octant0_half': f'slope 1/2, halfway between two pixels at every other column; {PICKS}',
    'line_octant1_half': f'slope 2, halfway between two pixels at every other row; {PICKS}',
    'line_octant3_half': f'slope 1/2, halfway between two pixels at every other column; {PICKS}',
    'line_octant6_half': f'slope 2, halfway between two pixels at every other row; {PICKS}',
    'line_shallow_even': f'slope 3/10, halfway between two pixels at every tenth column; {PICKS}',
    'line_corner_to_corner': f'slope 3/4, halfway between two pixels at every fourth column; {PICKS}',
    'line_negative_start': f'slope 3/4, halfway between two pixels at every fourth column; {PICKS}',
    'line_crossing': f'slope 31/250, halfway between two pixels once on the canvas (x = 75); {PICKS}',
}
NO_OUTLINE = 'a box of no width or height: GDI draws no outline'
ONE_PIXEL = ('a 1 x 1 box: the outline runs from left to right - 1 and top to bottom - 1, '
             'a closed path of no length, and GDI lights nothing')
OUTSIDE = 'wholly left of and above the canvas'
BLANK = {
    'line_point': 'a line of no length: LineTo leaves out its end point, its only point',
    'line_outside': OUTSIDE,
    'rectangle_zero_width': NO_OUTLINE,
    'rectangle_zero_height': NO_OUTLINE,
    'rectangle_zero': NO_OUTLINE,
    'rectangle_1x1': ONE_PIXEL,
    'rectangle_outside': OUTSIDE,
    'ellipse_1x1': ONE_PIXEL,
    'ellipse_outside': OUTSIDE,
    'roundrect_zero_width': NO_OUTLINE,
    'roundrect_zero_height': NO_OUTLINE,
    'roundrect_zero': NO_OUTLINE,
    'roundrect_1x1': ONE_PIXEL,
    'roundrect_outside': OUTSIDE,
}
RUN_TIMEOUT = 120  # seconds, per program run


def parse(text, side):
    """{name: (shape, box, set of (x, y))} in table order, from one program's output."""
    figures = {}
    for line in text.splitlines():
        head, _, pixels = line.partition(':')
        name, shape, left, top, right, bottom, count = head.split()
        points = {tuple(map(int, p.split(','))) for p in pixels.split()}
        if len(points) != int(count):
            raise ValueError(f'{side}: {name} says {count} lit pixels and lists {len(points)}')
        figures[name] = (int(shape), (int(left), int(top), int(right), int(bottom)), points)
    return figures


def half_pixel_ties(box):
    """The canvas pixels that could be either of two at a step where the
    line from (left, top) to (right, bottom) passes exactly halfway between
    them: both candidates of every such step."""
    x0, y0, x1, y1 = box
    dx, dy = x1 - x0, y1 - y0
    major, minor = (abs(dx), abs(dy)) if abs(dx) >= abs(dy) else (abs(dy), abs(dx))
    sx, sy = (1 if dx >= 0 else -1), (1 if dy >= 0 else -1)
    pixels = set()
    for step in range(1, major):
        if 2 * step * minor % (2 * major) != major:
            continue
        near = step * minor // major
        for offset in (near, near + 1):
            if abs(dx) >= abs(dy):
                pixels.add((x0 + sx * step, y0 + sy * offset))
            else:
                pixels.add((x0 + sx * offset, y0 + sy * step))
    return {(x, y) for x, y in pixels if 0 <= x < CANVAS[0] and 0 <= y < CANVAS[1]}


def compare(gdi, x11):
    """Returns (report lines, failure lines)."""
    report, failures = [], []
    if list(gdi) != list(x11):
        return report, [f'the two sides drew different tables: GDI {len(gdi)} figures, X {len(x11)}']
    for name in (*TIES, *BLANK):
        if name not in gdi:
            failures.append(f'{name}: listed in the comparison but not in the table')
    for name in TIES:
        if name in gdi and not half_pixel_ties(gdi[name][1]):
            failures.append(f'{name}: listed as a tie case but never halfway between two pixels')
    per_shape = defaultdict(lambda: [0, 0, 0])  # figures, figures that differ, pixels that differ
    for name, (shape, box, reference) in gdi.items():
        drawn = x11[name][2]
        only_gdi, only_x11 = reference - drawn, drawn - reference
        tally = per_shape[SHAPES.get(shape, shape)]
        tally[0] += 1
        tally[1] += bool(only_gdi or only_x11)
        tally[2] += len(only_gdi) + len(only_x11)
        report.append(f'  {name:28} GDI {len(reference):4}  X {len(drawn):4}  '
                      f'only GDI {len(only_gdi):3}  only X {len(only_x11):3}')
        if not reference and name not in BLANK:
            failures.append(f'{name}: GDI lit no pixel')
        if reference and name in BLANK:
            failures.append(f'{name}: GDI lit {len(reference)} pixels, expected none ({BLANK[name]})')
        off_ties = (only_gdi | only_x11) - (half_pixel_ties(box) if name in TIES else set())
        if off_ties:
            failures.append(f'{name}: not identical: only GDI {sorted(only_gdi & off_ties)[:8]}, '
                            f'only X {sorted(only_x11 & off_ties)[:8]}')
    report.append('per shape: figures, figures that differ, pixels that differ')
    for shape, (figures, differ, pixels) in per_shape.items():
        report.append(f'  {shape:20} {figures:3} {differ:3} {pixels:5}')
    return report, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--gdi-figures', type=Path, required=True, help='raster_gdi_figures.exe (win32 tree)')
    parser.add_argument('--x11-figures', type=Path, required=True, help='raster_x11_figures (host tree)')
    opts = parser.parse_args()
    missing = missing_program({opts.gdi_figures: 'win32', opts.x11_figures: 'host'},
                              [Path(__file__).with_name('figure_table.h'), *REPO.glob('engine/*'),
                               *REPO.glob('common/gdi_model.*'), *REPO.glob('x11/x11_binding.*')])
    if missing:
        print(missing, file=sys.stderr)
        return 1
    with WineBox('raster') as box:
        gdi_run = box.run(['wine', str(opts.gdi_figures)], timeout=RUN_TIMEOUT)
        # The X side draws on the same private display, in a window of its own.
        x11_run = subprocess.run([str(opts.x11_figures)], env=box.env, capture_output=True,
                                 text=True, timeout=RUN_TIMEOUT)
    for run, side in ((gdi_run, 'GDI'), (x11_run, 'X')):
        if run.returncode != 0:
            print(f'FAIL: the {side} side exited with {run.returncode}:\n{run.stderr[-3000:]}')
            return 1
    report, failures = compare(parse(gdi_run.stdout, 'GDI'), parse(x11_run.stdout, 'X'))
    print('\n'.join(report))
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
