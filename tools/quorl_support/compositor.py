"""A private headless Wayland compositor, and what tests, `make run-wayland`
and the bench do with it.

    with Sway(folder, [(1024, 768)]) as sway:    headless sway, one output
        sway.env                the variables a client of it needs
        sway.create_output(w, h) -> 'HEADLESS-2'
        sway.outputs()          swaymsg -t get_outputs, active ones
        sway.grab('HEADLESS-1') the output's pixels (grim), a PIL image
        sway.press('q')         a key through a new virtual keyboard (wtype)
        sway.pointer()          the tests' virtual pointer client, if built

    NestedSway(sway, 2)                          a sway in sway: outputs that can be removed
    with Weston(folder) as weston:               headless weston (no layer shell)

sway will not run as root ("Unable to drop root"), so under root it runs as
`nobody`, with a runtime folder of its own (mode 0700) under `folder`; a
client run as root reaches its socket all the same. Every variable the
compositor and its clients read is set here, never taken from the caller's
session: WLR_BACKENDS=headless, WLR_RENDERER=pixman, WLR_LIBINPUT_NO_DEVICES=1,
XDG_RUNTIME_DIR, WAYLAND_DISPLAY, SWAYSOCK. Each output's background is a
colour no picture of Quorl starts with (BACKGROUND), so that a grab tells
what a surface covers.
"""
import ctypes
import io
import json
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import psutil
from PIL import Image

from . import wait_for

BACKGROUND = (0x30, 0x50, 0xA0)
USER = 'nobody'
# Only these reach the compositor and its clients from the caller's
# environment; everything Wayland, X or D-Bus comes from here.
KEPT = ('PATH', 'LANG', 'LC_ALL', 'TZ')


def _die_with_parent():
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _as_user():
    """The words that run a command as USER when this is root, else none."""
    if os.geteuid() != 0:
        return []
    return ['setpriv', f'--reuid={USER}', '--regid=nogroup', '--clear-groups']


class _Compositor:
    """What both compositors share: the folder, the runtime folder, the
    process and the environment of their clients."""
    socket_name = 'wayland-1'

    def __init__(self, folder):
        self.folder = Path(folder).resolve()
        self.runtime = self.folder / 'runtime'
        self.proc = None
        self.log_path = self.folder / 'compositor.log'

    def _prepare(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        self.runtime.mkdir(parents=True, mode=0o700)
        os.chmod(self.runtime, 0o700)
        if os.geteuid() == 0:
            for path in (self.folder, self.runtime):
                shutil.chown(path, USER, 'nogroup')
            for parent in self.folder.parents:
                if not parent.stat().st_mode & 0o001:
                    raise RuntimeError(f'{parent} is not open to other users: the compositor, run as '
                                       f'{USER}, cannot reach {self.folder}')
        self.env = {name: os.environ[name] for name in KEPT if name in os.environ}
        self.env.update(XDG_RUNTIME_DIR=str(self.runtime), HOME=str(self.folder))

    def _start(self, args, extra_env, timeout=30):
        self.log = open(self.log_path, 'wb')
        self.proc = subprocess.Popen([*_as_user(), *args], env={**self.env, **extra_env},
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=self.folder, preexec_fn=_die_with_parent)
        self.env['WAYLAND_DISPLAY'] = self.socket_name
        try:
            wait_for(lambda: self.proc.poll() is not None or self._ready(), timeout,
                     what=f'{args[0]} to accept clients')
        except TimeoutError:
            self.stop()
            raise
        if self.proc.poll() is not None:
            raise RuntimeError(f'{args[0]} ended at its start (code {self.proc.returncode}):\n{self.log_text()}')

    def _ready(self):
        return (self.runtime / self.socket_name).exists()

    def log_text(self):
        return self.log_path.read_text(errors='replace')[-3000:] if self.log_path.exists() else ''

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def run(self, args, **kwargs):
        """A client run to its end in this compositor's session."""
        return subprocess.run([str(a) for a in args], env={**self.env, **kwargs.pop('env', {})},
                              stdin=subprocess.DEVNULL, capture_output=True, **kwargs)

    def start_client(self, args, **kwargs):
        kwargs.setdefault('stdin', subprocess.DEVNULL)
        return subprocess.Popen([str(a) for a in args], env={**self.env, **kwargs.pop('env', {})},
                                preexec_fn=_die_with_parent, **kwargs)

    def stop(self, timeout=10):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def kill(self):
        """Ends the compositor at once, as a crash would."""
        self.proc.kill()
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Sway(_Compositor):
    """Headless sway with an output of each size in `outputs`, side by side,
    and room for more: `spare` sizes the outputs create_output() makes
    later, HEADLESS-N+1... in order. Every size is in sway's configuration,
    so an output comes up at its size, never first at another."""

    def __init__(self, folder, outputs=((1024, 768),), refresh=None, spare=()):
        super().__init__(folder)
        self._prepare()
        config = self.folder / 'config'
        self.sizes = [*outputs, *spare]
        lines, x = [f'output * bg {"#%02x%02x%02x" % BACKGROUND} solid_color'], 0
        for n, (width, height) in enumerate(self.sizes, 1):
            mode = f'mode {width}x{height}@{refresh}Hz' if refresh else f'resolution {width}x{height}'
            lines.append(f'output HEADLESS-{n} {mode} position {x} 0')
            x += width
        config.write_text('\n'.join([*lines, 'default_border none', '']))
        if os.geteuid() == 0:
            shutil.chown(config, USER, 'nogroup')
        self._start(['sway', '-c', str(config)],
                    {'WLR_BACKENDS': 'headless', 'WLR_RENDERER': 'pixman', 'WLR_LIBINPUT_NO_DEVICES': '1',
                     'WLR_HEADLESS_OUTPUTS': '1'})
        self.env['SWAYSOCK'] = str(wait_for(self._ipc_socket, 30, what="sway's IPC socket"))
        self.made = 0
        self._wait_for_output()
        for _ in outputs[1:]:
            self.create_output()

    def _ipc_socket(self):
        return next(iter(self.runtime.glob('sway-ipc.*.sock')), None)

    def _wait_for_output(self):
        self.made += 1
        name, size = f'HEADLESS-{self.made}', tuple(self.sizes[self.made - 1])
        wait_for(lambda: self.outputs().get(name, (0, 0))[:2] == size, 30, what=f'{name} at {size}')
        return name

    def msg(self, *args, kind=None):
        words = ['swaymsg', *(['-t', kind] if kind else []), *(['--', *args] if args else [])]
        result = self.run(words, timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f'{" ".join(words)}: {result.stdout.decode()}{result.stderr.decode()}')
        return json.loads(result.stdout or b'null')

    def outputs(self):
        """{name: (width, height, x, y)} of the active outputs."""
        return {o['name']: (o['rect']['width'], o['rect']['height'], o['rect']['x'], o['rect']['y'])
                for o in self.msg(kind='get_outputs') if o.get('active')}

    def create_output(self):
        """The next output (a size of `spare` once those of `outputs` are
        made), once it is there at its size; its name."""
        if self.made >= len(self.sizes):
            raise ValueError('no size left for another output: name it in spare=')
        self.msg('create_output')
        return self._wait_for_output()

    def set_output(self, name, *words):
        self.msg(f'output {name} ' + ' '.join(words))

    def grab(self, output=None):
        """The pixels of one output (all of them when None), in RGB. Headless
        sway draws its cursor into them, where the pointer is."""
        result = self.run(['grim', *(['-o', output] if output else []), '-t', 'ppm', '-'], timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f'grim: {result.stderr.decode(errors="replace")}')
        return Image.open(io.BytesIO(result.stdout)).convert('RGB')

    def press(self, keys='q', wait_ms=0):
        """Types through a virtual keyboard of its own (wtype); the
        monotonic time just before wtype started."""
        started = time.monotonic()
        args = ['wtype', *(['-s', str(wait_ms)] if wait_ms else []), keys]
        result = self.run(args, timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f'wtype: {result.stderr.decode(errors="replace")}')
        return started

    def pointer(self, program):
        return VirtualPointer(self, program)


class NestedSway(_Compositor):
    """A sway whose outputs are windows of another (WLR_BACKENDS=wayland):
    the one way in sway 1.7 to remove an output while clients run, since a
    headless output can be neither disabled nor unplugged. Closing an
    output's window in the outer sway destroys the output here."""

    def __init__(self, outer, outputs=2):
        super().__init__(outer.folder / 'nested')
        self.outer = outer
        self.folder.mkdir()
        if os.geteuid() == 0:
            shutil.chown(self.folder, USER, 'nogroup')
        self.runtime = outer.runtime  # its socket beside the outer one
        self.env = dict(outer.env)
        del self.env['SWAYSOCK']
        config = self.folder / 'config'
        config.write_text(f'output * bg {"#%02x%02x%02x" % BACKGROUND} solid_color\ndefault_border none\n')
        if os.geteuid() == 0:
            shutil.chown(config, USER, 'nogroup')
        before = set(self.runtime.glob('wayland-*[0-9]'))
        self._ready = lambda: set(self.runtime.glob('wayland-*[0-9]')) - before
        self._start(['sway', '-c', str(config)],
                    {'WLR_BACKENDS': 'wayland', 'WLR_RENDERER': 'pixman', 'WLR_WL_OUTPUTS': str(outputs),
                     'WLR_LIBINPUT_NO_DEVICES': '1'})
        self.env['WAYLAND_DISPLAY'] = next(iter(self._ready())).name
        self.env['SWAYSOCK'] = str(wait_for(
            lambda: next(iter(self.runtime.glob(f'sway-ipc.*.{self.proc.pid}.sock')), None), 30,
            what="the nested sway's IPC socket"))
        wait_for(lambda: len(self.outputs()) == outputs, 30, what=f'{outputs} nested outputs')

    msg = Sway.msg
    outputs = Sway.outputs

    def create_output(self):
        """A new output (another window in the outer sway), once it is
        there; its name."""
        before = set(self.outputs())
        self.msg('create_output')
        return wait_for(lambda: next(iter(set(self.outputs()) - before), None), 10, what='a new nested output')

    def remove_output(self, name):
        """Closes the output's window in the outer sway; returns once the
        output is gone."""
        self.outer.msg(f'[title="wlroots - {name}"] kill')
        wait_for(lambda: name not in self.outputs(), 10, what=f'{name} to go')


class VirtualPointer:
    """The tests' own virtual pointer (tests/wayland/virtual_pointer.c), one
    device for its whole life: each command is one line on its stdin, and
    it answers with the CLOCK_MONOTONIC time (seconds, time.monotonic's
    clock) at which the compositor had received it."""

    def __init__(self, compositor, program):
        self.proc = compositor.start_client([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            text=True, bufsize=1)
        self.ask('hello')

    def ask(self, line):
        self.proc.stdin.write(line + '\n')
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError(f'the virtual pointer ended (code {self.proc.wait()}) at: {line}')
        return float(answer)

    def move(self, dx, dy):
        return self.ask(f'motion {dx} {dy}')

    def move_to(self, x, y, width, height):
        return self.ask(f'absolute {x} {y} {width} {height}')

    def click(self):
        return self.ask('button')

    def scroll(self):
        return self.ask('axis')

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class Weston(_Compositor):
    """Debian's weston 10, headless, with its desktop shell: xdg-shell, and
    no layer shell."""

    def __init__(self, folder, width=1024, height=768):
        super().__init__(folder)
        self._prepare()
        self._start(['weston', '--backend=headless-backend.so', f'--width={width}', f'--height={height}',
                     f'--socket={self.socket_name}', '--idle-time=0', '--no-config'], {})


class NestedWeston(_Compositor):
    """weston 10 with its wayland backend, nested in a headless sway: each
    of its outputs (one per size, WxH) is a window of the outer sway, so
    the outer sway's grab shows weston's pixels (weston's own headless
    screenshooter hangs). Its pixman renderer, as on a machine without
    GPU. Its runtime folder and socket are the outer sway's."""
    socket_name = 'wayland-weston'

    def __init__(self, outer, sizes):
        super().__init__(outer.folder / 'weston')
        self.folder.mkdir()
        self.runtime = outer.runtime
        self.env = {name: value for name, value in outer.env.items() if name != 'SWAYSOCK'}
        config = self.folder / 'weston.ini'
        config.write_text(''.join(f'[output]\nname=wayland{n}\nmode={w}x{h}\n' for n, (w, h) in enumerate(sizes)))
        # weston runs as the caller, a client of the outer sway: its log
        # says the runtime folder is another user's, and it runs on.
        self.log = open(self.log_path, 'wb')
        self.proc = outer.start_client(['weston', '--backend=wayland-backend.so', '--use-pixman',
                                        f'--output-count={len(sizes)}', f'--socket={self.socket_name}',
                                        f'--config={config}', '--idle-time=0'],
                                       stdout=self.log, stderr=subprocess.STDOUT, cwd=self.folder)
        self.env['WAYLAND_DISPLAY'] = self.socket_name
        wait_for(lambda: self.proc.poll() is not None or (
                     self.log_text().count(' enabled with head') == len(sizes) and self._ready()),
                 30, what='the nested weston and its outputs')
        if self.proc.poll() is not None:
            raise RuntimeError(f'weston ended at its start (code {self.proc.returncode}):\n{self.log_text()}')


class NestedCage(_Compositor):
    """cage 0.1.4, the kiosk, nested in a headless sway (its wayland backend)
    and running one client, `args`, as USER: xdg-shell only; it first
    configures the window 0x0, and repaints nothing for a commit without
    damage. It aborts on SIGTERM and leaves its client running, so stop()
    ends the client first."""

    def __init__(self, outer, args):
        super().__init__(outer.folder / 'cage')
        self.folder.mkdir()
        if os.geteuid() == 0:
            shutil.chown(self.folder, USER, 'nogroup')
        self.runtime = outer.runtime
        self.env = {name: value for name, value in outer.env.items() if name != 'SWAYSOCK'}
        self.log = open(self.log_path, 'wb')
        self.proc = subprocess.Popen(
            [*_as_user(), 'cage', '--', *map(str, args)],
            env={**self.env, 'WLR_BACKENDS': 'wayland', 'WLR_RENDERER': 'pixman', 'WLR_LIBINPUT_NO_DEVICES': '1'},
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, cwd=self.folder,
            preexec_fn=_die_with_parent)

    def client(self):
        """The pid of cage's client, once it runs."""
        try:
            children = psutil.Process(self.proc.pid).children()
        except psutil.NoSuchProcess:
            return None
        return children[0].pid if children else None

    def stop(self, timeout=10):
        if self.proc is not None and self.proc.poll() is None and self.client():
            for process in [psutil.Process(self.client()), *psutil.Process(self.client()).children(recursive=True)]:
                try:
                    process.kill()
                except psutil.NoSuchProcess:
                    pass
        super().stop(timeout)
