"""quorl-wayland --idle on the compositors whose idle protocols it uses,
each as a user meets it.

Run by pytest, as test_wayland.py is, also given the tests' idle inhibitor
(--idle-inhibitor; conftest.py reads them).

sway 1.7 headless gives org_kde_kwin_idle, KWin 5.27 nested in a headless
sway ext_idle_notifier_v1; input is the tests' virtual pointer (KWin's the
outer seat's). What the saver shows is read from its own memory: its
pictures (NewestPatterns) and what its idle sources told it
(ProcessIdleState, quorl_support.engine). Times are measured, never slept
on: the saver is watched from the input that starts an idle until it
shows, and the first showing must come no earlier than IDLE seconds after
that input, with the saver seen bare until shortly before. An idle
inhibitor (tests/wayland/idle_inhibitor.c, a window holding
zwp_idle_inhibitor_v1, as a video player does) held for three idle times
from an input must hold the pattern back until it is let go.
"""
import configparser
import os
import re
import shlex
import shutil
import signal
import subprocess
import time
from pathlib import Path

import psutil

from test_wayland import SaverRun, end_savers, ended, pictures, report, ticks_of
from quorl_support import REPO, wait_for
from quorl_support.compositor import NestedKWin, NestedSway, Sway, Weston
from quorl_support.documents import document_block
from quorl_support.engine import wayland_idle_state

IDLE = 2  # seconds
SIZE = (640, 480)
LOST = 'quorl-wayland: lost the connection to the compositor'
# The watch of a showing: how often the saver's memory is read, and how
# long before its time it must have been seen bare at the latest.
WATCH_INTERVAL = 0.01
SEEN_BARE_BEFORE = 1.0


def in_its_loop(proc):
    """Whether the saver has started and runs its loop: from then on it
    reads the stop signals from a signalfd, and so keeps them blocked
    (SIGTERM's bit in /proc/PID/status's SigBlk)."""
    try:
        status = Path(f'/proc/{proc.pid}/status').read_text()
    except OSError:
        return False
    blocked = re.search(r'^SigBlk:\s*([0-9a-f]+)$', status, re.M)
    return blocked is not None and int(blocked[1], 16) & (1 << (signal.SIGTERM - 1))


class Watch:
    """When the saver started to show, from its memory read over and
    over: the start of the last read that found it bare and the end of the
    first that found it showing (the showing came between the two)."""

    def __init__(self, programs, proc, timeout):
        deadline = time.monotonic() + timeout
        self.bare = None
        while True:
            before = time.monotonic()
            shown = bool(pictures(programs, proc.pid))
            after = time.monotonic()
            if shown:
                self.shown = after
                return
            self.bare = before
            if proc.poll() is not None:
                raise AssertionError(f'quorl-wayland ended (code {proc.returncode}) before it showed')
            if after > deadline:
                raise TimeoutError(f'quorl-wayland showed nothing within {timeout} s')
            time.sleep(WATCH_INTERVAL)


class IdleRun:
    """A compositor (and the outer sway of a nested one), its pointer, and
    the savers and inhibitors started in it: all ended on leaving."""

    def __init__(self, programs, name, nested=None, early=0.0, **sway):
        self.programs = programs
        self.folder = programs.runs / f'idle-{name}'
        self.early = early
        self.stack, self.savers, self.others = [], [], []
        if nested is None:
            self.compositor = self._keep(Sway(self.folder / 'sway', **sway))
        else:
            outer = self._keep(Sway(self.folder / 'outer', [SIZE]))
            self.compositor = self._keep(nested(outer))
        self.pointer = self.compositor.pointer(programs.pointer)
        self.others.append(self.pointer)

    def _keep(self, compositor):
        self.stack.append(compositor)
        return compositor

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        end_savers(self.savers)
        for other in self.others:
            other.close()
        for compositor in reversed(self.stack):
            if exc[0] is not None:
                report(f'{compositor.folder.name} log:\n{compositor.log_text()}')
            compositor.stop()

    def pictures(self, proc):
        return pictures(self.programs, proc.pid)

    def ticks_of(self, picture):
        return ticks_of(self.programs, picture)

    def state(self, proc):
        """What the saver's idle sources have told it (its memory)."""
        return wayland_idle_state(proc.pid, self.programs.quorl_wayland)

    def start(self, *args, env=None):
        proc = self.compositor.start_client([self.programs.quorl_wayland, '--idle', IDLE, *args], env=env or {},
                                            stderr=subprocess.PIPE, text=True)
        self.savers.append(proc)
        wait_for(lambda: in_its_loop(proc), 10, what='the saver to start its loop')
        return proc

    def input(self):
        """A motion of the pointer, there and back by turns (so that it never
        stops at an edge, where a nested compositor would get no motion);
        the time just before it was sent."""
        self.inputs = getattr(self, 'inputs', 0) + 1
        return self.pointer.move(*((7, 5) if self.inputs % 2 else (-7, -5)))

    def hold_inhibitor(self):
        inhibitor = ReadyClient(self.compositor, [self.programs.idle_inhibitor], 'inhibiting')
        self.others.append(inhibitor)
        return inhibitor

    def shows_after_input(self, proc, outputs=1):
        """Input, then the saver watched until it shows: the first showing
        no earlier than IDLE seconds after the input, the saver seen bare
        until shortly before, and then a pattern on each of `outputs`
        outputs, drawing. Its pictures."""
        sent = self.input()
        seen = Watch(self.programs, proc, IDLE + 15)
        due = sent + IDLE * (1 - self.early)
        assert seen.shown >= due, f'shown {seen.shown - sent:.3f} s after the input, before {IDLE} s'
        assert seen.bare is not None and seen.bare >= due - SEEN_BARE_BEFORE, \
            'the saver was not watched bare until shortly before its time'
        report(f'shown between {seen.bare - sent:.3f} and {seen.shown - sent:.3f} s after the input')
        return self.drawing(proc, outputs)

    def drawing(self, proc, outputs=1, ticks=10):
        pids = wait_for(lambda: len(self.pictures(proc)) == outputs and self.pictures(proc), 10,
                        what=f'{outputs} picture(s)')
        for pid in pids:
            wait_for(lambda: (self.ticks_of(pid) or 0) >= ticks, 30, what=f'{ticks} ticks drawn')
        return pids

    def hides_on_input(self, proc):
        self.input()
        wait_for(lambda: not self.pictures(proc), 10, what='the input to take the pattern away')
        assert proc.poll() is None, f'quorl-wayland ended (code {proc.returncode}) at the input'
        assert not self.state(proc)['shown']


class ReadyClient:
    """A helper of the tests in the compositor's session (`as_user`: as
    its user, on its session bus), which says `first` on its stdout once it
    is ready and runs until close() closes its stdin: the idle inhibitor (a
    window holding zwp_idle_inhibitor_v1, as a video player does), a
    desktop's stand-ins."""

    def __init__(self, compositor, args, first, as_user=False):
        self.proc = compositor.start_client(args, as_user=as_user, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            text=True)
        line = self.proc.stdout.readline().strip()
        if line != first:
            raise RuntimeError(f'{shlex.join(map(str, args))} said {line!r} (code {self.proc.wait(10)})')

    def close(self):
        if self.proc.returncode is None:
            self.proc.stdin.close()
            self.proc.wait(10)
            self.proc.stdout.close()


def check_round(run):
    """What a user of --idle meets, in one session: no pattern before its
    time, the pattern after, input takes it away and the process goes on,
    again after the next idle (the pattern anew), an inhibitor held keeps
    it back, SIGTERM ends it with 0 shown and hidden, and the compositor
    killed ends it with 1 and one line."""
    proc = run.start()
    # Shown after the idle, taken away at input, shown again anew.
    (first,) = run.shows_after_input(proc)
    drawn = run.drawing(proc, ticks=150) and run.ticks_of(first)
    run.hides_on_input(proc)
    (again,) = run.shows_after_input(proc)
    assert run.ticks_of(again) < drawn, 'the second showing did not start anew'
    assert psutil.Process(proc.pid).children() == []
    run.hides_on_input(proc)
    # An idle inhibitor held: no pattern until it is let go.
    inhibitor = run.hold_inhibitor()
    idles = run.state(proc)['idles']
    sent = run.input()
    hold_until = sent + 3 * IDLE
    while time.monotonic() < hold_until:  # held three idle times from the input, watched throughout
        assert run.pictures(proc) == [], 'shown while an inhibitor was held'
        time.sleep(0.05)
    assert run.state(proc)['idles'] == idles, 'an idle came while an inhibitor was held'
    inhibitor.close()
    released = time.monotonic()
    seen = Watch(run.programs, proc, IDLE + 15)
    assert seen.bare >= released, 'shown before the inhibitor was let go'
    report(f'shown {seen.shown - released:.3f} s after the inhibitor was let go')
    run.drawing(proc)
    # SIGTERM ends it with 0, shown and hidden.
    proc.terminate()
    assert ended(proc, 10) == 0, 'SIGTERM while shown'
    assert proc.stderr.read() == ''
    hidden = run.start()
    assert run.pictures(hidden) == []
    hidden.terminate()
    assert ended(hidden, 10) == 0, 'SIGTERM while hidden'
    assert hidden.stderr.read() == ''
    check_compositor_killed(run)


def check_compositor_killed(run):
    """The compositor killed while the saver runs: 1 and one line."""
    proc = run.start()
    run.compositor.kill()
    assert ended(proc, 10) == 1, 'the compositor killed'
    assert proc.stderr.read().splitlines() == [LOST]


class TestIdle:
    def test_sway(self, programs):
        """sway 1.7: org_kde_kwin_idle, which honours its idle inhibitors."""
        with IdleRun(programs, 'sway', outputs=[SIZE]) as run:
            check_round(run)

    def test_kwin(self, programs):
        """KWin 5.27 nested in sway: ext_idle_notifier_v1, which honours
        its idle inhibitors; input through the outer seat's pointer. KWin's
        idle notifications come up to a tenth of their time early (seen:
        1.88 s for 2; its timers are Qt's coarse ones, which allow 5 %, and
        it takes the outer seat's input later than sent): KWin's own idea
        of the idle time, which the saver takes as it is."""
        with IdleRun(programs, 'kwin', nested=lambda outer: NestedKWin(outer, programs.pointer, *SIZE),
                     early=0.1) as run:
            check_round(run)

    def test_no_idle_protocol_is_one_line_and_1(self, programs):
        """weston offers no idle protocol, and there is no session bus for
        GNOME's idle monitor: one line naming what is missing."""
        with SaverRun(programs, 'idle-weston', outputs=[SIZE], compositor=Weston) as run:
            proc = run.start('--idle', IDLE)
            assert ended(proc, 10) == 1
            lines = proc.stderr.read().splitlines()
            assert lines[1:] == ['quorl-wayland: no idle source: the compositor offers neither '
                                 'ext_idle_notifier_v1 nor org_kde_kwin_idle, there is no session bus '
                                 'for org.gnome.Mutter.IdleMonitor'], lines


def saver_program(programs, folder):
    """A folder for PATH holding the saver under the name the lines of docs/wayland.md
    call it by."""
    path = folder / 'bin'
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    (path / 'quorl-wayland').symlink_to(programs.quorl_wayland)
    return path


class Started:
    """A saver that another program started (sway's `exec`), as the
    watches above take a saver: its pid, and poll()."""

    def __init__(self, process):
        self.pid, self.process, self.returncode = process.pid, process, None

    def poll(self):
        try:
            running = self.process.status() != psutil.STATUS_ZOMBIE
        except psutil.NoSuchProcess:
            running = False
        if not running:
            self.returncode = 'gone'
        return self.returncode


def started_by(compositor):
    """The one saver the compositor started (sway's `exec` detaches what
    it runs: it is found by its program and its runtime folder), once it
    runs its loop."""
    def found():
        savers = []
        for process in psutil.process_iter(['name', 'environ']):
            if process.info['name'] == 'quorl-wayland' and \
                    (process.info['environ'] or {}).get('XDG_RUNTIME_DIR') == str(compositor.runtime):
                savers.append(process)
        return len(savers) == 1 and in_its_loop(savers[0]) and Started(savers[0])
    return wait_for(found, 15, what='the saver started by the compositor')


def with_idle_time(words):
    """A desktop line's command with its idle time (the last word) IDLE."""
    assert words[:2] == ['quorl-wayland', '--idle'] and len(words) == 3, words
    return [*words[:2], str(IDLE)]


class TestDesktopLines:
    """The line docs/wayland.md gives for each desktop, run as a user meets it, with the
    idle time IDLE instead of 600."""

    def test_sway_without_a_locker(self, programs):
        """The line in sway's own configuration: sway starts the saver,
        which shows after the idle and goes at input."""
        (line,) = document_block('quorl-wayland --idle', without=('swaylock',)).splitlines()
        words = shlex.split(line)
        assert words[0] == 'exec'
        path = saver_program(programs, programs.runs / 'idle-readme-sway-bin')
        config = [shlex.join(['exec', *with_idle_time(words[1:])])]
        with IdleRun(programs, 'readme-sway', outputs=[SIZE], config=config,
                     env={'PATH': f'{path}:{os.environ["PATH"]}'}) as run:
            saver = started_by(run.compositor)
            try:
                run.shows_after_input(saver)
                run.hides_on_input(saver)
                run.shows_after_input(saver)
                saver.process.terminate()
                assert saver.process.wait(10) is None  # not our child: its status is its parent's
            finally:
                if saver.poll() is None:
                    saver.process.kill()

    def test_kde_autostart_entry(self, programs):
        """The line that enables the autostart entry, run by the shell with
        the package's /usr/share (the entry in wayland/, which the .deb
        installs there, seen at that path in a mount namespace of its own);
        then the entry's Exec, as a session starts it, in KWin: the saver
        shows after the idle and goes at input."""
        (line,) = document_block('autostart').splitlines()
        folder = programs.runs / 'idle-readme-kde-home'
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        entry = REPO / 'wayland' / 'quorl-wayland.desktop'
        done = subprocess.run(['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
                               'mount -t tmpfs packaged /usr/share && mkdir /usr/share/quorl && '
                               'cp "$0" /usr/share/quorl/ && exec sh -c "$1"', entry, line],
                              env={'HOME': str(folder), 'PATH': '/usr/bin:/bin'}, capture_output=True, text=True,
                              timeout=30)
        assert (done.returncode, done.stderr) == (0, '')
        enabled = configparser.ConfigParser(interpolation=None)
        enabled.read(folder / '.config' / 'autostart' / 'quorl-wayland.desktop')
        words = with_idle_time(shlex.split(enabled['Desktop Entry']['Exec']))
        path = saver_program(programs, folder)
        with IdleRun(programs, 'readme-kde', nested=lambda outer: NestedKWin(outer, programs.pointer, *SIZE),
                     early=0.1) as run:
            proc = run.compositor.start_client(words, env={'PATH': f'{path}:/usr/bin:/bin'},
                                               stderr=subprocess.PIPE, text=True)
            run.savers.append(proc)
            wait_for(lambda: in_its_loop(proc), 10, what='the saver to start its loop')
            run.shows_after_input(proc)
            run.hides_on_input(proc)
            proc.terminate()
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''


class TestIdleOutputs:
    def test_outputs_that_come_and_go_while_hidden_and_shown(self, programs):
        """Outputs of a sway nested in the test's (sway 1.7 removes no
        headless output): one added while the pattern is away is covered at
        the next showing, one added while it shows at once; one removed
        while it shows lets its picture go and the others draw on, and one
        removed while it is away is not covered at the next showing."""
        with IdleRun(programs, 'outputs', nested=lambda outer: NestedSway(outer, 1)) as run:
            nested = run.compositor
            proc = run.start()
            run.shows_after_input(proc, outputs=1)
            run.hides_on_input(proc)
            while_hidden = nested.create_output()
            run.shows_after_input(proc, outputs=2)
            while_shown = nested.create_output()
            three = run.drawing(proc, outputs=3)
            nested.remove_output(while_shown)
            two = run.drawing(proc, outputs=2)
            assert set(two) < set(three)
            for pid in two:
                run.drawing(proc, outputs=2, ticks=run.ticks_of(pid) + 20)
            run.hides_on_input(proc)
            nested.remove_output(while_hidden)
            run.shows_after_input(proc, outputs=1)
            proc.terminate()
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''


class TestSoak:
    CYCLES = 90

    def test_many_idles_and_inputs_leave_nothing_behind(self, programs):
        """One `--idle 1` process through CYCLES idles and inputs (a minute
        or two, in the sanitized build too): resident memory, open files
        and the shared-memory pools, read while the pattern is away, the
        same at the 30th cycle and the last (the allocator has its pools
        by the 30th); no process of its own; and every layer surface it
        made destroyed again, with its wl_surface, by the compositor's own
        log of what it received (WAYLAND_DEBUG=server). ASan's quarantine
        (freed blocks kept back, 256 MB by default) is off: each showing's
        question to wlroots' input inhibitor makes and frees a connection,
        whose buffers a quarantine would keep back, growing as it fills."""
        with IdleRun(programs, 'soak', outputs=[(320, 240)], env={'WAYLAND_DEBUG': 'server'}) as run:
            proc = run.compositor.start_client([programs.quorl_wayland, '--idle', 1], stderr=subprocess.PIPE, text=True,
                                               env={'ASAN_OPTIONS': 'quarantine_size_mb=0'})
            run.savers.append(proc)

            def footprint():
                saver = psutil.Process(proc.pid)
                with open(f'/proc/{proc.pid}/maps') as f:
                    pools = f.read().count('memfd:quorl-wayland')
                return saver.memory_info().rss // 1024, pools, saver.num_fds()
            started, early = time.monotonic(), None
            for cycle in range(1, self.CYCLES + 1):
                wait_for(lambda: run.pictures(proc), 15, interval=0.01, what=f'showing {cycle}')
                run.drawing(proc, ticks=5)
                run.hides_on_input(proc)
                assert psutil.Process(proc.pid).children() == []
                if cycle == 30:
                    early = footprint()
            late = footprint()
            report(f'{self.CYCLES} cycles in {time.monotonic() - started:.0f} s; at the 30th: '
                          f'{early[0]} KiB resident, {early[1]} pool(s), {early[2]} files; at the last: '
                          f'{late[0]} KiB, {late[1]}, {late[2]}')
            assert late[1:] == early[1:]
            assert late[1] == 0
            assert late[0] - early[0] <= 256
            assert run.state(proc)['idles'] == self.CYCLES
            proc.terminate()
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''
            received = run.compositor.log_path.read_text(errors='replace')
        made, live = 0, set()  # the saver's layer surfaces and their wl_surfaces, while they live
        for layer, surface, destroyed in re.findall(
                r'get_layer_surface\(new id zwlr_layer_surface_v1@(\d+), wl_surface@(\d+), wl_output@\d+, 3, '
                r'"quorl"\)|((?:zwlr_layer_surface_v1|wl_surface)@\d+)\.destroy\(\)', received):
            if layer:
                made += 1
                live |= {f'zwlr_layer_surface_v1@{layer}', f'wl_surface@{surface}'}
            else:
                live.discard(destroyed)
        assert made == self.CYCLES
        assert live == set(), 'surfaces never destroyed'
