"""WineBox: a private Xvfb display plus a private win32 Wine prefix, so tests
can run in parallel without seeing each other's windows, registry or
control.ini, and never touch the user's ~/.wine or $DISPLAY. Example:

    with WineBox('mytest') as box:
        proc = box.start(['wine', exe, '/s'])
        box.wait_for_window(proc, '^ScreenSaver')
        picture = box.grab()
"""
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import psutil

from . import BUILD, wait_for
from .display import XClient, start_xvfb, stop_xvfb
from .environment import clean
from .processes import describe, kill, prefix_processes

TEMPLATE = BUILD / 'wine-template'
BOXES = BUILD / 'wine-boxes'
# No Mono/Gecko install prompts; no winemenubuilder, which would otherwise
# write menu entries and file associations into the user's ~/.local and ~/.config.
DLL_OVERRIDES = 'mscoree,mshtml=;winemenubuilder.exe=d'
DEFAULT_DEBUG = 'err+all,fixme-all'
# Debian's 32-bit loader (for the programs a program starts) and its server.
WINE_LOADER = '/usr/lib/wine/wine'
WINE_SERVER = '/usr/lib/wine/wineserver'
STAMP = '.winebox-ready'
WINE_LOG = 'wine-messages.log'  # Wine's stderr of the box's programs, in the prefix
START_TIMEOUT = 30  # seconds for a program to show its first window, on a loaded machine
# Wine's server keeps its socket in TMPDIR/wine-XXXXXX/server-DEV-INODE,
# the folder's name written in the prefix's file `wineserver` (made anew by
# a server that finds no such file, and used as it is by one that does), and
# never removes either: under build/, and each prefix's removed as its
# server ends.
WINE_TMP = BUILD / 'wine-tmp'
SOCKET_PATH_MAX = 107  # bytes of a Unix socket's path (sun_path, its last one NUL)


def wine_tmp():
    """TMPDIR for Wine: under build/, unless a socket's path there could be
    too long (a checkout at a deep path); then the system's temporary folder,
    where each box still removes its server's folder as it ends."""
    # /wine-XXXXXX/server-DEV-INODE/socket, DEV and INODE up to 16 hex digits
    longest = len(os.fsencode(WINE_TMP)) + len('/wine-XXXXXX/server--/socket') + 2 * 16
    if longest > SOCKET_PATH_MAX:
        return Path(tempfile.gettempdir())
    WINE_TMP.mkdir(parents=True, exist_ok=True)
    return WINE_TMP


def wine_env(prefix, display=None, debug=None):
    """Every variable Wine reads, set for the box, whatever the caller's
    shell holds (quorl_support.environment drops the caller's own).

    WINEDEBUG: Wine's errors, which a box's report of a failed start shows
    (its programs write them to the box's log, never to a pipe); `debug`
    asks for other channels, and so does QUORL_WINEDEBUG in the caller's
    environment (QUORL_WINEDEBUG=+seh ctest ...)."""
    env = clean()
    env.update(WINEPREFIX=str(prefix), WINEARCH='win32', TMPDIR=str(wine_tmp()),
               WINEDEBUG=debug or os.environ.get('QUORL_WINEDEBUG') or DEFAULT_DEBUG,
               WINEDLLOVERRIDES=DLL_OVERRIDES, WINELOADER=WINE_LOADER, WINESERVER=WINE_SERVER)
    if display:
        env['DISPLAY'] = display
    return env


def _wine_version():
    return subprocess.run(['wine', '--version'], capture_output=True, text=True,
                          env=clean()).stdout.strip()


def ensure_prefix(path):
    """Create a win32 prefix at `path` once; return it as a Path.

    A lock file next to it makes parallel tests (ctest -j) wait for one
    creator; a stamp written last (holding the Wine version) marks a finished
    prefix, so a half-made one, or one made by another Wine, is made again."""
    path = Path(path).resolve()
    path.parent.mkdir(parents=True, exist_ok=True)
    version = _wine_version()
    with open(path.parent / (path.name + '.lock'), 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = path / STAMP
        if stamp.is_file() and stamp.read_text() == version:
            return path
        shutil.rmtree(path, ignore_errors=True)
        env = wine_env(path)  # no DISPLAY: wineboot and reg need no X server
        subprocess.run(['wineboot', '-i'], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Unmanaged windows: without a window manager Wine otherwise waits
        # about 2 s between WM_CLOSE and WM_DESTROY.
        subprocess.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\X11 Driver',
                        '/v', 'Managed', '/d', 'N', '/f'], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The registry reaches the .reg files only when the server ends.
        subprocess.run(['wineserver', '-w'], env=env, check=True)
        _remove_server_folder(path)
        stamp.write_text(version)
    return path


def _remove_server_folder(prefix):
    """The ended server's folders of a prefix: its own, with the lock file
    that stays otherwise, and the wine-XXXXXX folder above it, which is the
    prefix's alone (see _clone_template) and empty then."""
    try:
        name = (prefix / 'wineserver').read_text().strip()
        st = os.stat(prefix)
    except OSError:
        return  # no server ever ran there
    if re.fullmatch(r'wine-\w{6}', name):  # a name in wine_tmp(), nothing else
        shutil.rmtree(wine_tmp() / name / f'server-{st.st_dev:x}-{st.st_ino:x}', ignore_errors=True)
        try:
            (wine_tmp() / name).rmdir()
        except OSError:
            pass  # gone already, or another server's folder is in it still


def _clone_template(dest):
    """Clone the template to dest: hard links, except for files Wine rewrites
    in place. wineserver rewrites the .reg files keeping their inode, the
    profile functions rewrite *.ini, and the top-level files are Wine's own
    state: a hard link to any of them would let a box change the template.
    The template's `wineserver`, which names its server's folder, goes: the
    box's own server makes a folder of its own, which no other box's shares
    and which goes with the box."""
    template = ensure_prefix(TEMPLATE)
    with open(BUILD / 'wine-template.lock') as lock:
        fcntl.flock(lock, fcntl.LOCK_SH)  # no rebuild of the template under us
        subprocess.run(['cp', '-al', str(template), str(dest)], check=True)
    for path in dest.rglob('*'):  # does not descend into symlinks (z: -> /)
        rel = path.relative_to(dest)
        if (path.is_file() and not path.is_symlink()
                and (len(rel.parts) == 1 or path.suffix.lower() in ('.reg', '.ini'))):
            tmp = path.with_name(path.name + '.winebox-copy')
            shutil.copy2(path, tmp)
            os.replace(tmp, path)  # new inode; the template keeps the old one
    (dest / 'wineserver').unlink(missing_ok=True)


def _end_prefix(prefix):
    """Ends every Windows process of a prefix and its server."""
    env = wine_env(prefix)
    # -k ends the prefix's processes; -w then waits for the server to write
    # the registry before the directory goes away.
    subprocess.run(['wineserver', '-k'], env=env, capture_output=True, timeout=30)
    subprocess.run(['wineserver', '-w'], env=env, capture_output=True, timeout=30)
    # A program that was starting as the server went down (seen with
    # explorer.exe /desktop) can hang on a pipe forever: end it by PID.
    kill(prefix_processes(prefix))
    _remove_server_folder(prefix)


def _prune_orphans():
    """A box whose owner was killed (SIGKILL, e.g. a test timeout) could not
    clean up: once its owner PID is gone, end what still runs in it and
    remove it."""
    for box in BOXES.iterdir():
        m = re.search(r'-(\d+)(\.\d+)?$', box.name)
        if m and not psutil.pid_exists(int(m[1])):
            _end_prefix(box)
            shutil.rmtree(box, ignore_errors=True)


class WineBox:
    """A display plus a prefix. Use as a context manager; exit cleans up.

    Its own wineserver runs for the box's whole life (`wineserver -p`):
    without it the server and Wine's service processes end about a second
    after the last program, and a program started after that waits for a
    fresh start of them (2.5 s instead of 0.3 s measured), or starts while
    they are going down."""

    wait_for = staticmethod(wait_for)

    def __init__(self, name, width=1024, height=768, depth=24, prefix=None, display=None,
                 debug=None):
        self.name, self.size = name, (width, height, depth)
        self._prefix_arg, self.display, self.debug = prefix, display, debug
        self.xvfb = self._screen = self.prefix = None
        self.private = prefix is None

    def __enter__(self):
        try:
            if self.display is None:
                self.xvfb, self.display = start_xvfb(*self.size)
            if self.private:
                self.prefix = self._private_prefix()
                _clone_template(self.prefix)
            else:
                self.prefix = ensure_prefix(self._prefix_arg)
            self.env = wine_env(self.prefix, self.display, self.debug)
            self.wine_log = self.prefix / WINE_LOG
            with open(self.wine_log, 'ab') as log:
                subprocess.run(['wineserver', '-p'], env=self.env, check=True, timeout=60,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        except BaseException:
            self.close()
            raise
        self.windows_dir = self.prefix / 'drive_c' / 'windows'
        self.control_ini = self.windows_dir / 'control.ini'
        return self

    def __exit__(self, *exc):
        self.close()

    def _private_prefix(self):
        BOXES.mkdir(parents=True, exist_ok=True)
        _prune_orphans()
        base = BOXES / f'{re.sub(r"[^A-Za-z0-9_-]", "_", self.name)}-{os.getpid()}'
        path, n = base, 1
        while True:  # two boxes of one name in one process get .2, .3...
            try:
                path.mkdir()
                path.rmdir()  # cp -al wants to create it itself
                return path
            except FileExistsError:
                n += 1
                path = base.with_name(f'{base.name}.{n}')

    def run(self, args, timeout=60, **kw):
        """Run to completion; stdout and stderr captured as text, CRLF as LF.

        Output goes through temporary files, not pipes: the service processes
        Wine starts with the first program (services.exe, explorer.exe...)
        inherit its stderr and would hold a pipe open for seconds after the
        program ends. Pass stdout=/stderr= yourself to do otherwise."""
        env = kw.pop('env', self.env)
        if {'stdout', 'stderr', 'capture_output'} & kw.keys():
            return subprocess.run(args, env=env, timeout=timeout, **kw)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(args, env=env, timeout=timeout, stdout=out, stderr=err, **kw)
            texts = []
            for f in (out, err):
                f.seek(0)
                texts.append(f.read().decode(errors='replace').replace('\r\n', '\n'))
        return subprocess.CompletedProcess(args, done.returncode, *texts)

    def start(self, args, **kw):
        """Start a program; returns the Popen. Its stdout and stderr go to
        the box's log (wine_messages() reads it) unless given: Wine's
        service processes inherit them and would hold a pipe open, even
        CTest's own after a killed test, until the box's server ends."""
        with open(self.wine_log, 'ab') as log:
            kw.setdefault('stdout', log)
            kw.setdefault('stderr', log)
            kw.setdefault('stdin', subprocess.DEVNULL)
            return subprocess.Popen(args, env=kw.pop('env', self.env), **kw)

    def wine_messages(self, lines=15):
        """The last lines Wine wrote to the box's log, as text."""
        try:
            text = self.wine_log.read_bytes().decode(errors='replace')
        except OSError:
            return ''
        return '\n'.join(text.replace('\r\n', '\n').rstrip('\n').split('\n')[-lines:])

    def why(self, proc, what):
        """A message saying how a start went wrong: `proc` ended or is stuck,
        with the prefix's processes and Wine's last messages."""
        program = ' '.join(str(a) for a in proc.args[1:]) or str(proc.args[0])
        if proc.poll() is not None:
            head = f'{program} ended with code {proc.returncode} before {what}'
        else:
            head = f'{program} runs but showed no {what}'
        messages = self.wine_messages()
        return (f'{head} on display {self.display}.\nProcesses of the prefix:\n'
                f'{describe(prefix_processes(self.prefix))}\n'
                + (f'Wine said:\n{messages}' if messages else 'Wine wrote nothing.'))

    def wait_for_window(self, proc, name_regex=None, class_name=None, timeout=START_TIMEOUT,
                        what=None, ready=None):
        """Waits until `proc` shows a window (or ready(windows) holds);
        returns its X ids. Fails at once, with the reason, when the program
        ends first, and after `timeout` seconds with what was going on."""
        what = what or f'window {name_regex or class_name}'
        def shown():
            if proc.poll() is not None:
                raise RuntimeError(self.why(proc, what))
            try:
                windows = self.find_windows(name_regex, class_name)
            except RuntimeError:  # the display cannot be opened: Wine will say so too
                windows = []
            return windows and (ready is None or ready(windows)) and windows
        try:
            return wait_for(shown, timeout, what=what)
        except TimeoutError:
            raise TimeoutError(f'after {timeout} s: ' + self.why(proc, what)) from None

    def xdotool(self, *args, check=True):
        return subprocess.run(['xdotool', *map(str, args)], env=self.env, check=check,
                              capture_output=True, text=True, timeout=30)

    def find_windows(self, name_regex=None, class_name=None, visible=True):
        """X window ids whose title matches name_regex and/or whose class
        matches class_name (xdotool's regexes). xdotool search takes only one
        pattern, so with both the title is then checked with Python's re."""
        how = ['--class', class_name] if class_name is not None else ['--name', name_regex or '']
        out = self.xdotool('search', *['--onlyvisible'] * visible, *how, check=False).stdout
        ids = [int(w) for w in out.split() if int(w) != self.screen.root]  # exit 1: none
        if class_name is not None and name_regex is not None:
            ids = [w for w in ids if re.search(
                name_regex, self.xdotool('getwindowname', w, check=False).stdout.rstrip('\n'))]
        return ids

    @property
    def screen(self):
        """The box's own X client (XClient), opened on first use."""
        if self._screen is None:
            self._screen = XClient(self.display)
        return self._screen

    def grab(self, path=None):
        """The screen as a Picture; saved as PNG at `path` when one is given."""
        picture = self.screen.grab()
        return picture.save(path) if path is not None else picture

    def screenshot(self, path):
        """Save the whole screen as PNG; return the path."""
        return self.grab(path).path

    def close(self):
        try:
            if self._screen is not None:
                self._screen.close()
                self._screen = None
            if self.prefix is not None and self.prefix.exists():
                _end_prefix(self.prefix)
                if self.private:
                    shutil.rmtree(self.prefix, ignore_errors=True)
        finally:
            if self.xvfb is not None:  # only ever one we started ourselves
                xvfb, self.xvfb = self.xvfb, None
                stop_xvfb(xvfb, self.display)
