"""quorl.scr /s driven as a person would: real Xvfb, real Wine, input from
xdotool, pixels read back from screenshots of the X root window.

Run by pytest (CTest: `python3 -m pytest test_saver.py::TestPicture --scr
QUORL.SCR --display-probe DISPLAY_PROBE.EXE --shots FOLDER` and so on;
conftest.py reads them).

Every saver run gets a private display and Wine prefix (quorl_support.wine).
The desktop is painted grey before the saver starts, so "the screen turns
black" means the saver blackened it, not that Xvfb started black.
Screenshots land in the folder --shots names (CTest names one), else in
pytest's temporary directory.
"""
import contextlib
import os
import re
import signal
import subprocess
import sys
import time

import pytest

from quorl_support import engine
from quorl_support import saver as sd
from quorl_support import wait_for
from quorl_support.wine import WineBox

GREY = (0x80, 0x80, 0x80)
SAVER_CLASS = r'^quorl\.scr$'  # Wine names the X window class after the executable
START_TIMEOUT = 60  # a cold Wine on a busy machine
END_LIMIT = 1.0  # seconds from the input to the end of the process


def _interrupted(signal_number, frame):
    # A ctest timeout sends SIGTERM: stop as after Ctrl-C, through the
    # fixtures' teardown, so that every box is taken down.
    raise KeyboardInterrupt


signal.signal(signal.SIGTERM, _interrupted)


def ini(*lines):
    """A control.ini as Wine writes it: CRLF line ends."""
    return ''.join(line + '\r\n' for line in lines).encode('ascii')


def xs(shot):
    return {p % shot.width for p in shot.lit}


def ys(shot):
    return {p // shot.width for p in shot.lit}


def report(line):
    print(line, file=sys.stderr, flush=True)


class SaverRun:
    """`quorl.scr /s` in a box of its own, over a grey desktop, its shots in
    a folder of its own under `shots`.

    Entering starts the saver and waits for its window; leaving ends
    whatever is left (the box takes the prefix's processes down)."""

    def __init__(self, scr, name, shots, width=1024, height=768, control_ini=None):
        self.scr, self.size, self.control_ini = scr, (width, height), control_ini
        self.proc = None
        self.shots = 0
        self.name = re.sub(r'[^A-Za-z0-9_.-]', '_', name)  # of the box and the shots' folder
        self.folder = shots / self.name

    def __enter__(self):
        with contextlib.ExitStack() as stack:
            self.box = stack.enter_context(WineBox(self.name, *self.size))
            stack.callback(self._end_saver)
            for old in self.folder.glob('*.png'):  # shots of an earlier run
                old.unlink()
            if self.control_ini is not None:
                self.box.control_ini.write_bytes(self.control_ini)
            self._paint_desktop_grey()
            self.proc = self.box.start(['wine', self.scr, '/s'], stdout=subprocess.DEVNULL)
            self.window = self.box.wait_for_window(self.proc, class_name=SAVER_CLASS,
                                                   timeout=START_TIMEOUT, what='the saver window')[0]
            self._close = stack.pop_all().close
        return self

    def __exit__(self, *exc):
        self._close()

    def _end_saver(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)

    def _paint_desktop_grey(self):
        # The box's X client stays connected, so the server keeps the colour.
        w, h = self.size
        self.box.screen.paint_root(GREY)
        desk = self.shot('desktop')
        assert desk.count(GREY) == w * h, 'the desktop did not turn grey'

    def windows(self, visible=True):
        return self.box.find_windows(class_name=SAVER_CLASS, visible=visible)

    def alive(self):
        return self.proc.poll() is None

    def shot(self, tag=None):
        self.shots += 1
        return self.box.grab(self.folder / f'{self.shots:03d}-{tag or "shot"}.png')

    def poll_shots(self, predicate, timeout, what):
        """Take screenshots until predicate(shot) holds; return that shot."""
        def attempt():
            if not self.alive():
                pytest.fail(f'the saver ended (code {self.proc.returncode}) while waiting for {what}')
            shot = self.shot()
            return predicate(shot) and shot
        return wait_for(attempt, timeout, interval=0.1, what=what)

    def shots_during(self, ticks, every):
        """Screenshots, one each `every` ticks of the saver's engine (read
        from its memory), while it makes `ticks` ticks; the saver must stay
        alive throughout."""
        counter = sd.engine_ticks(self.box, self.proc)
        try:
            return sd.over_ticks(counter, self.proc, ticks, every, self.shot)
        finally:
            counter.close()

    def wait_for_figures(self, count=200):
        # The grey desktop is not the saver's picture: a grab can come
        # before the saver's window has covered it.
        return self.poll_shots(lambda s: s.nonblack >= count and s.count(GREY) == 0, 20,
                               f'at least {count} coloured pixels on black')

    def end_with(self, *xdotool_args, patience=10):
        """Give the input; return seconds from its start to the end of the
        process.

        xdotool may linger after the input itself (a click waits between
        press and release), so the clock does not wait for it to return.
        Waits up to `patience` seconds so that a slow end is measured rather
        than just failed; None if the saver did not end at all."""
        start = time.monotonic()
        person = self.box.start(['xdotool', *xdotool_args], stdout=subprocess.DEVNULL)
        try:
            wait_for(lambda: not self.alive(), patience, interval=0.005)
            seconds = time.monotonic() - start
        except TimeoutError:
            seconds = None
        assert person.wait(30) == 0, f'xdotool {" ".join(xdotool_args)} failed'
        return seconds


@pytest.fixture
def start_saver(request, scr, shots):
    """start_saver(width, height, control_ini) -> a SaverRun, in a box
    named after the test case; every box is taken down at its end."""
    with contextlib.ExitStack() as stack:
        yield lambda *args, **kw: stack.enter_context(SaverRun(scr, request.node.name, shots, *args, **kw))


class TestPicture:
    """What a person sees: a black screen, coloured figures that move and
    fill the screen whatever its size, a saver that waits for input."""

    def test_blackens_the_screen_and_draws_moving_coloured_figures(self, start_saver):
        run = start_saver()
        assert len(run.windows()) == 1, 'not exactly one saver window'
        geometry = run.box.xdotool('getwindowgeometry', run.window).stdout
        assert 'Position: 0,0' in geometry
        assert 'Geometry: 1024x768' in geometry

        # No figure colour is this grey, so none of it may be left; and
        # 69 lines across the screen at most leave more than 85 % black.
        first = run.poll_shots(lambda s: s.count(GREY) == 0 and s.black_fraction > 0.85
                               and len(s.colours) >= 2 and s.nonblack >= 2000, 20,
                               'a black screen with figures of two colours or more')
        later = run.poll_shots(lambda s: s != first, 5, 'the picture to change')
        assert later.nonblack > 0
        report(f'picture: {first.nonblack} coloured pixels in {len(first.colours)} colours, '
               f'{first.black_fraction:.2%} black')

    def test_runs_on_without_input_and_creates_no_settings_file(self, start_saver):
        run = start_saver()
        assert not run.box.control_ini.exists(), 'saver mode created control.ini'
        run.wait_for_figures()
        shots = run.shots_during(500, every=50)
        assert run.windows(), 'the saver window went away'
        last = run.poll_shots(lambda s: s != shots[-1], 5, 'the picture to go on changing')
        assert last.nonblack > 0
        assert all(s.black_fraction > 0.85 for s in shots), 'the screen did not stay mostly black'
        assert not run.box.control_ini.exists(), 'saver mode created control.ini'
        assert run.end_with('key', 'space') is not None
        assert not run.box.control_ini.exists(), 'saver mode created control.ini'

    def test_figures_span_a_640x480_screen(self, start_saver):
        # The swing of the corners comes from the screen's size: on a small
        # screen the figures still reach every edge. (That they swing about
        # its centre shows in the mirror test below.)
        run = start_saver(640, 480)
        geometry = run.box.xdotool('getwindowgeometry', run.window).stdout
        assert 'Geometry: 640x480' in geometry
        seen_x, seen_y = set(), set()

        def spans(shot):
            if shot.count(GREY):  # the desktop, not yet covered by the saver
                return False
            seen_x.update(xs(shot))
            seen_y.update(ys(shot))
            return (seen_x and min(seen_x) <= 40 and max(seen_x) >= 600
                    and min(seen_y) <= 40 and max(seen_y) >= 440)
        run.poll_shots(spans, 20, 'figures near all four edges')
        report(f'640x480: figures reached x {min(seen_x)}..{max(seen_x)}, '
               f'y {min(seen_y)}..{max(seen_y)}')

    # Short lines: a line and its mirror cover exactly mirrored pixels (an
    # outline shape leaves out its right and bottom edges, which moves its
    # mirror by a pixel), and a trail that is not mirrored rarely meets the
    # mirror points by chance. A mirror one pixel off matches better at a
    # shifted centre, so every shift by one pixel must match worse. On
    # 640x480 this also shows that the mirror takes the screen's centre.
    @pytest.mark.parametrize('value, mirrored', [('1', True), ('2', True), ('0', False)],
                             ids=['Double=1', 'Double=2', 'Double=0'])
    def test_double_mirrors_through_the_centre_of_a_640x480_screen(self, start_saver, value, mirrored):
        near = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if (dx, dy) != (0, 0)]
        run = start_saver(640, 480, ini('[S]', 'ImageType=0', 'MaxPixels=30', f'Double={value}'))
        run.wait_for_figures(count=300)
        shots = run.shots_during(200, every=25)
        exact = [s.mirror_match() for s in shots]
        shifted = [max(s.mirror_match(d) for d in near) for s in shots]
        report(f'Double={value}: mirrored fraction {min(exact):.3f}..{max(exact):.3f}, '
               f'one pixel off at most {max(shifted):.3f}')
        if mirrored:
            assert min(exact) > 0.9
            for i, (e, n) in enumerate(zip(exact, shifted)):
                assert e > n, f'shot {i}: a shifted centre mirrors better'
        else:
            assert max(exact) < 0.3


class TestInput:
    """Any key, click or mouse movement ends the saver at once, and cleanly."""

    CASES = [  # name, xdotool arguments
        ('key space', ['key', 'space']),
        ('key Escape', ['key', 'Escape']),
        ('key a', ['key', 'a']),
        ('key Shift_L', ['key', 'Shift_L']),
        ('left click', ['click', '1']),
        ('right click', ['click', '3']),
        ('mouse movement', ['mousemove_relative', '40', '40']),
    ]

    @pytest.mark.parametrize('name, args', CASES, ids=[name for name, _ in CASES])
    def test_input_ends_the_saver_within_a_second(self, start_saver, name, args):
        run = start_saver()
        # The saver has been running a while, as when a person comes back
        # to the machine.
        run.wait_for_figures()
        seconds = run.end_with(*args)
        report(f'exit after {name}: ' + ('did not end' if seconds is None else f'{seconds * 1000:.0f} ms'))
        assert seconds is not None, f'the saver did not end after {name}'
        assert seconds <= END_LIMIT, f'the saver took {seconds:.2f} s to end after {name}'
        assert run.proc.returncode == 0
        assert run.windows(visible=False) == [], 'a saver window is left'
        back = run.shot('after')
        assert back.count(GREY) == back.width * back.height, 'the desktop is not fully back'


class TestSettings:
    """The settings file: read, obeyed, never written."""

    def test_settings_file_is_left_byte_identical(self, start_saver):
        # Not quite as Wine would write it (a comment, a blank line, a line
        # without CRLF at the end), so that any rewrite shows; ImageType=257
        # reads as 1, so writing back what was read would change it too.
        content = (b'; quorl\r\n[Other]\r\nKey=Value\r\n\r\n'
                   b'[S]\r\nPWProtected=1\r\nDouble=1\r\nImageType=257\r\nMaxPixels=300')
        run = start_saver(control_ini=content)
        before = os.stat(run.box.control_ini)
        run.wait_for_figures()
        assert run.end_with('key', 'space') is not None
        assert run.proc.returncode == 0
        assert run.box.control_ini.read_bytes() == content
        assert os.stat(run.box.control_ini).st_mtime_ns == before.st_mtime_ns

    # 260 keeps its low byte: 4, a shape that does not exist.
    @pytest.mark.parametrize('value', ['4', '260'], ids=lambda v: f'ImageType={v}')
    def test_image_type_out_of_range_draws_nothing(self, start_saver, value):
        run = start_saver(control_ini=ini('[S]', f'ImageType={value}'))
        black = run.poll_shots(lambda s: s.count(GREY) == 0, 20, 'the grey desktop to be covered')
        shots = [black] + run.shots_during(250, every=25)
        assert max(s.nonblack for s in shots) == 0, 'something was drawn with ImageType ' + value

    # Lines of at most MaxPixels + 1 pixels, at most 70 on screen. A
    # negative value as the configuration dialog writes it: the unsigned
    # form of its 32 bits.
    @pytest.mark.parametrize('max_pixels', [None, 20, -20], ids=lambda v: f'MaxPixels={v}')
    def test_max_pixels_keeps_every_figure_small(self, start_saver, max_pixels):
        lines = ['[S]', 'ImageType=0'] + ([] if max_pixels is None else
                                          [f'MaxPixels={max_pixels & 0xFFFFFFFF}'])
        run = start_saver(control_ini=ini(*lines))
        if max_pixels is None:
            run.wait_for_figures(count=3 * 70 * 21)
            return
        bound = 70 * (abs(max_pixels) + 1)
        run.wait_for_figures(count=100)
        shots = run.shots_during(300, every=10)
        counts = [s.nonblack for s in shots]
        report(f'MaxPixels={max_pixels}: {min(counts)}..{max(counts)} coloured pixels (bound {bound})')
        assert max(counts) < bound


# Wine passes a change of the screen's size on to its programs only in its
# own desktop: one X window that holds every Windows window, here as large
# as the X screen, and resized to each new mode.
DESKTOP_LIMIT = (1600, 1200)
DESKTOP_TITLE = r'^Default - Wine desktop$'
# Short lines: MaxPixels=20 keeps every figure within 21 pixels, so the
# trail of 70 at most lights fewer than this, unless figures drawn before a
# change were left standing.
SHORT_LINES = ini('[S]', 'ImageType=0', 'MaxPixels=20')
TRAIL_LIMIT = 70 * 21


class DesktopRun:
    """`quorl.scr /s` in Wine's desktop, its background grey, started on a
    screen of `size`; mode() changes the screen's size as a user or a dock
    would, through ChangeDisplaySettings."""

    def __init__(self, scr, display_probe, name, shots, size, control_ini):
        self.scr, self.display_probe = scr, display_probe
        self.size, self.control_ini = size, control_ini
        self.name = re.sub(r'[^A-Za-z0-9_.-]', '_', name)
        self.folder = shots / self.name
        self.shots = 0

    def __enter__(self):
        with contextlib.ExitStack() as stack:
            self.box = stack.enter_context(WineBox(self.name, *DESKTOP_LIMIT))
            for old in self.folder.glob('*.png'):
                old.unlink()
            self.box.control_ini.write_bytes(self.control_ini)
            for key, value, data in ((r'HKCU\Software\Wine\Explorer', 'Desktop', 'Default'),
                                     (r'HKCU\Software\Wine\Explorer\Desktops', 'Default',
                                      '{}x{}'.format(*DESKTOP_LIMIT)),
                                     (r'HKCU\Control Panel\Colors', 'Background', '128 128 128')):
                done = self.box.run(['wine', 'reg', 'add', key, '/v', value, '/d', data, '/f'])
                assert done.returncode == 0, f'reg add {key} {value}: {done.stdout}{done.stderr}'
            self.mode(*self.size)
            desktop = self.box.find_windows(DESKTOP_TITLE)
            assert len(desktop) == 1, f'{len(desktop)} windows of Wine\'s desktop'
            self.desktop = desktop[0]
            # So that "no grey" below means the saver covers the desktop.
            wait_for(lambda: self._all_grey(self.shot()), 10, what="Wine's desktop all grey")
            # The pointer where no change of size moves it.
            self.box.xdotool('mousemove', '--sync', 0, 0)
            self.proc = self.box.start(['wine', self.scr, '/s'], stdout=subprocess.DEVNULL)
            stack.callback(self._end_saver)
            self.ticks = wait_for(self._engine, START_TIMEOUT, what="the saver's engine state")
            stack.callback(self.ticks.close)
            self._close = stack.pop_all().close
        return self

    def __exit__(self, *exc):
        self._close()

    def _end_saver(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)

    def _engine(self):
        if self.proc.poll() is not None:
            pytest.fail(f'the saver ended (code {self.proc.returncode}) before its engine started')
        return engine.attach(lambda: engine.EngineTicks.in_saver(self.proc.pid, 'quorl.scr', *self.size))

    def probe(self, *args):
        done = self.box.run(['wine', self.display_probe, *map(str, args)])
        return done.returncode, done.stdout.strip()

    def mode(self, width, height):
        code, said = self.probe('mode', width, height)
        assert (code, said) == (0, f'result=0 screen={width}x{height}'), f'the screen did not change: {said}'
        self.size = (width, height)

    def saver_rect(self):
        code, said = self.probe('saver')
        assert code == 0, f'no saver window: {said}'
        return said

    def shot(self):
        """The desktop's X window, which is the Windows screen; None while
        Wine resizes it under the grab."""
        self.shots += 1
        try:
            picture = self.box.screen.grab(self.desktop)
        except RuntimeError:
            return None
        return picture.save(self.folder / f'{self.shots:03d}-{self.size[0]}x{self.size[1]}.png')

    def _all_grey(self, shot):
        return shot is not None and (shot.width, shot.height) == self.size and \
            shot.count(GREY) == shot.width * shot.height

    def covered(self, shot):
        """The whole screen, at its size of now, is the saver's: black or its figures."""
        return shot is not None and (shot.width, shot.height) == self.size and shot.count(GREY) == 0

    def shots_during(self, ticks, every):
        return sd.over_ticks(self.ticks, self.proc, ticks, every, self.shot)


class TestDisplayChange:
    """The screen changes size while the saver runs (a new resolution, a
    laptop docked or undocked): the saver covers the new screen and starts
    its pattern at the new size, the figures of the old size gone."""

    @pytest.fixture
    def start_in_desktop(self, request, scr, display_probe, shots):
        with contextlib.ExitStack() as stack:
            yield lambda *args: stack.enter_context(DesktopRun(scr, display_probe, request.node.name, shots, *args))

    def test_covers_the_new_screen_and_draws_at_its_size(self, start_in_desktop):
        run = start_in_desktop((800, 600), SHORT_LINES)
        assert run.saver_rect() == 'rect=0,0,800,600 visible=1'
        run.shots_during(100, every=100)  # a trail at the first size
        for width, height in ((1600, 1200), (640, 480)):
            old = run.size
            run.mode(width, height)
            wait_for(lambda: run.ticks.screen_size() == (width, height), 10,
                     what=f'the engine to draw at {width}x{height}')
            assert run.saver_rect() == f'rect=0,0,{width},{height} visible=1'
            wait_for(lambda: run.covered(run.shot()), 10,
                     what=f'the saver to cover all of the {width}x{height} screen')
            shots = run.shots_during(300, every=20)
            uncovered = [n for n, s in enumerate(shots) if not run.covered(s)]
            assert uncovered == [], f'{width}x{height}: the desktop shows in shots {uncovered} of {len(shots)}'
            counts = [s.nonblack for s in shots]
            reached = (max(max(xs(s), default=0) for s in shots), max(max(ys(s), default=0) for s in shots))
            report(f'{old[0]}x{old[1]} to {width}x{height}: {min(counts)}..{max(counts)} coloured '
                   f'pixels (bound {TRAIL_LIMIT}), figures reached x {reached[0]}, y {reached[1]}')
            assert max(counts) < TRAIL_LIMIT, 'figures drawn before the change were left standing'
            # The corners swing across the new screen, into its far quarter.
            assert reached[0] >= width * 3 // 4 and reached[1] >= height * 3 // 4
        assert run.proc.poll() is None, 'the saver ended'
