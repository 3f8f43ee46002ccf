#!/usr/bin/env python3
"""After a day, a week and a month the pattern moves as it does in its first hour.

The colour figure of each tick (rectangles on 1024 x 768, so that the tick's
first Rectangle call is the figure drawn and the second the one erased) has
four corner coordinates, x1, y1, x2 and y2. Over a window of 1,000 ticks each
coordinate has three figures of liveliness: the share of ticks on which it
moves, and the mean and the median size of its steps (in pixels).

The first hour gives 360 windows, whose figures spread as the rates wander
(x1 moves on 76 % to 94 % of the ticks of a window). A window taken later is
as lively when each of its figures lies within that spread, widened on each
side by a quarter of its width: the first hour's 360 windows are a sample, and
a later window is one more draw from the same motion, which may land a little
beyond the sample's extremes. An engine whose angles are rounded ever more
coarsely falls well outside by day 1 (x1 and y2 move on under 61 % of ticks),
and stands still by day 7.

The windows on day 1, 7 and 30 are the 1,000 steps up to the end of that day
(8,640,000 ticks a day), printed by `quorl-trace --from`, which computes the
ticks before them without printing them. The four traces run side by side;
the month takes about two minutes in an optimized build.
"""
import argparse
import statistics
import subprocess
import sys
import time

TICKS_PER_DAY = 24 * 60 * 60 * 100
HOUR = 360_000
WINDOW = 1_000
DAYS = (1, 7, 30)
COORDINATES = ('x1', 'y1', 'x2', 'y2')
FIGURES = ('moving', 'mean step', 'median step')
WIDENING = 0.25
SETTINGS = ['--image-type', '3', '--width', '1024', '--height', '768']


def start_trace(trace, first, last):
    """quorl-trace printing ticks first to last; one more tick before the
    window, so that each of its ticks has a step."""
    command = [trace, *SETTINGS, '--ticks', str(last)]
    if first > 1:
        command += ['--from', str(first)]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)


def corners(stream):
    """The colour figure's corners, a tuple per tick, from a trace."""
    figures, drawn = [], True
    for line in stream:
        if line.startswith(b'tick '):
            drawn = False
        elif not drawn and line.startswith(b'Rectangle dc '):
            figures.append(tuple(int(word) for word in line.split()[2:6]))
            drawn = True
    return figures


def liveliness(figures):
    """Per coordinate: (share of ticks moving, mean step, median step)."""
    result = []
    for k in range(4):
        steps = [abs(b[k] - a[k]) for a, b in zip(figures, figures[1:])]
        result.append((sum(1 for s in steps if s) / len(steps), statistics.fmean(steps),
                       statistics.median(steps)))
    return result


def finish(process, what):
    figures = corners(process.stdout)
    if process.wait() != 0:
        sys.exit(f'quorl-trace for {what} ended with status {process.returncode}')
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('trace', help='quorl-trace of an optimized build')
    trace = parser.parse_args().trace

    started = time.monotonic()
    later = {day: start_trace(trace, day * TICKS_PER_DAY - WINDOW, day * TICKS_PER_DAY) for day in DAYS}
    hour = finish(start_trace(trace, 1, HOUR + 1), 'the first hour')
    if len(hour) != HOUR + 1:
        sys.exit(f'the first hour has {len(hour)} colour figures, expected {HOUR + 1}')
    windows = [liveliness(hour[w * WINDOW:(w + 1) * WINDOW + 1]) for w in range(HOUR // WINDOW)]

    allowed = []
    print(f'first hour, {len(windows)} windows of {WINDOW} ticks: low / mean / high, then the range allowed')
    for k, name in enumerate(COORDINATES):
        row = []
        for f, figure in enumerate(FIGURES):
            values = [window[k][f] for window in windows]
            low, high = min(values), max(values)
            margin = WIDENING * (high - low)
            row.append((low - margin, high + margin))
            print(f'  {name} {figure:>11}: {low:7.3f} / {statistics.fmean(values):7.3f} / {high:7.3f}'
                  f'   allowed {low - margin:7.3f} to {high + margin:7.3f}')
        allowed.append(row)

    failures = []
    for day, process in later.items():
        figures = finish(process, f'day {day}')
        if len(figures) != WINDOW + 1:
            sys.exit(f'day {day} has {len(figures)} colour figures, expected {WINDOW + 1}')
        print(f'day {day} (ticks {day * TICKS_PER_DAY - WINDOW} to {day * TICKS_PER_DAY}), '
              f'{time.monotonic() - started:.0f} s after the start:')
        for k, (name, values) in enumerate(zip(COORDINATES, liveliness(figures))):
            print(f'  {name}: ' + ', '.join(f'{figure} {value:.3f}' for figure, value in zip(FIGURES, values)))
            for f, value in enumerate(values):
                low, high = allowed[k][f]
                if not low <= value <= high:
                    failures.append(f'day {day}, {name}, {FIGURES[f]}: {value:.3f}, '
                                    f'outside {low:.3f} to {high:.3f}')
    if failures:
        sys.exit('not as lively as the first hour:\n  ' + '\n  '.join(failures))
    print('as lively as the first hour on every day')


if __name__ == '__main__':
    main()
