#!/usr/bin/env python3
"""quorl-wayland's client behaviour: the seat's devices coming and going,
device pixels at a fractional scale, a fullscreen window on every output
without the layer shell, many outputs, its wakeups between ticks, and what
it says when the session is incomplete.

Usage: test_client.py SAVER RENDER POINTER [unittest arguments]

As test_wayland.py (whose runs, references and waits these tests share):
each test brings its own headless sway, run as `nobody`.
"""
import errno
import subprocess
import time
import unittest

import numpy
import psutil
import seccomp

import test_wayland as base
from test_wayland import SaverRun, ended, reference, report, ticks_of
from quorl_support import wait_for
from quorl_support.compositor import NestedCage, NestedWeston, Weston, shown_at

TICKS = base.TICKS


class SeatTest(unittest.TestCase):
    """A device that goes away and comes back (a keyboard unplugged and
    plugged again, a KVM switch): the seat's capability goes to 0 and back,
    and the saver's new device ends it as the old one did."""

    def test_keyboard_that_goes_and_comes_back_ends_it(self):
        with SaverRun('seat-keyboard') as run:
            proc = run.start()
            (pid,) = run.picture_pids(proc)
            run.wait_ticks(pid, 10)
            # A keyboard that comes, changes a modifier, and goes: no key.
            run.compositor.run(['wtype', '-M', 'shift', '-m', 'shift'], timeout=30, check=True)
            run.wait_ticks(pid, ticks_of(pid) + 10)
            self.assertIsNone(proc.poll(), 'a modifier alone ended it')
            run.compositor.press('q', wait_ms=300)  # another keyboard, and a key
            self.assertEqual(ended(proc, 10), 0)
            self.assertEqual(proc.stderr.read(), '')

    def test_key_held_as_it_starts_does_not_end_it(self):
        """A key pressed before the saver's surface came (the one that
        started it from a menu, say) is released over it: no end."""
        with SaverRun('seat-held-key') as run:
            keyboards = lambda: sum(i['type'] == 'keyboard' for i in run.compositor.msg(kind='get_inputs'))
            before = keyboards()
            typing = run.compositor.start_client(['wtype', '-P', 'x', '-s', '4000', '-p', 'x'])
            try:
                # wtype presses the key as soon as its keyboard is made.
                wait_for(lambda: keyboards() > before, 10, what="wtype's keyboard")
                proc = run.start()
                (pid,) = run.picture_pids(proc)
                run.wait_ticks(pid, 5)
                self.assertIsNone(typing.poll(), 'the key was let go before the saver drew: nothing tested')
                self.assertEqual(typing.wait(30), 0)  # the key released over the saver
            finally:
                if typing.poll() is None:
                    typing.kill()
                    typing.wait()
            run.wait_ticks(pid, ticks_of(pid) + 20)
            self.assertIsNone(proc.poll(), 'the release of a key held at the start ended it')
            proc.terminate()
            self.assertEqual(ended(proc, 10), 0)

    def test_pointer_that_goes_and_comes_back_ends_it(self):
        with SaverRun('seat-pointer') as run:
            first = run.pointer()
            first.move_to(100, 100, *base.SIZE)
            proc = run.start()
            (pid,) = run.picture_pids(proc)
            run.wait_ticks(pid, 10)
            first.close()  # the seat's pointer goes
            run.pointer_client = None
            run.wait_ticks(pid, ticks_of(pid) + 10)
            second = run.pointer()  # and a new one comes
            self.assertIsNone(proc.poll())
            # Moved until it ends: the saver gets its new wl_pointer a
            # moment after the compositor made the device.
            wait_for(lambda: second.move(2, 1) and proc.poll() is not None, 10, interval=0.05,
                     what="the new pointer's motion to end it")
            self.assertEqual(ended(proc, 10), 0)
            self.assertEqual(proc.stderr.read(), '')


class ScaleTest(unittest.TestCase):
    def test_fractional_scale_gets_device_pixels(self):
        """An output of 1200x900 pixels at scale 1.5 is 800x600 to clients,
        and sway says scale 2 for it: the picture is quorl-render's at
        1200x900, pixel for pixel (xdg_output's logical size against the
        mode, shown through a viewport)."""
        with SaverRun('scale-fractional', outputs=[(1200, 900)]) as run:
            run.compositor.set_output('HEADLESS-1', 'scale 1.5')
            wait_for(lambda: run.compositor.outputs()['HEADLESS-1'][:2] == (800, 600), 10,
                     what='the output at scale 1.5')
            self.assertEqual(run.picture_after_ticks([], size=(1200, 900)), 0)


class OutputsWithoutLayerShellTest(unittest.TestCase):
    def test_each_output_of_weston_has_its_own_full_pattern(self):
        """weston has no layer shell: a fullscreen window on each of its two
        outputs, each quorl-render's picture at its own size. weston here is
        nested in the test's sway (its headless screenshooter hangs), with
        its pixman renderer, which shows an XRGB pixel only with 0xff in its
        unused byte: the sway's grab shows weston's outputs, found by where
        the reference lies in it."""
        sizes = [(480, 360), (320, 240)]
        with SaverRun('weston-outputs', outputs=[(1280, 800)]) as run:
            weston = NestedWeston(run.compositor, sizes)
            try:
                proc = weston.start_client([base.SAVER, '--ticks', TICKS], stderr=subprocess.PIPE, text=True)
                run.savers.append(proc)
                pids = run.picture_pids(proc, 2)
                for pid in pids:
                    run.wait_ticks(pid, TICKS)
                for size in sizes:
                    expected = numpy.asarray(reference(run.folder, size, [], TICKS))
                    wait_for(lambda: shown_at(numpy.asarray(run.compositor.grab('HEADLESS-1')), expected), 10,
                             interval=0.2, what=f"weston's {size[0]}x{size[1]} output to show its picture")
                proc.terminate()
                self.assertEqual(ended(proc, 10), 0)
                lines = proc.stderr.read().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn('no layer shell', lines[0])
            finally:
                weston.stop()


class HugeOutputTest(unittest.TestCase):
    def test_output_beyond_a_pool_is_one_line_and_1(self):
        """An output of 20000x20000 (headless weston, which renders
        nothing): two buffers of it are 3.2 GB, more than wl_shm's int32
        sizes and offsets hold. One line says so, and it exits with 1,
        instead of a protocol error."""
        with SaverRun('output-huge', outputs=[(20000, 20000)], compositor=Weston) as run:
            proc = run.start()
            self.assertEqual(ended(proc, 30), 1)
            lines = proc.stderr.read().splitlines()
            self.assertEqual(len(lines), 2, lines)  # the first: no layer shell
            self.assertEqual(lines[1], 'quorl-wayland: a picture of 20000x20000 pixels is more than a '
                                       'shared-memory pool holds (2 GiB)')


class ManyOutputsTest(unittest.TestCase):
    def test_seventeen_outputs_at_start_are_all_covered(self):
        count = 17
        with SaverRun('outputs-17', outputs=[(96, 64)] * count) as run:
            proc = run.start()
            run.picture_pids(proc, count, timeout=30)
            for n in range(1, count + 1):
                wait_for(lambda: run.covered(f'HEADLESS-{n}'), 10, what=f'HEADLESS-{n} covered')
            proc.terminate()
            self.assertEqual(ended(proc, 10), 0)
            self.assertEqual(proc.stderr.read(), '')


class PacingTest(unittest.TestCase):
    def test_one_tick_a_second_wakes_it_a_few_times_a_second(self):
        """At --delay 1000000 on a 60 Hz output it sleeps until each tick's
        time, not through every refresh: the saver's voluntary context
        switches (each a wakeup from its wait) over four seconds, a few a
        second."""
        with SaverRun('pacing', refresh=60) as run:
            proc = run.start('--delay', 1000000)
            (pid,) = run.picture_pids(proc)
            run.wait_ticks(pid, 1, timeout=10)
            saver = psutil.Process(proc.pid)
            before, start = saver.num_ctx_switches().voluntary, time.monotonic()
            wait_for(lambda: time.monotonic() - start >= 4, 10, what='four seconds')
            rate = (saver.num_ctx_switches().voluntary - before) / (time.monotonic() - start)
            report(f'--delay 1000000 at 60 Hz: {rate:.1f} wakeups a second')
            self.assertLess(rate, 10)
            proc.terminate()
            self.assertEqual(ended(proc, 10), 0)


    def test_a_static_kiosk_shows_every_tick(self):
        """cage repaints nothing for a commit without damage, so a frame
        asked with one is answered only at cage's next repaint, seconds
        later when nothing else moves: at --delay 200000 (five ticks a
        second) the ticks still come at their pace."""
        with SaverRun('pacing-cage', outputs=[(800, 600)]) as run:
            cage = NestedCage(run.compositor)
            try:
                proc = cage.start_client([base.SAVER, '--delay', 200000], stderr=subprocess.PIPE, text=True)
                run.savers.append(proc)
                (pid,) = run.picture_pids(proc)
                run.wait_ticks(pid, 1, timeout=5)
                run.wait_ticks(pid, ticks_of(pid) + 5, timeout=5)  # a second's ticks, in five
            finally:
                cage.stop()


class StartTest(unittest.TestCase):
    def test_what_is_missing_is_named(self):
        cases = {
            'no WAYLAND_DISPLAY': ({'XDG_RUNTIME_DIR': '/tmp'}, '(WAYLAND_DISPLAY unset)'),
            'no XDG_RUNTIME_DIR': ({'WAYLAND_DISPLAY': 'wayland-1'}, 'XDG_RUNTIME_DIR unset'),
            'neither': ({}, '(WAYLAND_DISPLAY and XDG_RUNTIME_DIR unset)'),
        }
        for what, (env, said) in cases.items():
            with self.subTest(what):
                result = subprocess.run([base.SAVER], capture_output=True, text=True, timeout=10,
                                        env={'PATH': '/usr/bin:/bin', **env})
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(said, lines[0])
                if what != 'neither':
                    self.assertNotIn(' and ', lines[0])

    def test_no_signalfd_is_one_line_and_1(self):
        """Its signalfd denied (EMFILE, as with no file descriptor left):
        without it the stop signals, already blocked, could never end the
        saver; it says so and stops."""
        def no_signalfd():
            rules = seccomp.SyscallFilter(seccomp.ALLOW)
            rules.add_rule(seccomp.ERRNO(errno.EMFILE), 'signalfd4')
            rules.add_rule(seccomp.ERRNO(errno.EMFILE), 'signalfd')
            rules.load()
        result = subprocess.run([base.SAVER], capture_output=True, text=True, timeout=10, preexec_fn=no_signalfd,
                                env={'PATH': '/usr/bin:/bin', 'XDG_RUNTIME_DIR': '/tmp',
                                     'WAYLAND_DISPLAY': 'quorl-no-such-socket'})
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), ['quorl-wayland: signalfd: Too many open files'])


if __name__ == '__main__':
    base.main(__doc__)
