#!/usr/bin/env python3
"""Measures Quorl's speed, size and footprint; prints one table (`make bench`).

Every figure stands beside a reference measured in the same run:
  - the engine's tick on the host (Google Benchmark, drawing calls that do
    nothing) against the floor of the work no tick can avoid;
  - the tick drawn into memory (the memory canvas and the rasterizer of the
    Wayland client and the page) at 3840x2160 and 1920x1080, beside the
    same tick clipped to an image of no pixels; with --against OTHER
    (another tree's memory_tick_bench, or its build folder), that build's
    too, each case in turns with this build's, and the ratio;
  - the real quorl.scr /s under Wine on a private Xvfb, at 1024x768 and
    1920x1080: ticks delivered per second, against a bare 10 ms timer program;
    CPU per tick, against xscreensaver's qix per frame on the same display
    and a bare program drawing one line per tick; these programs take turns,
    round after round, and each figure shows its spread over the turns;
  - start to the first coloured pixel and key press to the end, against a bare
    Win32 program that opens a black full-screen window and draws at once;
  - the stripped size and the DLL imports, against a minimal GUI program built
    and stripped the same way; resident memory after 5 s and after 60 s.

Expects `make win32` and the `bench` preset to be built (make bench does
both). docs/performance.md says how each figure is measured.
"""
import concurrent.futures
import json
import os
import math
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from quorl_support import BUILD, REPO, engine, wait_for
from quorl_support.bench import (PAGE, QIX, Table, added_up, against_program, bench_arguments, has_colour,
                                 measure_window, parse_bench_arguments, per_turn, print_report, ratio_per_turn,
                                 spread, time_to_colour)
from quorl_support.display import XClient
from quorl_support.engine import EngineTicks
from quorl_support.processes import prefix_processes, resident_kib, run_seconds, write_syscalls
from quorl_support.wine import WineBox

WIN32 = BUILD / 'win32'
SAVER = WIN32 / 'quorl.scr'
REFERENCE = WIN32 / 'bench' / 'bench_window.exe'
MINIMAL = WIN32 / 'bench' / 'bench_minimal.exe'
TICK_BENCH = REPO / 'build' / 'bench' / 'bench' / 'tick_bench'
MEMORY_TICK_BENCH = REPO / 'build' / 'bench' / 'bench' / 'memory_tick_bench'
TICKS_PER_RUN = 200000  # kTicksPerRun in bench/tick_bench.cpp
SHAPES = {'0': 'lines', '1': 'rounded rects', '2': 'ellipses', '3': 'rectangles'}  # the benches' shape argument
OBJDUMP = 'i686-w64-mingw32-objdump'


# ---------------------------------------------------------------- processes

def box_processes(box):
    """{pid: name} of the processes running in this box's Wine prefix.

    Tests and other programs may run Wine at the same time; only the prefix in a
    process's environment tells ours apart."""
    found = {}
    for proc in prefix_processes(box.prefix):
        try:
            found[proc.pid] = proc.name()
        except OSError:
            pass  # ended meanwhile
    return found


def find_process(box, program, what, proc, timeout=30):
    """The pids in the box of a Windows program, found by its process name
    (which the kernel keeps to 15 characters; psutil completes it from the
    command line when it can), started by `proc`, the wine that must not
    end before the program is seen."""
    name = Path(program).name[:15]

    def look():
        found = [pid for pid, comm in box_processes(box).items() if comm[:15] == name]
        if not found and proc.poll() is not None:
            raise RuntimeError(f'{what}: wine ended with status {proc.returncode} before it was seen; '
                               f'Wine said:\n{box.wine_messages()}')
        return found
    try:
        return wait_for(look, timeout, what=what)
    except TimeoutError as error:
        raise TimeoutError(f'{error}; Wine said:\n{box.wine_messages()}') from None


# ------------------------------------------------------------------- runs

def wine_env(box, debug=None):
    env = dict(box.env)
    if debug:
        env['WINEDEBUG'] = debug
    return env


def end_with_key(box, proc, xclient, timeout=10):
    """Presses a key; returns the milliseconds until the process ended."""
    sent = xclient.press_key()
    proc.wait(timeout)
    return (time.monotonic() - sent) * 1000


def time_start(box, xclient, program, args):
    """Times one start and end of a program.

    Returns milliseconds from starting it to the first coloured pixel, the
    poll period, milliseconds from a key press to its end and, for the saver,
    milliseconds to its first tick and the tick that showed the first colour
    (both read from the engine's state while polling)."""
    if has_colour(xclient):
        raise RuntimeError('the screen has colour before the program starts')
    started = time.monotonic()
    proc = box.start(['wine', str(program), *args])
    ticks = (lambda: EngineTicks.in_saver(proc.pid, SAVER.name, *box.size[:2])) \
        if program == SAVER else None
    try:
        result = time_to_colour(xclient, started, ticks)
    except RuntimeError:
        proc.kill()
        raise
    time.sleep(0.3)
    result['end'] = end_with_key(box, proc, xclient)
    wait_for(lambda: not has_colour(xclient), 10, what='the screen to clear')
    return result


def run_saver(box, size, seconds, warmup=5.0, total=None, debug=None):
    """Runs quorl.scr /s; measures a window of `seconds` after `warmup`.

    With `debug` (a WINEDEBUG value), Wine's palette trace counts the ticks
    too: one "NtGdiCreatePaletteInternal entries=256" line per tick. With
    `total`, the saver goes on until then for its resident memory."""
    trace = tempfile.TemporaryFile() if debug else None
    wine_stderr = {'stderr': trace} if trace else {}  # else the box's log, which a failure to start shows
    proc = box.start(['wine', str(SAVER), '/s'], env=wine_env(box, debug), **wine_stderr)
    traced = lambda: trace_lines(trace, b'NtGdiCreatePaletteInternal entries=256')
    pid = find_process(box, SAVER, 'the saver process', proc)[0]
    if pid != proc.pid:
        raise RuntimeError('the saver is not the process wine started')
    started = time.monotonic()
    time.sleep(warmup)
    ticks = EngineTicks.in_saver(pid, SAVER.name, *size)
    others = box_processes(box)
    groups = {'saver': [pid],
              'wineserver': [p for p, n in others.items() if n.startswith('wineserver')],
              'xvfb': [box.xvfb.pid],
              'wine-other': [p for p, n in others.items()
                             if p != pid and not n.startswith('wineserver')]}
    result = {'rss_start': resident_kib(pid), 'rss_start_at': time.monotonic() - started}
    if debug:
        lines0, t0 = traced(), time.monotonic()
    result.update(measure_window(groups, seconds, ticks.read, cpu=run_seconds))
    if debug:
        result['trace_count'], result['trace_wall'] = traced() - lines0, time.monotonic() - t0
        trace.close()
    if total:
        time.sleep(max(0.0, total - (time.monotonic() - started)))
        result['rss_end'] = resident_kib(pid)
        result['rss_end_at'] = time.monotonic() - started
    result['ticks_total'] = ticks.read()
    result['seed'] = ticks.seed
    ticks.close()
    return proc, result


def trace_lines(file, text):
    """How many lines of a growing trace file contain `text`, so far."""
    file.seek(0)
    return file.read().count(text)


def run_reference_timer(box, seconds, mode='timer', warmup=1.5):
    """The bare program's 10 ms timer: ticks per second and CPU per tick.

    The program counts its own ticks and times them from the first to the
    last; its CPU is taken over a window that starts after `warmup`, so that
    Wine's start-up is left out, and ends just before the program does. The
    ticks of that window are its length times the program's rate."""
    out = tempfile.TemporaryFile()  # a pipe would stay open in Wine's services
    proc = box.start(['wine', str(REFERENCE), mode, str(math.ceil(seconds + warmup))], env=box.env,
                     stdout=out)
    pid = find_process(box, REFERENCE, 'the reference program', proc)[0]
    server = [p for p, n in box_processes(box).items() if n.startswith('wineserver')]
    sample = lambda: (time.monotonic(), run_seconds(pid),
                      sum(run_seconds(p) for p in server) + run_seconds(box.xvfb.pid))
    time.sleep(warmup)
    first = last = sample()
    while proc.poll() is None:
        try:
            last = sample()
        except OSError:  # ended between poll and read
            break
        time.sleep(0.02)
    proc.wait(60)
    out.seek(0)
    words = out.read().decode().split()
    count, ms = int(words[words.index('ticks') + 1]), int(words[words.index('ms') + 1])
    rate = count / (ms / 1000)
    window = last[0] - first[0]
    return {'count': rate * window, 'wall': window, 'rate': rate,
            'cpu': last[1] - first[1], 'server': last[2] - first[2]}


def run_qix(box, seconds, warmup=2.0):
    """xscreensaver's qix on the box's display: frames and CPU over `seconds`.

    qix sends each frame's drawing in one write to the X server, then waits
    for the server (XSync) and sleeps its -delay; the count of its write
    system calls (/proc/PID/io syscw) is its frame count, read for free."""
    env = dict(box.env)
    proc = subprocess.Popen([str(QIX), '-root', '-delay', '10000'], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(warmup)
    groups = {'qix': [proc.pid], 'xvfb': [box.xvfb.pid]}
    result = measure_window(groups, seconds, lambda: write_syscalls(proc.pid), cpu=run_seconds)
    proc.terminate()
    proc.wait(10)
    return result


# -------------------------------------------------------------- host tick

def host_ticks(repetitions):
    """{case: [(tick ns, floor ns, ratio) of each repetition]}."""
    out = subprocess.run([str(TICK_BENCH), '--benchmark_format=json',
                          f'--benchmark_repetitions={repetitions}',
                          '--benchmark_enable_random_interleaving=true'],
                         capture_output=True, text=True, check=True).stdout
    runs = {}
    for bench in json.loads(out)['benchmarks']:
        if bench.get('run_type') == 'iteration':
            case = bench['run_name'].split('/iterations:')[0]
            runs.setdefault(case, []).append((bench['tick_ns'], bench['floor_ns'], bench['ratio']))
    return runs


def host_instructions(case):
    """Instructions per tick and per floor step under callgrind, counts that
    the machine's noise does not move: StepPattern and RunFloor with all
    they call, over one run of the case."""
    with tempfile.NamedTemporaryFile() as profile:
        subprocess.run(['valgrind', '--tool=callgrind', f'--callgrind-out-file={profile.name}',
                        '--toggle-collect=*BM_Tick*', str(TICK_BENCH),
                        f'--benchmark_filter={case}/'], capture_output=True, check=True)
        out = subprocess.run(['callgrind_annotate', '--inclusive=yes', profile.name],
                             capture_output=True, text=True, check=True).stdout

    def inclusive(function):
        line = next(line for line in out.splitlines() if function in line)
        return int(line.split()[0].replace(',', '')) / TICKS_PER_RUN
    return inclusive('StepPattern('), inclusive('RunFloor(')


def case_arguments(case):
    """A benchmark's arguments from its name, 'BM_Name/shape:2/mirror:1/...'."""
    return dict(field.split(':') for field in case.split('/')[1:] if ':' in field)


def memory_label(case):
    args = case_arguments(case)
    width = int(args['width'])
    return f'{width}x{width // 16 * 9}: {SHAPES[args["shape"]]}' + (', mirror' if args['mirror'] != '0' else '')


def memory_ticks(table, raw, repetitions):
    """The tick drawn into memory (bench/memory_tick_bench.cpp), beside the
    same tick clipped to an image of no pixels, in the same run."""
    out = subprocess.run([str(MEMORY_TICK_BENCH), '--benchmark_format=json',
                          f'--benchmark_repetitions={repetitions}'],
                         capture_output=True, text=True, check=True).stdout
    runs = {}
    for bench in json.loads(out)['benchmarks']:
        if bench.get('run_type') == 'iteration':
            runs.setdefault(bench['run_name'].split('/iterations:')[0], []).append(
                (bench['tick_ns'], bench['empty_ns']))
    raw['memory'] = runs
    table.section(f'engine tick drawn into memory, CPU ns per tick (median of {repetitions} runs)')
    for case, reps in runs.items():
        args = case_arguments(case)
        (tick, noise), (empty, _) = (spread([rep[k] for rep in reps]) for k in range(2))
        default = args['width'] == '3840' and args['shape'] == '0' and args['mirror'] == '0'  # goal: a few µs
        table.add(memory_label(case), f'{tick:.0f} ±{noise:.0f}%', f'no pixels {empty:.0f}', f'{tick / empty:.1f}x',
                  '<= 5000 ns' if default else '', tick <= 5000 if default else None)


def memory_tick(program, case):
    """One run of one case of a build's memory_tick_bench: ns per tick. The
    case is found by its arguments' values, whatever a build names them
    (older builds call the mirror 'double')."""
    name, *fields = case.split('/')
    values = [field.split(':', 1)[-1] for field in fields]
    case_filter = '^' + '/'.join([re.escape(name)] + [f'[^/:]+:{re.escape(value)}' for value in values]) + '$'
    out = subprocess.run([str(program), '--benchmark_format=json', f'--benchmark_filter={case_filter}'],
                         capture_output=True, text=True, check=True).stdout
    (bench,) = (b for b in json.loads(out)['benchmarks'] if b.get('run_type') == 'iteration')
    return bench['tick_ns']


def memory_ticks_against(table, raw, other, turns):
    """This build's tick drawn into memory against another build's (its
    memory_tick_bench), in turns: in each, every case runs once in each
    build, one right after the other, the first of the two in turn, so
    that the machine's load falls on both alike. The ratio is the median
    of the turns' ratios."""
    listed = subprocess.run([str(MEMORY_TICK_BENCH), '--benchmark_list_tests'],
                            capture_output=True, text=True, check=True).stdout.split()
    builds = {'this': MEMORY_TICK_BENCH, 'other': other}
    runs = {case: {name: [] for name in builds} for case in listed}
    for turn in range(turns):
        for case in listed:
            for name in (list(builds) if turn % 2 == 0 else list(builds)[::-1]):
                runs[case][name].append(memory_tick(builds[name], case))
    raw['memory_against'] = {'other': str(other), 'turns': runs}
    table.section(f'engine tick drawn into memory against --against {other}, CPU ns per tick, '
                  f'median of {turns} turns; ± half-range (of the ratio: of the turns\' ratios)')
    for case, run in runs.items():
        (this, this_n), (that, that_n) = spread(run['this']), spread(run['other'])
        ratio, ratio_n = spread([a / b for a, b in zip(run['this'], run['other'])])
        table.add(memory_label(case), f'{this:.0f} ±{this_n:.0f}%', f'--against {that:.0f} ±{that_n:.0f}%',
                  f'{ratio:.3f}x ±{ratio_n:.0f}%', '<= 1.05x', ratio <= 1.05)


# ------------------------------------------------------------------- size

def dll_imports(path):
    out = subprocess.run([OBJDUMP, '-p', str(path)], capture_output=True, text=True,
                         check=True).stdout
    return [line.split(':', 1)[1].strip() for line in out.splitlines() if 'DLL Name:' in line]


# ------------------------------------------------------------------ table

def parse_args(argv):
    parser = bench_arguments(__doc__, against=MEMORY_TICK_BENCH)
    parser.add_argument('--starts', type=int, default=5, help='start/end runs of each program')
    parser.add_argument('--repetitions', type=int, default=7, help='host benchmark repetitions')
    parser.add_argument('--turns', type=int, default=5,
                        help='turns of the tick drawn into memory against --against')
    opts = parse_bench_arguments(parser, argv)
    opts.against = against_program(opts.against, MEMORY_TICK_BENCH)
    return opts


def measure_host(table, raw, opts, log):
    """The engine's tick on the host, in time and in instructions."""
    log('host: engine tick against its floor')
    runs = host_ticks(opts.repetitions)
    raw['host'] = runs
    table.section(f'engine tick on the host, CPU ns per tick (median of {opts.repetitions} '
                  'runs; ± half-range)')
    labels = {}
    for case, reps in sorted(runs.items()):
        args = case_arguments(case)
        label = f'tick, {SHAPES[args["shape"]]}' + (', mirror' if args['mirror'] != '0' else '')
        if args['maxSize'] != '0':
            label += f', maxSize {args["maxSize"]}'
        labels[case] = label
        (tick, tick_noise), (floor, floor_noise), (ratio, ratio_noise) = (
            spread([rep[k] for rep in reps]) for k in range(3))
        table.add(label, f'{tick:.0f} ±{tick_noise:.0f}%', f'floor {floor:.0f} ±{floor_noise:.0f}%',
                  f'{ratio:.2f}x ±{ratio_noise:.0f}%', '<= 1.5x', ratio <= 1.5)
    if shutil.which('valgrind'):
        log('host: instructions per tick (callgrind), every case')
        # The counts do not depend on the machine's load, so the runs go side
        # by side.
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            raw['instructions'] = dict(zip(labels, pool.map(host_instructions, labels)))
        for case, (tick, floor) in raw['instructions'].items():
            table.add(f'{labels[case]}: instructions (callgrind)', f'{tick:.0f}',
                      f'floor {floor:.0f}', f'{tick / floor:.2f}x', '<= 1.5x', tick / floor <= 1.5)
    log('host: the tick drawn into memory')
    memory_ticks(table, raw, opts.repetitions)
    if opts.against:
        log(f'host: the tick drawn into memory against {opts.against}, in {opts.turns} turns')
        memory_ticks_against(table, raw, opts.against, opts.turns)


def measure_size(table, raw):
    """Size and imports: no Wine needed."""
    size, minimal = SAVER.stat().st_size, MINIMAL.stat().st_size
    raw['size'] = {'quorl': size, 'minimal': minimal}
    table.section('size')
    table.add('quorl.scr stripped, bytes', size, f'minimal GUI {minimal}',
              f'{size / minimal:.2f}x', '<= 24576', size <= 24576)
    imports, minimal_imports = dll_imports(SAVER), dll_imports(MINIMAL)
    raw['imports'] = {'quorl': imports, 'minimal': minimal_imports}
    table.add('DLL imports', ' '.join(imports), ' '.join(minimal_imports), '',
              'system DLLs only',
              all(d.upper() in ('KERNEL32.DLL', 'USER32.DLL', 'GDI32.DLL', 'MSVCRT.DLL')
                  for d in imports))


def measure_under_wine(opts, log):
    """Start and end, ticks, CPU and memory, and the peer, at both sizes:
    {(width, height): figures}."""
    per_resolution = {}
    for size_wh in ((1024, 768), (1920, 1080)):
        w, h = size_wh
        with WineBox(f'bench-{w}x{h}', w, h) as box:
            xclient = XClient(box.display)
            try:
                entry = per_resolution[size_wh] = {}
                if size_wh == (1024, 768):
                    log('1024x768: start and end, against the bare program')
                    time_start(box, xclient, REFERENCE, [])  # first Wine start: warm-up
                    starts = {'quorl': [], 'reference': []}
                    for _ in range(opts.starts):
                        starts['reference'].append(time_start(box, xclient, REFERENCE, []))
                        starts['quorl'].append(time_start(box, xclient, SAVER, ['/s']))
                    entry['starts'] = starts
                    log('1024x768: tick count checked against Wine\'s palette trace')
                    proc, entry['traced'] = run_saver(box, size_wh, opts.seconds / 2, warmup=3,
                                                      debug='trace+palette')
                    end_with_key(box, proc, xclient)
                    log(f'1024x768: quorl.scr /s alone for {opts.footprint:.0f} s, its memory')
                    proc, entry['footprint'] = run_saver(box, size_wh, 1, total=opts.footprint)
                    end_with_key(box, proc, xclient)
                entry.update(measure_in_turns(box, xclient, size_wh, opts, log))
            finally:
                xclient.close()
    return per_resolution


def measure_in_turns(box, xclient, size, opts, log):
    """The saver, the bare program (drawing, and at 1024x768 its empty timer)
    and qix, each run for seconds / rounds in its turn, round after round, so
    that a swing of the machine's load falls on all of them alike. Each turn
    is a run of its own: two full-screen Windows programs cannot share one
    screen, and the bare program counts its ticks over its whole run.

    {program: its turns added up, with the turns themselves under 'turns'}."""
    seconds = opts.seconds / opts.rounds
    programs = {'draw': lambda: run_reference_timer(box, seconds, 'draw'),
                'saver': lambda: run_saver_turn(box, xclient, size, seconds),
                'qix': lambda: run_qix(box, seconds)}
    if size == (1024, 768):
        programs['timer'] = lambda: run_reference_timer(box, seconds)
    w, h = size
    log(f'{w}x{h}: {", ".join(programs)} in {opts.rounds} turns of {seconds:.0f} s each')
    turns = {name: [] for name in programs}
    for _ in range(opts.rounds):
        for name, run in programs.items():
            turns[name].append(run())
    return {name: added_up(runs) for name, runs in turns.items()}


def run_saver_turn(box, xclient, size, seconds):
    proc, result = run_saver(box, size, seconds, warmup=2)
    result['end_after_run'] = end_with_key(box, proc, xclient)
    return result


def add_wine_rows(table, per_resolution, rounds):
    """The rows of the figures measured under Wine, each beside its reference;
    ± is the half-range over the turns (of the ratio: over the rounds)."""
    timer = per_resolution[(1024, 768)]['timer']
    table.section(f'under Wine on Xvfb, in {rounds} turns each; ± half-range over the turns')
    rate = lambda run: run['count'] / run['wall']
    saver_ms = lambda run: run['cpu']['saver'] / run['count'] * 1000
    saver_total = lambda run: (run['cpu']['saver'] + run['cpu']['wineserver']
                               + run['cpu']['xvfb']) / run['count'] * 1000
    qix_ms = lambda run: run['cpu']['qix'] / run['count'] * 1000
    qix_total = lambda run: (run['cpu']['qix'] + run['cpu']['xvfb']) / run['count'] * 1000
    bare_ms = lambda run: run['cpu'] / run['count'] * 1000
    bare_total = lambda run: (run['cpu'] + run['server']) / run['count'] * 1000
    for (w, h), entry in per_resolution.items():
        s, q, d = entry['saver'], entry['qix'], entry['draw']
        (r, rn), (tr, trn) = per_turn(s, rate), per_turn(timer, rate)
        table.add(f'{w}x{h}: ticks per second', f'{r:.1f} ±{rn:.1f}%',
                  f'bare 10 ms timer {tr:.1f} ±{trn:.1f}%' if (w, h) == (1024, 768) else '',
                  '', '>= 95', r >= 95)
        (v, vn), (p, pn) = per_turn(s, saver_ms), per_turn(q, qix_ms)
        ratio, ratio_n = ratio_per_turn(s, q, saver_ms, qix_ms)
        table.add(f'{w}x{h}: CPU ms per tick, saver process', f'{v:.3f} ±{vn:.0f}%',
                  f'qix {p:.3f} ±{pn:.0f}% per frame ({rate(q):.0f} frames/s)',
                  f'{ratio:.2f}x ±{ratio_n:.0f}%', "<= peer's", v <= p)
        (v, vn), (p, pn) = per_turn(s, saver_total), per_turn(q, qix_total)
        ratio, ratio_n = ratio_per_turn(s, q, saver_total, qix_total)
        table.add(f'{w}x{h}: CPU ms per tick, + wineserver + Xvfb', f'{v:.3f} ±{vn:.0f}%',
                  f'qix + Xvfb {p:.3f} ±{pn:.0f}%', f'{ratio:.2f}x ±{ratio_n:.0f}%', "<= peer's",
                  v <= p)
        (v, vn), (b, bn) = per_turn(s, saver_ms), per_turn(d, bare_ms)
        ratio, ratio_n = ratio_per_turn(s, d, saver_ms, bare_ms)
        (bt, btn) = per_turn(d, bare_total)
        table.add(f'{w}x{h}: bare program, one line per tick: CPU ms per tick',
                  f'saver {v:.3f} ±{vn:.0f}%',
                  f'{b:.3f} ±{bn:.0f}% process, {bt:.3f} ±{btn:.0f}% with wineserver + Xvfb',
                  f'{ratio:.2f}x ±{ratio_n:.0f}%')
        table.add(f'{w}x{h}: CPU s per s: saver / wineserver / Xvfb',
                  ' / '.join(f'{s["cpu"][k] / s["wall"]:.3f}' for k in ('saver', 'wineserver', 'xvfb')),
                  'qix / Xvfb ' + ' / '.join(f'{q["cpu"][k] / q["wall"]:.3f}' for k in ('qix', 'xvfb')))
    traced = per_resolution[(1024, 768)]['traced']
    plain = per_resolution[(1024, 768)]['saver']
    table.add('1024x768: ticks/s counted two ways, in one traced run',
              f'{traced["count"] / traced["wall"]:.1f} engine state',
              f'{traced["trace_count"] / traced["trace_wall"]:.1f} Wine palette trace')
    table.add('1024x768: saver CPU ms per tick, traced / not traced',
              f'{saver_ms(plain):.3f} not traced',
              f'{saver_ms(traced):.3f} traced (trace+palette)')
    seeds = {turn['seed'] for entry in per_resolution.values() for turn in entry['saver']['turns']}
    table.add('generator start state seen in the saver', ' '.join(map(str, sorted(seeds))),
              'the engine starts it at 1', '', '1', seeds == {1})
    (v, vn), (t, tn) = per_turn(timer, bare_ms), per_turn(timer, bare_total)
    table.add('1024x768: bare program, empty 10 ms timer: CPU ms per tick', '',
              f'{v:.3f} ±{vn:.0f}% process, {t:.3f} ±{tn:.0f}% with wineserver + Xvfb')
    add_start_rows(table, per_resolution)


def add_start_rows(table, per_resolution):
    """Start to the first colour, key to the end, and the memory over a run."""
    starts = per_resolution[(1024, 768)]['starts']
    qf = [r['first_colour'] for r in starts['quorl']]
    rf = [r['first_colour'] for r in starts['reference']]
    qv, qn = spread(qf)
    rv, rn = spread(rf)
    period = statistics.median(r['poll'] for r in starts['quorl'] + starts['reference'])
    table.add(f'start to first coloured pixel, ms (poll {period:.1f} ms)', f'{qv:.0f} ±{qn:.0f}%',
              f'bare window {rv:.0f} ±{rn:.0f}%', f'{qv / rv:.2f}x', '<= 1.1x', qv / rv <= 1.1)
    ticks_seen = [r for r in starts['quorl'] if r.get('first_tick')]
    if ticks_seen:
        table.add('start to the first tick, ms; tick of the first colour',
                  f'{statistics.median(r["first_tick"] for r in ticks_seen):.0f}; tick '
                  f'{statistics.median(r["colour_tick"] for r in ticks_seen):.0f}',
                  f'bare window drawn at {rv:.0f}',
                  f'{statistics.median(r["first_tick"] for r in ticks_seen) / rv:.2f}x')
    qe = [r['end'] for r in starts['quorl']] + [turn['end_after_run'] for e in per_resolution.values()
                                                for turn in e['saver']['turns']]
    re_ = [r['end'] for r in starts['reference']]
    ev, en = spread(qe)
    table.add('key press to end of process, ms', f'{ev:.0f} ±{en:.0f}%',
              f'bare window {statistics.median(re_):.0f}', '', '<= 50', ev <= 50)
    s = per_resolution[(1024, 768)]['footprint']
    grown = s['rss_end'] - s['rss_start']
    table.add(f'resident memory at {s["rss_start_at"]:.0f} s / {s["rss_end_at"]:.0f} s, KiB',
              f'{s["rss_start"]} / {s["rss_end"]}', '', f'{grown * 1024 / PAGE:+.0f} pages',
              'within 2 pages', abs(grown) * 1024 <= 2 * PAGE)


def main(argv=None):
    opts = parse_args(argv)
    for path in (SAVER, REFERENCE, MINIMAL, TICK_BENCH, MEMORY_TICK_BENCH, QIX):
        if not path.exists():
            sys.exit(f'run_bench: {path} is missing (make bench builds it)')
    began = time.monotonic()
    load_at_start = os.getloadavg()[0]
    engine.prepare()
    raw = {}
    table = Table()
    log = lambda text: print(f'[{time.monotonic() - began:5.0f} s] {text}', file=sys.stderr,
                             flush=True)
    measure_host(table, raw, opts, log)
    measure_size(table, raw)
    per_resolution = measure_under_wine(opts, log)
    raw['wine'] = {f'{w}x{h}': v for (w, h), v in per_resolution.items()}
    add_wine_rows(table, per_resolution, opts.rounds)
    print_report('Quorl benchmark', table, raw, opts.json, began, load_at_start)
    return 0


if __name__ == '__main__':
    sys.exit(main())
