#!/usr/bin/env python3
"""Measures the Linux hack `quorl` beside xscreensaver's qix; prints one table.

`make bench` runs it after run_bench.py. On one private Xvfb per screen size
(1024x768, then 1920x1080), in turns, each program running while the others
are stopped:
  - qix -root -delay 10000, the peer: frames per second and CPU per frame,
    its own and the X server's;
  - quorl --root with the default settings (lines), and with --shape
    rectangles --double ("2 images"): ticks per second and CPU per tick,
    its own and the X server's, against qix's;
  - a bare Xlib program drawing one line and erasing one each 10 ms, and
    the same program sending only a request that does nothing each 10 ms:
    what waking Xvfb costs, and what each program's requests cost it
    beyond that, with the bytes each sends per frame;
  - resident memory of quorl 5 s and 60 s after its start (1024x768);
  - start to the first coloured pixel, against the bare program drawing one
    line at once; the time to end on SIGTERM and when the X server goes away;
  - with --against OTHER (another build of quorl, say an older tree's, or
    that tree's build folder), that build in each case too, in the same
    turns: CPU per tick, this build's against the other's.

Expects build/linux (the `linux` preset: quorl and bench_bare_x11).
docs/performance.md says how each figure is measured.
"""
import functools
import os
import signal
import statistics
import subprocess
import sys
import time

from quorl_support import BUILD, wait_for
from quorl_support import engine as engine_state
from quorl_support.bench import (PAGE, QIX, Table, added_up, against_program, bench_arguments, has_colour,
                                 measure_window, parse_bench_arguments, per_turn, print_report, ratio_per_turn,
                                 spread, time_to_colour)
from quorl_support.display import XClient, start_xvfb, stop_xvfb
from quorl_support.engine import EngineTicks
from quorl_support.processes import resident_kib, run_seconds, write_syscalls, written_bytes

LINUX = BUILD / 'linux'
HACK = LINUX / 'quorl'
BARE = LINUX / 'bench' / 'bench_bare_x11'
CASES = {'lines': [], 'rectangles, 2 images': ['--shape', 'rectangles', '--double']}


# ------------------------------------------------------------------- runs

def start(display, args):
    return subprocess.Popen([str(a) for a in args], env={**os.environ, 'DISPLAY': display},
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def stop(proc):
    """SIGTERM, as the daemon ends a hack; returns the ms until it ended."""
    sent = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    proc.wait(10)
    return (time.monotonic() - sent) * 1000


def run_side_by_side(display, xclient, xvfb, size, seconds, rounds, against=None):
    """qix, the bare program and quorl in each case (and the build
    `against` in each, named 'CASE, against'), all started on the
    display and then measured in turns: each runs for seconds / rounds
    while the others are stopped (SIGSTOP), round after round, so that
    every program meets the same load from the rest of the machine.

    Counted per program over its turns: its frames or ticks, its CPU and
    Xvfb's, the bytes it sent, the wall time. Frames of qix and of the
    bare program (drawing, and only waking the server) are their write
    system calls (/proc/PID/io syscw: each sends a frame in one write);
    quorl's ticks are read from its engine state. Each ends with SIGTERM,
    timed."""
    xclient.paint_root((0, 0, 0))  # root windows keep what was drawn on them
    hacks = {case: (HACK, args) for case, args in CASES.items()}
    if against:
        hacks.update({f'{case}, against': (against, args) for case, args in CASES.items()})
    commands = {'qix': [QIX, '-root', '-delay', '10000'], 'bare': [BARE, 'draw'], 'wake': [BARE, 'wake'],
                **{name: [binary, '--root', *args] for name, (binary, args) in hacks.items()}}
    procs = {name: start(display, command) for name, command in commands.items()}
    try:
        time.sleep(2)  # start-up left out
        engines = {name: hack_ticks(procs[name].pid, size, binary) for name, (binary, _) in hacks.items()}
        counters = {name: (engines[name].read if name in engines
                           else functools.partial(write_syscalls, proc.pid))
                    for name, proc in procs.items()}
        for proc in procs.values():
            proc.send_signal(signal.SIGSTOP)
        turns = {name: [] for name in procs}
        for _ in range(rounds):
            for name, proc in procs.items():
                proc.send_signal(signal.SIGCONT)
                time.sleep(0.2)  # back at its pace
                sent = written_bytes(proc.pid)
                turn = measure_window({'program': [proc.pid], 'xvfb': [xvfb.pid]}, seconds / rounds,
                                      counters[name], cpu=run_seconds)
                turn['bytes'] = written_bytes(proc.pid) - sent
                turns[name].append(turn)
                proc.send_signal(signal.SIGSTOP)
        results = {name: added_up(runs) for name, runs in turns.items()}
        for engine in engines.values():
            engine.close()
        for name, proc in procs.items():
            proc.send_signal(signal.SIGCONT)
            results[name]['end'] = stop(proc)
        return results
    finally:
        for proc in procs.values():
            end(proc)


def run_footprint(display, xclient, size, first, second):
    """quorl --root alone: its resident memory `first` and `second` seconds
    after its start."""
    xclient.paint_root((0, 0, 0))  # root windows keep what was drawn on them
    proc = start(display, [HACK, '--root'])
    try:
        started = time.monotonic()
        ticks = wait_for(lambda: engine_state.attach(lambda: hack_ticks(proc.pid, size)), 30,
                         what='the hack\'s engine state')
        result = {}
        for key, at in (('start', first), ('end', second)):
            time.sleep(max(0.0, at - (time.monotonic() - started)))
            result[f'rss_{key}'] = resident_kib(proc.pid)
            result[f'rss_{key}_at'] = time.monotonic() - started
        result['ticks'] = ticks.read()
        ticks.close()
        result['end'] = stop(proc)
        return result
    finally:
        end(proc)


def end(proc):
    """Whatever happened, the program is gone afterwards."""
    if proc.poll() is None:
        proc.kill()
    proc.wait(10)


def time_start(display, xclient, size, program):
    """Milliseconds from starting a program to the first coloured pixel on
    the screen, the poll period, and for the hack the first tick and the
    tick that showed the colour (read from its engine state meanwhile);
    then 0.3 s later the milliseconds it takes to end on SIGTERM."""
    xclient.paint_root((0, 0, 0))
    wait_for(lambda: not has_colour(xclient), 10, what='a black screen')
    hack = program == 'quorl'
    started = time.monotonic()
    proc = start(display, [HACK, '--root'] if hack else [BARE])
    try:
        result = time_to_colour(xclient, started, (lambda: hack_ticks(proc.pid, size)) if hack else None)
        time.sleep(0.3)
        result['end'] = stop(proc)
        return result
    finally:
        end(proc)


def time_lost_connection(program):
    """Milliseconds from killing the X server to the end of a program
    drawing on it, on a small private Xvfb of its own."""
    xvfb, display = start_xvfb(640, 480, 24)
    proc = None
    try:
        proc = start(display, [HACK, '--root'] if program == 'quorl' else [BARE])
        if program == 'quorl':
            ticks = wait_for(lambda: engine_state.attach(lambda: hack_ticks(proc.pid, (640, 480))), 30,
                             what='the hack\'s engine state')
            wait_for(lambda: (ticks.peek() or 0) > 10, 30, what='ten ticks')
            ticks.close()
        else:  # the bare program's only sign of life is its line
            time.sleep(0.5)
        killed = time.monotonic()
        xvfb.kill()
        proc.wait(10)
        return (time.monotonic() - killed) * 1000
    finally:
        if proc is not None:
            end(proc)
        xvfb.kill()
        xvfb.wait()


def hack_ticks(pid, size, binary=HACK):
    """The hack's tick counter; its state counts once it has the screen's size."""
    return EngineTicks.in_hack(pid, binary, size)


# ------------------------------------------------------------------ table

def main(argv=None):
    parser = bench_arguments(__doc__, against=HACK)
    parser.add_argument('--starts', type=int, default=5, help='starts of each program, and X server losses')
    opts = parse_bench_arguments(parser, argv)
    opts.against = against_program(opts.against, HACK)
    for path in (HACK, BARE, QIX, *([opts.against] if opts.against else [])):
        if not path.exists():
            sys.exit(f'hack_bench: {path} is missing (make bench builds it)')
    began = time.monotonic()
    log = lambda text: print(f'[{time.monotonic() - began:5.0f} s] {text}', file=sys.stderr,
                             flush=True)
    engine_state.prepare()
    load_at_start = os.getloadavg()[0]  # ticks are skipped when the machine is busy
    raw = {}
    for w, h in ((1024, 768), (1920, 1080)):
        xvfb, display = start_xvfb(w, h, 24)
        xclient = None
        try:
            xclient = XClient(display)
            entry = raw[f'{w}x{h}'] = {}
            log(f'{w}x{h}: qix, the bare program, quorl lines and rectangles with 2 images, '
                f'{opts.rounds} turns each')
            entry.update(run_side_by_side(display, xclient, xvfb, (w, h), opts.seconds, opts.rounds,
                                          opts.against))
            if (w, h) == (1024, 768):
                log(f'1024x768: quorl alone for {opts.footprint:.0f} s, its memory')
                entry['footprint'] = run_footprint(display, xclient, (w, h), 5, opts.footprint)
                log('1024x768: start and end, against the bare program')
                starts = entry['starts'] = {'quorl': [], 'bare': []}
                for _ in range(opts.starts):
                    for program in starts:
                        starts[program].append(time_start(display, xclient, (w, h), program))
        finally:
            if xclient is not None:
                xclient.close()
            stop_xvfb(xvfb, display)
    log('the X server killed under each program')
    raw['lost'] = {program: [time_lost_connection(program) for _ in range(opts.starts)]
                   for program in ('quorl', 'bare')}

    print_report('Quorl for Linux beside qix', render(raw), raw, opts.json, began, load_at_start)
    return 0


def render(raw):
    table = Table()
    table.section('the Linux hack on Xvfb, beside qix -root -delay 10000 on the same display, in turns; '
                  '± half-range over the turns')
    rate = lambda run: run['count'] / run['wall']
    own_ms = lambda run: run['cpu']['program'] / run['count'] * 1000
    with_xvfb_ms = lambda run: (run['cpu']['program'] + run['cpu']['xvfb']) / run['count'] * 1000
    xvfb_ms = lambda run: run['cpu']['xvfb'] / run['count'] * 1000
    for size in ('1024x768', '1920x1080'):
        entry = raw[size]
        q = entry['qix']
        (qix_rate, qix_rate_n) = per_turn(q, rate)
        (qix_ms, qix_n), (qix_total, qix_total_n) = per_turn(q, own_ms), per_turn(q, with_xvfb_ms)
        for case in CASES:
            r = entry[case]
            hack_rate, hack_rate_n = per_turn(r, rate)
            table.add(f'{size}, {case}: ticks per second', f'{hack_rate:.1f} ±{hack_rate_n:.1f}%',
                      f'qix {qix_rate:.1f} ±{qix_rate_n:.1f}% frames/s', '', '>= 99', hack_rate >= 99)
            (hack_ms, hack_n), (ratio, ratio_n) = per_turn(r, own_ms), ratio_per_turn(r, q, own_ms, own_ms)
            table.add(f'{size}, {case}: CPU ms per tick, hack', f'{hack_ms:.3f} ±{hack_n:.0f}%',
                      f'qix {qix_ms:.3f} ±{qix_n:.0f}% per frame', f'{ratio:.2f}x ±{ratio_n:.0f}%',
                      '<= 0.8x', hack_ms <= 0.8 * qix_ms)
            (total, total_n) = per_turn(r, with_xvfb_ms)
            ratio, ratio_n = ratio_per_turn(r, q, with_xvfb_ms, with_xvfb_ms)
            table.add(f'{size}, {case}: CPU ms per tick, hack + Xvfb', f'{total:.3f} ±{total_n:.0f}%',
                      f'qix + Xvfb {qix_total:.3f} ±{qix_total_n:.0f}%', f'{ratio:.2f}x ±{ratio_n:.0f}%',
                      '<= 0.5x', total <= 0.5 * qix_total)
            table.add(f'{size}, {case}: CPU s per s, hack / Xvfb',
                      ' / '.join(f'{r["cpu"][k] / r["wall"]:.4f}' for k in ('program', 'xvfb')),
                      'qix / Xvfb ' + ' / '.join(f'{q["cpu"][k] / q["wall"]:.4f}'
                                                 for k in ('program', 'xvfb')))
            other = entry.get(f'{case}, against')
            if other:
                (other_ms, other_n), (ratio, ratio_n) = per_turn(other, own_ms), ratio_per_turn(r, other, own_ms, own_ms)
                table.add(f'{size}, {case}: CPU ms per tick, hack against --against', f'{hack_ms:.3f} ±{hack_n:.0f}%',
                          f'--against {other_ms:.3f} ±{other_n:.0f}%', f'{ratio:.3f}x ±{ratio_n:.0f}%')
        for name, what in (('bare', 'a line drawn and one erased'), ('wake', 'one request that does nothing')):
            (bare_ms, bare_n), (bare_total, bare_total_n) = per_turn(entry[name], own_ms), per_turn(entry[name], with_xvfb_ms)
            table.add(f'{size}: bare program, {what} per frame: CPU ms per frame',
                      '', f'{bare_ms:.3f} ±{bare_n:.0f}% process, {bare_total:.3f} ±{bare_total_n:.0f}% with Xvfb '
                      f'({rate(entry[name]):.1f} frames/s)')
        # What each program's requests cost Xvfb beyond waking it for one
        # that does nothing, and what it sends.
        woken = per_turn(entry['wake'], xvfb_ms)[0]
        beyond = {name: (per_turn(entry[name], xvfb_ms)[0] - woken, entry[name]['bytes'] / entry[name]['count'])
                  for name in (*CASES, 'qix', 'bare')}
        described = lambda names: ', '.join(f'{name} {beyond[name][0]:.3f} ({beyond[name][1]:.0f} bytes)'
                                            for name in names)
        table.add(f'{size}: Xvfb ms per tick or frame beyond its wake ({woken:.3f}); bytes sent',
                  described(CASES), described(('qix', 'bare')))

    table.section('start, end and memory of quorl --root, 1024x768')
    starts = raw['1024x768']['starts']
    hv, hn = spread([r['first_colour'] for r in starts['quorl']])
    bv, bn = spread([r['first_colour'] for r in starts['bare']])
    period = statistics.median(r['poll'] for r in starts['quorl'] + starts['bare'])
    table.add(f'start to first coloured pixel, ms (poll {period:.1f} ms)', f'{hv:.0f} ±{hn:.0f}%',
              f'bare program {bv:.0f} ±{bn:.0f}%', f'{hv / bv:.2f}x')
    seen = [r for r in starts['quorl'] if r.get('first_tick')]
    if seen:
        first = statistics.median(r['first_tick'] for r in seen)
        table.add('start to the first tick, ms; tick of the first colour',
                  f'{first:.0f}; tick {statistics.median(r["colour_tick"] for r in seen):.0f}',
                  f'bare program drawn at {bv:.0f}', f'{first / bv:.2f}x')
    ends = [r['end'] for r in starts['quorl']] + [raw[s][c]['end'] for s in ('1024x768', '1920x1080')
                                                  for c in CASES]
    ends.append(raw['1024x768']['footprint']['end'])
    ev, en = spread(ends)
    table.add('SIGTERM to end of process, ms', f'{ev:.1f} ±{en:.0f}%',
              f'bare program {statistics.median(r["end"] for r in starts["bare"]):.1f}')
    lv, ln = spread(raw['lost']['quorl'])
    table.add('X server killed to end of process, ms', f'{lv:.1f} ±{ln:.0f}%',
              f'bare program {statistics.median(raw["lost"]["bare"]):.1f}')
    r = raw['1024x768']['footprint']
    grown = r['rss_end'] - r['rss_start']
    table.add(f'resident memory at {r["rss_start_at"]:.0f} s / {r["rss_end_at"]:.0f} s, KiB',
              f'{r["rss_start"]} / {r["rss_end"]}', '', f'{grown * 1024 / PAGE:+.0f} pages',
              'within 2 pages', abs(grown) * 1024 <= 2 * PAGE)
    return table


if __name__ == '__main__':
    sys.exit(main())
