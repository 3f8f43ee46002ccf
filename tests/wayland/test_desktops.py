#!/usr/bin/env python3
"""quorl-wayland --idle on GNOME and KDE, whose idle time, locks and
inhibitors are on the session bus, each as a user meets it.

Usage: test_desktops.py SAVER RENDER POINTER [unittest arguments]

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
import unittest
from pathlib import Path

import test_idle
import test_wayland as common
from quorl_support import REPO, wait_for
from quorl_support.compositor import GnomeShell, Mutter, NestedKWin, Sway, Weston, _as_user
from quorl_support.engine import wayland_idle_state

IDLE = test_idle.IDLE
SERVICES = Path(__file__).with_name('desktop_services.py')
FALLBACK = 'quorl-wayland: no layer shell (zwlr_layer_shell_v1): showing a fullscreen window on each output instead'
LOST = (test_idle.LOST, 'quorl-wayland: lost the connection to the session bus')


def state(proc):
    return wayland_idle_state(proc.pid, common.SAVER)


class Helper:
    """A program of desktop_services.py run as the desktop's user on its bus:
    it answers `ready` (or `inhibiting`), then a line per command."""

    def __init__(self, compositor, *args, first='ready'):
        self.proc = compositor.start_client([sys.executable, SERVICES, *args], as_user=True,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if line != first:
            raise RuntimeError(f'desktop_services.py {" ".join(args)} said {line!r} (code {self.proc.wait(10)})')

    def ask(self, command):
        self.proc.stdin.write(command + '\n')
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != command:
            raise RuntimeError(f'desktop_services.py did not do {command}')

    def close(self):
        if self.proc.returncode is None:
            self.proc.stdin.close()
            self.proc.wait(10)
            self.proc.stdout.close()


def ask(compositor, *question):
    """desktop_services.py's answer to a question on the compositor's bus."""
    result = compositor.run([*_as_user(), sys.executable, SERVICES, 'ask', *question], timeout=30,
                            env={'DBUS_SESSION_BUS_ADDRESS': compositor.bus})
    if result.returncode != 0:
        raise RuntimeError(f'ask {" ".join(question)}: {result.stderr.decode()}')
    return json.loads(result.stdout)


class DesktopRun(test_idle.IdleRun):
    """test_idle.IdleRun on a desktop's session bus: `make(run)` makes the
    compositor (run._keep() keeps an outer one), `services` are the
    stand-ins started on its bus, `player` the desktop whose video player
    hold_inhibitor() starts; the savers run as its user, and a desktop
    without the layer shell makes them say so first (`fallback`). Each
    saver starts just after an input, as at a login: GNOME's idle watch
    counts from the session's last input, so one added when the session
    has been idle that long already fires at once."""

    def __init__(self, name, make, services=(), player=None, fallback=False, early=0.0):
        self.folder = common.run_folder(f'desktop-{name}')
        self.early, self.player, self.fallback = early, player, fallback
        self.stack, self.savers, self.others = [], [], []
        self.compositor = self._keep(make(self))
        self.pointer = self.compositor.pointer(common.POINTER)
        self.others.append(self.pointer)
        self.services = Helper(self.compositor, *services) if services else None
        if self.services:
            self.others.append(self.services)

    def start(self, *args, env=None):
        self.input()
        proc = self.compositor.start_client([common.SAVER, '--idle', IDLE, *args], as_user=True, env=env or {},
                                            stderr=subprocess.PIPE, text=True)
        self.savers.append(proc)
        if self.fallback:
            assert proc.stderr.readline().rstrip('\n') == FALLBACK
        wait_for(lambda: test_idle.in_its_loop(proc), 10, what='the saver to start its loop')
        return proc

    def hold_inhibitor(self):
        player = Helper(self.compositor, 'player', self.player, first='inhibiting')
        self.others.append(player)
        return player

    def idle_passes_unseen(self, proc, why):
        """Input, then the idle time after it: an idle comes (the saver's
        count of them goes up) and no pattern shows, watched throughout
        (a showing is made in the same dispatch as the idle)."""
        idles = state(proc)['idles']
        self.input()

        def idle_came():
            assert common.pictures(proc.pid) == [], f'shown while {why}'
            return state(proc)['idles'] > idles
        wait_for(idle_came, IDLE + 15, interval=0.02, what=f'an idle while {why}')
        assert common.pictures(proc.pid) == [], f'shown while {why}'


def check_lock(test, run, lock, unlock=None):
    """The lock: it takes the pattern away; while locked an idle comes and
    no pattern shows; a saver started under the lock knows it from the
    start and shows nothing at its idle; the unlock shows nothing by
    itself, the next idle the pattern."""
    proc = run.start()
    run.shows_after_input(proc)
    lock()
    wait_for(lambda: not common.pictures(proc.pid), 10, what='the lock to take the pattern away')
    test.assertTrue(state(proc)['locked'])
    run.idle_passes_unseen(proc, 'locked')
    under = run.start()
    test.assertTrue(state(under)['locked'], 'a saver started under the lock did not know it')
    run.idle_passes_unseen(under, 'locked, started under the lock')
    for saver in (proc, under):
        test.assertIsNone(saver.poll())
    if unlock is not None:
        unlock()
        wait_for(lambda: not state(proc)['locked'], 10, what='the unlock')
        test.assertEqual(common.pictures(proc.pid), [], 'the unlock showed the pattern')
        run.shows_after_input(proc)
        run.hides_on_input(proc)
    for saver in (proc, under):
        saver.terminate()
        test.assertEqual(common.ended(saver, 10), 0)


class GnomeTest(unittest.TestCase):
    def mutter(self, name='mutter'):
        return DesktopRun(name, lambda run: Mutter(run.folder / 'mutter', *test_idle.SIZE),
                          services=['session-manager', 'screensaver'], player='gnome', fallback=True)

    def test_mutter(self):
        """Headless mutter: GNOME's idle monitor, RemoteDesktop input, the
        stand-ins' lock and a video player's inhibitor through the session
        manager; then test_idle's whole round."""
        with self.mutter() as run:
            with self.subTest('locked and unlocked'):
                check_lock(self, run, lambda: run.services.ask('lock'), lambda: run.services.ask('unlock'))
            test_idle.IdleTest.check(self, run)

    def test_cursor_hidden_with_no_pointer_motion(self):
        """mutter, and GNOME Shell, send the pointer's enter when the
        saver's window comes under it, with no motion (at their next
        repick): the saver hides the cursor there. Seen in the saver's own
        log of what it got and sent (WAYLAND_DEBUG), with no motion sent
        after the one before it starts."""
        for name, desktop in (('mutter', self.mutter), ('gnome-shell', self.gnome_shell)):
            with self.subTest(name), desktop(f'{name}-cursor') as run:
                run.input()  # the remote desktop's pointer is there from now on
                log = run.folder / 'saver-protocol.log'
                with open(log, 'w') as stderr:
                    proc = run.compositor.start_client([common.SAVER, '--idle', IDLE], as_user=True,
                                                       env={'WAYLAND_DEBUG': 'client'}, stderr=stderr)
                run.savers.append(proc)
                run.compositor.press('q')
                test_idle.Watch(proc, IDLE + 15)

                def hidden():
                    text = log.read_text(errors='replace')
                    enter = re.search(r'wl_pointer@(\d+)\.enter\((\d+), wl_surface@', text)
                    return enter and re.search(rf'-> wl_pointer@{enter[1]}\.set_cursor\({enter[2]}, nil, 0, 0\)',
                                               text[enter.end():])
                wait_for(hidden, 10, what='the enter and the cursor hidden there')
                self.assertEqual(len(common.pictures(proc.pid)), 1)
                proc.terminate()
                self.assertEqual(common.ended(proc, 10), 0)

    def test_no_bus_connection_without_idle(self):
        """Without --idle no connection to the session bus is made, even
        with one there; with it, one."""
        with self.mutter('mutter-no-bus') as run:
            def connected(proc):
                return proc.pid in ask(run.compositor, 'pids')
            plain = run.compositor.start_client([common.SAVER], as_user=True, stderr=subprocess.PIPE, text=True)
            run.savers.append(plain)
            wait_for(lambda: common.pictures(plain.pid), 10, what='the saver to show')
            self.assertFalse(connected(plain))
            plain.terminate()
            self.assertEqual(common.ended(plain, 10), 0)
            idle = run.start()
            self.assertTrue(connected(idle))

    def gnome_shell(self, name):
        return DesktopRun(name, lambda run: GnomeShell(run.folder / 'shell', SERVICES, *test_idle.SIZE),
                          services=['session-manager'], player='gnome', fallback=True)

    def overview_active(self, run):
        return ask(run.compositor, 'property', 'org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell',
                   'OverviewActive')

    def test_gnome_shell(self):
        """GNOME Shell: the autostart entry's command, as the session starts
        it (the README's line copies the entry; test_idle.py runs that), with
        the idle time IDLE; the shell starts in the Activities overview,
        which the saver leaves as it shows; then test_idle's whole round."""
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(REPO / 'wayland' / 'quorl-wayland.desktop')
        words = test_idle.with_idle_time(shlex.split(entry['Desktop Entry']['Exec']))
        with self.gnome_shell('gnome-shell') as run:
            with self.subTest('the autostart entry, and the overview left before the showing'):
                self.assertTrue(self.overview_active(run))
                programs = test_idle.saver_program(run.folder)
                run.input()
                proc = run.compositor.start_client(words, as_user=True, env={'PATH': f'{programs}:/usr/bin:/bin'},
                                                   stderr=subprocess.PIPE, text=True)
                run.savers.append(proc)
                self.assertEqual(proc.stderr.readline().rstrip('\n'), FALLBACK)
                wait_for(lambda: test_idle.in_its_loop(proc), 10, what='the saver to start its loop')
                run.shows_after_input(proc)
                wait_for(lambda: not self.overview_active(run), 10, what='the overview to be left')
                run.hides_on_input(proc)
                proc.terminate()
                self.assertEqual(common.ended(proc, 10), 0)
            test_idle.IdleTest.check(self, run)

    def test_gnome_shell_lock(self):
        """GNOME Shell's own lock (org.gnome.ScreenSaver.Lock at
        org.gnome.Shell.ScreenShield); unlocking needs GDM, so the lock
        is the last thing of the run."""
        with self.gnome_shell('gnome-shell-lock') as run:
            def lock():
                shield = ('org.gnome.Shell.ScreenShield', '/org/gnome/ScreenSaver', 'org.gnome.ScreenSaver')
                ask(run.compositor, 'call', *shield, 'Lock')
                wait_for(lambda: ask(run.compositor, 'call', *shield, 'GetActive') == [True], 30,
                         what='the shell to lock')
            check_lock(self, run, lock)


class KdeTest(unittest.TestCase):
    def test_kwin(self):
        """KWin: a video player's org.freedesktop.ScreenSaver.Inhibit, which
        its ext_idle_notifier_v1 goes on idling through, keeps the pattern
        back (PowerDevil's PolicyAgent tells it); KDE's lock
        (org.freedesktop.ScreenSaver.Lock, its greeter on screen) takes the
        pattern away and none shows under it; KWin killed: 1 and one line."""
        def make(run):
            outer = run._keep(Sway(run.folder / 'outer', [test_idle.SIZE]))
            return NestedKWin(outer, common.POINTER, *test_idle.SIZE, session_bus=True)
        with DesktopRun('kwin', make, services=['policy-agent'], player='kde', early=0.05) as run:
            with self.subTest('a D-Bus inhibitor held: no pattern'):
                proc = run.start()
                run.shows_after_input(proc)
                run.hides_on_input(proc)
                player = run.hold_inhibitor()
                wait_for(lambda: state(proc)['inhibited'], 10, what='the saver to know of the inhibitor')
                run.idle_passes_unseen(proc, 'inhibited')
                player.close()
                wait_for(lambda: not state(proc)['inhibited'], 10, what='the inhibitor to be let go')
                self.assertEqual(common.pictures(proc.pid), [], 'the inhibitor let go showed the pattern')
                run.shows_after_input(proc)
                proc.terminate()
                self.assertEqual(common.ended(proc, 10), 0)
                self.assertEqual(proc.stderr.read(), '')
            with self.subTest('locked'):
                def lock():
                    locker = ('org.freedesktop.ScreenSaver', '/ScreenSaver', 'org.freedesktop.ScreenSaver')
                    ask(run.compositor, 'call', *locker, 'Lock')
                    wait_for(lambda: ask(run.compositor, 'call', *locker, 'GetActive') == [True], 30,
                             what='KWin to lock')
                check_lock(self, run, lock)
            with self.subTest('KWin killed: 1 and one line'):
                proc = run.start()
                run.compositor.kill()
                self.assertEqual(common.ended(proc, 10), 1)
                self.assertEqual(proc.stderr.read().splitlines(), [test_idle.LOST])


class NoIdleSourceTest(unittest.TestCase):
    def test_a_bus_without_idle_monitor_is_one_line_and_1(self):
        """weston offers no idle protocol, and a session bus with no idle
        monitor on it (a fresh one of dbus-run-session's) none either: one
        line naming what is missing, and 1 (test_idle.py's weston has no
        session bus at all)."""
        with common.SaverRun('desktop-weston', outputs=[test_idle.SIZE], compositor=Weston) as run:
            proc = run.compositor.start_client(['dbus-run-session', '--', common.SAVER, '--idle', IDLE], as_user=True,
                                               stderr=subprocess.PIPE, text=True)
            _, errors = proc.communicate(timeout=10)
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(errors.splitlines(), [
                FALLBACK, 'quorl-wayland: no idle source: the compositor offers neither ext_idle_notifier_v1 nor '
                          'org_kde_kwin_idle, nor does the session bus have org.gnome.Mutter.IdleMonitor'])


if __name__ == '__main__':
    common.main(__doc__)
