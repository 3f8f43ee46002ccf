#!/usr/bin/env python3
"""quorl.scr /s driven as a person would: real Xvfb, real Wine, input from
xdotool, pixels read back from screenshots of the X root window.

Usage: test_saver.py QUORL_SCR [unittest arguments, e.g. a class name]

Every saver run gets a private display and Wine prefix (tools/winebox.py).
The desktop is painted grey before the saver starts, so "the screen turns
black" means the saver blackened it, not that Xvfb started black.
Screenshots land in $QUORL_E2E_SHOTS when it is set (CTest sets it), else in
a temporary directory that goes away.
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from functools import cached_property
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'tools'))
import winebox  # noqa: E402

SAVER = None  # the quorl.scr under test, from the command line
GREY = (0x80, 0x80, 0x80)
SAVER_CLASS = r'^quorl\.scr$'  # Wine names the X window class after the executable
START_TIMEOUT = 60  # a cold Wine on a busy machine
END_LIMIT = 1.0  # seconds from the input to the end of the process


def ini(*lines):
    """A control.ini as Wine writes it: CRLF line ends."""
    return ''.join(line + '\r\n' for line in lines).encode('ascii')


class Shot:
    """One screenshot, with the questions the tests ask of it."""

    def __init__(self, path):
        self.path = path
        self.width, self.height, self.rgb = winebox.read_ppm(path)

    def _flags(self, table):
        """One 0/1 byte per pixel: any channel maps to 1 through `table`."""
        flags = self.rgb.translate(table)
        n = self.width * self.height
        combined = (int.from_bytes(flags[0::3], 'big') | int.from_bytes(flags[1::3], 'big')
                    | int.from_bytes(flags[2::3], 'big'))
        return combined.to_bytes(n, 'big')

    @cached_property
    def lit(self):
        """Indices (y * width + x) of the pixels that are not black."""
        flags = self._flags(bytes(0 if b == 0 else 1 for b in range(256)))
        return [m.start() for m in re.finditer(b'\x01', flags)]

    @property
    def nonblack(self):
        return len(self.lit)

    @property
    def black_fraction(self):
        return 1 - self.nonblack / (self.width * self.height)

    @cached_property
    def colours(self):
        """The distinct colours of the non-black pixels."""
        rgb = self.rgb
        return {rgb[3 * p:3 * p + 3] for p in self.lit}

    def count(self, colour):
        """Pixels of exactly this colour."""
        total = None
        for channel, value in enumerate(colour):
            flags = self.rgb[channel::3].translate(bytes(int(b == value) for b in range(256)))
            bits = int.from_bytes(flags, 'big')  # one 0/1 byte per pixel
            total = bits if total is None else total & bits
        return total.bit_count()

    def xs(self):
        return {p % self.width for p in self.lit}

    def ys(self):
        return {p // self.width for p in self.lit}

    def mirror_match(self, shift=(0, 0)):
        """Fraction of the non-black pixels (x, y) whose point mirror through
        the screen's centre, (W-1-x, H-1-y), moved by `shift`, is non-black
        too."""
        lit = set(self.lit)
        if not lit:
            return 0.0
        w, h = self.width, self.height
        dx, dy = shift
        hits = sum(1 for p in lit
                   if 0 <= w - 1 - p % w + dx < w and 0 <= h - 1 - p // w + dy < h
                   and (h - 1 - p // w + dy) * w + w - 1 - p % w + dx in lit)
        return hits / len(lit)

    def __eq__(self, other):  # the same picture, pixel for pixel
        return self.rgb == other.rgb

    __hash__ = None


class GreyDesktop:
    """The root window's background set to grey, for as long as this lives.

    The connection stays open: when its last client leaves, the X server
    resets and the root background goes back to black, which would hide
    whether the saver's window has really gone."""

    def __init__(self, display):
        x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f'cannot open X display {display}')
        root = x11.XDefaultRootWindow(self.dpy)
        r, g, b = GREY
        # Xvfb's default visual at depth 24 is TrueColor 8:8:8.
        x11.XSetWindowBackground(self.dpy, root, (r << 16) | (g << 8) | b)
        x11.XClearWindow(self.dpy, root)
        x11.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


class SaverRun:
    """`quorl.scr /s` in a box of its own, over a grey desktop.

    Entering starts the saver and waits for its window; leaving ends
    whatever is left (the box takes the prefix's processes down)."""

    def __init__(self, test, width=1024, height=768, control_ini=None, case=None):
        self.test, self.size, self.control_ini = test, (width, height), control_ini
        self.box = self.proc = self.desktop = None
        self.shots = 0
        name = test.id().split('.', 1)[-1] + ('-' + case if case else '')
        self.name = re.sub(r'[^A-Za-z0-9_.-]', '_', name)  # of the box and the shots' folder

    def __enter__(self):
        shutil.rmtree(shot_dir() / self.name, ignore_errors=True)  # shots of an earlier run
        self.box = winebox.WineBox(self.name, *self.size).__enter__()
        try:
            if self.control_ini is not None:
                self.box.control_ini.write_bytes(self.control_ini)
            self._paint_desktop_grey()
            self.proc = self.box.start(['wine', SAVER, '/s'],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.window = winebox.wait_for(
                lambda: self.proc.poll() is not None or self.windows(),
                START_TIMEOUT, what='the saver window')
            if self.proc.poll() is not None:
                self.test.fail(f'quorl.scr /s ended (code {self.proc.returncode}) '
                               'without showing a window')
            self.window = self.window[0]
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
        if self.desktop is not None:
            self.desktop.close()
        if self.box is not None:
            self.box.__exit__(None, None, None)
        if self.proc is not None:
            self.proc.wait(30)

    def _paint_desktop_grey(self):
        w, h = self.size
        self.desktop = GreyDesktop(self.box.display)
        desk = self.shot('desktop')
        self.test.assertEqual(desk.count(GREY), w * h, 'the desktop did not turn grey')

    def windows(self, visible=True):
        return self.box.find_windows(class_name=SAVER_CLASS, visible=visible)

    def alive(self):
        return self.proc.poll() is None

    def shot(self, tag=None):
        self.shots += 1
        return Shot(self.box.screenshot(shot_dir() / self.name / f'{self.shots:03d}-{tag or "shot"}.png'))

    def poll_shots(self, predicate, timeout, what):
        """Take screenshots until predicate(shot) holds; return that shot."""
        def attempt():
            if not self.alive():
                self.test.fail(f'the saver ended (code {self.proc.returncode}) '
                               f'while waiting for {what}')
            shot = self.shot()
            return predicate(shot) and shot
        return winebox.wait_for(attempt, timeout, interval=0.1, what=what)

    def shots_during(self, seconds, every=0.0):
        """Screenshots, `every` seconds apart or as fast as they come, taken
        for `seconds`; the saver must stay alive throughout."""
        shots, deadline = [], time.monotonic() + seconds
        next_shot = 0.0
        while time.monotonic() < deadline:
            self.test.assertTrue(self.alive(), 'the saver ended on its own')
            if time.monotonic() >= next_shot:
                next_shot = time.monotonic() + every
                shots.append(self.shot())
            else:
                time.sleep(0.02)
        self.test.assertTrue(self.alive(), 'the saver ended on its own')
        return shots

    def wait_for_figures(self, count=200):
        return self.poll_shots(lambda s: s.nonblack >= count, 20,
                               f'at least {count} coloured pixels')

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
            winebox.wait_for(lambda: not self.alive(), patience, interval=0.005)
            seconds = time.monotonic() - start
        except TimeoutError:
            seconds = None
        self.test.assertEqual(person.wait(30), 0, f'xdotool {" ".join(xdotool_args)} failed')
        return seconds


_shot_dir = None
_shot_tmp = None  # removed when the process ends


def shot_dir():
    global _shot_dir, _shot_tmp
    if _shot_dir is None:
        if os.environ.get('QUORL_E2E_SHOTS'):
            _shot_dir = Path(os.environ['QUORL_E2E_SHOTS'])
        else:
            _shot_tmp = tempfile.TemporaryDirectory(prefix='quorl-e2e-')
            _shot_dir = Path(_shot_tmp.name)
    return _shot_dir


def report(line):
    print(line, file=sys.stderr, flush=True)


class PictureTest(unittest.TestCase):
    """What a person sees: a black screen, coloured figures that move and
    fill the screen whatever its size, a saver that waits for input."""

    def test_blackens_the_screen_and_draws_moving_coloured_figures(self):
        with SaverRun(self) as run:
            self.assertEqual(len(run.windows()), 1, 'not exactly one saver window')
            geometry = run.box.xdotool('getwindowgeometry', run.window).stdout
            self.assertIn('Position: 0,0', geometry)
            self.assertIn('Geometry: 1024x768', geometry)

            # No figure colour is this grey, so none of it may be left; and
            # 69 lines across the screen at most leave more than 85 % black.
            first = run.poll_shots(lambda s: s.count(GREY) == 0 and s.black_fraction > 0.85
                                   and len(s.colours) >= 2 and s.nonblack >= 2000, 20,
                                   'a black screen with figures of two colours or more')
            later = run.poll_shots(lambda s: s != first, 5, 'the picture to change')
            self.assertGreater(later.nonblack, 0)
            report(f'picture: {first.nonblack} coloured pixels in {len(first.colours)} colours, '
                   f'{first.black_fraction:.2%} black')

    def test_runs_on_without_input_and_creates_no_settings_file(self):
        with SaverRun(self) as run:
            self.assertFalse(run.box.control_ini.exists(), 'saver mode created control.ini')
            run.wait_for_figures()
            shots = run.shots_during(5, every=0.5)
            self.assertTrue(run.windows(), 'the saver window went away')
            last = run.poll_shots(lambda s: s != shots[-1], 5, 'the picture to go on changing')
            self.assertGreater(last.nonblack, 0)
            self.assertTrue(all(s.black_fraction > 0.85 for s in shots),
                            'the screen did not stay mostly black')
            self.assertFalse(run.box.control_ini.exists(), 'saver mode created control.ini')
            self.assertIsNotNone(run.end_with('key', 'space'))
            self.assertFalse(run.box.control_ini.exists(), 'saver mode created control.ini')

    def test_figures_span_a_640x480_screen(self):
        # The swing of the corners comes from the screen's size: on a small
        # screen the figures still reach every edge. (That they swing about
        # its centre shows in the mirror test below.)
        with SaverRun(self, 640, 480) as run:
            geometry = run.box.xdotool('getwindowgeometry', run.window).stdout
            self.assertIn('Geometry: 640x480', geometry)
            seen_x, seen_y = set(), set()

            def spans(shot):
                seen_x.update(shot.xs())
                seen_y.update(shot.ys())
                return (seen_x and min(seen_x) <= 40 and max(seen_x) >= 600
                        and min(seen_y) <= 40 and max(seen_y) >= 440)
            run.poll_shots(spans, 20, 'figures near all four edges')
            report(f'640x480: figures reached x {min(seen_x)}..{max(seen_x)}, '
                   f'y {min(seen_y)}..{max(seen_y)}')

    def test_double_mirrors_through_the_centre_of_a_640x480_screen(self):
        # Short lines: a line and its mirror cover exactly mirrored pixels
        # (an outline shape leaves out its right and bottom edges, which
        # moves its mirror by a pixel), and a trail that is not mirrored
        # rarely meets the mirror points by chance. A mirror one pixel off
        # matches better at a shifted centre, so every shift by one pixel
        # must match worse. On 640x480 this also shows that the mirror takes
        # the screen's centre.
        near = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if (dx, dy) != (0, 0)]
        for value, mirrored in (('1', True), ('2', True), ('0', False)):
            case = f'Double={value}'
            settings = ini('[S]', 'ImageType=0', 'MaxPixels=30', case)
            with self.subTest(case), SaverRun(self, 640, 480, settings, case) as run:
                run.wait_for_figures(count=300)
                shots = run.shots_during(2, every=0.25)
                exact = [s.mirror_match() for s in shots]
                shifted = [max(s.mirror_match(d) for d in near) for s in shots]
                report(f'Double={value}: mirrored fraction {min(exact):.3f}..{max(exact):.3f}, '
                       f'one pixel off at most {max(shifted):.3f}')
                if mirrored:
                    self.assertGreater(min(exact), 0.9)
                    for i, (e, n) in enumerate(zip(exact, shifted)):
                        self.assertGreater(e, n, f'shot {i}: a shifted centre mirrors better')
                else:
                    self.assertLess(max(exact), 0.3)


class InputTest(unittest.TestCase):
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
    times = {}

    @classmethod
    def tearDownClass(cls):
        for name, seconds in cls.times.items():
            report(f'exit after {name}: ' + ('did not end' if seconds is None
                                            else f'{seconds * 1000:.0f} ms'))

    def test_input_ends_the_saver_within_a_second(self):
        for name, args in self.CASES:
            with self.subTest(name), SaverRun(self, case=name) as run:
                # The saver has been running a while, as when a person
                # comes back to the machine.
                run.wait_for_figures()
                seconds = run.end_with(*args)
                self.times[name] = seconds
                self.assertIsNotNone(seconds, f'the saver did not end after {name}')
                self.assertLessEqual(seconds, END_LIMIT,
                                     f'the saver took {seconds:.2f} s to end after {name}')
                self.assertEqual(run.proc.returncode, 0)
                self.assertEqual(run.windows(visible=False), [], 'a saver window is left')
                back = run.shot('after')
                self.assertEqual(back.count(GREY), back.width * back.height,
                                 'the desktop is not fully back')


class SettingsTest(unittest.TestCase):
    """The settings file: read, obeyed, never written."""

    def test_settings_file_is_left_byte_identical(self):
        # Not quite as Wine would write it (a comment, a blank line, a line
        # without CRLF at the end), so that any rewrite shows; ImageType=257
        # reads as 1, so writing back what was read would change it too.
        content = (b'; quorl\r\n[Other]\r\nKey=Value\r\n\r\n'
                   b'[S]\r\nPWProtected=1\r\nDouble=1\r\nImageType=257\r\nMaxPixels=300')
        with SaverRun(self, control_ini=content) as run:
            before = os.stat(run.box.control_ini)
            run.wait_for_figures()
            self.assertIsNotNone(run.end_with('key', 'space'))
            self.assertEqual(run.proc.returncode, 0)
            self.assertEqual(run.box.control_ini.read_bytes(), content)
            self.assertEqual(os.stat(run.box.control_ini).st_mtime_ns, before.st_mtime_ns)

    def test_image_type_out_of_range_draws_nothing(self):
        # 260 keeps its low byte: 4, a shape that does not exist.
        for value in ('4', '260'):
            case = f'ImageType={value}'
            with self.subTest(case), SaverRun(self, control_ini=ini('[S]', case), case=case) as run:
                black = run.poll_shots(lambda s: s.count(GREY) == 0, 20,
                                       'the grey desktop to be covered')
                shots = [black] + run.shots_during(2.5, every=0.25)
                self.assertEqual(max(s.nonblack for s in shots), 0,
                                 'something was drawn with ImageType ' + value)

    def test_max_pixels_keeps_every_figure_small(self):
        # Lines of at most MaxPixels + 1 pixels, at most 70 on screen.
        for max_pixels in (None, 20, -20):
            case = f'MaxPixels={max_pixels}'
            # A negative value as the configuration dialog writes it: the
            # unsigned form of its 32 bits.
            lines = ['[S]', 'ImageType=0'] + ([] if max_pixels is None else
                                              [f'MaxPixels={max_pixels & 0xFFFFFFFF}'])
            with self.subTest(case), SaverRun(self, control_ini=ini(*lines), case=case) as run:
                if max_pixels is None:
                    run.wait_for_figures(count=3 * 70 * 21)
                    continue
                bound = 70 * (abs(max_pixels) + 1)
                run.wait_for_figures(count=100)
                shots = run.shots_during(3, every=0.1)
                counts = [s.nonblack for s in shots]
                report(f'MaxPixels={max_pixels}: {min(counts)}..{max(counts)} coloured pixels '
                       f'(bound {bound})')
                self.assertLess(max(counts), bound)


def main():
    global SAVER
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SAVER = os.path.abspath(sys.argv.pop(1))
    if not os.path.isfile(SAVER):
        sys.exit(f'no such file: {SAVER}')
    # A ctest timeout sends SIGTERM: exit through the context managers so
    # every box is taken down.
    signal.signal(signal.SIGTERM, lambda sig, frame: sys.exit(128 + sig))
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()
