#!/usr/bin/env python3
"""The engine under Wine draws what the host build draws.

Runs quorl-trace.exe under Wine (in a box of its own) and the host build's
quorl-trace with the same settings, and compares their drawing calls line by
line. The only difference allowed is a coordinate of a drawing call moved by
one pixel: the platforms' sine and cosine may differ in the last bit, and a
truncated coordinate may then fall on the next integer. Those are counted and
reported; anything else fails, with the first differing lines shown."""
import argparse
import subprocess
import sys
from pathlib import Path

from quorl_support import REPO, missing_program
from quorl_support.wine import WineBox

# Each case: a name, the arguments, and the number of ticks.
CASES = [
    ('lines 1024x768', [], 20000),
    ('mirrored rectangles, limit 150', ['--double', '1', '--image-type', '3', '--max-pixels', '150'], 20000),
    ('ellipses on an odd screen 1023x767', ['--width', '1023', '--height', '767', '--image-type', '2'], 20000),
    ('rounded rectangles with palettes', ['--image-type', '1', '--palettes'], 1500),
    # Past the first hour the angles, then the drift, lose whole periods at
    # their bounds (first near ticks 491,377 and 792,589): Windows does it
    # as the host does.
    ('angles past their bound', ['--from', '491000'], 491800),
    ('drift past its bound', ['--from', '792200'], 793000),
]
# Calls whose integer arguments are all coordinates (RoundRect's corner size
# is a constant and cannot differ by one without a real fault showing elsewhere).
DRAWING_CALLS = {'MoveToEx', 'LineTo', 'Ellipse', 'Rectangle', 'RoundRect'}
RUN_TIMEOUT = 300  # seconds, per program run


def one_pixel_apart(a, b):
    """True when lines a and b are the same drawing call with coordinates
    that differ by at most one."""
    ta, tb = a.split(), b.split()
    if len(ta) != len(tb) or not ta or ta[0] != tb[0] or ta[0] not in DRAWING_CALLS:
        return False
    for x, y in zip(ta, tb):
        if x == y:
            continue
        try:
            if abs(int(x) - int(y)) != 1:
                return False
        except ValueError:
            return False
    return True


def compare(host, wine):
    """Returns (one-pixel differences, None) or (count so far, failure text)."""
    host_lines, wine_lines = host.split(b'\n'), wine.split(b'\n')
    nudged = 0
    tick = 'before the first tick'
    for number, (h, w) in enumerate(zip(host_lines, wine_lines), 1):
        if h.startswith(b'tick '):
            tick = h.decode()
        if h == w:
            continue
        hs, ws = h.decode(errors='replace'), w.decode(errors='replace')
        if one_pixel_apart(hs, ws):
            nudged += 1
            continue
        context = host_lines[max(0, number - 4):number - 1]
        return nudged, (f'line {number} ({tick}) differs:\n'
                        + ''.join(f'  both: {c.decode(errors="replace")}\n' for c in context)
                        + f'  host: {hs}\n  wine: {ws}')
    if len(host_lines) != len(wine_lines):
        return nudged, (f'the host wrote {len(host_lines)} lines, Wine {len(wine_lines)}; '
                        f'the shorter ends at line {min(len(host_lines), len(wine_lines))}')
    return nudged, None


def run_host(trace, args):
    proc = subprocess.run([str(trace), *args], capture_output=True, timeout=RUN_TIMEOUT)
    return proc.returncode, proc.stdout, proc.stderr


def run_wine(box, trace, args):
    # box.run goes through files: a stderr pipe would stay open in Wine's services.
    done = box.run(['wine', str(trace), *args], timeout=RUN_TIMEOUT)
    return done.returncode, done.stdout.encode(), done.stderr.encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--wine-trace', type=Path, required=True, help='quorl-trace.exe of the win32 build')
    parser.add_argument('--host-trace', type=Path, required=True, help='quorl-trace of the host build')
    opts = parser.parse_args()
    missing = missing_program({opts.wine_trace: 'win32', opts.host_trace: 'host'},
                              list((REPO / 'engine').iterdir()))
    if missing:
        print(missing, file=sys.stderr)
        return 1

    failures = 0
    with WineBox('engine-traces') as box:
        for name, args, ticks in CASES:
            full = [*args, '--ticks', str(ticks)]
            host_code, host_out, host_err = run_host(opts.host_trace, full)
            wine_code, wine_out, wine_err = run_wine(box, opts.wine_trace, full)
            label = f'{name} ({" ".join(full)})'
            if host_code != 0 or wine_code != 0:
                print(f'FAIL {label}: exit codes host {host_code}, wine {wine_code}\n'
                      f'host stderr: {host_err.decode(errors="replace")[-2000:]}\n'
                      f'wine stderr: {wine_err.decode(errors="replace")[-2000:]}')
                failures += 1
                continue
            nudged, failure = compare(host_out, wine_out)
            lines = host_out.count(b'\n')
            if failure:
                print(f'FAIL {label}: {failure}')
                failures += 1
            elif nudged:
                print(f'ok   {label}: {lines} lines, {nudged} coordinates one pixel apart')
            else:
                print(f'ok   {label}: {lines} lines, identical')
            sys.stdout.flush()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
