#!/usr/bin/env python3
"""Shows that test_e2e_dialog.py's picture checks hold on a correct saver
at every tick, and how long a correct saver can go without rectangle
corners.

Usage: picture_model.py QUORL_TRACE [--ticks N]

Replays the host quorl-trace's drawing calls for the settings the dialog's
test chooses (rectangles, "2 images", MaxPixels 25, 1024 x 768) onto a
model of the screen: Rectangle with a null brush and a one-pixel pen lights
the outline of [left, right - 1] x [top, bottom - 1] in its pen's palette
colour (nothing when the rectangle is empty), as Wine's GDI draws it, and a
black pen blackens it. After each tick, from the first with a trail of 3000
lit pixels (where the test starts to look), it asks the test's own
questions: the size limit and the mirror on a sample of ticks, the rectangle
corners on every tick. Corners are counted only where a figure has its
top-left corner, so a coincidental corner of crossing sides is never
counted: the count is a lower bound of what the test sees.

Fails when a check that must hold on every tick does not, or when the
longest stretch without enough corners comes near the test's deadline.
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

import test_e2e_dialog as test

WIDTH, HEIGHT = 1024, 768
SETTINGS = ['--width', str(WIDTH), '--height', str(HEIGHT), '--image-type', '3',
            '--max-pixels', str(test.MAX_SIZE), '--double', '1', '--palettes']
WORST_TICKS_PER_SECOND = 20  # a fifth of the saver's rate: a very busy machine
SAMPLE = 25  # the mirror check costs a pass over every lit pixel: every 25th tick
ENTRY = re.compile(r'  (\d+) (\d+) (\d+) (\d+) \d+$')


def outline(left, top, right, bottom):
    left, right = sorted((left, right))
    top, bottom = sorted((top, bottom))
    if left == right or top == bottom:
        return []
    xs, ys = range(left, right), range(top, bottom)
    points = {(x, y) for x in xs for y in (top, bottom - 1)}
    points |= {(x, y) for y in ys for x in (left, right - 1)}
    return [(x, y) for x, y in points if 0 <= x < WIDTH and 0 <= y < HEIGHT]


def replay(lines):
    """Yields (tick, lit pixels, top-left corners drawn in this tick) after
    every tick."""
    palettes, entries = {}, None
    selected = pen_colour = None
    pens = {}
    lit, corners, tick = set(), [], 0
    for line in lines:
        m = ENTRY.match(line)
        if m:
            entries.append(tuple(map(int, m.groups()[1:])))
            continue
        words = line.split()
        if words[0] == 'tick':
            if tick:
                yield tick, lit, corners
            tick, corners = int(words[1]), []
        elif words[0] == 'CreatePalette':
            entries = palettes[words[-1]] = []
        elif words[0] == 'SelectPalette':
            selected = palettes.get(words[2])
        elif words[0] == 'CreatePen':
            pens[words[-1]] = int(words[3], 16)
        elif words[0] == 'SelectObject' and words[2].startswith(('pen', 'BLACK_PEN')):
            colour = pens.get(words[2], 0)
            pen_colour = selected[colour & 0xFF] if colour >> 24 == 1 else colour
        elif words[0] == 'Rectangle':
            left, top, right, bottom = map(int, words[2:6])
            points = outline(left, top, right, bottom)
            if pen_colour in (0, (0, 0, 0)):
                lit.difference_update(points)
            else:
                lit.update(points)
                corners.append((min(left, right), min(top, bottom)))
    if tick:
        yield tick, lit, corners


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('trace', type=Path, help="the host build's quorl-trace")
    parser.add_argument('--ticks', type=int, default=12000)
    opts = parser.parse_args()
    proc = subprocess.Popen([str(opts.trace), *SETTINGS, '--ticks', str(opts.ticks)],
                            stdout=subprocess.PIPE, text=True)
    recent = []  # top-left corners of the last TRAIL ticks' figures
    looked = with_corners = longest = stretch = 0
    first = None
    min_mirror, max_lit = 1.0, 0
    failures = []
    for tick, lit, corners in replay(proc.stdout):
        recent = (recent + [corners])[-test.TRAIL:]
        if first is None:
            if len(lit) < 3000:
                continue
            first = tick
        looked += 1
        max_lit = max(max_lit, len(lit))
        if test.too_many_lit(lit):
            failures.append(f'tick {tick}: {len(lit)} lit pixels, more than {test.LIT_LIMIT}')
        if tick % SAMPLE == 0:
            mirror = test.mirrored_fraction(lit, WIDTH, HEIGHT)
            min_mirror = min(min_mirror, mirror)
            if mirror < 0.95:
                failures.append(f'tick {tick}: mirrored fraction {mirror:.3f}')
        found = sum(1 for x, y in {c for cs in recent for c in cs} if test.is_corner(lit, x, y))
        if found >= test.CORNERS:
            with_corners += 1
            stretch = 0
        else:
            stretch += 1
            longest = max(longest, stretch)
    if proc.wait() != 0:
        sys.exit(f'{opts.trace} failed with code {proc.returncode}')
    if first is None:
        sys.exit('the trail never reached 3000 lit pixels')
    allowed = test.CORNER_DEADLINE * WORST_TICKS_PER_SECOND
    print(f'{looked} ticks looked at (from tick {first} to {opts.ticks}): '
          f'{with_corners / looked:.1%} show {test.CORNERS} or more rectangle corners; '
          f'the longest stretch without is {longest} ticks '
          f'(test_e2e_dialog.py waits {test.CORNER_DEADLINE} s, {allowed} ticks at '
          f'{WORST_TICKS_PER_SECOND} ticks/s); lit pixels at most {max_lit} '
          f'(limit {test.LIT_LIMIT}); mirrored fraction at least {min_mirror:.3f} '
          f'(every {SAMPLE}th tick)')
    if longest >= allowed:
        failures.append(f'{longest} ticks without corners: test_e2e_dialog.py could time out')
    for failure in failures[:20]:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
