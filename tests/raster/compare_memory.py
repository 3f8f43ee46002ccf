#!/usr/bin/env python3
"""The rasterizer lights exactly the pixels GDI lights.

Three comparisons, all against GDI drawing into a DIB section under Wine
(Wine's own rasterizer, which follows what Windows draws), all requiring
zero differing pixels:
  - the table of figures (tests/raster/figure_table.h), drawn by the engine
    on the memory canvas and on GDI;
  - a few thousand random figures of every kind (fixed seed) drawn by the
    rasterizer's calls directly and by the same GDI calls (probe_protocol.h):
    near the canvas, crossing it from far away, beyond 16 bits, inverted;
  - the engine's picture after hundreds of ticks (palettes, pens, the trail
    drawn and erased), written by quorl-render and by the same engine on GDI
    (gdi_ticks.cpp), for each shape, with and without "2 images" and a size
    limit.
Prints, per figure of the table, per shape, per kind of random figure and
per picture, how many figures and pixels were compared and how many differ."""
import argparse
import io
import random
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

import numpy
from PIL import Image

from compare_rasters import SHAPES, parse
from quorl_support import REPO, missing_program
from quorl_support.render import render_picture
from quorl_support.wine import WineBox

RUN_TIMEOUT = 120  # seconds, per program run
PROBE_CANVAS = (160, 120)
INT32 = (-2**31, 2**31 - 1)
# Wine's ellipses change their rule for boxes 46341 pixels or more across
# (where the square of the size leaves 31 bits); random ellipses stay below.
ELLIPSE_BOX_LIMIT = 46340
# Wine's lines are exact for ends up to 2^22 from the canvas (measured on
# random lines); from some 10^7 to 10^8 away they light the pixels of a
# nearby other line, where the rasterizer keeps to the line itself (checked
# against exact arithmetic in raster_test.cpp). Random lines stay within.
LINE_REACH = 2**22


def clamp(value):
    return max(INT32[0], min(INT32[1], value))


def crossing(rng, reach):
    """Two points on a line through a random point near the canvas, each up to
    `reach` away from it."""
    x, y = rng.randint(-10, PROBE_CANVAS[0] + 10), rng.randint(-10, PROBE_CANVAS[1] + 10)
    dx, dy = rng.randint(-1000, 1000), rng.randint(-1000, 1000)
    scale = max(abs(dx), abs(dy), 1)
    far, back = rng.randint(1, reach), rng.randint(0, reach)
    return [clamp(x + dx * far // scale), clamp(y + dy * far // scale),
            clamp(x - dx * back // scale), clamp(y - dy * back // scale)]


def crossing_ellipse(rng, size):
    """The box of an ellipse up to `size` across whose outline passes the canvas."""
    a = rng.randint(2, size)
    b = rng.choice([rng.randint(2, 300), rng.randint(2, size)])
    w, h = PROBE_CANVAS
    side = rng.choice('lrtb')
    if side in 'lr':
        left = rng.randint(-20, w + 10) - (a if side == 'r' else 0)
        top = rng.randint(-b, h)
    else:
        left = rng.randint(-a, w)
        top = rng.randint(-20, h + 10) - (b if side == 'b' else 0)
    box = [left, top, left + a, top + b]
    if rng.random() < 0.5:  # corners in the other order
        box = [box[2], box[3], box[0], box[1]]
    return box


def narrow(box):
    """A box from box() less than 2^31 wide and high: Wine's RoundRect takes
    the box's size in 32 bits, and a wider box wraps around there (measured:
    its edges move a row)."""
    while True:
        left, top, right, bottom = box()
        if abs(right - left) < 2**31 and abs(bottom - top) < 2**31:
            return [left, top, right, bottom]


def random_figures(seed=15):
    """[(kind of test, probe line)], the same every run."""
    rng = random.Random(seed)
    near = lambda: [rng.randint(-40, 200) for _ in range(4)]
    # Each edge near the canvas or anywhere in int32, in either order.
    edge = lambda size: rng.randint(-5, size + 5) if rng.random() < 0.5 else rng.randint(*INT32)
    huge = lambda: [edge(PROBE_CANVAS[0]), edge(PROBE_CANVAS[1]), edge(PROBE_CANVAS[0]), edge(PROBE_CANVAS[1])]
    figures = []
    figures += [('lines near the canvas', 'L', near()) for _ in range(600)]
    figures += [('lines from up to 40000 away', 'L', crossing(rng, 40000)) for _ in range(300)]
    figures += [('lines from up to 2^22 away', 'L', crossing(rng, LINE_REACH)) for _ in range(300)]
    figures += [('rectangles near the canvas', 'R', near()) for _ in range(300)]
    figures += [('rectangles of int32 corners', 'R', huge()) for _ in range(150)]
    figures += [('ellipses near the canvas', 'E', near()) for _ in range(500)]
    figures += [('ellipses up to 3000 across', 'E', crossing_ellipse(rng, 3000)) for _ in range(300)]
    figures += [('ellipses up to 46340 across', 'E', crossing_ellipse(rng, ELLIPSE_BOX_LIMIT)) for _ in range(300)]
    corners = lambda: [rng.randint(-8, 70), rng.randint(-8, 70)]
    figures += [('rounded rectangles near the canvas', 'Q', near() + corners()) for _ in range(500)]
    figures += [('rounded rectangles of int32 corners', 'Q', narrow(huge) + corners()) for _ in range(150)]
    return [(what, f'{kind} ' + ' '.join(map(str, values))) for what, kind, values in figures]


def lit_sets(text):
    """[(figure as read, set of 'x,y')] from a probe's output."""
    result = []
    for line in text.splitlines():
        head, _, pixels = line.partition(':')
        result.append((head, set(pixels.split())))
    return result


def run(cmd, box=None, stdin=None):
    if box is not None:
        done = box.run(cmd, timeout=RUN_TIMEOUT, input=stdin.encode() if stdin else None)
    else:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT, input=stdin)
    if done.returncode != 0:
        raise RuntimeError(f'{cmd[-1]} exited with {done.returncode}:\n{done.stderr[-3000:]}')
    return done.stdout


def compare_table(gdi, memory):
    report, failures = ['table: figure, lit by GDI, lit in memory, only GDI, only memory'], []
    if list(gdi) != list(memory):
        return report, ['the two sides drew different tables']
    per_shape = defaultdict(lambda: [0, 0, 0, 0])  # figures, pixels compared, figures differing, pixels differing
    for name, (shape, _, reference) in gdi.items():
        drawn = memory[name][2]
        only_gdi, only_memory = reference - drawn, drawn - reference
        tally = per_shape[SHAPES.get(shape, shape)]
        tally[0] += 1
        tally[1] += len(reference | drawn)
        tally[2] += bool(only_gdi or only_memory)
        tally[3] += len(only_gdi) + len(only_memory)
        report.append(f'  {name:28} GDI {len(reference):4}  memory {len(drawn):4}  '
                      f'only GDI {len(only_gdi):3}  only memory {len(only_memory):3}')
        if only_gdi or only_memory:
            failures.append(f'{name}: only GDI {sorted(only_gdi)[:8]}, only memory {sorted(only_memory)[:8]}')
    report.append('table per shape: figures, lit pixels compared, figures that differ, pixels that differ')
    for shape, (figures, compared, differ, pixels) in per_shape.items():
        report.append(f'  {shape:20} {figures:4} {compared:7} {differ:4} {pixels:6}')
    return report, failures


def compare_random(figures, gdi, memory):
    report, failures = [], []
    if len(gdi) != len(figures) or len(memory) != len(figures):
        return report, [f'{len(figures)} random figures, GDI drew {len(gdi)}, the rasterizer {len(memory)}']
    per_kind = defaultdict(lambda: [0, 0, 0, 0])
    for (what, line), (gdi_head, reference), (memory_head, drawn) in zip(figures, gdi, memory):
        if gdi_head != line or memory_head != line:
            return report, [f'out of step at {line!r}: GDI {gdi_head!r}, memory {memory_head!r}']
        only_gdi, only_memory = reference - drawn, drawn - reference
        tally = per_kind[what]
        tally[0] += 1
        tally[1] += len(reference | drawn)
        tally[2] += bool(only_gdi or only_memory)
        tally[3] += len(only_gdi) + len(only_memory)
        if (only_gdi or only_memory) and tally[2] <= 5:
            failures.append(f'{line}: only GDI {sorted(only_gdi)[:8]}, only memory {sorted(only_memory)[:8]}')
    report.append('random figures: figures, lit pixels compared, figures that differ, pixels that differ')
    for what, (count, compared, differ, pixels) in per_kind.items():
        report.append(f'  {what:36} {count:4} {compared:7} {differ:4} {pixels:6}')
        if differ:
            failures.append(f'{what}: {differ} of {count} figures differ')
    return report, failures


# Pictures of the engine: (width, height, shape, mirror, max size, ticks).
TICK_CASES = [(320, 240, shape, mirror, 0, 300) for shape in range(4) for mirror in (0, 1)] + [
    (317, 203, 0, 0, 150, 700),  # an odd size, a size limit, the trail wrapped many times
    (317, 203, 2, 1, 150, 700),
    (64, 48, 1, 1, 0, 1000),
]


def compare_ticks(box, gdi_ticks, render, scratch):
    report, failures = ['engine pictures: size, shape, mirror, max size, ticks: lit by GDI, pixels that differ'], []
    for width, height, shape, mirror, max_size, ticks in TICK_CASES:
        case = f'{width}x{height} shape {shape} mirror {mirror} max {max_size} ticks {ticks}'
        gdi = box.run(['wine', str(gdi_ticks), *map(str, (width, height, shape, mirror, max_size, ticks))],
                      timeout=RUN_TIMEOUT, capture_output=True)
        if gdi.returncode != 0:
            failures.append(f'{case}: gdi_ticks exited with {gdi.returncode}')
            continue
        try:
            drawn = render_picture(render, scratch / f'{case.replace(" ", "-")}.ppm', width, height, ticks,
                                   '--shape', shape, '--double' if mirror else '--no-double',
                                   '--max-size', max_size, timeout=RUN_TIMEOUT)
        except subprocess.CalledProcessError as error:
            failures.append(f'{case}: quorl-render exited with {error.returncode} {error.stderr.decode().strip()}')
            continue
        with Image.open(io.BytesIO(gdi.stdout)) as picture:
            reference = numpy.asarray(picture.convert('RGB'))
        drawn = numpy.asarray(drawn)
        if drawn.shape != reference.shape:
            failures.append(f'{case}: quorl-render drew {drawn.shape[:2]} pixels, GDI {reference.shape[:2]}')
            continue
        lit = int(reference.any(axis=2).sum())
        differ = int((reference != drawn).any(axis=2).sum())
        report.append(f'  {case:48} {lit:6} {differ:6}')
        if differ or not lit:
            failures.append(f'{case}: {differ} pixels differ, {lit} lit by GDI')
    return report, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--gdi-figures', type=Path, required=True, help='raster_gdi_figures.exe (win32 tree)')
    parser.add_argument('--gdi-probe', type=Path, required=True, help='raster_gdi_probe.exe (win32 tree)')
    parser.add_argument('--memory-figures', type=Path, required=True, help='raster_memory_figures (host tree)')
    parser.add_argument('--raster-probe', type=Path, required=True, help='raster_probe (host tree)')
    parser.add_argument('--gdi-ticks', type=Path, required=True, help='raster_gdi_ticks.exe (win32 tree)')
    parser.add_argument('--quorl-render', type=Path, required=True, help='quorl-render (host tree)')
    opts = parser.parse_args()
    here = Path(__file__).parent
    missing = missing_program({opts.gdi_figures: 'win32', opts.gdi_probe: 'win32', opts.gdi_ticks: 'win32',
                               opts.memory_figures: 'host', opts.raster_probe: 'host', opts.quorl_render: 'host'},
                              [here / 'figure_table.h', *REPO.glob('engine/*'), *REPO.glob('raster/*'),
                               *REPO.glob('common/gdi_model.*')])
    if missing:
        print(missing, file=sys.stderr)
        return 1
    figures = random_figures()
    probe_input = f'{PROBE_CANVAS[0]} {PROBE_CANVAS[1]}\n' + '\n'.join(line for _, line in figures) + '\n'
    try:
        with WineBox('raster-memory') as box, tempfile.TemporaryDirectory() as scratch:
            gdi_table = run(['wine', str(opts.gdi_figures)], box)
            gdi_random = run(['wine', str(opts.gdi_probe)], box, probe_input)
            ticks_report, ticks_failures = compare_ticks(box, opts.gdi_ticks, opts.quorl_render, Path(scratch))
        memory_table = run([str(opts.memory_figures)])
        memory_random = run([str(opts.raster_probe)], stdin=probe_input)
    except RuntimeError as error:
        print(f'FAIL: {error}')
        return 1
    report, failures = compare_table(parse(gdi_table, 'GDI'), parse(memory_table, 'memory'))
    more_report, more_failures = compare_random(figures, lit_sets(gdi_random), lit_sets(memory_random))
    print('\n'.join(report + more_report + ticks_report))
    failures += more_failures + ticks_failures
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
