"""What the benches (bench/run_bench.py for quorl.scr under Wine and the
tick into memory, bench/hack_bench.py for the Linux hack,
bench/wayland_bench.py, bench/web_bench.py) share: the time window over
which CPU and a counter are read, the turns added up and their spread, the
start-to-colour poll, the command line with its --against, the table and
the machine's line."""
import argparse
import json
import os
import platform
import statistics
import struct
import subprocess
import sys
import time
from pathlib import Path

from . import BUILD
from .processes import cpu_seconds

PAGE = os.sysconf('SC_PAGE_SIZE')
QIX = Path('/usr/libexec/xscreensaver/qix')  # xscreensaver's qix, the peer of both


def has_colour(xclient):
    """Grabs the screen: True when some pixel is neither black, white nor
    grey."""
    return xclient.grab().has_colour()


def measure_window(groups, seconds, counter, cpu=cpu_seconds):
    """CPU seconds of each group of pids ({name: [pid...]}, by `cpu`) and the
    counter's advance over `seconds`."""
    before = {name: sum(cpu(p) for p in group) for name, group in groups.items()}
    count0, t0 = counter(), time.monotonic()
    time.sleep(seconds)
    count1, t1 = counter(), time.monotonic()
    after = {name: sum(cpu(p) for p in group) for name, group in groups.items()}
    return {'wall': t1 - t0, 'count': count1 - count0,
            'cpu': {name: after[name] - before[name] for name in groups}}


def added_up(turns):
    """The counts, wall times and CPU seconds of the turns, added up."""
    def add(values):
        if isinstance(values[0], dict):
            return {key: add([v[key] for v in values]) for key in values[0]}
        return sum(values)
    total = {key: add([turn[key] for turn in turns])
             for key in ('wall', 'count', 'cpu', 'server', 'bytes') if key in turns[0]}
    total['turns'] = turns
    return total


def per_turn(program, measure):
    """The figure of a program over all its turns (added_up's), and its spread
    over the turns: (value, ± half-range in percent)."""
    return measure(program), spread([measure(turn) for turn in program['turns']])[1]


def ratio_per_turn(program, peer, measure, peer_measure):
    """The ratio of the two programs' figures, and its spread over the rounds
    (each turn of the program against the peer's turn of the same round)."""
    ratios = [measure(a) / peer_measure(b) for a, b in zip(program['turns'], peer['turns'])]
    return measure(program) / peer_measure(peer), spread(ratios)[1]


def time_to_colour(xclient, started, engine=None, timeout=30):
    """Polls the screen from `started` (time.monotonic() just before the
    program was started) until some pixel has colour.

    Returns milliseconds from the start to the first coloured pixel and the
    poll period; with `engine` (called each poll until it gives the
    program's EngineTicks; None or an error while there is none), also the
    milliseconds to the first tick and the tick that showed the colour."""
    polls, ticks, first_tick = [], None, None
    while True:
        polled = time.monotonic()
        if has_colour(xclient):
            break
        polls.append(polled)
        if engine:
            try:
                ticks = ticks or engine()
                if ticks and first_tick is None and (ticks.peek() or 0) > 0:
                    first_tick = (time.monotonic() - started) * 1000
            except (OSError, RuntimeError, struct.error):
                pass  # not started so far
        if polled - started > timeout:
            raise RuntimeError(f'no colour on the screen {timeout} s after the start')
        time.sleep(0.001)  # leave the CPUs to the program and the X server
    result = {'first_colour': (polled - started) * 1000,
              'poll': statistics.median([b - a for a, b in zip(polls, polls[1:])] or [0]) * 1000}
    if ticks:
        result['first_tick'], result['colour_tick'] = first_tick, ticks.read()
        ticks.close()
    return result


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, value, reference, ratio='', goal='', met=None):
        verdict = '' if met is None else ('ok' if met else 'MISSED')
        self.rows.append((figure, value, reference, ratio, goal, verdict))

    def section(self, title):
        self.rows.append((title,))

    def render(self):
        header = ('figure', 'quorl', 'reference', 'ratio', 'goal', '')
        body = [r for r in self.rows if len(r) > 1]
        widths = [max(len(str(r[i])) for r in [header, *body]) for i in range(6)]
        line = lambda r: '| ' + ' | '.join(str(c).ljust(w) for c, w in zip(r, widths)) + ' |'
        out = [line(header), '|' + '|'.join('-' * (w + 2) for w in widths) + '|']
        for row in self.rows:
            out.append(f'| **{row[0]}** |' + ' |' * 5 if len(row) == 1 else line(row))
        return '\n'.join(out)


def spread(values):
    """Median and the half-range around it in percent, as '123 ±4%'."""
    med = statistics.median(values)
    half = (max(values) - min(values)) / 2 / med * 100 if med else 0
    return med, half


def machine():
    model = 'unknown CPU'
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                model = line.split(':', 1)[1].strip()
                break
    wine = subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()
    usable = len(os.sched_getaffinity(0))
    cores = f'{usable} of {os.cpu_count()} cores' if usable != os.cpu_count() else f'{usable} cores'
    return f'{cores}, {model}, Linux {platform.release()}, {wine}'


# What --quick makes of the options a bench does not give: every window
# a second long, two turns (so that spreads and ratios over turns are
# still computed), memory read again a second after its first reading, and
# one start, one host benchmark run and one turn against another build.
# The same code runs, every table is printed; its figures are rough.
QUICK = {'seconds': 2, 'rounds': 2, 'footprint': 6, 'starts': 1, 'repetitions': 1, 'turns': 1}
# What a bench run so prints first, so that its figures are not taken for a
# measurement.
QUICK_NOTE = 'with --quick: windows of a second and single runs; the figures below are rough'


def bench_arguments(doc, footprint=True, against=None):
    """The command line every bench shares: how long each program is
    measured and in how many turns, when its memory is read again, where
    the raw figures go, and --quick; with `against` (the program's path in
    this tree's build folder), --against OTHER; a bench adds its own, and
    reads them with parse_bench_arguments."""
    parser = argparse.ArgumentParser(description=doc.split('\n')[0],
                                     formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument('--seconds', type=float, default=20,
                        help='seconds each program is measured, in all its turns')
    parser.add_argument('--rounds', type=int, default=4, help='turns the measured time is split into')
    if footprint:
        parser.add_argument('--footprint', type=float, default=60,
                            help='seconds after the start when the resident memory is read again')
    if against:
        relative = against.relative_to(BUILD)
        parser.add_argument('--against', type=Path, metavar='OTHER',
                            help=f'another build of {relative} (not stripped), measured beside this '
                                 "tree's in the same turns: that program, or the build folder of another "
                                 f'tree, which holds it as {relative}')
    parser.add_argument('--json', type=Path, help='also write every raw figure here')
    parser.add_argument('--quick', action='store_true',
                        help='short windows and single runs: every measurement and table, in rough figures '
                             f'(the defaults become {", ".join(f"--{k} {v}" for k, v in QUICK.items())})')
    return parser


def parse_bench_arguments(parser, argv=None):
    """The bench's options; with --quick, QUICK's values for those of them
    the command line does not give, and QUICK_NOTE printed."""
    opts = parser.parse_args(argv)
    if opts.quick:
        parser.set_defaults(**{name: value for name, value in QUICK.items() if hasattr(opts, name)})
        opts = parser.parse_args(argv)
        print(f'{parser.prog} {QUICK_NOTE}', flush=True)
    return opts


def against_program(other, program):
    """The build --against names, as the program to run: OTHER itself, or
    the program at its place in this tree's build folder (`program`)
    within OTHER, a build folder; None without --against, or when that
    build folder holds no such program (a tree built in part: its other
    benches still compare). Exits when OTHER is not there."""
    if other is None:
        return None
    if other.is_dir():
        found = other / program.relative_to(BUILD)
        if found.is_file():
            return found.resolve()
        print(f'--against {other}: no {found}; measured without it', file=sys.stderr)
        return None
    if not other.is_file():
        sys.exit(f'--against {other}: no such program or build folder')
    return other.resolve()


def print_report(title, table, raw, json_path, began, load_at_start):
    """Prints a bench's heading (what, when, on what machine, how long, and
    the machine's load at the start and at the end, which the figures
    depend on) and its table; writes the raw figures where --json says."""
    print(f'{title}, {time.strftime("%Y-%m-%d")}, {machine()}, {time.monotonic() - began:.0f} s, '
          f'load average {load_at_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end')
    print(table.render())
    if json_path:
        json_path.write_text(json.dumps(raw, indent=1, default=str))
