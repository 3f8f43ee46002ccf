"""quorl-wayland --idle on GNOME and KDE, whose idle time, locks and
inhibitors are on the session bus, each as a user meets it.

Run by pytest, as test_idle.py is.

Each desktop's compositor runs on a private session bus of its own, and
the saver as the desktop's user on it (a session bus lets no other user
in). Headless mutter 43 gives GNOME's idle monitor
(org.gnome.Mutter.IdleMonitor), its input the RemoteDesktop service; the
stand-ins of tests/wayland/desktop_services.py give what plain mutter's bus
lacks: gnome-session's org.gnome.SessionManager (InhibitedActions, which
mutter's idle watches honour; a video player's inhibitor held through its
Inhibit) and org.gnome.ScreenSaver (a lock and an unlock). GNOME Shell 43
headless gives its own lock (org.gnome.Shell.ScreenShield, with a stand-in
for GDM on a private system bus) and its Activities overview. KWin 5.27,
nested in a headless sway, gives ext_idle_notifier_v1 and KDE's lock
(org.freedesktop.ScreenSaver.Lock, its real greeter), and hands each
org.freedesktop.ScreenSaver.Inhibit on to PowerDevil's PolicyAgent, here
the stand-in's. What the saver shows and knows is read from its memory
(test_idle.py's way); times are measured, never slept on.
"""
import configparser
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from test_idle import (IDLE, SIZE, IdleRun, ReadyClient, Watch, check_compositor_killed, check_round, in_its_loop,
                       saver_program, with_idle_time)
from test_wayland import SaverRun, ended
from quorl_support import REPO, wait_for
from quorl_support.compositor import GnomeShell, Mutter, NestedKWin, Sway, Weston, _as_user

SERVICES = Path(__file__).with_name('desktop_services.py')
FALLBACK = 'quorl-wayland: no layer shell (zwlr_layer_shell_v1): showing a fullscreen window on each output instead'


class Helper(ReadyClient):
    """A program of desktop_services.py run as the desktop's user on its bus:
    it answers `ready` (or `inhibiting`), then a line per command."""

    def __init__(self, compositor, *args, first='ready'):
        super().__init__(compositor, [sys.executable, SERVICES, *args], first, as_user=True)

    def ask(self, command):
        self.proc.stdin.write(command + '\n')
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != command:
            raise RuntimeError(f'desktop_services.py did not do {command}')


def ask(compositor, *question):
    """desktop_services.py's answer to a question on the compositor's bus."""
    result = compositor.run([*_as_user(), sys.executable, SERVICES, 'ask', *question], timeout=30,
                            env={'DBUS_SESSION_BUS_ADDRESS': compositor.bus})
    if result.returncode != 0:
        raise RuntimeError(f'ask {" ".join(question)}: {result.stderr.decode()}')
    return json.loads(result.stdout)


class DesktopRun(IdleRun):
    """test_idle.IdleRun on a desktop's session bus: `make(run)` makes the
    compositor (run._keep() keeps an outer one), `services` are the
    stand-ins started on its bus, `player` the desktop whose video player
    hold_inhibitor() starts; the savers run as its user, and a desktop
    without the layer shell makes them say so first (`fallback`). Each
    saver starts just after an input, as at a login: GNOME's idle watch
    counts from the session's last input, so one added when the session
    has been idle that long already fires at once."""

    def __init__(self, programs, name, make, services=(), player=None, fallback=False, early=0.0):
        self.programs = programs
        self.folder = programs.runs / f'desktop-{name}'
        self.early, self.player, self.fallback = early, player, fallback
        self.stack, self.savers, self.others = [], [], []
        self.compositor = self._keep(make(self))
        self.pointer = self.compositor.pointer(programs.pointer)
        self.others.append(self.pointer)
        self.services = Helper(self.compositor, *services) if services else None
        if self.services:
            self.others.append(self.services)

    def start(self, *args, env=None):
        self.input()
        proc = self.compositor.start_client([self.programs.quorl_wayland, '--idle', IDLE, *args], as_user=True,
                                            env=env or {}, stderr=subprocess.PIPE, text=True)
        self.savers.append(proc)
        if self.fallback:
            assert proc.stderr.readline().rstrip('\n') == FALLBACK
        wait_for(lambda: in_its_loop(proc), 10, what='the saver to start its loop')
        return proc

    def hold_inhibitor(self):
        player = Helper(self.compositor, 'player', self.player, first='inhibiting')
        self.others.append(player)
        return player

    def idle_passes_unseen(self, proc, why):
        """Input, then the idle time after it: an idle comes (the saver's
        count of them goes up) and no pattern shows, watched throughout
        (a showing is made in the same dispatch as the idle)."""
        idles = self.state(proc)['idles']
        self.input()

        def idle_came():
            assert self.pictures(proc) == [], f'shown while {why}'
            return self.state(proc)['idles'] > idles
        wait_for(idle_came, IDLE + 15, interval=0.02, what=f'an idle while {why}')
        assert self.pictures(proc) == [], f'shown while {why}'


def lock_through(run, name, path, interface, what):
    """Locks the session by `interface`'s Lock (at the bus name `name` and
    `path`), and waits until its GetActive says so."""
    ask(run.compositor, 'call', name, path, interface, 'Lock')
    wait_for(lambda: ask(run.compositor, 'call', name, path, interface, 'GetActive') == [True], 30, what=what)


def check_lock(run, lock, unlock=None):
    """The lock: it takes the pattern away; while locked an idle comes and
    no pattern shows; a saver started under the lock knows it from the
    start and shows nothing at its idle; the unlock shows nothing by
    itself, the next idle the pattern."""
    proc = run.start()
    run.shows_after_input(proc)
    lock()
    wait_for(lambda: not run.pictures(proc), 10, what='the lock to take the pattern away')
    assert run.state(proc)['locked']
    run.idle_passes_unseen(proc, 'locked')
    under = run.start()
    assert run.state(under)['locked'], 'a saver started under the lock did not know it'
    run.idle_passes_unseen(under, 'locked, started under the lock')
    for saver in (proc, under):
        assert saver.poll() is None
    if unlock is not None:
        unlock()
        wait_for(lambda: not run.state(proc)['locked'], 10, what='the unlock')
        assert run.pictures(proc) == [], 'the unlock showed the pattern'
        run.shows_after_input(proc)
        run.hides_on_input(proc)
    for saver in (proc, under):
        saver.terminate()
        assert ended(saver, 10) == 0


def mutter(programs, name='mutter'):
    return DesktopRun(programs, name, lambda run: Mutter(run.folder / 'mutter', *SIZE),
                      services=['session-manager', 'screensaver'], player='gnome', fallback=True)


def gnome_shell(programs, name):
    return DesktopRun(programs, name, lambda run: GnomeShell(run.folder / 'shell', SERVICES, *SIZE),
                      services=['session-manager'], player='gnome', fallback=True)


def overview_active(run):
    return ask(run.compositor, 'property', 'org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell',
               'OverviewActive')


class TestGnome:
    def test_mutter(self, programs):
        """Headless mutter: GNOME's idle monitor, RemoteDesktop input, the
        stand-ins' lock and a video player's inhibitor through the session
        manager; then test_idle's whole round."""
        with mutter(programs) as run:
            check_lock(run, lambda: run.services.ask('lock'), lambda: run.services.ask('unlock'))
            check_round(run)

    @pytest.mark.parametrize('desktop', [mutter, gnome_shell], ids=['mutter', 'gnome-shell'])
    def test_cursor_hidden_with_no_pointer_motion(self, programs, desktop, request):
        """mutter, and GNOME Shell, send the pointer's enter when the
        saver's window comes under it, with no motion (at their next
        repick): the saver hides the cursor there. Seen in the saver's own
        log of what it got and sent (WAYLAND_DEBUG), with no motion sent
        after the one before it starts."""
        with desktop(programs, f'{request.node.callspec.id}-cursor') as run:
            run.input()  # the remote desktop's pointer is there from now on
            log = run.folder / 'saver-protocol.log'
            with open(log, 'w') as stderr:
                proc = run.compositor.start_client([programs.quorl_wayland, '--idle', IDLE], as_user=True,
                                                   env={'WAYLAND_DEBUG': 'client'}, stderr=stderr)
            run.savers.append(proc)
            run.compositor.press('q')
            Watch(programs, proc, IDLE + 15)

            def hidden():
                text = log.read_text(errors='replace')
                enter = re.search(r'wl_pointer@(\d+)\.enter\((\d+), wl_surface@', text)
                return enter and re.search(rf'-> wl_pointer@{enter[1]}\.set_cursor\({enter[2]}, nil, 0, 0\)',
                                           text[enter.end():])
            wait_for(hidden, 10, what='the enter and the cursor hidden there')
            assert len(run.pictures(proc)) == 1
            proc.terminate()
            assert ended(proc, 10) == 0

    def test_no_bus_connection_without_idle(self, programs):
        """Without --idle no connection to the session bus is made, even
        with one there; with it, one."""
        with mutter(programs, 'mutter-no-bus') as run:
            def connected(proc):
                return proc.pid in ask(run.compositor, 'pids')
            plain = run.compositor.start_client([programs.quorl_wayland], as_user=True, stderr=subprocess.PIPE,
                                                text=True)
            run.savers.append(plain)
            wait_for(lambda: run.pictures(plain), 10, what='the saver to show')
            assert not connected(plain)
            plain.terminate()
            assert ended(plain, 10) == 0
            idle = run.start()
            assert connected(idle)

    def test_gnome_shell(self, programs):
        """GNOME Shell: the autostart entry's command, as the session starts
        it (docs/wayland.md's line copies the entry; test_idle.py runs that), with
        the idle time IDLE; the shell starts in the Activities overview,
        which the saver leaves as it shows; then test_idle's whole round."""
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(REPO / 'wayland' / 'quorl-wayland.desktop')
        words = with_idle_time(shlex.split(entry['Desktop Entry']['Exec']))
        with gnome_shell(programs, 'gnome-shell') as run:
            # The autostart entry, and the overview left before the showing.
            assert overview_active(run)
            path = saver_program(programs, run.folder)
            run.input()
            proc = run.compositor.start_client(words, as_user=True, env={'PATH': f'{path}:/usr/bin:/bin'},
                                               stderr=subprocess.PIPE, text=True)
            run.savers.append(proc)
            assert proc.stderr.readline().rstrip('\n') == FALLBACK
            wait_for(lambda: in_its_loop(proc), 10, what='the saver to start its loop')
            run.shows_after_input(proc)
            wait_for(lambda: not overview_active(run), 10, what='the overview to be left')
            run.hides_on_input(proc)
            proc.terminate()
            assert ended(proc, 10) == 0
            check_round(run)

    def test_gnome_shell_lock(self, programs):
        """GNOME Shell's own lock (org.gnome.ScreenSaver.Lock at
        org.gnome.Shell.ScreenShield); unlocking needs GDM, so the lock
        is the last thing of the run."""
        with gnome_shell(programs, 'gnome-shell-lock') as run:
            check_lock(run, lambda: lock_through(run, 'org.gnome.Shell.ScreenShield', '/org/gnome/ScreenSaver',
                                                 'org.gnome.ScreenSaver', 'the shell to lock'))


class TestKde:
    def test_kwin(self, programs):
        """KWin: a video player's org.freedesktop.ScreenSaver.Inhibit, which
        its ext_idle_notifier_v1 goes on idling through, keeps the pattern
        back (PowerDevil's PolicyAgent tells it); KDE's lock
        (org.freedesktop.ScreenSaver.Lock, its greeter on screen) takes the
        pattern away and none shows under it; KWin killed: 1 and one line."""
        def make(run):
            outer = run._keep(Sway(run.folder / 'outer', [SIZE]))
            return NestedKWin(outer, programs.pointer, *SIZE, session_bus=True)
        with DesktopRun(programs, 'kwin', make, services=['policy-agent'], player='kde', early=0.05) as run:
            # A D-Bus inhibitor held: no pattern.
            proc = run.start()
            run.shows_after_input(proc)
            run.hides_on_input(proc)
            player = run.hold_inhibitor()
            wait_for(lambda: run.state(proc)['inhibited'], 10, what='the saver to know of the inhibitor')
            run.idle_passes_unseen(proc, 'inhibited')
            player.close()
            wait_for(lambda: not run.state(proc)['inhibited'], 10, what='the inhibitor to be let go')
            assert run.pictures(proc) == [], 'the inhibitor let go showed the pattern'
            run.shows_after_input(proc)
            proc.terminate()
            assert ended(proc, 10) == 0
            assert proc.stderr.read() == ''
            # Locked.
            check_lock(run, lambda: lock_through(run, 'org.freedesktop.ScreenSaver', '/ScreenSaver',
                                                 'org.freedesktop.ScreenSaver', 'KWin to lock'))
            # KWin killed: 1 and one line.
            check_compositor_killed(run)


class TestNoIdleSource:
    def test_a_bus_without_idle_monitor_is_one_line_and_1(self, programs):
        """weston offers no idle protocol, and a session bus with no idle
        monitor on it (a fresh one of dbus-run-session's) none either: one
        line naming what is missing, and 1 (test_idle.py's weston has no
        session bus at all)."""
        with SaverRun(programs, 'desktop-weston', outputs=[SIZE], compositor=Weston) as run:
            proc = run.compositor.start_client(['dbus-run-session', '--', programs.quorl_wayland, '--idle', IDLE],
                                               as_user=True, stderr=subprocess.PIPE, text=True)
            _, errors = proc.communicate(timeout=10)
            assert proc.returncode == 1
            assert errors.splitlines() == [
                FALLBACK, 'quorl-wayland: no idle source: the compositor offers neither ext_idle_notifier_v1 nor '
                          'org_kde_kwin_idle, nor does the session bus have org.gnome.Mutter.IdleMonitor']
