"""quorl-wayland's client behaviour: the seat's devices coming and going,
device pixels at a fractional scale, a fullscreen window on every output
without the layer shell, many outputs, its wakeups between ticks, and what
it says when the session is incomplete.

Run by pytest, as test_wayland.py is.

As test_wayland.py (whose runs, references and waits these tests share):
each test brings its own headless sway, run as `nobody`.
"""
import errno
import re
import subprocess

import numpy
import psutil
import seccomp

import test_wayland as base
from test_wayland import SaverRun, ended, report
from quorl_support import wait_for
from quorl_support.compositor import NestedCage, NestedWeston, Phoc, Sway, Weston, shown_at

TICKS = base.TICKS
# The compositors whose seat gains a keyboard from wtype (the virtual
# keyboard protocol) while a client runs.
KEYBOARD_COMPOSITORS = {'sway': Sway, 'phoc': Phoc}
KEY_DOWN_RUNS = 50


def keyboard_present(compositor):
    """Whether the compositor's seats have a keyboard now, as a client sees
    them (weston-info lists each wl_seat's capabilities)."""
    listed = compositor.run(['weston-info'], timeout=30).stdout.decode()
    return re.search(r'^\s*capabilities:.*\bkeyboard\b', listed, re.M) is not None


def deny(error, *calls):
    """A `prepare` for start_client (or a preexec_fn): each system call of
    `calls` fails with `error` in the program."""
    def prepare():
        rules = seccomp.SyscallFilter(seccomp.ALLOW)
        for call in calls:
            rules.add_rule(seccomp.ERRNO(error), call)
        rules.load()
    return prepare


class TestSeat:
    """A device that goes away and comes back (a keyboard unplugged and
    plugged again, a KVM switch): the seat's capability goes to 0 and back,
    and the saver's new device ends it as the old one did."""

    def test_keyboard_that_goes_and_comes_back_ends_it(self, programs):
        with SaverRun(programs, 'seat-keyboard') as run:
            proc = run.start()
            (pid,) = run.picture_pids(proc)
            run.wait_ticks(pid, 10)
            # A keyboard that comes, changes a modifier, and goes: no key.
            run.compositor.run(['wtype', '-M', 'shift', '-m', 'shift'], timeout=30, check=True)
            run.wait_ticks(pid, run.ticks_of(pid) + 10)
            assert proc.poll() is None, 'a modifier alone ended it'
            run.compositor.press('q', wait_ms=300)  # another keyboard, and a key
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''

    def test_key_held_as_it_starts_does_not_end_it(self, programs):
        """A key pressed before the saver's surface came (the one that
        started it from a menu, say), reported to it inside the keyboard's
        first wl_keyboard.enter, is released over it: no end, on sway and
        on phoc."""
        for name, compositor in KEYBOARD_COMPOSITORS.items():
            with SaverRun(programs, f'seat-held-key-{name}', compositor=compositor) as run:
                typing = run.compositor.start_client(['wtype', '-P', 'x', '-s', '4000', '-p', 'x'])
                try:
                    # wtype presses the key as soon as its keyboard is made.
                    wait_for(lambda: keyboard_present(run.compositor), 10, what="wtype's keyboard")
                    proc = run.start()
                    (pid,) = run.picture_pids(proc)
                    run.wait_ticks(pid, 5)
                    assert typing.poll() is None, 'the key was let go before the saver drew: nothing tested'
                    assert typing.wait(30) == 0  # the key released over the saver
                finally:
                    if typing.poll() is None:
                        typing.kill()
                        typing.wait()
                run.wait_ticks(pid, run.ticks_of(pid) + 20)
                assert proc.poll() is None, 'the release of a key held at the start ended it'
                proc.terminate()
                assert ended(proc, 10) == 0

    def test_keyboard_that_comes_with_its_key_down_ends_it(self, programs):
        """A keyboard that appears while the saver runs with a key already
        down (a Bluetooth keyboard woken by a key): wtype presses its key as
        soon as its keyboard is made and holds it 300 ms, so the compositor
        reports the key inside the new wl_keyboard's enter, or, when the
        saver's wl_keyboard came first, as a key event. Either ends the
        saver, in every one of KEY_DOWN_RUNS runs on sway and on phoc. The
        saver's own log of its events (WAYLAND_DEBUG) tells how often the
        key came inside the enter; in some runs it must have."""
        enter = re.compile(r'wl_keyboard@\d+\.enter\(\d+, wl_surface@\d+, array\[[1-9]')
        for name, compositor in KEYBOARD_COMPOSITORS.items():
            with SaverRun(programs, f'seat-key-down-{name}', compositor=compositor) as run:
                in_enter = 0
                for n in range(KEY_DOWN_RUNS):
                    wait_for(lambda: not keyboard_present(run.compositor), 10, what='the last keyboard gone')
                    log = run.folder / 'saver.log'
                    with open(log, 'w') as events:
                        proc = run.start(env={'WAYLAND_DEBUG': 'client'}, stderr=events)
                    (pid,) = run.picture_pids(proc)
                    run.wait_ticks(pid, 5)
                    run.compositor.run(['wtype', '-P', 'q', '-s', '300', '-p', 'q'], timeout=30, check=True)
                    assert ended(proc, 10) == 0, f'{name}: run {n + 1} of {KEY_DOWN_RUNS}'
                    in_enter += enter.search(log.read_text()) is not None
                report(f'{name}: the key came inside wl_keyboard.enter in {in_enter} of {KEY_DOWN_RUNS} runs')
                assert in_enter > 0, 'the key never came inside the enter: nothing tested'

    def test_pointer_that_goes_and_comes_back_ends_it(self, programs):
        with SaverRun(programs, 'seat-pointer') as run:
            first = run.pointer()
            first.move_to(100, 100, *base.SIZE)
            proc = run.start()
            (pid,) = run.picture_pids(proc)
            run.wait_ticks(pid, 10)
            first.close()  # the seat's pointer goes
            run.pointer_client = None
            run.wait_ticks(pid, run.ticks_of(pid) + 10)
            second = run.pointer()  # and a new one comes
            assert proc.poll() is None
            # Moved until it ends: the saver gets its new wl_pointer a
            # moment after the compositor made the device.
            wait_for(lambda: second.move(2, 1) and proc.poll() is not None, 10, interval=0.05,
                     what="the new pointer's motion to end it")
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''


class TestSeats:
    def test_input_on_every_seat_ends_it(self, programs):
        """sway makes a seat for a `seat NAME ...` command and takes it away
        on `reload` when its configuration does not name it. A motion of a
        pointer of seat1 (the tests' virtual pointer, made on that seat)
        ends the saver when seat1 was there as it started, when it is made
        while the saver runs, and when it is taken away and made again
        while the saver runs; so does a key of wtype's keyboard, which sway
        gives to seat1 (the seat announced last), when seat1 was there as
        it started. sway 1.7 decides the rest: a seat made after the
        saver's surface came gets the pointer focus of that surface only
        when sway next arranges the output's layers (so the pointer of a
        seat made here is followed by an output command that changes
        nothing, `scale 1`, as a real session's next output change would),
        and never its keyboard focus (no wl_keyboard.enter, no key reaches
        the saver), so keys are not tried there."""
        with SaverRun(programs, 'seats') as run:
            def on_seat1(kind):
                (seat,) = [s for s in run.compositor.msg(kind='get_seats') if s['name'] == 'seat1']
                return kind in {d['type'] for d in seat['devices']}

            def seat1(there):
                run.compositor.msg('seat seat1 fallback false' if there else 'reload')
                wait_for(lambda: ('seat1' in {s['name'] for s in run.compositor.msg(kind='get_seats')}) == there,
                         10, what=f'seat1 {"made" if there else "gone"}')

            def move(proc, arrange):
                pointer = run.compositor.pointer([programs.pointer, 'seat1'])
                try:
                    assert on_seat1('pointer'), 'the pointer is not on seat1'
                    if arrange:
                        run.compositor.set_output('HEADLESS-1', 'scale 1')
                    # Moved until it ends: the saver gets the new seat's
                    # wl_pointer a moment after the compositor made the device.
                    wait_for(lambda: pointer.move(2, 1) and proc.poll() is not None, 10, interval=0.05,
                             what="seat1's motion to end it")
                finally:
                    pointer.close()

            def press(proc, arrange):
                typing = run.compositor.start_client(['wtype', '-s', '300', 'q'])
                wait_for(lambda: on_seat1('keyboard') or typing.poll() is not None, 10, what="wtype's keyboard")
                assert on_seat1('keyboard'), 'the keyboard is not on seat1'
                assert typing.wait(30) == 0
            for case in ('there as it starts', 'made while it runs', 'made again while it runs'):
                inputs = {'motion': move, 'key': press} if case == 'there as it starts' else {'motion': move}
                for what, send in inputs.items():
                    seat1(case != 'made while it runs')
                    proc = run.start()
                    (pid,) = run.picture_pids(proc)
                    run.wait_ticks(pid, 5)
                    if case == 'made again while it runs':
                        seat1(False)
                    if case != 'there as it starts':
                        seat1(True)
                    assert proc.poll() is None, f'{case}, {what}'
                    send(proc, arrange=case != 'there as it starts')
                    assert ended(proc, 10) == 0, f'{case}, {what}'
                    assert proc.stderr.read() == '', f'{case}, {what}'


class TestScale:
    def test_fractional_scale_gets_device_pixels(self, programs):
        """An output of 1200x900 pixels at scale 1.5 is 800x600 to clients,
        and sway says scale 2 for it: the picture is quorl-render's at
        1200x900, pixel for pixel (xdg_output's logical size against the
        mode, shown through a viewport)."""
        with SaverRun(programs, 'scale-fractional', outputs=[(1200, 900)]) as run:
            run.compositor.set_output('HEADLESS-1', 'scale 1.5')
            wait_for(lambda: run.compositor.outputs()['HEADLESS-1'][:2] == (800, 600), 10,
                     what='the output at scale 1.5')
            assert run.picture_after_ticks([], size=(1200, 900)) == 0

    def test_ticks_after_each_change_of_size_and_scale(self, programs):
        """With --ticks N, after each change of the output the picture is
        quorl-render's N-tick picture at its new device size, and its
        pattern has drawn N ticks: a change of mode once the N ticks are
        drawn, another, and while it draws at that size a change of scale
        (1 to 1.5 at 1200x900 device pixels, 800x600 to clients)."""
        with SaverRun(programs, 'resize', outputs=[(640, 480)]) as run:
            proc = run.start('--ticks', TICKS, '--delay', 20000)
            (pid,) = run.picture_pids(proc)

            def drawn(size):
                wait_for(lambda: base.ticks_of(programs, pid, size) == TICKS, 30, what=f'{TICKS} ticks at {size}')
                run.shows('HEADLESS-1', run.reference(size, [], TICKS))
                assert base.ticks_of(programs, pid, size) == TICKS
            drawn((640, 480))
            run.compositor.set_output('HEADLESS-1', 'resolution 800x600')
            drawn((800, 600))
            run.compositor.set_output('HEADLESS-1', 'resolution 1200x900')
            wait_for(lambda: (base.ticks_of(programs, pid, (1200, 900)) or 0) >= 10, 30,
                     what='ticks of the picture at 1200x900')
            assert base.ticks_of(programs, pid, (1200, 900)) < TICKS, \
                'it had drawn them all: not a change while drawing'
            run.compositor.set_output('HEADLESS-1', 'scale 1.5')
            wait_for(lambda: run.compositor.outputs()['HEADLESS-1'][:2] == (800, 600), 10,
                     what='the output at scale 1.5')
            drawn((1200, 900))
            proc.terminate()
            assert ended(proc, 10) == 0


class TestOutputsWithoutLayerShell:
    def test_each_output_of_weston_has_its_own_full_pattern(self, programs):
        """weston has no layer shell: a fullscreen window on each of its two
        outputs, each quorl-render's picture at its own size. weston here is
        nested in the test's sway (its headless screenshooter hangs), with
        its pixman renderer, which shows an XRGB pixel only with 0xff in its
        unused byte: the sway's grab shows weston's outputs, found by where
        the reference lies in it."""
        sizes = [(480, 360), (320, 240)]
        with SaverRun(programs, 'weston-outputs', outputs=[(1280, 800)]) as run:
            weston = NestedWeston(run.compositor, sizes)
            try:
                proc = weston.start_client([programs.quorl_wayland, '--ticks', TICKS], stderr=subprocess.PIPE,
                                           text=True)
                run.savers.append(proc)
                pids = run.picture_pids(proc, 2)
                for pid in pids:
                    run.wait_ticks(pid, TICKS)
                for size in sizes:
                    expected = numpy.asarray(run.reference(size, [], TICKS))
                    wait_for(lambda: shown_at(numpy.asarray(run.compositor.grab('HEADLESS-1')), expected), 10,
                             interval=0.2, what=f"weston's {size[0]}x{size[1]} output to show its picture")
                proc.terminate()
                assert ended(proc, 10) == 0
                lines = proc.stderr.read().splitlines()
                assert len(lines) == 1, lines
                assert 'no layer shell' in lines[0]
            finally:
                weston.stop()


class TestHugeOutput:
    def test_output_beyond_a_pool_is_one_line_and_1(self, programs):
        """An output of 20000x20000 (headless weston, which renders
        nothing): two buffers of it are 3.2 GB, more than wl_shm's int32
        sizes and offsets hold. One line says so, and it exits with 1,
        instead of a protocol error."""
        with SaverRun(programs, 'output-huge', outputs=[(20000, 20000)], compositor=Weston) as run:
            proc = run.start()
            assert ended(proc, 30) == 1
            lines = proc.stderr.read().splitlines()
            assert len(lines) == 2, lines  # the first: no layer shell
            assert lines[1] == ('quorl-wayland: a picture of 20000x20000 pixels is more than a '
                                'shared-memory pool holds (2 GiB)')


class TestManyOutputs:
    def test_an_output_past_the_64th_is_named(self, programs):
        """64 outputs are covered; one made beyond them is named on stderr
        by its name (wl_output's, from version 4), and the saver runs on."""
        with SaverRun(programs, 'outputs-65', outputs=[(96, 64)] * 64, spare=[(96, 64)]) as run:
            proc = run.start()
            run.picture_pids(proc, 64, timeout=60)
            extra = run.compositor.create_output()
            run.wait_ticks(run.picture_pids(proc, 64)[0], 20)
            assert len(run.picture_pids(proc, 64)) == 64
            proc.terminate()
            assert ended(proc, 10) == 0
            assert proc.stderr.read().splitlines() == [f'quorl-wayland: more than 64 outputs: {extra} left uncovered']

    def test_seventeen_outputs_at_start_are_all_covered(self, programs):
        count = 17
        with SaverRun(programs, 'outputs-17', outputs=[(96, 64)] * count) as run:
            proc = run.start()
            run.picture_pids(proc, count, timeout=30)
            for n in range(1, count + 1):
                wait_for(lambda: run.covered(f'HEADLESS-{n}'), 10, what=f'HEADLESS-{n} covered')
            proc.terminate()
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''


class TestPacing:
    def test_one_tick_a_second_wakes_it_twice_a_tick(self, programs):
        """At --delay 1000000 on a 60 Hz output it sleeps until each tick's
        time, not through every refresh: it wakes for the tick's timer and
        once more for the compositor's answer to the frame it sent (the
        buffer it replaced given back and the frame shown, in one message;
        often there before it sleeps again). Its voluntary context switches
        (each a wakeup from its wait), counted from just after one tick to
        just after the fourth after it: at most two a tick, and one for the
        answer the count may start or stop between."""
        with SaverRun(programs, 'pacing', refresh=60) as run:
            proc = run.start('--delay', 1000000)
            (pid,) = run.picture_pids(proc)
            first = run.wait_ticks(pid, 1, timeout=10)
            saver = psutil.Process(proc.pid)
            start = run.wait_ticks(pid, first + 1, timeout=10)
            before = saver.num_ctx_switches().voluntary
            end = run.wait_ticks(pid, start + 4, timeout=20)
            wakeups = saver.num_ctx_switches().voluntary - before
            report(f'--delay 1000000 at 60 Hz: {wakeups} wakeups in {end - start} ticks')
            assert wakeups <= 2 * (end - start) + 1
            proc.terminate()
            assert ended(proc, 10) == 0

    def test_a_static_kiosk_shows_every_tick(self, programs):
        """cage repaints nothing for a commit without damage, so a frame
        asked with one is answered only at cage's next repaint, seconds
        later when nothing else moves: at --delay 200000 (five ticks a
        second) the ticks still come at their pace."""
        with SaverRun(programs, 'pacing-cage', outputs=[(800, 600)]) as run:
            cage = NestedCage(run.compositor)
            try:
                proc = cage.start_client([programs.quorl_wayland, '--delay', 200000], stderr=subprocess.PIPE, text=True)
                run.savers.append(proc)
                (pid,) = run.picture_pids(proc)
                run.wait_ticks(pid, 1, timeout=5)
                run.wait_ticks(pid, run.ticks_of(pid) + 5, timeout=5)  # a second's ticks, in five
            finally:
                cage.stop()


class TestStart:
    def test_what_is_missing_is_named(self, programs):
        cases = {
            'no WAYLAND_DISPLAY': ({'XDG_RUNTIME_DIR': '/tmp'}, '(WAYLAND_DISPLAY unset)'),
            'no XDG_RUNTIME_DIR': ({'WAYLAND_DISPLAY': 'wayland-1'}, 'XDG_RUNTIME_DIR unset'),
            'neither': ({}, '(WAYLAND_DISPLAY and XDG_RUNTIME_DIR unset)'),
            'a WAYLAND_SOCKET that is no open file': ({'WAYLAND_SOCKET': '99'}, 'WAYLAND_SOCKET=99 '),
        }
        for what, (env, said) in cases.items():
            result = subprocess.run([programs.quorl_wayland], capture_output=True, text=True, timeout=10,
                                    env={'PATH': '/usr/bin:/bin', **env})
            assert result.returncode == 1, what
            lines = result.stderr.splitlines()
            assert len(lines) == 1, (what, lines)
            assert said in lines[0], what
            if what != 'neither':
                assert ' and ' not in lines[0], what

    def test_no_signalfd_is_one_line_and_1(self, programs):
        """Its signalfd denied (EMFILE, as with no file descriptor left):
        without it the stop signals, once blocked, could never end the
        saver; it says so and stops."""
        result = subprocess.run([programs.quorl_wayland], capture_output=True, text=True, timeout=10,
                                preexec_fn=deny(errno.EMFILE, 'signalfd4', 'signalfd'),
                                env={'PATH': '/usr/bin:/bin', 'XDG_RUNTIME_DIR': '/tmp',
                                     'WAYLAND_DISPLAY': 'quorl-no-such-socket'})
        assert result.returncode == 1
        assert result.stderr.splitlines() == ['quorl-wayland: signalfd: Too many open files']

    def test_timer_that_cannot_be_set_is_one_line_and_1(self, programs):
        """Its tick timer refused (timerfd_settime fails with EINVAL): no
        tick could ever come; it says so and stops."""
        with SaverRun(programs, 'timer-refused') as run:
            proc = run.start(prepare=deny(errno.EINVAL, 'timerfd_settime'))
            assert ended(proc, 10) == 1
            assert proc.stderr.read().splitlines() == [
                'quorl-wayland: cannot set the tick timer (timerfd_settime): Invalid argument']

