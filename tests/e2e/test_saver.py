#!/usr/bin/env python3
"""quorl.scr /s driven as a person would: real Xvfb, real Wine, input from
xdotool, pixels read back from screenshots of the X root window.

Usage: test_saver.py QUORL_SCR [unittest arguments, e.g. a class name]

Every saver run gets a private display and Wine prefix (quorl_support.wine).
The desktop is painted grey before the saver starts, so "the screen turns
black" means the saver blackened it, not that Xvfb started black.
Screenshots land in $QUORL_E2E_SHOTS when it is set (CTest sets it), else in
a temporary directory that goes away.
"""
import contextlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from quorl_support import saver as sd
from quorl_support import wait_for
from quorl_support.wine import WineBox

SAVER = None  # the quorl.scr under test, from the command line
GREY = (0x80, 0x80, 0x80)
SAVER_CLASS = r'^quorl\.scr$'  # Wine names the X window class after the executable
START_TIMEOUT = 60  # a cold Wine on a busy machine
END_LIMIT = 1.0  # seconds from the input to the end of the process


def ini(*lines):
    """A control.ini as Wine writes it: CRLF line ends."""
    return ''.join(line + '\r\n' for line in lines).encode('ascii')


def xs(shot):
    return {p % shot.width for p in shot.lit}


def ys(shot):
    return {p // shot.width for p in shot.lit}


class SaverRun:
    """`quorl.scr /s` in a box of its own, over a grey desktop.

    Entering starts the saver and waits for its window; leaving ends
    whatever is left (the box takes the prefix's processes down)."""

    def __init__(self, test, width=1024, height=768, control_ini=None, case=None):
        self.test, self.size, self.control_ini = test, (width, height), control_ini
        self.proc = None
        self.shots = 0
        name = test.id().split('.', 1)[-1] + ('-' + case if case else '')
        self.name = re.sub(r'[^A-Za-z0-9_.-]', '_', name)  # of the box and the shots' folder

    def __enter__(self):
        with contextlib.ExitStack() as stack:
            self.box = stack.enter_context(WineBox(self.name, *self.size))
            stack.callback(self._end_saver)
            for old in (shot_dir() / self.name).glob('*.png'):  # shots of an earlier run
                old.unlink()
            if self.control_ini is not None:
                self.box.control_ini.write_bytes(self.control_ini)
            self._paint_desktop_grey()
            self.proc = self.box.start(['wine', SAVER, '/s'], stdout=subprocess.DEVNULL)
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
        self.test.assertEqual(desk.count(GREY), w * h, 'the desktop did not turn grey')

    def windows(self, visible=True):
        return self.box.find_windows(class_name=SAVER_CLASS, visible=visible)

    def alive(self):
        return self.proc.poll() is None

    def shot(self, tag=None):
        self.shots += 1
        return self.box.grab(shot_dir() / self.name / f'{self.shots:03d}-{tag or "shot"}.png')

    def poll_shots(self, predicate, timeout, what):
        """Take screenshots until predicate(shot) holds; return that shot."""
        def attempt():
            if not self.alive():
                self.test.fail(f'the saver ended (code {self.proc.returncode}) '
                               f'while waiting for {what}')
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
            shots = run.shots_during(500, every=50)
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
                if shot.count(GREY):  # the desktop, not yet covered by the saver
                    return False
                seen_x.update(xs(shot))
                seen_y.update(ys(shot))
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
                shots = run.shots_during(200, every=25)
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
                shots = [black] + run.shots_during(250, every=25)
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
                shots = run.shots_during(300, every=10)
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
