"""The Linux hack quorl on a real X server: a private Xvfb per test, windows
of the test's own (x11_probe), pixels read back from the server.

Run by pytest (CTest: `python3 -m pytest test_hack.py::test_NAME --hack
QUORL --x11-probe X11_PROBE --quorl-trace QUORL-TRACE`; conftest.py reads them).

"The picture is right" means: x11_probe draws the engine's ticks into a
pixmap through the same X binding and the window holds exactly those
pixels. The binding's own pixels are tested in binding_test.cpp; here the
question is whether the program draws the right ticks at the right size
into the right window, and ends when it should.
"""
import os
import re
import signal
import subprocess
import tempfile
from pathlib import Path

import pytest

from quorl_support import BUILD, wait_for
from quorl_support.display import XClient, start_xvfb, stop_xvfb
from quorl_support.engine import EngineTicks

DEADLINE = 30  # seconds: an ASan build on a busy machine
END_LIMIT = 5  # seconds from the cause to the end of the process
BACKGROUND = bytes([0x12, 0x34, 0x56])  # x11_probe's windows, in no ramp
SYS_PPOLL = 271  # x86-64


def waits_without_timeout(pid):
    """The process is blocked in ppoll with no timeout (/proc/PID/syscall:
    the call's number and arguments; the third is the timeout's address)."""
    with open(f'/proc/{pid}/syscall') as f:
        fields = f.read().split()
    return len(fields) > 3 and fields[0] == str(SYS_PPOLL) and int(fields[3], 16) == 0


class ProbeWindow:
    """A window of x11_probe's, which resizes or destroys it on request."""

    def __init__(self, probe, env, width, height, x=0, y=0):
        self.proc = subprocess.Popen([probe, 'window', str(width), str(height), str(x), str(y)],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.id = int(self.proc.stdout.readline(), 16)

    def command(self, text):
        self.proc.stdin.write(text + '\n')
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == 'ok', text

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass  # its server is gone, and so is it
            self.proc.wait(10)


class Screen:
    """A private Xvfb (-noreset: it stays up as clients come and go), the
    hacks and windows started on it, and what the tests ask of them."""

    def __init__(self, folder, hack, probe):
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'XSCREENSAVER_WINDOW')}
        self.folder, self.hack, self.probe = folder, hack, probe
        self.procs, self.windows = [], []
        self.start_server()

    def start_server(self):
        self.xvfb, self.display = start_xvfb(320, 240, 24)
        self.env['DISPLAY'] = self.display

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        for window in self.windows:
            window.close()
        stop_xvfb(self.xvfb, self.display)

    def start_hack(self, *args, env=None):
        err = open(self.folder / f'stderr-{len(self.procs)}', 'w+')
        proc = subprocess.Popen([self.hack, *map(str, args)], env=env or self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        proc.stderr_file = err
        self.procs.append(proc)
        return proc

    @staticmethod
    def stderr_of(proc):
        proc.stderr_file.seek(0)
        return proc.stderr_file.read()

    def window(self, width, height, x=0, y=0):
        window = ProbeWindow(self.probe, self.env, width, height, x, y)
        self.windows.append(window)
        return window

    def matches(self, window, ticks, sizes, *hack_args):
        spec = ','.join(f'{w}x{h}' for w, h in sizes)
        done = subprocess.run([self.probe, 'compare', hex(window.id), str(ticks), spec, *hack_args],
                              env=self.env, capture_output=True, text=True, timeout=60)
        self.last_compare = done.stdout.strip()
        return done.returncode == 0

    def wait_match(self, window, ticks, sizes, *hack_args):
        try:
            wait_for(lambda: self.matches(window, ticks, sizes, *hack_args), DEADLINE, 0.1,
                     what=f'{ticks} ticks at {sizes} in the window')
        except TimeoutError as error:
            pytest.fail(f'{error}; last comparison: {self.last_compare}')

    def image(self, window=None):
        """A window (None: the root) as the server shows it, a Picture. A
        connection of its own each time: a test may take the server away."""
        screen = XClient(self.display)
        try:
            return screen.grab(screen.root if window is None else window)
        finally:
            screen.close()

    def wm_class(self, window=None):
        """The WM_CLASS a window (None: the root) carries, as xprop reads it
        from the server: (name, class), or () when it has none."""
        where = ['-root'] if window is None else ['-id', hex(window)]
        done = subprocess.run(['xprop', '-notype', *where, 'WM_CLASS'], env=self.env, capture_output=True,
                              text=True, timeout=30, check=True)
        return tuple(re.findall(r'"([^"]*)"', done.stdout))

    def drawn(self, window=None):
        """The hack has drawn here: some pixel lit, and (in a window of
        x11_probe's) none of the background left, so it also cleared it."""
        picture = self.image(window)
        return picture.nonblack > 0 and picture.count(BACKGROUND) == 0

    def alive(self, proc):
        """Fails the test at once, with what the hack said, if it has ended."""
        if proc.poll() is not None:
            server = 'running' if self.xvfb.poll() is None else f'ended ({self.xvfb.returncode})'
            server += ', socket file ' + str(os.path.exists('/tmp/.X11-unix/X' + self.display[1:]))
            pytest.fail(f'the hack ended with status {proc.returncode}: {self.stderr_of(proc)!r}; Xvfb {server}')
        return True

    def wait_drawn(self, hack, window=None):
        wait_for(lambda: self.alive(hack) and self.drawn(window), DEADLINE, 0.1,
                 what='the hack to draw')

    def wait_done_ticking(self, hack, ticks, size):
        """The hack has stopped ticking for good: it waits for X events with
        no timeout (ppoll with a null timeout: no timer can wake it to tick
        again), and its engine, read from its memory, has made `ticks` ticks."""
        wait_for(lambda: self.alive(hack) and waits_without_timeout(hack.pid), DEADLINE, 0.01,
                 what='the hack to wait with no timer')
        counter = EngineTicks.in_hack(hack.pid, self.hack, size)
        try:
            assert counter.read() == ticks
        finally:
            counter.close()

    def wait_end(self, proc):
        """The exit status, which must come within END_LIMIT seconds."""
        try:
            return proc.wait(END_LIMIT)
        except subprocess.TimeoutExpired:
            pytest.fail(f'the hack is still running {END_LIMIT} s later')


@pytest.fixture
def screen(hack, x11_probe):
    (BUILD / 'x11-tests').mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='hack-', dir=BUILD / 'x11-tests') as folder:
        screen = Screen(Path(folder), hack, x11_probe)
        try:
            yield screen
        finally:
            screen.close()


@pytest.mark.parametrize('args', [[], ['--shape', 'rectangles', '--double', '--max-size', '150'],
                                  ['--shape', 'circles'], ['--shape', 'ellipses', '--double'],
                                  ['--shape', '9']], ids=' '.join)
def test_ticks_leave_their_trail(screen, args):
    # --ticks N: exactly the trail of N ticks, then nothing more.
    window = screen.window(300, 200)
    hack = screen.start_hack('--window-id', hex(window.id), '--ticks', 150, *args)
    screen.wait_match(window, 150, [(300, 200)], *args)
    screen.wait_done_ticking(hack, 150, (300, 200))
    assert screen.matches(window, 150, [(300, 200)], *args), screen.last_compare
    hack.terminate()
    assert screen.wait_end(hack) == -signal.SIGTERM


def test_trace_colours(screen, quorl_trace):
    # The last figure of 150 ticks starts where quorl-trace says, in the
    # colour of its pen's entry in that tick's palette.
    ticks = 150
    window = screen.window(320, 240)
    screen.start_hack('--window-id', hex(window.id), '--ticks', ticks)
    calls = subprocess.run([quorl_trace, '--width', '320', '--height', '240', '--ticks', str(ticks), '--palettes'],
                           capture_output=True, text=True, check=True).stdout
    last = calls[calls.index(f'tick {ticks}\n'):]
    entries = dict((int(m[1]), tuple(map(int, m.groups()[1:]))) for m in
                   re.finditer(r'^  (\d+) (\d+) (\d+) (\d+) \d+$', last, re.M))
    index = int(re.search(r'^CreatePen 0 1 0x010000([0-9A-F]{2})', last, re.M)[1], 16)
    x, y = map(int, re.search(r'^MoveToEx dc (\d+) (\d+)$', last, re.M).groups())
    screen.wait_match(window, ticks, [(320, 240)])
    picture = screen.image(window.id)
    assert tuple(picture.pixels[y, x]) == entries[index][:3]
    assert entries[index][:3] != (0, 0, 0)


def test_resize_restarts(screen):
    # Each size change clears the window (its #123456 background too)
    # and starts the pattern again at the new size: N more ticks.
    window = screen.window(200, 150)
    screen.start_hack('--window-id', hex(window.id), '--ticks', 100)
    sizes = [(200, 150)]
    screen.wait_match(window, 100, sizes)
    for size in ((320, 240), (120, 90)):
        window.command('size %d %d' % size)
        sizes.append(size)
        screen.wait_match(window, 100, sizes)


def test_variable_names_window(screen):
    window = screen.window(200, 150)
    env = dict(screen.env, XSCREENSAVER_WINDOW=hex(window.id))
    screen.start_hack('--root', '--ticks', 80, env=env)
    screen.wait_match(window, 80, [(200, 150)])


def test_window_id_beats_variable(screen):
    named, given = screen.window(150, 100), screen.window(150, 100, 160, 0)
    env = dict(screen.env, XSCREENSAVER_WINDOW=hex(named.id))
    screen.start_hack('--root', '--window-id', hex(given.id), '--ticks', 80, env=env)
    screen.wait_match(given, 80, [(150, 100)])
    picture = screen.image(named.id)
    assert picture.count(BACKGROUND) == picture.width * picture.height, 'the variable\'s window was drawn in'


def test_own_window(screen):
    # x11_probe stands in for a window manager: the hack's map request comes
    # to it, and the window's class must be there at that moment (ICCCM).
    manager = subprocess.Popen([screen.probe, 'manage'], env=screen.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, text=True)
    screen.procs.append(manager)
    assert manager.stdout.readline() == 'ready\n'
    hack = screen.start_hack('--window')
    window, *wm_class = manager.communicate(timeout=DEADLINE)[0].split()
    assert wm_class == ['quorl', 'Quorl']
    found = wait_for(lambda: screen.alive(hack) and subprocess.run(
        ['xdotool', 'search', '--onlyvisible', '--name', '^Quorl$'], env=screen.env, capture_output=True,
        text=True).stdout.split(), DEADLINE, 0.1, what='a window named Quorl')
    assert found == [str(int(window, 16))]
    screen.wait_drawn(hack, int(found[0]))
    hack.terminate()
    assert screen.wait_end(hack) == -signal.SIGTERM


@pytest.mark.parametrize('variable, window_id', [(False, False), (True, False), (True, True)],
                         ids=['root', 'daemon', 'preview'])
def test_names_no_window_of_another(screen, variable, window_id):
    # The root, the daemon's window (XSCREENSAVER_WINDOW) and the preview's
    # (--window-id) belong to others: once it has drawn, none has a class.
    windows = [screen.window(150, 100) for _ in range(variable + window_id)]
    env = dict(screen.env, XSCREENSAVER_WINDOW=hex(windows[0].id)) if variable else None
    hack = screen.start_hack('--root', *(['--window-id', hex(windows[-1].id)] if window_id else []), env=env)
    screen.wait_drawn(hack, windows[-1].id if windows else None)
    assert [screen.wm_class(w) for w in [None, *(w.id for w in windows)]] == [()] * (1 + len(windows))


@pytest.mark.parametrize('signal_number', [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=lambda s: s.name)
def test_sigterm_ends_it(screen, signal_number):
    # After its clean-up the signal itself ends it, so that its parent sees
    # which one did.
    window = screen.window(200, 150)
    hack = screen.start_hack('--window-id', hex(window.id))
    screen.wait_drawn(hack, window.id)
    hack.send_signal(signal_number)
    assert screen.wait_end(hack) == -signal_number
    assert screen.stderr_of(hack) == ''


def test_uncovered_area_turns_black_at_once(screen):
    # Another window over the hack's shows its own pixels there; once it
    # goes, the area it uncovers is black (not the window's background) and
    # the rest of the picture stays as it was. The hack is idle after
    # --ticks, so only its answer to the Expose blackens the area.
    window = screen.window(200, 150)
    hack = screen.start_hack('--window-id', hex(window.id), '--ticks', 20)
    screen.wait_match(window, 20, [(200, 150)])
    before = screen.image(window.id).pixels.copy()
    left, top, width, height = 40, 30, 80, 60
    cover = screen.window(width, height, left, top)
    wait_for(lambda: screen.image(cover.id).count(BACKGROUND) == width * height, DEADLINE, 0.05,
             what='the covering window on the screen')
    cover.command('unmap')

    def uncovered_black():
        picture = screen.alive(hack) and screen.image(window.id)
        return picture and not picture.pixels[top:top + height, left:left + width].any() and picture
    after = wait_for(uncovered_black, DEADLINE, 0.05, what='the uncovered area to turn black').pixels.copy()
    after[top:top + height, left:left + width] = before[top:top + height, left:left + width]
    assert (after == before).all(), 'pixels outside the uncovered area changed'


# Drawing (the next draw fails) and idle after --ticks (only the
# DestroyNotify tells).
@pytest.mark.parametrize('args', [[], ['--ticks', 20]], ids=['drawing', 'idle'])
def test_destroyed_window_ends_it(screen, args):
    window = screen.window(200, 150)
    hack = screen.start_hack('--window-id', hex(window.id), *args)
    screen.wait_drawn(hack, window.id)
    window.command('destroy')
    assert screen.wait_end(hack) == 0
    assert screen.stderr_of(hack) == ''


@pytest.mark.parametrize('args', [[], ['--ticks', 20]], ids=['drawing', 'idle'])
def test_lost_server_ends_it(screen, args):
    hack = screen.start_hack('--root', *args)
    screen.wait_drawn(hack)
    screen.xvfb.kill()
    screen.xvfb.wait()
    assert screen.wait_end(hack) == 1
    assert screen.stderr_of(hack) == 'quorl: lost the connection to the X server\n'


def test_bad_option(screen, hack):
    # One line and status 2, before any display is needed.
    env = {k: v for k, v in screen.env.items() if k != 'DISPLAY'}
    done = subprocess.run([hack, '--root', '--shape', 'hexagons'], env=env, capture_output=True, text=True,
                          timeout=30)
    assert (done.returncode, done.stderr) == (2, "quorl: bad value for --shape: 'hexagons' (lines, ellipses, circles, rectangles"
                                              " or a number from -128 to 127)\n")
    done = subprocess.run([hack, '-help'], env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0
    assert '\nusage: quorl ' in done.stdout
