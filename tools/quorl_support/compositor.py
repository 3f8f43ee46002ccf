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
        weston.requests()       what it received, with Weston(folder, protocol=True)
    Phoc(folder), Mutter(folder)                 the other compositors Debian 12 ships
    NestedKWin(sway), NestedWeston(sway),        that start here: headless, or nested in
    NestedCage(sway)                             a headless sway (its grim sees their pixels)
    GnomeShell(folder)                           GNOME Shell headless, with a system bus
    compositor.bus              the private session bus of mutter, GNOME Shell and
                                NestedKWin(..., session_bus=True); start_client(...,
                                as_user=True) runs a client as its user, who alone may use it

Every compositor runs as `nobody` under root (sway will not run as root:
"Unable to drop root"); a client run as root reaches its socket all the
same. `folder` (under build/, as deep as the checkout) holds the
configurations and the logs; the runtime folder, where the sockets are, is
a short private one made under /tmp (mode 0700) and removed at the end: a
Unix socket's path holds at most 107 bytes, and under a deep checkout sway
ends with SIGSEGV at its start and libwayland refuses a long socket path.
Every variable the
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
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy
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
    """What every compositor shares: the folders, the process and the
    environment of its clients; and grim, wtype and the virtual pointer, for
    those that offer screencopy, the virtual keyboard and the virtual
    pointer (the wlroots ones)."""
    socket_name = 'wayland-1'

    def __init__(self, folder):
        self.folder = Path(folder).resolve()
        self.runtime = None
        self.proc = None
        self.log = None
        self.log_path = self.folder / 'compositor.log'

    def _prepare(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        self.runtime = Path(tempfile.mkdtemp(prefix='quorl-wl-', dir='/tmp'))
        self._mine = self.runtime  # removed by stop()
        self._own(self.folder)
        self._own(self.runtime)
        if os.geteuid() == 0:
            for parent in self.folder.parents:
                if not parent.stat().st_mode & 0o001:
                    raise RuntimeError(f'{parent} is not open to other users: the compositor, run as '
                                       f'{USER}, cannot reach {self.folder}')
        self.env = {name: os.environ[name] for name in KEPT if name in os.environ}
        self.env.update(XDG_RUNTIME_DIR=str(self.runtime), HOME=str(self.folder))

    @staticmethod
    def _own(path):
        """A file or folder the compositor reads or writes, made by the caller."""
        if os.geteuid() == 0:
            shutil.chown(path, USER, 'nogroup')
        return path

    def _write(self, path, text):
        path.write_text(text)
        return self._own(path)

    def _start(self, args, extra_env, timeout=30):
        self.log = open(self.log_path, 'wb')
        # A session of its own, so that stop() ends what it leaves behind
        # (cage's child, dbus-run-session's bus).
        self.proc = subprocess.Popen([*_as_user(), *args], env={**self.env, **extra_env},
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=self.folder, preexec_fn=_die_with_parent, start_new_session=True)
        self.env['WAYLAND_DISPLAY'] = self.socket_name
        try:
            wait_for(lambda: self.proc.poll() is not None or self._ready(), timeout,
                     what=f'{args[0]} to accept clients')
        except TimeoutError:
            self.stop()
            raise
        if self.proc.poll() is not None:
            self.stop()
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

    def start_client(self, args, prepare=None, as_user=False, **kwargs):
        """A client started in this compositor's session; `prepare`, if
        given, is called in the child just before the program starts (to
        set what the program inherits: signal dispositions, a seccomp filter);
        `as_user`: as the compositor's user, with its session bus (a session
        bus lets no other user in), as a desktop's own programs run."""
        kwargs.setdefault('stdin', subprocess.DEVNULL)
        env = {**self.env, **({'DBUS_SESSION_BUS_ADDRESS': self.bus} if as_user and self.bus else {}),
               **kwargs.pop('env', {})}

        def before_exec():
            _die_with_parent()
            if prepare is not None:
                prepare()
        return subprocess.Popen([*(_as_user() if as_user else []), *(str(a) for a in args)], env=env,
                                preexec_fn=before_exec, **kwargs)

    bus = None  # the session bus's address, for a compositor on one of its own

    def _on_session_bus(self, args):
        """The words that run `args` on a private session bus of their own
        (dbus-run-session), which ends with them; its address, once it is
        up, is read by _bus_address()."""
        return ['dbus-run-session', '--', 'sh', '-c', 'printf %s "$DBUS_SESSION_BUS_ADDRESS" > bus-address '
                '&& exec "$@"', 'sh', *args]

    def _bus_address(self):
        path = self.folder / 'bus-address'
        self.bus = wait_for(lambda: path.exists() and path.read_text(), 10, what='the session bus')
        return self.bus

    def _kill_under_bus(self):
        """Kills the compositor alone, as a crash would, where it runs
        under dbus-run-session: its bus ends after it, as a session's does."""
        (compositor,) = [child for child in psutil.Process(self.proc.pid).children() if child.name() != 'dbus-daemon']
        compositor.kill()
        self.proc.wait()

    def stop(self, timeout=10):
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)  # what it left running
            except ProcessLookupError:
                pass
        if self.log is not None:
            self.log.close()
        if getattr(self, '_mine', None):
            shutil.rmtree(self._mine, ignore_errors=True)

    def kill(self):
        """Ends the compositor at once, as a crash would: its whole session,
        so that the compositor itself ends where it runs under another
        program (mutter under dbus-run-session)."""
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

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


class Sway(_Compositor):
    """Headless sway with an output of each size in `outputs`, side by side,
    and room for more: `spare` sizes the outputs create_output() makes
    later, HEADLESS-N+1... in order. Every size is in sway's configuration,
    so an output comes up at its size, never first at another; `config`
    adds lines of a user's own to it, `env` variables to sway's (and so to
    what its `exec` runs)."""

    def __init__(self, folder, outputs=((1024, 768),), refresh=None, spare=(), config=(), env=None):
        super().__init__(folder)
        self._prepare()
        path = self.folder / 'config'
        self.sizes = [*outputs, *spare]
        lines, x = [f'output * bg {"#%02x%02x%02x" % BACKGROUND} solid_color'], 0
        for n, (width, height) in enumerate(self.sizes, 1):
            mode = f'mode {width}x{height}@{refresh}Hz' if refresh else f'resolution {width}x{height}'
            lines.append(f'output HEADLESS-{n} {mode} position {x} 0')
            x += width
        self._write(path, '\n'.join([*lines, 'default_border none', *config, '']))
        self._start(['sway', '-c', str(path)],
                    {'WLR_BACKENDS': 'headless', 'WLR_RENDERER': 'pixman', 'WLR_LIBINPUT_NO_DEVICES': '1',
                     'WLR_HEADLESS_OUTPUTS': '1', **(env or {})})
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


class _Nested(_Compositor):
    """A compositor whose outputs are windows of a headless sway (`outer`):
    its socket beside the outer one, its pixels read back with the outer
    one's grim, its input the outer seat's. The outer sway gives its one
    window the whole output (no border), so an output of the nested
    compositor is the outer output, pixel for pixel."""

    def __init__(self, outer, name):
        super().__init__(outer.folder / name)
        self.outer = outer
        self.folder.mkdir()
        self._own(self.folder)
        self.runtime = outer.runtime
        self.env = {k: v for k, v in outer.env.items() if k != 'SWAYSOCK'}

    def _start(self, args, extra_env, timeout=30):
        """Started with WAYLAND_DISPLAY the outer sway's; its own is the
        socket that comes up."""
        def sockets():
            return {path for path in self.runtime.glob('wayland-*') if path.suffix != '.lock'}
        before = sockets()
        self._ready = lambda: sockets() - before
        super()._start(args, extra_env, timeout)
        self.env['WAYLAND_DISPLAY'] = next(iter(self._ready())).name

    def grab(self, output=None):
        return self.outer.grab(output or 'HEADLESS-1')

    def press(self, keys='q', wait_ms=0):
        return self.outer.press(keys, wait_ms)

    def pointer(self, program):
        return self.outer.pointer(program)


class NestedSway(_Nested):
    """A sway whose outputs are windows of another (WLR_BACKENDS=wayland):
    the one way in sway 1.7 to remove an output while clients run, since a
    headless output can be neither disabled nor unplugged. Closing an
    output's window in the outer sway destroys the output here."""

    def __init__(self, outer, outputs=2):
        super().__init__(outer, 'nested')
        config = self.folder / 'config'
        self._write(config, f'output * bg {"#%02x%02x%02x" % BACKGROUND} solid_color\ndefault_border none\n')
        self._start(['sway', '-c', str(config)],
                    {'WLR_BACKENDS': 'wayland', 'WLR_RENDERER': 'pixman', 'WLR_WL_OUTPUTS': str(outputs),
                     'WLR_LIBINPUT_NO_DEVICES': '1'})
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

    def __init__(self, compositor, command, env=None):
        self.proc = compositor.start_client(list(command) if isinstance(command, list) else [command], env=env or {},
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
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
        if self.proc.returncode is None:
            self.proc.stdin.close()
            self.proc.wait(10)
            self.proc.stdout.close()


class Weston(_Compositor):
    """Debian's weston 10, headless, with its desktop shell: xdg-shell, and
    no layer shell. With protocol=True its log also holds every request it
    receives and every event it sends (its "proto" scope): requests() reads
    them, what the compositor was told, in order."""

    def __init__(self, folder, width=1024, height=768, protocol=False):
        super().__init__(folder)
        self._prepare()
        self._start(['weston', '--backend=headless-backend.so', f'--width={width}', f'--height={height}',
                     f'--socket={self.socket_name}', '--idle-time=0', '--no-config',
                     *(['--logger-scopes=log,proto'] if protocol else [])], {})

    def requests(self):
        """[(client, object, request, arguments)] in the order weston received
        them, e.g. ('0x5566cc4bce80', 'xdg_toplevel@13', 'set_app_id', '"quorl"');
        `client` tells its clients apart (its own shell is one)."""
        return re.findall(r'\[proto\] client (\S+) rq (\w+@\d+)\.(\w+)\((.*)\)$',
                          self.log_path.read_text(errors='replace'), re.M)


class Phoc(_Compositor):
    """phoc 0.24 (Phosh's compositor, on wlroots 0.15), headless with an
    output of each size in `outputs` (HEADLESS-1..., side by side; sized and
    placed in phoc.ini, made by wlroots' WLR_HEADLESS_OUTPUTS): the layer
    shell, screencopy (grim), the virtual keyboard (wtype) and the virtual
    pointer. Its background is black. It offers no wl_seat until an input
    device exists."""
    socket_name = 'wayland-0'

    def __init__(self, folder, outputs=((1024, 768),)):
        super().__init__(folder)
        self._prepare()
        # Side by side: unplaced, the outputs would overlap at 0,0, and each
        # would show the surfaces of the other.
        lefts = [sum(w for w, _ in outputs[:n]) for n in range(len(outputs))]
        config = self._write(self.folder / 'phoc.ini', ''.join(
            f'[output:HEADLESS-{n}]\nmode = {w}x{h}\nx = {x}\ny = 0\n'
            for n, ((w, h), x) in enumerate(zip(outputs, lefts), 1)))
        self._start(['phoc', '-C', str(config)],
                    {'WLR_BACKENDS': 'headless', 'WLR_RENDERER': 'pixman', 'WLR_LIBINPUT_NO_DEVICES': '1',
                     'WLR_HEADLESS_OUTPUTS': str(len(outputs))})


class Mutter(_Compositor):
    """mutter 43 (GNOME's compositor without its shell), headless with one
    virtual monitor: xdg-shell, no layer shell, no screencopy (its
    screenshots go through GNOME Shell's D-Bus service and PipeWire), so no
    pixels are read back. It asserts a session bus: dbus-run-session gives
    it a private one (`bus`). Keys go through its RemoteDesktop service on
    that bus (remote_desktop.py), one session kept open for its whole life:
    a keyboard that never goes away. That service's relative motions
    (pointer()) reset mutter's idle time, but often move its pointer with
    no wl_pointer.motion to the client under it. kill() kills mutter
    alone; its bus ends after it."""
    socket_name = 'wayland-quorl'
    KEYCODES = {'q': 16}  # evdev's codes of the keys the tests type

    def __init__(self, folder, width=1024, height=768):
        super().__init__(folder)
        self._prepare()
        self._start(self._on_session_bus(['mutter', '--headless', '--wayland', '--no-x11',
                                          f'--virtual-monitor={width}x{height}',
                                          f'--wayland-display={self.socket_name}']), {})
        # As the bus's own user: the bus lets no other in.
        self.remote = VirtualPointer(self, [*_as_user(), sys.executable, '-m', 'quorl_support.remote_desktop',
                                            self._bus_address()],
                                     env={'PYTHONPATH': str(Path(__file__).resolve().parents[1])})

    def press(self, keys='q', wait_ms=0):
        """Each key pressed and released on the remote desktop's keyboard
        (there since the start: no wait); the time the first was sent."""
        return min(self.remote.ask(f'key {self.KEYCODES[key]}') for key in keys)

    def pointer(self, program=None):
        """The remote desktop's pointer, as the tests' virtual pointer:
        move(dx, dy) sends a relative motion."""
        return RemotePointer(self.remote)

    def kill(self):
        self._kill_under_bus()

    def stop(self, timeout=10):
        if getattr(self, 'remote', None):
            self.remote.close()
        super().stop(timeout)


class RemotePointer:
    """The pointer of mutter's remote desktop session, shared with its keys."""

    def __init__(self, remote):
        self.remote = remote

    def move(self, dx, dy):
        return self.remote.ask(f'motion {dx} {dy}')

    def close(self):
        pass


class GnomeShell(Mutter):
    """GNOME Shell 43 headless (mutter inside), one virtual monitor, on a
    private session bus and a private system bus of its own (it ends at its
    start without one). On the system bus a stand-in for GDM
    (tests/wayland/desktop_services.py gdm, `services`) answers the
    Version GNOME Shell asks before it offers its lock
    (org.gnome.ScreenSaver at org.gnome.Shell.ScreenShield); unlocking
    needs GDM's password check, which the stand-in has not. It starts in
    the Activities overview. XDG_SESSION_ID stays unset (with it the shell
    hangs at its start, in its input methods' start-up)."""
    socket_name = 'wayland-gnome'

    def __init__(self, folder, services, width=1024, height=768):
        _Compositor.__init__(self, folder)
        self._prepare()
        try:
            self._start_shell(services, width, height)
        except BaseException:
            self.stop()
            raise

    def _start_shell(self, services, width, height):
        system = self.runtime / 'system-bus'
        self.system_bus = subprocess.Popen([*_as_user(), 'dbus-daemon', '--session', '--nofork', '--nopidfile',
                                            f'--address=unix:path={system}'], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        wait_for(system.exists, 10, what='the system bus')
        self.env['DBUS_SYSTEM_BUS_ADDRESS'] = f'unix:path={system}'
        self.gdm = subprocess.Popen([*_as_user(), sys.executable, services, 'gdm'], env=self.env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                    preexec_fn=_die_with_parent)
        if self.gdm.stdout.readline().strip() != 'ready':
            raise RuntimeError(f'the GDM stand-in ended (code {self.gdm.wait(10)})')
        self._start(self._on_session_bus(['gnome-shell', '--headless', '--wayland', '--no-x11',
                                          f'--virtual-monitor={width}x{height}',
                                          f'--wayland-display={self.socket_name}']),
                    {'XDG_SESSION_TYPE': 'wayland', 'XDG_CURRENT_DESKTOP': 'GNOME'}, timeout=60)
        bus = self._bus_address()
        # Started once it offers its lock, and mutter's services, which come
        # after the shell's own.
        for name in ('org.gnome.Shell.ScreenShield', 'org.gnome.Mutter.IdleMonitor', 'org.gnome.Mutter.RemoteDesktop'):
            wait_for(lambda: self.run([*_as_user(), sys.executable, services, 'ask', 'owned', name], timeout=30,
                                      env={'DBUS_SESSION_BUS_ADDRESS': bus}).stdout.strip() == b'true', 60,
                     interval=0.2,
                     what=f"GNOME Shell's {name}")
        self.remote = VirtualPointer(self, [*_as_user(), sys.executable, '-m', 'quorl_support.remote_desktop', bus],
                                     env={'PYTHONPATH': str(Path(__file__).resolve().parents[1])})

    def stop(self, timeout=10):
        super().stop(timeout)
        for proc in (getattr(self, 'gdm', None), getattr(self, 'system_bus', None)):
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
            for stream in (proc.stdin, proc.stdout) if proc is not None else ():
                if stream is not None:
                    stream.close()


class NestedKWin(_Nested):
    """KWin 5.27 (Plasma's compositor) nested in a headless sway: the layer
    shell and wp_fractional_scale_manager_v1. Its binary carries a file
    capability (cap_sys_resource, for realtime scheduling) that is not in
    this machine's bounding set, so exec fails with "Operation not
    permitted", as root too; a copy without it, run from the folder, starts
    (it needs the capability for nothing the tests do). KDE's fake-input
    protocol is offered to KDE's own programs only, so input comes through
    the outer seat. When an input device of the outer seat goes away, KWin
    calls a wl_pointer or wl_keyboard request of a newer version than it
    bound and the outer sway ends it with a protocol error: the outer seat's
    pointer is made before KWin starts and kept until it ends, and no key
    can be sent (wtype's keyboard goes away after each key). With
    `session_bus` it runs on a private session bus of its own, where it
    offers KDE's lock (org.freedesktop.ScreenSaver at /ScreenSaver), whose
    greeter comes up as in a Plasma session."""

    def __init__(self, outer, pointer_program, width=1024, height=768, session_bus=False):
        super().__init__(outer, 'kwin')
        self.outer_pointer = outer.pointer(pointer_program)
        binary = self.folder / 'kwin_wayland'
        shutil.copyfile(shutil.which('kwin_wayland'), binary)
        self._own(binary).chmod(0o755)
        args = [str(binary), '--socket', 'wayland-kwin', f'--width={width}', f'--height={height}']
        self._start(self._on_session_bus(args) if session_bus else args, {'QT_QPA_PLATFORM': 'wayland'})
        if session_bus:
            self._bus_address()
            self.kill = self._kill_under_bus

    def pointer(self, program):
        return self.outer_pointer

    def stop(self, timeout=10):
        super().stop(timeout)
        self.outer_pointer.close()


class NestedWeston(_Nested):
    """weston 10 nested in a headless sway (its wayland backend, pixman
    renderer, as on a machine without GPU): xdg-shell and no layer shell.
    Each of its outputs (one per size, WxH) is a window of the outer sway,
    framed by weston itself and centred in the outer output, so its pixels
    lie inside the outer grab (shown_at finds them); --fullscreen would
    drop the frame but fails under sway ("Invalid width "0""). Its headless
    backend's screenshooter hangs."""
    socket_name = 'wayland-weston'

    def __init__(self, outer, sizes):
        super().__init__(outer, 'weston')
        config = self._write(self.folder / 'weston.ini', ''.join(
            f'[output]\nname=wayland{n}\nmode={w}x{h}\n' for n, (w, h) in enumerate(sizes)))
        self._ready = lambda: (self.log_text().count(' enabled with head') == len(sizes)
                               and (self.runtime / self.socket_name).exists())
        _Compositor._start(self, ['weston', '--backend=wayland-backend.so', '--use-pixman',
                                  f'--output-count={len(sizes)}', f'--socket={self.socket_name}',
                                  f'--config={config}', '--idle-time=0'], {})


class NestedCage(_Nested):
    """cage 0.1.4, the kiosk (wlroots 0.15), nested in a headless sway:
    xdg-shell only, each toplevel fullscreen. It runs one program and ends
    with it: here a `sleep` that outlives the test, and clients come beside
    it. Headless it offers screencopy but no virtual keyboard or pointer, so
    it is nested: the outer seat's input reaches it, the outer grim its
    pixels. It first configures a toplevel 0x0; on SIGTERM it aborts and
    leaves its program running (stop() ends the session); it repaints
    nothing for a commit without damage."""

    def __init__(self, outer):
        super().__init__(outer, 'cage')
        self._start(['cage', '--', 'sleep', 'infinity'],
                    {'WLR_BACKENDS': 'wayland', 'WLR_RENDERER': 'pixman', 'WLR_LIBINPUT_NO_DEVICES': '1'})


def shown_at(screen, picture):
    """Where `picture` lies exactly in `screen` (PIL images or arrays of RGB
    rows), as (x, y), or None: its first row is looked for, then the whole
    compared there."""
    screen, picture = numpy.asarray(screen), numpy.asarray(picture)
    height, width = picture.shape[:2]
    for y in range(screen.shape[0] - height + 1):
        for x in range(screen.shape[1] - width + 1):
            if numpy.array_equal(screen[y, x:x + width], picture[0]) and \
                    numpy.array_equal(screen[y:y + height, x:x + width], picture):
                return x, y
    return None

