"""The lock recipes of docs/wayland.md for swayidle and swaylock, run as written on a
private headless sway, with short timeouts: swayidle starting the saver
(TestLock), and the saver's own --idle beside swayidle's lock
(TestIdleLock).

Run by pytest, as test_wayland.py is: `test_lock.py::TestLock::test_NAME
--quorl-wayland QUORL-WAYLAND ...`. The saver is put on the PATH the
recipe's commands see under the name they call. The recipe is read out of docs/wayland.md (and must be
the manual page's too), its timeouts set to SAVER_AFTER and LOCK_AFTER
seconds, and given to swayidle word for word. Everything runs as a
throwaway user made for the run, with a password only the test knows: so
swaylock checks a real password through PAM, and the recipe's pkill reaches
only this run's savers. Making that user needs root (as CI runs); as
another user the test is skipped.

The screen is grabbed with grim as often as grim can, from before the saver
starts until the desktop is back after the password: the grabs must go
desktop, saver, lock, desktop, and never show the desktop between the
saver's first frame and the unlock. The recipe's before-sleep is run the
same way, the machine's sleep announced by a stand-in for logind
(fake_logind.py) on a private bus.
"""
import contextlib
import ctypes
import os
import queue
import re
import secrets
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy
import psutil
import pytest

from quorl_support import REPO, compositor, wait_for
from quorl_support.compositor import BACKGROUND, Sway
from quorl_support.documents import document_block
from quorl_support.engine import wayland_idle_state, wayland_pictures
from quorl_support.processes import kill as kill_processes

SAVER_AFTER, LOCK_AFTER = 1, 3
LOCK_AFTER_KEY = 6  # the lock's timeout for a key pressed while locked
# The lock must be on screen this long after its timeout at the latest: the
# locker's start, the saver's end and a grab, on a busy machine.
LOCK_SLACK = 3.0
LOCK_COLOUR = (0xC0, 0x40, 0x80)  # swaylock's colour here (its config): neither desktop nor saver
PR_SET_CHILD_SUBREAPER = 36
NEEDS_ROOT = 'needs root: a throwaway user with a password for swaylock'


# The two lock recipes: swayidle starting the saver (its block has pkill),
# and the saver's own --idle beside swayidle's lock.
SWAYIDLE_RECIPE, IDLE_RECIPE = ('swaylock', 'pkill'), ('swaylock', '--idle')


def recipe_from_docs(recipe=SWAYIDLE_RECIPE):
    """The words of each of the recipe's lines, after sway's `exec`."""
    return commands(document_block(*recipe))


def recipe_from_manual(recipe=SWAYIDLE_RECIPE):
    """The same recipe as the manual page's EXAMPLES give it."""
    text = (REPO / 'wayland' / 'quorl-wayland.1').read_text()
    blocks = re.findall(r'^\.nf\n(.*?)^\.fi$', text, re.S | re.M)
    (block,) = [b for b in blocks if all(word in b.replace('\\-', '-') for word in recipe)]
    return commands(block.replace('\\-', '-').replace('\\e', '\\'))


def commands(block):
    """The words sway's `exec` of each line hands its shell, as that shell
    splits them (a backslash before a line's end joins the lines)."""
    return [shell_words(line) for line in block.replace('\\\n', ' ').splitlines() if line.strip()]


def shell_words(line):
    words = shlex.split(line)
    assert words[0] == 'exec', line
    return words[1:]


def with_timeouts(words, *seconds):
    """The recipe with its timeouts, in their order, set to `seconds`."""
    words, found = list(words), [i + 1 for i, w in enumerate(words) if w == 'timeout']
    assert len(found) == len(seconds), words
    for index, value in zip(found, seconds):
        words[index] = str(value)
    return words


class ThrowawayUser:
    """An account made for one run, with a random password, removed at the
    end with every process it still has. One left by a killed run (the pid
    in its name no longer runs) is removed at the next start."""
    prefix = 'quorl-lock-'

    def __init__(self):
        for line in Path('/etc/passwd').read_text().splitlines():
            name = line.split(':')[0]
            if name.startswith(self.prefix) and not psutil.pid_exists(int(name[len(self.prefix):])):
                self._remove(name)
        self.name = f'{self.prefix}{os.getpid()}'
        self.password = secrets.token_hex(8)
        subprocess.run(['useradd', '--system', '--no-create-home', '--home-dir', '/nonexistent',
                        '--shell', '/usr/sbin/nologin', '--no-user-group', '--gid', 'nogroup', self.name],
                       check=True, capture_output=True)
        subprocess.run(['chpasswd'], input=f'{self.name}:{self.password}\n', text=True, check=True,
                       capture_output=True)

    @staticmethod
    def _processes(name):
        return [proc for proc in psutil.process_iter(['username']) if proc.info['username'] == name]

    @classmethod
    def _remove(cls, name):
        kill_processes(cls._processes(name))
        subprocess.run(['userdel', name], check=True, capture_output=True)

    def processes(self, program, started_before=None):
        """This user's live processes running `program` (those started
        before the time.time() `started_before`, when given)."""
        found = []
        for proc in self._processes(self.name):
            try:
                if proc.status() != psutil.STATUS_ZOMBIE and proc.name() == program and \
                        (started_before is None or proc.create_time() < started_before):
                    found.append(proc)
            except psutil.NoSuchProcess:  # it ended while we looked
                pass
        return found

    def remove(self):
        self._remove(self.name)


def shows(image):
    """What a grab of the screen shows: 'desktop' where the compositor's
    background is on more than 1 % of it, 'lock' where swaylock's colour
    covers most of it, else 'saver'."""
    pixels = numpy.asarray(image)
    share = lambda colour: numpy.all(pixels == colour, axis=2).mean()
    return 'desktop' if share(BACKGROUND) > 0.01 else 'lock' if share(LOCK_COLOUR) > 0.5 else 'saver'


class Grabs:
    """Grabs the whole screen with grim, one after another as fast as it
    goes, in a thread of its own, each kept as (time, what it shows)."""

    def __init__(self, sway):
        self.sway = sway
        self.seen = []
        self.running = True
        self.thread = threading.Thread(target=self._run)
        self.thread.start()

    def _run(self):
        while self.running:
            at = time.monotonic()
            try:
                image = self.sway.grab()
            except RuntimeError as failure:  # the compositor gone at the end
                self.seen.append((at, str(failure)))
                continue
            self.seen.append((at, shows(image)))

    def first(self, what, after=0.0):
        return next((at for at, w in list(self.seen) if w == what and at >= after), None)

    def stop(self):
        self.running = False
        self.thread.join()

    def story(self, start):
        """What the grabs showed, one line per change, times from `start`."""
        lines, last = [], None
        for at, what in self.seen:
            if what != last:
                lines.append(f'  {at - start:6.3f} s {what}')
                last = what
        return '\n'.join(lines + [f'  ({len(self.seen)} grabs)'])


@pytest.mark.parametrize('recipe', [SWAYIDLE_RECIPE, IDLE_RECIPE], ids=['swayidle', 'idle'])
def test_docs_and_manual_give_one_recipe(recipe):
    """The manual page's lock recipes are docs/wayland.md's, word for word: the
    ones the lock tests run."""
    assert recipe_from_manual(recipe) == recipe_from_docs(recipe)


class LockSession:
    """A headless sway, and swaylock, run as a throwaway user; swaylock in
    its own colour (its configuration in HOME)."""

    @pytest.fixture(autouse=True)
    def session(self, request, quorl_wayland, runs):
        """What each test stands on, all taken down after it, last first."""
        with contextlib.ExitStack() as self.cleanup:
            self.saver = quorl_wayland
            # The recipe's saver and locker leave their shell (`&`,
            # `swaylock -f`): orphaned, they come to this process, which
            # reaps them and so can remove their user at the end.
            ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1)
            self.user = ThrowawayUser()
            self.cleanup.callback(self.user.remove)
            self.cleanup.callback(setattr, compositor, 'USER', compositor.USER)
            compositor.USER = self.user.name  # the compositor, and so swaylock, run as the throwaway user
            # A short folder name per test (swaylock-f, lock-comes,
            # lock-before, no-saver): sway's IPC socket goes under it.
            self.sway = Sway(runs / '-'.join(request.node.name.split('_')[1:3]), [(640, 480)])
            self.cleanup.callback(self.sway.stop)
            # swaylock's HOME in /tmp: it does not find its configuration
            # under a path with a space (a checkout's).
            home = Path(tempfile.mkdtemp(prefix='quorl-lock-'))
            self.cleanup.callback(shutil.rmtree, home)
            home.chmod(0o755)
            (home / '.swaylock').mkdir()
            (home / '.swaylock' / 'config').write_text('color=%02x%02x%02x\n' % LOCK_COLOUR)
            self.env = {**self.sway.env, 'HOME': str(home)}
            yield

    def unlock(self):
        """Types the password into swaylock; the time just before, once
        every swaylock process has ended with 0."""
        lockers = wait_for(lambda: self.user.processes('swaylock'), 10, what='swaylock')
        typed = time.monotonic()
        result = self.sway.run(['wtype', '-s', '300', self.user.password, '-k', 'Return'], timeout=30)
        assert result.returncode == 0, result.stderr
        assert [p.wait(10) for p in lockers] == [0] * len(lockers), 'swaylock did not end unlocked'
        return typed

    def story(self, grabs, started):
        """What the screen showed, and what swayidle ran and said."""
        return (f'what the screen showed:\n{grabs.story(started)}\nswayidle: {self.words}\n'
                f'{(self.sway.folder / "swayidle.log").read_text()}')

    def assert_covered(self, grabs, started, since, until):
        uncovered = [at for at, what in grabs.seen if since <= at < until and what not in ('saver', 'lock')]
        if uncovered:
            pytest.fail(f'{len(uncovered)} grabs between the saver and the unlock showed the desktop:\n'
                        f'{self.story(grabs, started)}')


@pytest.mark.skipif(os.geteuid() != 0, reason=NEEDS_ROOT)
class TestLock(LockSession):
    """The first recipe: swayidle starting the saver."""

    def test_swaylock_f_returns_with_the_lock_on_screen(self):
        """What the recipe stands on: `swaylock -f` returns once its lock
        is on screen, so the saver can be ended right after it."""
        for _ in range(3):
            # Its output to a file: the locker it leaves running holds a pipe open.
            with open(self.sway.folder / 'swaylock.log', 'wb') as log:
                code = subprocess.call([*compositor._as_user(), 'swaylock', '-f'], env=self.env,
                                       cwd=self.sway.folder, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, timeout=30)
            assert code == 0, (self.sway.folder / 'swaylock.log').read_text()
            assert shows(self.sway.grab()) == 'lock'
            self.unlock()
            wait_for(lambda: shows(self.sway.grab()) == 'desktop', 10, what='the desktop after the password')

    def run_recipe(self, lock_after, env=None):
        """swayidle with the first recipe, its saver at SAVER_AFTER and
        its lock at `lock_after`, as the session's user, with the screen
        grabbed throughout; swaylock made slow to start (half a second, as
        on a loaded machine), so that a recipe which ends the saver before
        the lock is up uncovers the desktop for longer than a grab takes.
        The grabs, and the time swayidle started."""
        (self.words,) = [with_timeouts(words, SAVER_AFTER, lock_after) for words in recipe_from_docs()]
        programs = self.sway.folder / 'bin'
        programs.mkdir()
        (programs / 'quorl-wayland').symlink_to(self.saver)
        slow_lock = programs / 'swaylock'
        slow_lock.write_text('#!/bin/sh\nsleep 0.5\nexec /usr/bin/swaylock "$@"\n')
        slow_lock.chmod(0o755)
        grabs = Grabs(self.sway)
        self.cleanup.callback(grabs.stop)
        wait_for(lambda: grabs.first('desktop'), 10, what='a grab of the desktop')
        with open(self.sway.folder / 'swayidle.log', 'wb') as log:
            started = time.monotonic()
            idle = subprocess.Popen([*compositor._as_user(), *self.words], cwd=self.sway.folder,
                                    env={**self.env, 'PATH': f'{programs}:{self.env["PATH"]}', **(env or {})},
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.cleanup.callback(idle.wait)
        self.cleanup.callback(idle.kill)
        return grabs, started

    def test_lock_comes_over_the_saver_and_the_password_unlocks(self):
        """The saver at SAVER_AFTER, the lock at LOCK_AFTER while the saver
        still shows, the saver ended only under the lock: no grab shows the
        desktop from the saver's first frame until the password, typed into
        swaylock, brings the desktop back."""
        grabs, started = self.run_recipe(LOCK_AFTER)
        try:
            # (a grab of a new output may be black, before sway draws its background)
            saver = wait_for(lambda: grabs.first('saver', after=started), SAVER_AFTER + 10,
                             what="the saver's first frame")
            assert saver - started < LOCK_AFTER, 'the saver came after the lock was due'
            locked = wait_for(lambda: grabs.first('lock'), LOCK_AFTER + LOCK_SLACK + 2,
                              what='the lock while the saver shows')
            assert locked - started <= LOCK_AFTER + LOCK_SLACK, 'the lock came late'
            assert locked - started >= LOCK_AFTER, 'the lock came before its time'
            typed = self.unlock()
            back = wait_for(lambda: grabs.first('desktop', after=typed), 15, what='the desktop after the password')
        except (AssertionError, TimeoutError) as failure:
            raise AssertionError(f'{failure}\n{self.story(grabs, started)}') from None
        grabs.stop()
        self.assert_covered(grabs, started, saver, typed)
        print(f'saver at {saver - started:.3f} s, lock at {locked - started:.3f} s, '
              f'unlocked {back - typed:.3f} s after the password was typed; '
              f'{len(grabs.seen)} grabs', file=sys.stderr)

    def test_key_while_locked_then_the_password_shows_the_desktop(self):
        """A key pressed while locked (a user waking the screen, here
        Escape, which swaylock takes as clearing the password) makes the
        session active, and once it is idle again the recipe's first timeout
        starts a saver under the lock. After the password the desktop shows,
        and no saver started before the unlock runs on (one started a
        second after it, idle again, is the recipe at work). The lock's
        timeout is long here, so that the recipe's second lock, which fails
        while locked, does not come while the password is typed."""
        grabs, started = self.run_recipe(LOCK_AFTER_KEY)
        try:
            wait_for(lambda: grabs.first('lock'), LOCK_AFTER_KEY + LOCK_SLACK + 2, what='the lock')
            wait_for(lambda: not self.user.processes('quorl-wayland'), 10, what='the saver ended under the lock')
            result = self.sway.run(['wtype', '-s', '300', '-k', 'Escape'], timeout=30)
            assert result.returncode == 0, result.stderr
            wait_for(lambda: self.user.processes('quorl-wayland'), SAVER_AFTER + 10,
                     what='idle again, a saver under the lock')
            typed = self.unlock()
            unlocked = time.time()
            wait_for(lambda: grabs.first('desktop', after=typed), 15, what='the desktop after the password')
            assert self.user.processes('quorl-wayland', started_before=unlocked) == [], \
                'a saver started before the unlock runs on'
        except (AssertionError, TimeoutError) as failure:
            raise AssertionError(f'{failure}\n{self.story(grabs, started)}') from None

    def test_lock_before_sleep_while_the_saver_shows(self):
        """The machine about to sleep while the saver shows (logind's
        PrepareForSleep, from a stand-in for logind): swayidle lets the
        machine sleep only once swaylock has locked (its process detached,
        as `swaylock -f` does after locking), the desktop never shows, and
        after the resume the password unlocks."""
        logind = StandInLogind(self.sway)
        self.cleanup.callback(logind.stop)
        grabs, started = self.run_recipe(3600, env={'DBUS_SYSTEM_BUS_ADDRESS': logind.address})
        try:
            logind.expect('inhibited', 10)
            saver = wait_for(lambda: grabs.first('saver', after=started), SAVER_AFTER + 10,
                             what="the saver's first frame")
            logind.send('sleep')
            logind.expect('released', 15)
            assert logind.locked_at_release, 'the machine slept before swaylock had locked'
            logind.send('resume')
            typed = self.unlock()
            wait_for(lambda: grabs.first('desktop', after=typed), 15, what='the desktop after the password')
        except (AssertionError, TimeoutError) as failure:
            raise AssertionError(f'{failure}\n{self.story(grabs, started)}') from None
        grabs.stop()
        self.assert_covered(grabs, started, saver, typed)


@pytest.mark.skipif(os.geteuid() != 0, reason=NEEDS_ROOT)
class TestIdleLock(LockSession):
    """The second recipe: `quorl-wayland --idle` beside swayidle's
    swaylock, each line run as written, with the saver's idle time
    SAVER_AFTER and the lock's LOCK_AFTER_KEY."""

    def run_idle_recipe(self):
        saver_words, lock_words = recipe_from_docs(IDLE_RECIPE)
        assert saver_words[:-1] == ['quorl-wayland', '--idle']
        self.words = [[*saver_words[:-1], str(SAVER_AFTER)], with_timeouts(lock_words, LOCK_AFTER_KEY)]
        programs = self.sway.folder / 'bin'
        programs.mkdir()
        (programs / 'quorl-wayland').symlink_to(self.saver)
        grabs = Grabs(self.sway)
        self.cleanup.callback(grabs.stop)
        wait_for(lambda: grabs.first('desktop'), 10, what='a grab of the desktop')
        env = {**self.env, 'PATH': f'{programs}:{self.env["PATH"]}'}
        started = time.monotonic()
        procs = []
        with open(self.sway.folder / 'swayidle.log', 'wb') as log:
            for words in self.words:
                procs.append(subprocess.Popen([*compositor._as_user(), *words], cwd=self.sway.folder, env=env,
                                              stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))
        for proc in procs:
            self.cleanup.callback(proc.wait)
            self.cleanup.callback(proc.kill)
        return grabs, started, procs[0]

    def idle_state(self, saver):
        return wayland_idle_state(saver.pid, self.saver)

    def test_no_saver_under_the_lock_and_the_unlock_shows_the_desktop(self):
        """The saver shows at its time; the lock comes while it shows and
        goes above it, and the saver, asking again while it shows, finds
        the lock and takes itself away; a key while locked (Escape, to wake
        the screen) and idle again: the saver takes the idle (read from its
        memory), finds the lock and shows nothing; the password shows the
        desktop, and the next idle the saver. No grab shows the desktop from
        the saver's first frame until the password."""
        grabs, started, saver = self.run_idle_recipe()
        try:
            first = wait_for(lambda: grabs.first('saver', after=started), SAVER_AFTER + 10,
                             what="the saver's first frame")
            wait_for(lambda: self.user.processes('swaylock'), LOCK_AFTER_KEY + LOCK_SLACK + 2,
                     what='the lock while the saver shows')
            lock_seen = time.monotonic()
            away = wait_for(lambda: (state := self.idle_state(saver))['locked'] and not state['shown'] and state,
                            10, what='the saver to find the lock and go')
            print(f'the saver went {time.monotonic() - lock_seen:.3f} s after swaylock was seen', file=sys.stderr)
            assert wayland_pictures(saver.pid, self.saver) == [], 'a saver under the lock'
            wait_for(lambda: grabs.first('lock', after=lock_seen), 10, what='the lock on screen')
            result = self.sway.run(['wtype', '-s', '300', '-k', 'Escape'], timeout=30)
            assert result.returncode == 0, result.stderr
            locked = wait_for(lambda: (state := self.idle_state(saver))['idles'] > away['idles'] and state,
                              SAVER_AFTER + 10, what='the next idle, while locked')
            assert (locked['locked'], locked['shown']) == (True, False), locked
            assert wayland_pictures(saver.pid, self.saver) == [], 'a saver under the lock'
            typed = self.unlock()
            wait_for(lambda: grabs.first('desktop', after=typed), 15, what='the desktop after the password')
            wait_for(lambda: (state := self.idle_state(saver))['shown'] and not state['locked'], SAVER_AFTER + 10,
                     what='the saver at the next idle after the unlock')
        except (AssertionError, TimeoutError) as failure:
            raise AssertionError(f'{failure}\n{self.story(grabs, started)}') from None
        grabs.stop()
        self.assert_covered(grabs, started, first, typed)
        assert saver.poll() is None


class StandInLogind:
    """A private bus, and tests/wayland/fake_logind.py on it, as the
    session's user (swayidle finds it through DBUS_SYSTEM_BUS_ADDRESS).
    When the machine's sleep lock is let go, whether swaylock had locked
    then: a swaylock process detached from the command that started it
    (this process, the subreaper, its parent)."""

    def __init__(self, sway):
        socket = sway.runtime / 'system_bus'
        # D-Bus addresses carry other bytes than these as %XX (a space in the checkout's path)
        self.address = 'unix:path=' + ''.join(chr(b) if chr(b).isalnum() or chr(b) in '-_/.\\*' else '%%%02x' % b
                                              for b in bytes(socket))
        self.bus = subprocess.Popen([*compositor._as_user(), 'dbus-daemon', '--session', '--nofork',
                                     f'--address={self.address}'], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(socket.exists, 10, what='the private bus')
        self.proc = subprocess.Popen([*compositor._as_user(), sys.executable, Path(__file__).with_name('fake_logind.py')],
                                     env={**sway.env, 'DBUS_SESSION_BUS_ADDRESS': self.address},
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.events = queue.Queue()
        self.locked_at_release = None
        threading.Thread(target=self._read, daemon=True).start()
        self.expect('ready', 10)

    def _read(self):
        for line in self.proc.stdout:
            event = line.split()[0]
            if event == 'released':
                self.locked_at_release = any(p.info['exe'] == '/usr/bin/swaylock' and p.ppid() == os.getpid()
                                             for p in psutil.process_iter(['exe']))
            self.events.put(event)

    def expect(self, event, timeout):
        try:
            got = self.events.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError(f'no {event} from the stand-in logind within {timeout} s') from None
        if got != event:
            raise AssertionError(f'the stand-in logind said {got}, not {event}')

    def send(self, command):
        self.proc.stdin.write(command + '\n')

    def stop(self):
        for proc in (self.proc, self.bus):
            proc.kill()
            proc.wait()

