#!/usr/bin/env python3
"""Run Windows programs under Wine on a private X display, for tests and `make run`.

A "box" is a private Xvfb display plus a private win32 Wine prefix, so tests can
run in parallel without seeing each other's windows, registry or control.ini,
and never touch the user's ~/.wine or $DISPLAY. Example:

    with winebox.WineBox('mytest') as box:
        proc = box.start(['wine', exe, '/s'])
        box.wait_for(box.find_windows, 20, what='saver window')
        stats = winebox.pixel_stats(box.screenshot(tmp / 'a.png'))

CLI: winebox.py wine [--name N] [--size WxH] -- PROGRAM.exe ARGS...
     winebox.py show [--prefix DIR] [--shot NAME] [--dialog REGEX] -- PROGRAM ARGS...
"""
import argparse
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import namedtuple
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BUILD = REPO / 'build'
TEMPLATE = BUILD / 'wine-template'
BOXES = BUILD / 'wine-boxes'
# No Mono/Gecko install prompts; no winemenubuilder, which would otherwise
# write menu entries and file associations into the user's ~/.local and ~/.config.
DLL_OVERRIDES = 'mscoree,mshtml=;winemenubuilder.exe=d'
STAMP = '.winebox-ready'


def wait_for(predicate, timeout, interval=0.05, what='condition'):
    """Poll predicate() until it returns something truthy and return that value.

    Raises TimeoutError after `timeout` seconds, so a test fails loudly with
    `what` in the message instead of carrying on with a False."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f'timed out after {timeout} s waiting for {what}')
        time.sleep(interval)


def _wine_env(prefix, display=None):
    # WINEDEBUG stays quiet unless the caller's environment asks for channels
    # (WINEDEBUG=+seh ctest ...); box.env can also be edited per box.
    env = {k: v for k, v in os.environ.items() if k != 'DISPLAY'}
    env.update(WINEPREFIX=str(prefix), WINEARCH='win32',
               WINEDEBUG=os.environ.get('WINEDEBUG', '-all'),
               WINEDLLOVERRIDES=DLL_OVERRIDES, **({'DISPLAY': display} if display else {}))
    return env


def _wine_version():
    return subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()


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
        env = _wine_env(path)  # no DISPLAY: wineboot and reg need no X server
        subprocess.run(['wineboot', '-i'], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Unmanaged windows: without a window manager Wine otherwise waits
        # about 2 s between WM_CLOSE and WM_DESTROY.
        subprocess.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\X11 Driver',
                        '/v', 'Managed', '/d', 'N', '/f'], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The registry reaches the .reg files only when the server ends.
        subprocess.run(['wineserver', '-w'], env=env, check=True)
        stamp.write_text(version)
    return path


def _clone_template(dest):
    """Clone the template to dest: hard links, except for files Wine rewrites
    in place. wineserver rewrites the .reg files keeping their inode, the
    profile functions rewrite *.ini, and the top-level files are Wine's own
    state: a hard link to any of them would let a box change the template."""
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


def _die_with_parent():
    # If this Python is killed (e.g. a ctest timeout), take Xvfb down too.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def start_xvfb(width, height, depth, timeout=30):
    """Start Xvfb on a free display; return (Popen, ':N')."""
    rfd, wfd = os.pipe()
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen(
        ['Xvfb', '-displayfd', str(wfd), '-screen', '0', f'{width}x{height}x{depth}',
         '-nolisten', 'tcp'], pass_fds=(wfd,), stdout=log, stderr=log,
        stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
    os.close(wfd)
    # Xvfb writes the display number once it accepts connections.
    data, deadline = b'', time.monotonic() + timeout
    while not data.endswith(b'\n') and proc.poll() is None and time.monotonic() < deadline:
        if select.select([rfd], [], [], 0.1)[0]:
            data += os.read(rfd, 64)
    os.close(rfd)
    with log:
        if not data.strip().isdigit():
            proc.kill()
            proc.wait()
            log.seek(0)
            raise RuntimeError('Xvfb did not start: ' + log.read().decode(errors='replace'))
    return proc, ':' + data.decode().strip()


PixelStats = namedtuple('PixelStats', 'width height nonblack bbox')


def read_ppm(path):
    """Read an image file as (width, height, RGB bytes), 8 bits per channel."""
    # -strip drops comments (xwd files carry one) from the PPM header.
    out = subprocess.run(['/usr/bin/convert', str(path), '-strip', '-depth', '8', 'ppm:-'],
                         capture_output=True, check=True).stdout
    m = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', out)
    if not m:
        raise ValueError(f'{path}: unexpected PPM header {out[:40]!r}')
    width, height = int(m[1]), int(m[2])
    return width, height, out[m.end():m.end() + 3 * width * height]


def pixel_stats(path, threshold=0):
    """Count pixels with any channel above `threshold`, and their bounding box.

    bbox is (x0, y0, x1, y1) inclusive, or None if all pixels are black."""
    width, height, rgb = read_ppm(path)
    # Map each channel byte to 0/1, OR the three channels of each pixel as big
    # integers and count the bits: fast in plain Python even for 1920x1080.
    table = bytes(0 if b <= threshold else 1 for b in range(256))
    flags = rgb.translate(table)
    lit = (int.from_bytes(flags[0::3], 'big') | int.from_bytes(flags[1::3], 'big')
           | int.from_bytes(flags[2::3], 'big'))
    nonblack = lit.bit_count()
    if not nonblack:
        return PixelStats(width, height, 0, None)
    stride = 3 * width
    rows = [y for y in range(height) if flags.find(1, y * stride, (y + 1) * stride) >= 0]
    x0 = min(flags.find(1, y * stride, (y + 1) * stride) - y * stride for y in rows) // 3
    x1 = max(flags.rfind(1, y * stride, (y + 1) * stride) - y * stride for y in rows) // 3
    return PixelStats(width, height, nonblack, (x0, rows[0], x1, rows[-1]))


def _prefix_processes(prefix):
    """PIDs of live Wine processes (wine, wine-preloader, wineserver) whose
    environment has WINEPREFIX=prefix. Only Wine's own executables count, so
    a shell that merely exported WINEPREFIX is never included."""
    want = b'WINEPREFIX=' + str(prefix).encode()
    pids = []
    for entry in os.listdir('/proc'):
        try:
            if (entry.isdigit() and 'wine' in os.path.basename(os.readlink(f'/proc/{entry}/exe'))
                    and want in Path(f'/proc/{entry}/environ').read_bytes().split(b'\0')):
                pids.append(int(entry))
        except OSError:
            pass  # ended meanwhile, or not ours
    return pids


def _prune_orphans():
    # A box whose owner was killed (SIGKILL, e.g. a test timeout) could not
    # clean up. Remove it once its owner PID is gone and no Wine process
    # still runs in it.
    for box in BOXES.iterdir():
        m = re.search(r'-(\d+)(\.\d+)?$', box.name)
        if m and not Path(f'/proc/{m[1]}').exists() and not _prefix_processes(box):
            shutil.rmtree(box, ignore_errors=True)


class WineBox:
    """A display plus a prefix. Use as a context manager; exit cleans up."""

    wait_for = staticmethod(wait_for)

    def __init__(self, name, width=1024, height=768, depth=24, prefix=None, display=None):
        self.name, self.size = name, (width, height, depth)
        self._prefix_arg, self.display = prefix, display
        self.xvfb = self._root = None
        self.private = prefix is None
        self.prefix = None

    def __enter__(self):
        try:
            if self.display is None:
                self.xvfb, self.display = start_xvfb(*self.size)
            if self.private:
                self.prefix = self._private_prefix()
                _clone_template(self.prefix)
            else:
                self.prefix = ensure_prefix(self._prefix_arg)
        except BaseException:
            self.close()
            raise
        self.env = _wine_env(self.prefix, self.display)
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
        """Start a program; returns the Popen. stdout=PIPE is fine; with
        stderr=PIPE, read it from a file instead (see run) or expect EOF only
        when the box closes."""
        return subprocess.Popen(args, env=kw.pop('env', self.env), **kw)

    def xdotool(self, *args, check=True):
        return subprocess.run(['xdotool', *map(str, args)], env=self.env, check=check,
                              capture_output=True, text=True, timeout=30)

    def find_windows(self, name_regex=None, class_name=None, visible=True):
        """X window ids whose title matches name_regex and/or whose class
        matches class_name (xdotool's regexes). xdotool search takes only one
        pattern, so with both the title is then checked with Python's re."""
        how = ['--class', class_name] if class_name is not None else ['--name', name_regex or '']
        out = self.xdotool('search', *['--onlyvisible'] * visible, *how, check=False).stdout
        ids = [int(w) for w in out.split() if int(w) != self._root_window()]  # exit 1: none
        if class_name is not None and name_regex is not None:
            ids = [w for w in ids if re.search(
                name_regex, self.xdotool('getwindowname', w, check=False).stdout.rstrip('\n'))]
        return ids

    def _root_window(self):
        # xdotool search also reports the root window, which always "exists".
        if self._root is None:
            self._root = int(self.xdotool('search', '--maxdepth', '0', '--name', '').stdout.split()[0])
        return self._root

    def screenshot(self, path):
        """Save the whole root window as PNG; return the path."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(['/usr/bin/import', '-window', 'root', str(path)],
                       env=self.env, check=True, capture_output=True, timeout=60)
        return path

    def close(self):
        try:
            if self.prefix is not None and self.prefix.exists():
                # Ends every Windows process of this prefix; -w then waits for
                # the server to write the registry before the dir goes away.
                env = _wine_env(self.prefix)
                subprocess.run(['wineserver', '-k'], env=env, capture_output=True, timeout=30)
                subprocess.run(['wineserver', '-w'], env=env, capture_output=True, timeout=30)
                # A program that was starting as the server went down (seen with
                # explorer.exe /desktop) can hang on a pipe forever: end it by PID.
                for pid in _prefix_processes(self.prefix):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass  # ended meanwhile
                if self.private:
                    shutil.rmtree(self.prefix, ignore_errors=True)
        finally:
            if self.xvfb is not None:  # only ever one we started ourselves
                self.xvfb.terminate()
                try:
                    self.xvfb.wait(10)
                except subprocess.TimeoutExpired:
                    self.xvfb.kill()
                    self.xvfb.wait()
                self.xvfb = None


def _copy_stdout(pipe):
    """Pass the program's stdout through as it comes, CRLF turned into LF."""
    held = b''
    for chunk in iter(lambda: pipe.read1(65536), b''):
        data = held + chunk
        held = b'\r' if data.endswith(b'\r') else b''  # its \n may be in the next chunk
        sys.stdout.buffer.write(data[:len(data) - len(held)].replace(b'\r\n', b'\n'))
        sys.stdout.buffer.flush()
    sys.stdout.buffer.write(held)
    sys.stdout.buffer.flush()


def cmd_wine(opts):
    width, height = map(int, opts.size.lower().split('x'))
    name = opts.name or Path(opts.program[0]).stem
    with WineBox(name, width, height) as box:
        proc = box.start(['wine', *opts.program], stdout=subprocess.PIPE)
        _copy_stdout(proc.stdout)
        return proc.wait()


def cmd_show(opts):
    args = ['wine', *opts.program]
    if os.environ.get('DISPLAY'):  # a person is watching: just run it there
        with WineBox('show', prefix=opts.prefix, display=os.environ['DISPLAY']) as box:
            return box.start(args).wait()
    with WineBox('show', 1024, 768, 24, prefix=opts.prefix) as box:
        proc = box.start(args)
        wait_for(lambda: proc.poll() is not None or box.find_windows(), 60,
                 what='the program to show a window')
        if proc.poll() is not None:
            print(f'{opts.program[0]} ended (code {proc.returncode}) without a window',
                  file=sys.stderr)
            return proc.returncode or 1
        time.sleep(3)  # deliberate: let it run about as long as a person would look
        shot = box.screenshot(BUILD / 'screenshots' / f'{opts.shot}.png')
        print(f'screenshot: {shot}')
        # End it as a user would: Escape cancels a dialog, any key ends a saver.
        dialogs = box.find_windows(opts.dialog)
        if dialogs:
            # Wine focuses its active window itself; setting the X focus too
            # makes sure the key cannot land elsewhere.
            box.xdotool('windowfocus', dialogs[0], check=False)
            box.xdotool('key', 'Escape')
        else:
            box.xdotool('key', 'space')
        try:
            code = wait_for(lambda: proc.poll() is not None and [proc.returncode], 10,
                            what='the program to end')[0]
        except TimeoutError:
            print(f'{opts.program[0]} did not end after a key press', file=sys.stderr)
            return 1
        print(f'{opts.program[0]} ended with code {code}')
        return code


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    sub = parser.add_subparsers(dest='command', required=True)
    wine = sub.add_parser('wine', help='run a program in a fresh box, pass output and exit code')
    wine.add_argument('--name', help='box name (default: program name)')
    wine.add_argument('--size', default='1024x768', help='display size WxH')
    wine.add_argument('program', nargs=argparse.REMAINDER)
    show = sub.add_parser('show', help='show a program, screenshot it, end it with a key')
    show.add_argument('--prefix', type=Path, help='Wine prefix to use as it is')
    show.add_argument('--shot', default='saver', help='screenshot name in build/screenshots')
    show.add_argument('--dialog', default='^Slider$', help='title regex of a dialog window')
    show.add_argument('program', nargs=argparse.REMAINDER)
    opts = parser.parse_args(argv)
    if opts.program[:1] == ['--']:
        opts.program = opts.program[1:]
    if not opts.program:
        parser.error('no program given after --')
    # A SIGTERM (ctest timeout, make interrupted) still cleans up the box.
    signal.signal(signal.SIGTERM, lambda sig, frame: sys.exit(128 + sig))
    return cmd_wine(opts) if opts.command == 'wine' else cmd_show(opts)


if __name__ == '__main__':
    sys.exit(main())
