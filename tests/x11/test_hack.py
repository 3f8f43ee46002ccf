#!/usr/bin/env python3
"""The Linux hack quorl on a real X server: a private Xvfb per test, windows
of the test's own (x11_probe), pixels read back from the server.

Usage: test_hack.py QUORL X11_PROBE QUORL_TRACE [unittest arguments]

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
import sys
import tempfile
import time
import unittest
from pathlib import Path

from quorl_support import BUILD, wait_for
from quorl_support.display import XClient, start_xvfb, stop_xvfb

HACK = PROBE = TRACE = None  # from the command line
DEADLINE = 30  # seconds: an ASan build on a busy machine
END_LIMIT = 5  # seconds from the cause to the end of the process
BACKGROUND = bytes([0x12, 0x34, 0x56])  # x11_probe's windows, in no ramp


class ProbeWindow:
    """A window of x11_probe's, which resizes or destroys it on request."""

    def __init__(self, env, width, height, x=0, y=0):
        self.proc = subprocess.Popen([PROBE, 'window', str(width), str(height), str(x), str(y)],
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


class HackTest(unittest.TestCase):
    def setUp(self):
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'XSCREENSAVER_WINDOW')}
        (BUILD / 'x11-tests').mkdir(parents=True, exist_ok=True)
        self.tmp = Path(tempfile.mkdtemp(prefix='hack-', dir=BUILD / 'x11-tests'))
        self.procs, self.windows = [], []
        self.addCleanup(self._clean)
        self.start_server()

    def start_server(self):
        """A private Xvfb (-noreset: it stays up as clients come and go)."""
        self.xvfb, self.display = start_xvfb(320, 240, 24)
        self.env['DISPLAY'] = self.display

    def _clean(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        for window in self.windows:
            window.close()
        stop_xvfb(self.xvfb, self.display)
        for path in self.tmp.iterdir():
            path.unlink()
        self.tmp.rmdir()

    def start_hack(self, *args, env=None):
        err = open(self.tmp / f'stderr-{len(self.procs)}', 'w+')
        proc = subprocess.Popen([HACK, *map(str, args)], env=env or self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        proc.stderr_file = err
        self.procs.append(proc)
        return proc

    @staticmethod
    def stderr_of(proc):
        proc.stderr_file.seek(0)
        return proc.stderr_file.read()

    def window(self, width, height, x=0, y=0):
        window = ProbeWindow(self.env, width, height, x, y)
        self.windows.append(window)
        return window

    def matches(self, window, ticks, sizes, *hack_args):
        spec = ','.join(f'{w}x{h}' for w, h in sizes)
        done = subprocess.run([PROBE, 'compare', hex(window.id), str(ticks), spec, *hack_args],
                              env=self.env, capture_output=True, text=True, timeout=60)
        self.last_compare = done.stdout.strip()
        return done.returncode == 0

    def wait_match(self, window, ticks, sizes, *hack_args):
        try:
            wait_for(lambda: self.matches(window, ticks, sizes, *hack_args), DEADLINE, 0.1,
                     what=f'{ticks} ticks at {sizes} in the window')
        except TimeoutError as error:
            self.fail(f'{error}; last comparison: {self.last_compare}')

    def image(self, window=None):
        """A window (None: the root) as the server shows it, a Picture. A
        connection of its own each time: a test may take the server away."""
        screen = XClient(self.display)
        try:
            return screen.grab(screen.root if window is None else window)
        finally:
            screen.close()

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
            self.fail(f'the hack ended with status {proc.returncode}: {self.stderr_of(proc)!r}; Xvfb {server}')
        return True

    def wait_drawn(self, hack, window=None):
        wait_for(lambda: self.alive(hack) and self.drawn(window), DEADLINE, 0.1,
                 what='the hack to draw')

    def wait_end(self, proc):
        """The exit status, which must come within END_LIMIT seconds."""
        try:
            return proc.wait(END_LIMIT)
        except subprocess.TimeoutExpired:
            self.fail(f'the hack is still running {END_LIMIT} s later')

    def test_ticks_leave_their_trail(self):
        # --ticks N: exactly the trail of N ticks, then nothing more.
        for args in ([], ['--shape', 'rectangles', '--double', '--max-size', '150'], ['--shape', 'circles'],
                     ['--shape', 'ellipses', '--double'], ['--shape', '9']):
            with self.subTest(args=args):
                window = self.window(300, 200)
                hack = self.start_hack('--window-id', hex(window.id), '--ticks', 150, *args)
                self.wait_match(window, 150, [(300, 200)], *args)
                time.sleep(0.3)  # 30 ticks' time: a hack that went on would have changed the picture
                self.assertTrue(self.matches(window, 150, [(300, 200)], *args), self.last_compare)
                hack.terminate()
                self.assertEqual(self.wait_end(hack), -signal.SIGTERM)
                window.close()

    def test_trace_colours(self):
        # The last figure of 150 ticks starts where quorl-trace says, in the
        # colour of its pen's entry in that tick's palette.
        ticks = 150
        window = self.window(320, 240)
        self.start_hack('--window-id', hex(window.id), '--ticks', ticks)
        trace = subprocess.run([TRACE, '--width', '320', '--height', '240', '--ticks', str(ticks), '--palettes'],
                               capture_output=True, text=True, check=True).stdout
        last = trace[trace.index(f'tick {ticks}\n'):]
        entries = dict((int(m[1]), tuple(map(int, m.groups()[1:]))) for m in
                       re.finditer(r'^  (\d+) (\d+) (\d+) (\d+) \d+$', last, re.M))
        index = int(re.search(r'^CreatePen 0 1 0x010000([0-9A-F]{2})', last, re.M)[1], 16)
        x, y = map(int, re.search(r'^MoveToEx dc (\d+) (\d+)$', last, re.M).groups())
        self.wait_match(window, ticks, [(320, 240)])
        picture = self.image(window.id)
        offset = 3 * (y * picture.width + x)
        self.assertEqual(tuple(picture.rgb[offset:offset + 3]), entries[index][:3])
        self.assertNotEqual(entries[index][:3], (0, 0, 0))

    def test_resize_restarts(self):
        # Each size change clears the window (its #123456 background too)
        # and starts the pattern again at the new size: N more ticks.
        window = self.window(200, 150)
        self.start_hack('--window-id', hex(window.id), '--ticks', 100)
        sizes = [(200, 150)]
        self.wait_match(window, 100, sizes)
        for size in ((320, 240), (120, 90)):
            window.command('size %d %d' % size)
            sizes.append(size)
            self.wait_match(window, 100, sizes)

    def test_variable_names_window(self):
        window = self.window(200, 150)
        env = dict(self.env, XSCREENSAVER_WINDOW=hex(window.id))
        self.start_hack('--root', '--ticks', 80, env=env)
        self.wait_match(window, 80, [(200, 150)])

    def test_window_id_beats_variable(self):
        named, given = self.window(150, 100), self.window(150, 100, 160, 0)
        env = dict(self.env, XSCREENSAVER_WINDOW=hex(named.id))
        self.start_hack('--root', '--window-id', hex(given.id), '--ticks', 80, env=env)
        self.wait_match(given, 80, [(150, 100)])
        picture = self.image(named.id)
        self.assertEqual(picture.count(BACKGROUND), picture.width * picture.height,
                         'the variable\'s window was drawn in')

    def test_own_window(self):
        hack = self.start_hack('--window')
        found = wait_for(lambda: self.alive(hack) and subprocess.run(
            ['xdotool', 'search', '--onlyvisible', '--name', '^Quorl$'], env=self.env, capture_output=True,
            text=True).stdout.split(), DEADLINE, 0.1, what='a window named Quorl')
        self.wait_drawn(hack, int(found[0]))
        hack.terminate()
        self.assertEqual(self.wait_end(hack), -signal.SIGTERM)

    def test_sigterm_ends_it(self):
        # A window each, so that each hack's own drawing shows it is running.
        # After its clean-up the signal itself ends it, so that its parent
        # sees which one did.
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                window = self.window(200, 150)
                hack = self.start_hack('--window-id', hex(window.id))
                self.wait_drawn(hack, window.id)
                hack.send_signal(signal_number)
                self.assertEqual(self.wait_end(hack), -signal_number)
                self.assertEqual(self.stderr_of(hack), '')
                window.close()

    def test_uncovered_area_turns_black_at_once(self):
        # Another window over the hack's shows its own pixels there; once it
        # goes, the area it uncovers is black (not the window's background)
        # and the rest of the picture stays as it was. The hack is idle after
        # --ticks, so only its answer to the Expose blackens the area.
        window = self.window(200, 150)
        hack = self.start_hack('--window-id', hex(window.id), '--ticks', 20)
        self.wait_match(window, 20, [(200, 150)])
        before = self.image(window.id)
        left, top, width, height = 40, 30, 80, 60
        cover = self.window(width, height, left, top)
        wait_for(lambda: self.image(cover.id).count(BACKGROUND) == width * height, DEADLINE, 0.05,
                 what='the covering window on the screen')
        cover.command('unmap')
        inside = {(x, y) for x in range(left, left + width) for y in range(top, top + height)}

        def pixel(picture, x, y):
            at = 3 * (y * picture.width + x)
            return picture.rgb[at:at + 3]

        def uncovered_black():
            picture = self.alive(hack) and self.image(window.id)
            return all(pixel(picture, x, y) == b'\0\0\0' for x, y in inside) and picture
        after = wait_for(uncovered_black, DEADLINE, 0.05, what='the uncovered area to turn black')
        changed = [(x, y) for x in range(before.width) for y in range(before.height)
                   if (x, y) not in inside and pixel(after, x, y) != pixel(before, x, y)]
        self.assertEqual(changed, [], 'pixels outside the uncovered area changed')

    def test_destroyed_window_ends_it(self):
        # Drawing (the next draw fails) and idle after --ticks (only the
        # DestroyNotify tells).
        for args in ([], ['--ticks', 20]):
            with self.subTest(args=args):
                window = self.window(200, 150)
                hack = self.start_hack('--window-id', hex(window.id), *args)
                self.wait_drawn(hack, window.id)
                window.command('destroy')
                self.assertEqual(self.wait_end(hack), 0)
                self.assertEqual(self.stderr_of(hack), '')
                window.close()

    def test_lost_server_ends_it(self):
        for args in ([], ['--ticks', 20]):
            with self.subTest(args=args):
                if self.xvfb.poll() is not None:
                    self.start_server()
                hack = self.start_hack('--root', *args)
                self.wait_drawn(hack)
                self.xvfb.kill()
                self.xvfb.wait()
                self.assertEqual(self.wait_end(hack), 1)
                self.assertEqual(self.stderr_of(hack), 'quorl: lost the connection to the X server\n')

    def test_bad_option(self):
        # One line and status 2, before any display is needed.
        env = {k: v for k, v in self.env.items() if k != 'DISPLAY'}
        done = subprocess.run([HACK, '--root', '--shape', 'hexagons'], env=env, capture_output=True, text=True,
                              timeout=30)
        self.assertEqual((done.returncode, done.stderr), (2, "quorl: bad value for --shape: 'hexagons'\n"))
        done = subprocess.run([HACK, '-help'], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith('usage: quorl '))


if __name__ == '__main__':
    HACK, PROBE, TRACE = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
