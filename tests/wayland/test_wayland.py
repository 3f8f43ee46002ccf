"""quorl-wayland under a real headless compositor.

Run by pytest: `python3 -m pytest test_wayland.py::TestPicture::test_lines
--quorl-wayland QUORL-WAYLAND --quorl-render QUORL-RENDER --pointer POINTER
--idle-inhibitor INHIBITOR --runs FOLDER` (conftest.py reads them).

quorl-render draws the engine with the memory rasterizer and no window
system: the picture each output must show; POINTER is the tests' virtual
pointer client, INHIBITOR their window holding an idle inhibitor (for
test_idle.py). Each test starts its own headless sway as `nobody`
(tools/quorl_support/compositor.py), or weston for the fallback window, in
a folder under the runs folder (CTest names one under build/). The saver
runs as the caller: one process whatever the outputs, with a picture per
output, each named (pid, index) and its engine tick count read from the
process's memory (quorl_support.engine).
"""
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import psutil
from PIL import ImageChops

from quorl_support import REPO, wait_for
from quorl_support.compositor import BACKGROUND, NestedSway, Phoc, Sway, Weston
from quorl_support.documents import options_in
from quorl_support.engine import EngineTicks, wayland_pictures
from quorl_support.render import render_picture

SIZE = (640, 480)
TICKS = 150


def report(line):
    print(line, file=sys.stderr, flush=True)


def reference(programs, folder, size, args, ticks):
    """quorl-render's picture after `ticks` ticks at `size` with `args`."""
    out = folder / ('render-%dx%d-%s-%d.ppm' % (*size, '_'.join(args).replace('-', '') or 'default', ticks))
    return render_picture(programs.quorl_render, out, *size, ticks, *args)


def differing(a, b):
    """How many pixels differ between two pictures of one size."""
    if a.size != b.size:
        return a.size[0] * a.size[1]
    diff = ImageChops.difference(a, b).convert('L').point(lambda v: 255 if v else 0)
    return diff.histogram()[255]


def pictures(programs, pid):
    """The pictures the saver `pid` draws: [(pid, index)], one per output."""
    return wayland_pictures(pid, programs.quorl_wayland)


def ticks_of(programs, picture, size=None):
    """The engine tick count of one picture (once its pattern runs at
    `size`, its device pixels, when one is given), or None until it has one."""
    try:
        ticks = EngineTicks.in_wayland(picture, programs.quorl_wayland, size=size)
    except (OSError, RuntimeError):
        return None
    try:
        return ticks.peek()
    finally:
        ticks.close()


def ended(proc, timeout):
    """Waits for the saver's end; its exit status."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError(f'quorl-wayland still ran {timeout} s on') from None


def end_savers(savers):
    """Kills the savers a test started that still run, and closes their
    stderr pipes."""
    for proc in savers:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if proc.stderr is not None:
            proc.stderr.close()


class SaverRun:
    """One compositor, and the savers started in it, all ended on leaving."""

    def __init__(self, programs, name, outputs=(SIZE,), compositor=Sway, **kwargs):
        self.programs = programs
        self.folder = programs.runs / name
        self.compositor = compositor(self.folder, outputs, **kwargs) if compositor in (Sway, Phoc) \
            else compositor(self.folder, *outputs[0], **kwargs)
        self.savers = []
        self.pointer_client = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        end_savers(self.savers)
        if self.pointer_client:
            self.pointer_client.close()
        if exc[0] is not None:
            report(f'compositor log:\n{self.compositor.log_text()}')
        self.compositor.stop()

    def start(self, *args, env=None, prepare=None, stderr=subprocess.PIPE):
        """The saver started with `args`; its stderr a pipe (read once it
        has ended), or the file given."""
        proc = self.compositor.start_client([self.programs.quorl_wayland, *args], env=env or {}, prepare=prepare,
                                            stderr=stderr, text=True)
        self.savers.append(proc)
        return proc

    def pointer(self):
        if not self.pointer_client:
            self.pointer_client = self.compositor.pointer(self.programs.pointer)
        return self.pointer_client

    def picture_pids(self, proc, count=1, timeout=10):
        """The saver's pictures, once it draws `count` of them; each is drawn
        by the saver's own process, which starts no other."""
        found = wait_for(lambda: len(self.pictures(proc.pid)) >= count and self.pictures(proc.pid), timeout,
                         what=f'{count} picture(s)')
        assert not psutil.Process(proc.pid).children(), 'quorl-wayland started a process'
        return found

    def pictures(self, pid):
        return pictures(self.programs, pid)

    def ticks_of(self, picture):
        return ticks_of(self.programs, picture)

    def reference(self, size, args, ticks):
        return reference(self.programs, self.folder, size, args, ticks)

    def wait_ticks(self, picture, at_least, timeout=30):
        return wait_for(lambda: (self.ticks_of(picture) or 0) >= at_least and self.ticks_of(picture), timeout,
                        what=f'{at_least} ticks drawn')

    def shows(self, output, expected, timeout=10):
        """Polls the output until it shows `expected` exactly; on a timeout
        saves both pictures and fails with the count of differing pixels."""
        last = [None]

        def same():
            last[0] = self.compositor.grab(output)
            return differing(last[0], expected) == 0
        try:
            wait_for(same, timeout, interval=0.1, what=f'{output} to show the reference')
        except TimeoutError:
            last[0].save(self.folder / f'{output}-seen.png')
            expected.save(self.folder / f'{output}-expected.png')
            raise AssertionError(f'{output}: {differing(last[0], expected)} pixels differ from '
                                 f'quorl-render (see {self.folder})') from None

    def picture_after_ticks(self, args, size=SIZE):
        """Runs the saver with `args` and --ticks TICKS on HEADLESS-1, whose
        device pixels are `size`, checks its picture against quorl-render's
        at that size, ends it with SIGTERM; its exit status."""
        proc = self.start(*args, '--ticks', TICKS)
        (pid,) = self.picture_pids(proc)
        self.wait_ticks(pid, TICKS)
        self.shows('HEADLESS-1', self.reference(size, args, TICKS))
        proc.terminate()
        return ended(proc, 10)

    def covered(self, output):
        """True when no pixel of the output shows the compositor's background."""
        picture = self.compositor.grab(output)
        return picture.getcolors(1 << 24) and BACKGROUND not in {c for _, c in picture.getcolors(1 << 24)}


class TestPicture:
    """The picture after --ticks N, read back with grim, against quorl-render."""

    @staticmethod
    def check_shape(programs, shape):
        with SaverRun(programs, f'picture-{shape}') as run:
            for extra in ([], ['--double'], ['--max-size', '120']):
                assert run.picture_after_ticks(['--shape', shape, *extra]) == 0, extra

    def test_lines(self, programs):
        self.check_shape(programs, 'lines')

    def test_circles(self, programs):
        self.check_shape(programs, 'circles')

    def test_ellipses(self, programs):
        self.check_shape(programs, 'ellipses')

    def test_rectangles(self, programs):
        self.check_shape(programs, 'rectangles')

    def test_cursor_hidden_over_the_picture(self, programs):
        """With the pointer over the output (headless sway draws its cursor
        into the output's pixels: a grab shows it over the background), the
        picture is still exactly quorl-render's: the cursor is hidden over
        the saver's surface."""
        with SaverRun(programs, 'picture-cursor') as run:
            pointer = run.pointer()
            pointer.move_to(200, 150, *SIZE)
            wait_for(lambda: len(run.compositor.grab('HEADLESS-1').getcolors(1 << 24)) > 1, 10,
                     interval=0.05, what='the cursor to show over the background')
            assert run.picture_after_ticks([]) == 0

    def test_scaled_output_gets_device_pixels(self, programs):
        """An output of 640x480 pixels at scale 2 is 320x240 to clients: the
        picture is drawn in its 640x480 device pixels (wl_output's scale as
        the buffer scale), the same as quorl-render's at 640x480."""
        with SaverRun(programs, 'picture-scaled') as run:
            run.compositor.set_output('HEADLESS-1', 'scale 2')
            wait_for(lambda: run.compositor.outputs()['HEADLESS-1'][:2] == (320, 240), 10,
                     what='the output at scale 2')
            assert run.picture_after_ticks([]) == 0


class TestOutputs:
    def test_one_process_draws_each_output_its_own_pattern(self, programs):
        """Two outputs, then a third made while it runs: one process (no
        child) draws a picture for each, each the pattern at its output's
        size."""
        sizes = {'HEADLESS-1': (640, 480), 'HEADLESS-2': (400, 300)}
        with SaverRun(programs, 'outputs', outputs=list(sizes.values()), spare=[(320, 240)]) as run:
            proc = run.start('--ticks', TICKS)
            two = run.picture_pids(proc, 2)
            assert len(two) == 2
            for picture in two:
                run.wait_ticks(picture, TICKS)
            for name, size in sizes.items():
                run.shows(name, run.reference(size, [], TICKS))
            # A third output, made while it runs: covered within a second.
            third = run.compositor.create_output()
            made = time.monotonic()
            wait_for(lambda: run.covered(third), 1.0, interval=0.02, what=f'{third} covered')
            report(f'{third} covered {1000 * (time.monotonic() - made):.0f} ms after it was made')
            three = run.picture_pids(proc, 3)
            assert len(three) == 3
            for picture in three:
                run.wait_ticks(picture, TICKS)
            run.shows(third, run.reference((320, 240), [], TICKS))
            proc.terminate()
            assert ended(proc, 10) == 0

    def test_output_added_and_removed_while_it_draws(self, programs):
        """Outputs of a sway nested in the test's (sway 1.7 removes no
        headless output): one added while the saver draws every frame gets a
        picture that draws; removed, its picture is let go and the other
        draws on; added again, covered again. One line on stderr: none."""
        with SaverRun(programs, 'output-removed') as run:
            nested = NestedSway(run.compositor, 1)
            try:
                proc = nested.start_client([programs.quorl_wayland], stderr=subprocess.PIPE, text=True)
                run.savers.append(proc)
                (first,) = run.picture_pids(proc, 1)
                run.wait_ticks(first, 20)
                for _ in range(2):
                    added = nested.create_output()
                    (picture,) = wait_for(lambda: [p for p in run.pictures(proc.pid) if p != first] or None, 10,
                                          what=f'a picture on {added}')
                    run.wait_ticks(picture, 20)
                    nested.remove_output(added)
                    wait_for(lambda: run.pictures(proc.pid) == [first], 10, what=f"{added}'s picture to end")
                    run.wait_ticks(first, run.ticks_of(first) + 50)
                assert proc.poll() is None
                assert psutil.Process(proc.pid).children() == []
                proc.terminate()
                assert ended(proc, 10) == 0
                assert proc.stderr.read() == ''
            finally:
                nested.stop()


class TestEnding:
    """Every way it ends. Latencies are measured from the input's send to
    the saver's exit, and reported; the assertion is only that it ends."""

    def test_input_ends_it(self, programs):
        with SaverRun(programs, 'ending-input') as run:
            pointer = run.pointer()
            latencies = {}
            for what in ('key', 'button', 'motion', 'scroll'):
                proc = run.start()
                (pid,) = run.picture_pids(proc)
                run.wait_ticks(pid, 10)
                if what == 'key':
                    # wtype makes a new keyboard each run; a key sent at once
                    # can reach sway before the keyboard is set up: it waits
                    # 100 ms first, left out of the latency.
                    sent = run.compositor.press('q', wait_ms=100) + 0.1
                elif what == 'button':
                    sent = pointer.click()
                elif what == 'motion':
                    sent = pointer.move(7, 5)
                else:
                    sent = pointer.scroll()
                assert ended(proc, 10) == 0, what
                latencies[what] = (time.monotonic() - sent) * 1000
                assert proc.stderr.read() == ''
            report('input to exit: ' + ', '.join(f'{k} {v:.1f} ms' for k, v in latencies.items()))

    def test_position_only_motion_does_not_end_it(self, programs):
        with SaverRun(programs, 'ending-position') as run:
            pointer = run.pointer()
            pointer.move_to(100, 100, *SIZE)  # the pointer where the surface will be
            proc = run.start()
            (pid,) = run.picture_pids(proc)
            run.wait_ticks(pid, 10)
            pointer.move_to(100, 100, *SIZE)  # a report of where it is, no motion
            now = run.ticks_of(pid)
            run.wait_ticks(pid, now + 30)     # it goes on drawing
            assert proc.poll() is None
            pointer.move(3, 0)                # a real motion ends it
            assert ended(proc, 10) == 0

    def test_stop_signals_end_it_with_0(self, programs):
        """SIGTERM, SIGINT and SIGHUP end it with 0, also when its parent
        ignored them or blocked them, which a program inherits (a shell
        ignores SIGINT for a command it runs in the background with `&`, as
        swayidle's does; nohup ignores SIGHUP)."""
        def inherited(sig, parent):
            def prepare():
                if parent == 'ignored':
                    signal.signal(sig, signal.SIG_IGN)
                elif parent == 'blocked':
                    signal.pthread_sigmask(signal.SIG_BLOCK, [sig])
            return prepare
        with SaverRun(programs, 'ending-signals') as run:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                for parent in ('left as they are', 'ignored', 'blocked'):
                    proc = run.start(prepare=inherited(sig, parent))
                    (pid,) = run.picture_pids(proc)
                    run.wait_ticks(pid, 5)
                    proc.send_signal(sig)
                    assert ended(proc, 10) == 0, f'{sig.name}, its parent\'s {parent}'

    def test_stop_signal_ends_it_while_the_compositor_does_not_answer(self, programs):
        """SIGTERM, and SIGINT that its parent ignored, end it with 0
        wherever it waits for the compositor: in connect() on a socket whose
        queue of connections is full, and in its first round trip to a
        socket that takes the connection and never answers, or to a sway
        that is stopped (SIGSTOP). Each time it is seen waiting in that
        system call first (/proc/PID/syscall)."""
        waits = {'connect': (CONNECT,), 'round trip': POLLS}
        ignored = lambda sig: lambda: signal.signal(sig, signal.SIG_IGN)
        with SaverRun(programs, 'ending-hung') as run:
            for case, wait in (('a full queue of connections', 'connect'),
                               ('a socket that never answers', 'round trip'),
                               ('a stopped compositor', 'round trip')):
                for sig, prepare in ((signal.SIGTERM, None), (signal.SIGINT, ignored(signal.SIGINT))):
                    with HungCompositor(run, case) as display:
                        proc = run.start(env={'WAYLAND_DISPLAY': display}, prepare=prepare)
                        wait_for(lambda: in_system_call(proc.pid) in waits[wait], 10,
                                 what=f'it to wait in {wait} ({case})')
                        proc.send_signal(sig)
                        assert ended(proc, 10) == 0, f'{case}, {sig.name}'
                        assert proc.stderr.read() == '', f'{case}, {sig.name}'

    def test_bad_option_is_one_line_and_2(self, programs):
        for args in (['--root'], ['--shape', 'hexagons'], ['--delay'], ['--window-id', '0x1'], ['x'],
                     ['--idle', '0'], ['--idle', '86401'], ['--idle', '1.5'], ['--idle']):
            result = subprocess.run([programs.quorl_wayland, *args], capture_output=True, text=True, timeout=10,
                                    env={'PATH': '/usr/bin:/bin'})
            assert result.returncode == 2, args
            assert len(result.stderr.splitlines()) == 1, result.stderr
            assert result.stderr.startswith('quorl-wayland: '), result.stderr

    def test_compositor_gone_is_one_line_and_1(self, programs):
        with SaverRun(programs, 'ending-lost') as run:
            proc = run.start()
            run.wait_ticks(run.picture_pids(proc)[0], 5)
            run.compositor.kill()
            assert ended(proc, 10) == 1
            lines = proc.stderr.read().splitlines()
            assert lines == ['quorl-wayland: lost the connection to the compositor']


# x86_64's numbers of the system calls a hung start waits in.
CONNECT, POLLS = 42, (7, 271)  # connect; poll, ppoll


def in_system_call(pid):
    """The number of the system call `pid` waits in, or None while it runs."""
    try:
        first = Path(f'/proc/{pid}/syscall').read_text().split()[0]
    except (OSError, IndexError):
        return None
    return int(first) if first.isdigit() else None


class HungCompositor:
    """What a saver meets that never answers it, as the WAYLAND_DISPLAY
    that names it: a socket of its own in the run's runtime folder, whose
    queue of connections is full ('a full queue of connections': listen()
    with a backlog of 0 and one connection already waiting, so the next
    connect() blocks) or that nobody ever reads ('a socket that never
    answers'); or the run's own sway, stopped with SIGSTOP until the end ('a
    stopped compositor')."""

    def __init__(self, run, case):
        self.run, self.case = run, case
        self.sockets = []

    def __enter__(self):
        if self.case == 'a stopped compositor':
            os.killpg(self.run.compositor.proc.pid, signal.SIGSTOP)
            return self.run.compositor.env['WAYLAND_DISPLAY']
        path = str(self.run.compositor.runtime / 'hung')
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        self.sockets.append(listener)
        if self.case == 'a full queue of connections':
            listener.listen(0)
            waiting = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            waiting.connect(path)
            self.sockets.append(waiting)
        else:
            listener.listen(8)
        return path

    def __exit__(self, *exc):
        if self.case == 'a stopped compositor':
            os.killpg(self.run.compositor.proc.pid, signal.SIGCONT)
        for s in self.sockets:
            s.close()
        if self.sockets:
            os.unlink(self.run.compositor.runtime / 'hung')


class TestUserPath:
    def test_swayidle_starts_it_and_a_key_ends_it(self, programs):
        """swayidle -w timeout 1 quorl-wayland, as docs/wayland.md tells a sway
        user (with a second's timeout): it starts on the idle seat, a key
        ends it, and the seat is usable again: idle once more, it starts
        again, and ends again."""
        with SaverRun(programs, 'swayidle') as run:
            # swayidle runs its command through the shell: a path with a space is quoted.
            idle = run.compositor.start_client(['swayidle', '-w', 'timeout', '1',
                                                shlex.quote(str(programs.quorl_wayland))],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                for cycle in (1, 2):
                    saver = wait_for(lambda: savers_under(idle.pid), 15, what=f'swayidle to start it ({cycle})')[0]
                    (pid,) = wait_for(lambda: run.pictures(saver.pid), 10, what='its picture')
                    wait_for(lambda: (run.ticks_of(pid) or 0) >= 10, 10, what='ticks drawn')
                    run.compositor.press('q', wait_ms=100)
                    wait_for(lambda: not savers_under(idle.pid), 10, what=f'the key to end it ({cycle})')
            finally:
                idle.terminate()
                idle.wait(10)


def savers_under(pid):
    try:
        found = psutil.Process(pid).children(recursive=True)
    except psutil.NoSuchProcess:
        return []
    savers = []
    for p in found:
        try:
            parent = p.parent()
            if p.name() == 'quorl-wayland' and p.status() != psutil.STATUS_ZOMBIE and parent is not None:
                savers.append(p)
        except psutil.NoSuchProcess:  # it ended while we looked: a saver no more
            pass
    return savers


def window_requests(requests):
    """Of the requests a compositor received (Weston.requests()), those on
    the one xdg toplevel it was asked for and on its surface, in order:
    [(interface, request, arguments)]; None until there is one."""
    toplevels = [(client, xdg_surface, arguments.removeprefix('new id '))
                 for client, xdg_surface, request, arguments in requests if request == 'get_toplevel']
    if len(toplevels) != 1:
        return None
    ((client, xdg_surface, toplevel),) = toplevels
    (surface,) = [arguments.split(', ')[1] for c, _, request, arguments in requests
                  if c == client and request == 'get_xdg_surface' and arguments.startswith(f'new id {xdg_surface},')]
    return [(name.split('@')[0], request, arguments) for c, name, request, arguments in requests
            if c == client and name in (toplevel, surface)]


class TestFallback:
    def test_without_layer_shell_a_fullscreen_window(self, programs):
        """weston has xdg-shell and no layer shell: one line says so, and a
        fullscreen window draws the pattern at the output's size. Its app id
        is quorl, in weston's own log of what it received, set before the
        first commit of the window's surface (the commit that xdg-shell
        answers with the first configure, and the state it comes with)."""
        with SaverRun(programs, 'fallback', outputs=[(800, 600)], compositor=Weston, protocol=True) as run:
            proc = run.start()
            (pid,) = run.picture_pids(proc)
            run.wait_ticks(pid, 30)
            # The pattern at the output's size.
            ticks = EngineTicks.in_wayland(pid, programs.quorl_wayland, size=(800, 600))
            try:
                wait_for(lambda: (ticks.peek() or 0) >= 30, 10, what='ticks of a pattern of 800x600')
            finally:
                ticks.close()
            commit = ('wl_surface', 'commit', '')
            window = wait_for(lambda: (seen := window_requests(run.compositor.requests())) and commit in seen
                              and seen, 10, what="the window's first commit in weston's log")
            assert ('xdg_toplevel', 'set_app_id', '"quorl"') in window[:window.index(commit)], window[:8]
            proc.terminate()
            assert ended(proc, 10) == 0
            lines = proc.stderr.read().splitlines()
            assert len(lines) == 1, lines
            assert 'no layer shell' in lines[0]


class TestLongRun:
    def test_100000_ticks_with_memory_and_buffers_flat(self, programs):
        """100,000 ticks (in the sanitized build: every access checked) on
        an output refreshed 1000 times a second, 0.1 ms a tick: about ten
        ticks a frame. Resident memory, the shared-memory pools mapped and
        the open files are read at 20,000 ticks and again at 100,000: the
        same. ASan's quarantine (freed blocks kept back, 256 MB by default)
        is held to 1 MB, so that what libwayland frees each frame comes
        back instead of showing as growth."""
        with SaverRun(programs, 'long-run', outputs=[(320, 240)], refresh=1000) as run:
            proc = run.start('--delay', 100, env={'ASAN_OPTIONS': 'quarantine_size_mb=1'})
            (pid,) = run.picture_pids(proc)

            def footprint():
                picture = psutil.Process(proc.pid)
                with open(f'/proc/{proc.pid}/maps') as f:
                    pools = f.read().count('memfd:quorl-wayland')
                return picture.memory_info().rss // 1024, pools, picture.num_fds()
            run.wait_ticks(pid, 20000, timeout=60)
            early = footprint()
            run.wait_ticks(pid, 100000, timeout=120)
            late = footprint()
            report(f'at 20,000 ticks: {early[0]} KiB resident, {early[1]} pool(s), {early[2]} files; '
                   f'at 100,000: {late[0]} KiB, {late[1]}, {late[2]}')
            assert late[1:] == early[1:]
            assert late[1] == 1
            assert late[0] - early[0] <= 256
            proc.terminate()
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''  # nothing from the sanitizers either


class TestManual:
    def test_manual_names_every_option_of_the_usage(self, programs):
        """wayland/quorl-wayland.1, as man renders it: its synopsis and its
        OPTIONS name every option --help names, and nothing else."""
        usage = subprocess.run([programs.quorl_wayland, '--help'], capture_output=True, text=True, check=True,
                               timeout=30).stdout
        named = options_in(usage)
        page = subprocess.run(['man', '--local-file', '--nj', '--nh', str(REPO / 'wayland' / 'quorl-wayland.1')],
                              capture_output=True, text=True, check=True, timeout=30,
                              env={'MANWIDTH': '200', 'LC_ALL': 'C.UTF-8', 'PATH': '/usr/bin:/bin'}).stdout
        page = page.replace('\u2010', '-')
        for section in ('SYNOPSIS', 'OPTIONS'):
            text = re.search(rf'^{section}\n(.*?)\n\S', page, re.S | re.M)[1]
            assert options_in(text) == named, section


class TestHostileStart:
    def test_no_session_and_no_socket(self, programs):
        cases = {'no WAYLAND_DISPLAY': {'PATH': '/usr/bin:/bin'},
                 'no such socket': {'PATH': '/usr/bin:/bin', 'XDG_RUNTIME_DIR': '/tmp',
                                    'WAYLAND_DISPLAY': 'quorl-no-such-socket'},
                 'no such path': {'PATH': '/usr/bin:/bin', 'WAYLAND_DISPLAY': '/nonexistent/wayland-0'}}
        for what, env in cases.items():
            result = subprocess.run([programs.quorl_wayland], capture_output=True, text=True, timeout=10, env=env)
            assert result.returncode != 0, what
            assert len(result.stderr.splitlines()) == 1, f'{what}: {result.stderr}'

