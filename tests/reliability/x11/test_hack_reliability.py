"""The Linux hack `quorl`, built with ASan and UBSan, at the edges of what it
can be given: every --max-size edge on screens from 1x1 up, every --shape
value, a 100,000-tick run that must hold its memory and X resources, and
hostile starts (windows that are not there, garbage ids, no display, a
display that goes away). Every run ends within a deadline; none may print a
sanitizer report.

The engine's tick count is read from the hack's memory (its pattern,
found by its symbol ProcessPattern), so that a run is ended after the ticks it was given,
not after a time that happens to be long enough.

Run by pytest: `python3 -m pytest test_hack_reliability.py::TestLongRun --hack
QUORL --x-client-resources X_CLIENT_RESOURCES` (and TestProgramEdges,
TestHostileStarts)."""
import contextlib
import os
import signal
import subprocess
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from quorl_support import engine, wait_for
from quorl_support.display import start_xvfb, stop_xvfb
from quorl_support.engine import EngineTicks
from quorl_support.processes import resident_kib

SANITIZER_MARKS = ('AddressSanitizer', 'LeakSanitizer', 'UndefinedBehaviorSanitizer', 'runtime error:')
END_TIMEOUT = 10     # seconds for a hack to end after SIGTERM or a failure
TICKS_TIMEOUT = 120  # seconds for the ticks a run was given, under ASan on a loaded machine
PARALLEL = 6


class Hack:
    """One run of the hack on a display; stderr goes to a file, never a pipe."""

    def __init__(self, program, args, display, env=None):
        self.program = program
        self.err = tempfile.TemporaryFile()
        environment = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'XSCREENSAVER_WINDOW')}
        if display is not None:
            environment['DISPLAY'] = display
        environment.update(env or {})
        self.args = args
        self.proc = subprocess.Popen([program, *args], env=environment, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.err)

    def wait_ticks(self, ticks):
        """Waits until the engine has drawn at least `ticks`; returns the count."""
        counter = wait_for(lambda: self.proc.poll() is not None
                           or engine.attach(lambda: EngineTicks.in_hack(self.proc.pid, self.program)), 30,
                           what=f'the engine of {self.args} in memory')
        if counter is True:
            raise AssertionError(f'{self.args}: ended with {self.proc.returncode} before drawing:\n'
                                 + self.stderr())
        try:
            return wait_for(lambda: self._at_least(counter, ticks), TICKS_TIMEOUT,
                            what=f'{ticks} ticks of {self.args}')
        finally:
            counter.close()

    def _at_least(self, counter, ticks):
        if self.proc.poll() is not None:
            raise AssertionError(f'{self.args}: ended with {self.proc.returncode}:\n' + self.stderr())
        tick = counter.peek()  # None while a tick is half done
        return tick if tick is not None and tick >= ticks else None

    def end(self):
        """SIGTERM, then the exit status: -SIGTERM when the signal ended it, as
        it should (a hack still there after END_TIMEOUT is killed: None)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()

    def wait_exit(self, timeout=END_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode(errors='replace')

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.err.close()


class Runs:
    """What a test starts: private Xvfb servers and hacks, all ended with the
    test."""

    def __init__(self, hack, stack):
        self.hack, self.stack = hack, stack

    def start_xvfb(self, width, height, depth=24):
        # -noreset (start_xvfb's): the server stays up between the runs.
        proc, display = start_xvfb(width, height, depth)
        self.stack.callback(stop_xvfb, proc, display)
        return proc, display

    def start_hack(self, args, display, env=None):
        hack = Hack(self.hack, args, display, env)
        self.stack.callback(hack.close)
        return hack

    def run_ticks(self, args, display, ticks):
        """Runs the hack for `ticks` ticks, ends it with SIGTERM; returns a
        failure text or None."""
        hack = Hack(self.hack, args, display)
        try:
            hack.wait_ticks(ticks)
            code = hack.end()
            text = hack.stderr()
        except (AssertionError, TimeoutError) as failure:
            return str(failure)
        finally:
            hack.close()
        if code != -signal.SIGTERM or any(mark in text for mark in SANITIZER_MARKS):
            return f'{args}: exit {code}\n{text[-3000:]}'
        return None

    def run_all(self, runs, display, ticks):
        with ThreadPoolExecutor(PARALLEL) as pool:
            failures = [f for f in pool.map(lambda a: self.run_ticks(a, display, ticks), runs) if f]
        assert failures == [], f'{len(failures)} of {len(runs)} runs failed'


def assert_clean(hack, text):
    for mark in SANITIZER_MARKS:
        assert mark not in text, f'{hack.args}: sanitizer report'


@pytest.fixture
def runs(hack):
    with contextlib.ExitStack() as stack:
        yield Runs(hack, stack)


# Where the size limit's arithmetic changes, as --max-size gives it.
MAX_SIZES = ['0', '1', '-1', '2', '-2', '46340', '-46340', '46341', '-46341',
             '2147483647', '-2147483648', '2147483646', '-2147483647']
SHAPE_NAMES = ['lines', 'circles', 'ellipses', 'rectangles']
SCREENS = [(1, 1), (1, 2), (2, 1), (3, 3), (17, 9), (640, 480)]
EDGE_TICKS = 200  # the trail of 70 comes round more than twice


class TestProgramEdges:
    @pytest.mark.parametrize('width, height', SCREENS, ids=[f'{w}x{h}' for w, h in SCREENS])
    def test_max_size_edges_on_screens_from_1x1(self, runs, width, height):
        _, display = runs.start_xvfb(width, height)
        # Each edge once, the shapes and the mirror taking turns; the
        # binding sweep (binding_sweep_test.cpp) tries every combination.
        runs.run_all([['--root', '--delay', '0', '--ticks', str(EDGE_TICKS), '--max-size', size,
                       '--shape', SHAPE_NAMES[i % 4], ('--double', '--no-double')[i // 4 % 2]]
                      for i, size in enumerate(MAX_SIZES)], display, EDGE_TICKS)

    def test_every_shape_value(self, runs):
        _, display = runs.start_xvfb(64, 48)
        runs.run_all([['--root', '--delay', '0', '--ticks', str(EDGE_TICKS), '--double', '--shape', str(value)]
                      for value in range(-128, 128)], display, EDGE_TICKS)


def client_resources(x_client_resources, display, pid):
    """{type: count} the X server holds for the process's client."""
    out = subprocess.run([x_client_resources, str(pid)], env={**os.environ, 'DISPLAY': display},
                         capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        raise AssertionError(f'no X client of process {pid}: {out.stderr}')
    return {name: int(count) for name, count in (line.split() for line in out.stdout.splitlines())}


class TestLongRun:
    TICKS = 100000
    SAMPLES = 10
    GROWTH_KIB = 256  # resident memory allowed to grow from the first sample to the last

    def test_100000_ticks_hold_memory_and_x_resources(self, runs, x_client_resources):
        _, display = runs.start_xvfb(640, 480)
        hack = runs.start_hack(['--window', '--delay', '0', '--shape', 'ellipses', '--double',
                                '--ticks', str(self.TICKS)], display)
        samples = []
        for n in range(1, self.SAMPLES + 1):
            tick = hack.wait_ticks(self.TICKS * n // self.SAMPLES)
            samples.append((tick, resident_kib(hack.proc.pid),
                            client_resources(x_client_resources, display, hack.proc.pid)))
        print('tick, resident KiB, X resources:')
        for tick, rss, resources in samples:
            print(f'  {tick:6} {rss:7} {resources}')
        assert samples[-1][0] == self.TICKS, 'the run went past its --ticks'
        assert [s[2] for s in samples] == [samples[0][2]] * len(samples), 'X resources changed'
        assert samples[-1][1] - samples[0][1] <= self.GROWTH_KIB, 'resident memory grew'
        assert hack.end() == -signal.SIGTERM
        assert_clean(hack, hack.stderr())


def root_window(display):
    out = subprocess.run(['xwininfo', '-root', '-display', display], capture_output=True, text=True,
                         check=True, timeout=30).stdout
    return next(line.split()[3] for line in out.splitlines() if 'Window id:' in line)


def default_colormap(display):
    out = subprocess.run(['xdpyinfo', '-display', display], capture_output=True, text=True,
                         check=True, timeout=30).stdout
    return next(line.split()[2] for line in out.splitlines() if 'default colormap:' in line)


# Each hostile start: a name, the arguments, the environment (None: no
# DISPLAY; ROOT and COLORMAP are replaced by those of the test's display),
# and what must follow: 'runs' (it draws, SIGTERM ends it by that signal) or the exit
# status with the one line it prints.
NO_WINDOW = '0x3fffff0'  # in no client's range on a fresh server
HOSTILE = [
    ('window id of no window', ['--window-id', NO_WINDOW], {}, 1, f'quorl: no window {NO_WINDOW}'),
    ('window id of the root', ['--window-id', 'ROOT'], {}, 'runs', None),
    ('window id of a colormap', ['--window-id', 'COLORMAP'], {}, 1, 'quorl: no window'),
    ('window id 0', ['--window-id', '0'], {}, 2, 'quorl: '),
    ('window id garbage', ['--window-id', 'garbage'], {}, 2, 'quorl: '),
    ('window id empty', ['--window-id', ''], {}, 2, 'quorl: '),
    ('window id past 32 bits', ['--window-id', '0x100000000'], {}, 2, 'quorl: '),
    ('window id negative', ['--window-id', '-5'], {}, 2, 'quorl: '),
    ('window id missing', ['--window-id'], {}, 2, 'quorl: '),
    ('XSCREENSAVER_WINDOW garbage', [], {'XSCREENSAVER_WINDOW': 'garbage'}, 2, 'quorl: '),
    ('XSCREENSAVER_WINDOW empty, as if unset', [], {'XSCREENSAVER_WINDOW': ''}, 'runs', None),
    ('XSCREENSAVER_WINDOW of no window', [], {'XSCREENSAVER_WINDOW': NO_WINDOW}, 1,
     f'quorl: no window {NO_WINDOW}'),
    ('XSCREENSAVER_WINDOW garbage, --window-id wins', ['--window-id', 'ROOT'],
     {'XSCREENSAVER_WINDOW': 'garbage'}, 'runs', None),
    ('no DISPLAY', ['--root'], None, 1, 'quorl: cannot open display'),
    ('DISPLAY of no server', ['--root'], {'DISPLAY': ':32766'}, 1, "quorl: cannot open display ':32766'"),
    ('DISPLAY garbage', ['--root'], {'DISPLAY': 'garbage'}, 1, "quorl: cannot open display 'garbage'"),
]


@pytest.fixture(scope='class')
def hostile_display():
    """A display for the hostile starts, and the names they give its windows."""
    proc, display = start_xvfb(320, 240)
    try:
        yield display, {'ROOT': root_window(display), 'COLORMAP': default_colormap(display)}
    finally:
        stop_xvfb(proc, display)


class TestHostileStarts:
    @pytest.mark.parametrize('args, env, outcome, line', [case[1:] for case in HOSTILE],
                             ids=[case[0] for case in HOSTILE])
    def test_each_start_fails_clearly_or_runs(self, runs, hostile_display, args, env, outcome, line):
        display, names = hostile_display
        args = [names.get(a, a) for a in args]
        env = {k: names.get(v, v) for k, v in env.items()} if env is not None else None
        hack = runs.start_hack(args, None if env is None else env.get('DISPLAY', display),
                               {k: v for k, v in (env or {}).items() if k != 'DISPLAY'})
        if outcome == 'runs':
            hack.wait_ticks(20)
            assert hack.end() == -signal.SIGTERM
            assert_clean(hack, hack.stderr())
            return
        code = hack.wait_exit()
        text = hack.stderr()
        assert code == outcome, f'{args}: {text}'
        assert len(text.splitlines()) == 1, f'{args}: not one line: {text}'
        assert text.startswith(line), f'{args}: {text}'

    @pytest.mark.parametrize('delay', ['10000', '0'])
    def test_display_going_away_ends_the_hack(self, runs, delay):
        xvfb, display = runs.start_xvfb(320, 240)
        hack = runs.start_hack(['--root', '--delay', delay], display)
        hack.wait_ticks(20)
        # SIGTERM: the hack's connection ends as with SIGKILL, and Xvfb
        # still removes its socket and lock file.
        gone = time.monotonic()
        stop_xvfb(xvfb, display)
        code = hack.wait_exit()
        print(f'--delay {delay}: ended {time.monotonic() - gone:.3f} s after its display')
        text = hack.stderr()
        assert code is not None, 'the hack went on without its display'
        assert code != 0, text
        assert len(text.splitlines()) == 1, f'not one line: {text}'
        assert text.startswith('quorl: '), text
        assert_clean(hack, text)
