#!/usr/bin/env python3
"""Measures quorl-wayland under headless sway; prints one table.

`make bench` runs it after hack_bench.py. At 1920x1080, 60 Hz:
  - three pairs measured in turns (each running while the other two are
    stopped with SIGSTOP, round after round, so that each meets the same
    load from the rest of the machine): quorl-wayland in a headless sway of
    its own, the bare Wayland client (bench/bare_wayland.c: one line drawn
    and damaged per frame, the floor) in another, and the X hack
    (quorl --root) on an Xvfb of the same size. CPU per second of each
    program and of its server (the scheduler's run time, every thread);
    ticks or frames per second;
  - quorl-wayland's wakeups per second (voluntary context switches of every
    thread of every one of its processes) at 60 Hz, at 15 Hz (swaymsg
    output ... mode ...@15Hz), and while the compositor sends no frames
    (sway stopped: headless outputs in sway 1.7 can be neither disabled nor
    put to DPMS off);
  - its wakeups per second at --delay 1000000 (one tick a second) on 60 Hz:
    it sleeps until each tick's time, not through every refresh;
  - its CPU per second on an output at scale 1.5 (1920x1080 device pixels,
    1280x720 logical: drawn at the device size and shown through a
    viewport), beside its CPU at scale 1;
  - its resident memory (every process) 5 s and 60 s after its start, and
    with three outputs;
  - with --against OTHER (another build of quorl-wayland, say an older
    tree's, or that tree's build folder), that build in a headless sway of
    its own as a fourth pair in the turns: CPU per second and ticks per
    second against this build's.

Expects build/linux (the `linux` preset: quorl, quorl-wayland and
bench_bare_wayland).
"""
import json
import os
import signal
import subprocess
import sys
import time

from quorl_support import BUILD, wait_for
from quorl_support.bench import against_program, bench_arguments, parse_bench_arguments, Table, machine
from quorl_support.compositor import Sway
from quorl_support.display import start_xvfb, stop_xvfb
from quorl_support.engine import EngineTicks, wayland_pictures
from quorl_support.processes import resident_kib, run_seconds

LINUX = BUILD / 'linux'
SAVER = LINUX / 'wayland' / 'quorl-wayland'
BARE = LINUX / 'bench' / 'bench_bare_wayland'
HACK = LINUX / 'quorl'
SIZE = (1920, 1080)
RUNS = BUILD / 'bench-wayland'


def wakeups(pids):
    """Voluntary context switches of every thread of the processes."""
    total = 0
    for pid in pids:
        for task in os.listdir(f'/proc/{pid}/task'):
            try:
                with open(f'/proc/{pid}/task/{task}/status') as f:
                    for line in f:
                        if line.startswith('voluntary_ctxt_switches:'):
                            total += int(line.split()[1])
            except FileNotFoundError:
                pass  # a thread that ended meanwhile
    return total


def engine_ticks(make, what):
    """The tick counter make() gives, once it reads a consistent engine state."""
    def attach():
        try:
            ticks = make()
        except (OSError, RuntimeError):
            return None
        if ticks.peek() is None:
            ticks.close()
            return None
        return ticks
    return wait_for(attach, 30, what=f"{what}'s engine state")


def window(pids, seconds, counter):
    """Over `seconds`: CPU seconds of the pids, their wakeups, the counter's advance."""
    cpu0, wake0, count0, t0 = sum(map(run_seconds, pids)), wakeups(pids), counter(), time.monotonic()
    time.sleep(seconds)
    cpu1, wake1, count1, t1 = sum(map(run_seconds, pids)), wakeups(pids), counter(), time.monotonic()
    wall = t1 - t0
    return {'cpu': (cpu1 - cpu0) / wall, 'wakeups': (wake1 - wake0) / wall, 'rate': (count1 - count0) / wall}


def pause(pids, stop):
    for pid in pids:
        os.kill(pid, signal.SIGSTOP if stop else signal.SIGCONT)


def side_by_side(pairs, seconds, rounds, after_turn=lambda: None):
    """pairs: {name: (program pids, server pids, counter)}; each measured in
    turns while the others are stopped, after_turn() called after each. CPU
    per second of the program and of its server, the program's wakeups and
    the counter's rate."""
    results = {name: {'program': [], 'server': [], 'wakeups': [], 'rate': []} for name in pairs}
    for programs, servers, _ in pairs.values():
        pause(programs + servers, True)
    for _ in range(rounds):
        for name, (programs, servers, counter) in pairs.items():
            pause(servers + programs, False)
            time.sleep(0.3)  # back at its pace
            before = sum(map(run_seconds, servers))
            turn = window(programs, seconds / rounds, counter)
            server = sum(map(run_seconds, servers)) - before
            pause(programs + servers, True)
            after_turn()
            for key in ('wakeups', 'rate'):
                results[name][key].append(turn[key])
            results[name]['program'].append(turn['cpu'])
            results[name]['server'].append(server / (seconds / rounds))
    for programs, servers, _ in pairs.values():
        pause(servers + programs, False)
    return {name: {k: sum(v) / len(v) for k, v in r.items()} for name, r in results.items()}


def footprint(proc):
    return resident_kib(proc.pid)


def main(argv=None):
    parser = bench_arguments(__doc__, against=SAVER)
    opts = parse_bench_arguments(parser, argv)
    opts.against = against_program(opts.against, SAVER)
    for path in (SAVER, BARE, HACK, *([opts.against] if opts.against else [])):
        if not path.is_file():
            sys.exit(f'{path}: build the linux tree first (cmake --preset linux && cmake --build --preset linux)')

    figures = {}
    saver_sway = Sway(RUNS / 'saver', [SIZE], refresh=60)
    bare_sway = Sway(RUNS / 'bare', [SIZE], refresh=60)
    other_sway = Sway(RUNS / 'against', [SIZE], refresh=60) if opts.against else None
    xvfb, display = start_xvfb(*SIZE, 24)
    procs = []
    try:
        started = time.monotonic()
        saver = saver_sway.start_client([SAVER], stderr=subprocess.DEVNULL)
        procs.append(saver)
        bare = bare_sway.start_client([BARE])
        procs.append(bare)
        hack = subprocess.Popen([HACK, '--root'], env={'PATH': '/usr/bin:/bin', 'DISPLAY': display},
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(hack)
        (picture,) = wait_for(lambda: wayland_pictures(saver.pid, SAVER), 10, what='the picture')
        ticks = engine_ticks(lambda: EngineTicks.in_wayland(picture, SAVER), 'the picture')
        hack_ticks = engine_ticks(lambda: EngineTicks.in_hack(hack.pid, HACK, SIZE), 'the hack')
        time.sleep(max(0.0, 5 - (time.monotonic() - started)))
        figures['rss_5s'] = footprint(saver)
        frames = lambda pid=bare.pid: wakeups([pid])  # the bare client wakes once a frame, or twice
        pairs = {'quorl-wayland': ([saver.pid], [saver_sway.proc.pid], ticks.read),
                 'bare': ([bare.pid], [bare_sway.proc.pid], frames),
                 'X hack': ([hack.pid], [xvfb.pid], hack_ticks.read)}
        if other_sway:
            other = other_sway.start_client([opts.against], stderr=subprocess.DEVNULL)
            procs.append(other)
            (picture,) = wait_for(lambda: wayland_pictures(other.pid, opts.against), 10, what='the picture')
            other_ticks = engine_ticks(lambda: EngineTicks.in_wayland(picture, opts.against), 'the picture')
            pairs['against'] = ([other.pid], [other_sway.proc.pid], other_ticks.read)
        def late_footprint():  # the first turn to end after opts.footprint seconds
            if 'rss_late' not in figures and time.monotonic() - started >= opts.footprint:
                figures['rss_late'] = footprint(saver)
                figures['rss_late_at'] = time.monotonic() - started
        figures['turns'] = side_by_side(pairs, opts.seconds, opts.rounds, late_footprint)

        # The pace follows the compositor: 15 Hz, then no frames at all.
        saver_sway.set_output('HEADLESS-1', f'mode {SIZE[0]}x{SIZE[1]}@15Hz')
        time.sleep(0.5)
        figures['at_15hz'] = window([saver.pid], 4, ticks.read)
        saver_sway.set_output('HEADLESS-1', f'mode {SIZE[0]}x{SIZE[1]}@60Hz')
        time.sleep(0.5)
        figures['at_60hz'] = window([saver.pid], 4, ticks.read)
        pause([saver_sway.proc.pid], True)
        time.sleep(0.5)
        figures['no_frames'] = window([saver.pid], 4, ticks.read)
        pause([saver_sway.proc.pid], False)

        # Three outputs of their own sizes, in a third sway.
        with Sway(RUNS / 'three', [SIZE, (1280, 1024), (1024, 768)], refresh=60) as three:
            many = three.start_client([SAVER], stderr=subprocess.DEVNULL)
            procs.append(many)
            wait_for(lambda: len(wayland_pictures(many.pid, SAVER)) == 3, 10, what='three pictures')
            time.sleep(3)
            figures['three'] = window([many.pid], 4, lambda: 0)
            figures['three']['rss'] = footprint(many)
            many.terminate()
            many.wait(10)

        # A fractional scale, then one tick a second, in a sway of their own.
        with Sway(RUNS / 'scaled', [SIZE], refresh=60) as scaled:
            scaled.set_output('HEADLESS-1', 'scale 1.5')
            wait_for(lambda: scaled.outputs()['HEADLESS-1'][:2] == (1280, 720), 10, what='scale 1.5')
            for key, args in (('fractional', []), ('slow', ['--delay', '1000000'])):
                run = scaled.start_client([SAVER, *args], stderr=subprocess.DEVNULL)
                procs.append(run)
                (picture,) = wait_for(lambda: wayland_pictures(run.pid, SAVER), 10, what='the picture')
                counter = engine_ticks(lambda: EngineTicks.in_wayland(picture, SAVER, SIZE), 'the picture')
                time.sleep(1)
                figures[key] = window([run.pid], 4, counter.read)
                counter.close()
                run.terminate()
                run.wait(10)

        time.sleep(max(0.0, opts.footprint - (time.monotonic() - started)))
        late_footprint()
        ticks.close()
        hack_ticks.close()
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        saver_sway.stop()
        bare_sway.stop()
        if other_sway:
            other_sway.stop()
        stop_xvfb(xvfb, display)

    if opts.json:
        opts.json.write_text(json.dumps(figures, indent=1))
    print(render(figures))


def render(f):
    t = f['turns']
    q, bare, hack = t['quorl-wayland'], t['bare'], t['X hack']
    ms = lambda cpu: f'{cpu * 1000:.2f} ms/s'
    table = Table()
    table.section(f'Wayland at {SIZE[0]}x{SIZE[1]}, headless sway (pixman), in turns')
    table.add('client CPU: quorl-wayland vs bare client', ms(q['program']), ms(bare['program']),
              f'{q["program"] / bare["program"]:.2f}x', '<= 1.2x', q['program'] <= 1.2 * bare['program'])
    table.add('compositor CPU: sway with each', ms(q['server']), ms(bare['server']),
              f'{q["server"] / bare["server"]:.2f}x')
    ours, theirs = q['program'] + q['server'], hack['program'] + hack['server']
    table.add('client + compositor vs X hack + Xvfb', ms(ours), ms(theirs), f'{ours / theirs:.2f}x',
              '<= 0.5x', ours <= 0.5 * theirs)
    table.add('X hack alone / Xvfb alone', ms(hack['program']), ms(hack['server']))
    table.add('ticks per second (quorl-wayland vs X hack)', f'{q["rate"]:.1f}', f'{hack["rate"]:.1f}')
    other = t.get('against')
    if other:
        table.add('client CPU: quorl-wayland vs --against', ms(q['program']), ms(other['program']),
                  f'{q["program"] / other["program"]:.3f}x')
        table.add('compositor CPU: sway with quorl-wayland vs with --against', ms(q['server']), ms(other['server']),
                  f'{q["server"] / other["server"]:.3f}x')
        table.add('ticks per second (quorl-wayland vs --against)', f'{q["rate"]:.1f}', f'{other["rate"]:.1f}')
    table.section('Wakeups (voluntary context switches, every thread)')
    for key, hz in (('at_60hz', 60), ('at_15hz', 15)):
        w = f[key]
        table.add(f'per second at {hz} Hz (ticks/s {w["rate"]:.0f})', f'{w["wakeups"]:.1f}',
                  f'{hz} refreshes', f'{w["wakeups"] / hz:.2f}/refresh', '<= 2/refresh',
                  w['wakeups'] <= 2 * hz)
    w = f['no_frames']
    table.add('per second with no frames (compositor stopped)', f'{w["wakeups"]:.1f}', '0',
              f'ticks/s {w["rate"]:.0f}', '0', w['wakeups'] == 0)
    w = f['three']
    table.add('per second, three outputs at 60 Hz', f'{w["wakeups"]:.1f}', '180 refreshes',
              f'{w["wakeups"] / 180:.2f}/refresh', '<= 2/refresh', w['wakeups'] <= 360)
    table.add('bare client, per second at 60 Hz', f'{bare["wakeups"]:.1f}', '60 refreshes')
    w = f['slow']
    table.add('per second at --delay 1000000, 60 Hz (one tick a second)', f'{w["wakeups"]:.1f}', '60 refreshes',
              f'ticks/s {w["rate"]:.1f}', '<= 5', w['wakeups'] <= 5)
    table.section('Scale 1.5 (1920x1080 device pixels, 1280x720 logical), alone')
    w = f['fractional']
    table.add('client CPU at scale 1.5 vs at scale 1 (in turns)', ms(w['cpu']), ms(q['program']),
              f'{w["cpu"] / q["program"]:.2f}x')
    table.add('ticks per second at scale 1.5', f'{w["rate"]:.1f}', '')
    table.section('Resident memory (every process)')
    table.add('quorl-wayland 5 s after start', f'{f["rss_5s"]} KiB', '')
    table.add(f'quorl-wayland {f["rss_late_at"]:.0f} s after start', f'{f["rss_late"]} KiB', '')
    table.add('three outputs (1920x1080, 1280x1024, 1024x768)', f'{f["three"]["rss"]} KiB', '')
    return f'{machine()}\n\n{table.render()}'


if __name__ == '__main__':
    main()
