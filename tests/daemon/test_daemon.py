"""The Linux hack under the real xscreensaver daemon, as a user sets it up.

Run by pytest: `python3 -m pytest test_daemon.py::test_NAME --hack QUORL
--settings-xml QUORL.XML --runs FOLDER`.

Each test gets a private Xvfb (with RANDR), a HOME of its own under the run
folder and Debian's xscreensaver daemon in it. The daemon will not run hacks
as root, so under root it runs as `nobody` (setpriv). Its ~/.xscreensaver
says `mode: one`, no lock, splash, fade or DPMS, and has two `programs:`
entries: the README's line (`quorl --root`) and the command line the
settings dialog gives for "Rectangles" with "2 images", built from the
hack's XML as xscreensaver builds it. The hack is copied into the run
folder, where that user can run it, and named by its full path, so that an
installed /usr/libexec/xscreensaver/quorl cannot stand in for it.

The run folder is the one --runs names (CTest names one under build/), else
build/daemon-runs. Everything the test starts is ended even when it fails:
the daemon with -exit, then a kill of it and its children, then the Xvfb.
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import psutil
import pytest

from quorl_support import BUILD, wait_for
from quorl_support.display import XClient, start_xvfb, stop_xvfb

WIDTH, HEIGHT = 1024, 768
RESIZED = 800, 600
ENOUGH_LIT = 500  # pixels: a trail of figures, not the first few ticks
DAEMON_SETTINGS = """\
mode:		one
selected:	0
timeout:	1:00:00
cycle:		0
lock:		False
splash:		False
fade:		False
unfade:		False
dpmsEnabled:	False
dpmsQuickoffEnabled:	False
grabDesktopImages:	False
"""


def report(line):
    print(line, file=sys.stderr, flush=True)


# ------------------------------------------------------------ the dialog

def dialog_command(xml_path, choices):
    """The hack's command line as xscreensaver's settings dialog writes it.

    `choices` maps a control's label to its value: an option's label for a
    <select> (given by the label of any of its options, e.g. {'Rectangles':
    True}), True/False for a <boolean>, a number for a <number>. Controls
    left out keep their defaults. As xscreensaver does: the <command> args
    always; a <select>'s chosen option adds its arg-set; a <boolean> adds
    arg-set when checked and arg-unset when unchecked; a <number> adds its
    arg with % replaced when its value is not the default (a slider with
    convert="invert" shows high + low - value). In the XML's order."""
    root = ET.parse(xml_path).getroot()
    words = [root.get('name')]
    for node in root.iter():
        if node.tag == 'command':
            words += shlex.split(node.get('arg', ''))
        elif node.tag == 'select':
            options = node.findall('option')
            chosen = [o for o in options if choices.get(o.get('_label'))] or options[:1]
            words += shlex.split(chosen[0].get('arg-set', ''))
        elif node.tag == 'boolean':
            checked = choices.get(node.get('_label'), node.get('arg-set') is None)
            words += shlex.split(node.get('arg-set' if checked else 'arg-unset') or '')
        elif node.tag == 'number' and node.get('_label') in choices:
            value = choices[node.get('_label')]
            if node.get('convert') == 'invert':
                value = float(node.get('high')) + float(node.get('low')) - value
            if float(value) != float(node.get('default')):
                words += shlex.split(node.get('arg').replace('%', f'{value:g}'))
    return words


def labels(xml_path, tag):
    return [n.get('_label') for n in ET.parse(xml_path).getroot().iter(tag)]


# -------------------------------------------------------------- pictures

def point_mirrored(picture):
    """True when every pixel (x, y) has the colour of (W-2-x, H-2-y).

    That is the engine's mirror with GDI's rectangles: a figure's mirror
    has the corners (W-1-x, H-1-y), and Rectangle leaves out its right
    and bottom edges, so the mirrored outline is the original turned
    about ((W-2)/2, (H-2)/2). The last column and row have no mirror on
    the screen and are left out; the rest, read backwards pixel by
    pixel, must be the same picture, colour for colour."""
    w, h, rgb = picture.width, picture.height, picture.rgb
    inner = b''.join(rgb[3 * w * y:3 * w * y + 3 * (w - 1)] for y in range(h - 1))
    return all(inner[c::3] == inner[c::3][::-1] for c in range(3))


def rectangle_corners(picture, arm=8):
    """Top-left corners of rectangles: pixels with straight sides of
    their own colour going right and down, `arm` pixels each, and not
    going on left or up (which would be two edges crossing). A figure
    is drawn in one colour, and a line's pixels step along one axis
    only, so lines, however dense their trail, make none; nor do
    rounded rectangles or ellipses."""
    w, rgb, flags, run = picture.width, picture.rgb, picture.flags, b'\1' * (arm + 1)
    count = 0
    for y in range(1, picture.height - arm):
        row = flags[y * w:(y + 1) * w]
        at = row.find(run, 1)
        while at >= 0:
            p = 3 * (y * w + at)
            colour = rgb[p:p + 3]
            count += (rgb[p:p + 3 * (arm + 1)] == colour * (arm + 1)
                      and all(rgb[p + 3 * w * i:p + 3 * w * i + 3] == colour
                              for i in range(1, arm + 1))
                      and rgb[p - 3:p] != colour and rgb[p - 3 * w:p - 3 * w + 3] != colour)
            at = row.find(run, at + 1)
    return count


# ------------------------------------------------------------ the daemon

class DaemonRun:
    """A private Xvfb and the xscreensaver daemon on it, with a HOME of its
    own whose ~/.xscreensaver lists `entries` (label, command words) in
    order: `-select 1` runs the first. Leaving ends everything it started."""

    def __init__(self, folder, hack, entries):
        self.folder, self.program, self.entries = folder, hack, entries
        self.xvfb = self.screen = self.daemon = None
        self.started = {}  # every process of the daemon's seen, by pid, to end them all
        self.shots = 0

    def __enter__(self):
        shutil.rmtree(self.folder, ignore_errors=True)  # an earlier run's
        self.home, self.bin = self.folder / 'home', self.folder / 'bin'
        self.home.mkdir(parents=True)
        self.bin.mkdir()
        self.hack = self.bin / self.program.name
        shutil.copy(self.program, self.hack)
        self.hack.chmod(0o755)
        lines = ''.join(f'  "{label}"  {shlex.join([str(self.hack), *words[1:]])} \\n\\\n'
                        for label, words in self.entries)
        (self.home / '.xscreensaver').write_text(f'{DAEMON_SETTINGS}programs:\\\n{lines}\n')
        self.as_user = []
        if os.geteuid() == 0:  # the daemon refuses to run hacks as root
            self.as_user = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups']
            shutil.chown(self.home, 'nobody', 'nogroup')
            shutil.chown(self.home / '.xscreensaver', 'nobody', 'nogroup')
            for parent in self.folder.parents:
                if not parent.stat().st_mode & 0o001:
                    raise RuntimeError(f'{parent} is not open to other users: the daemon '
                                       'cannot reach the hack')
        try:
            self.xvfb, self.display = start_xvfb(WIDTH, HEIGHT, 24)
            self.screen = XClient(self.display)
            self.env = {'HOME': str(self.home), 'DISPLAY': self.display,
                        'PATH': '/usr/bin:/bin', 'LANG': 'C.UTF-8'}
            self._start_daemon()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start_daemon(self, patience=60):
        """Starts the daemon until it answers; it dies silently at start
        about once in eight."""
        deadline = time.monotonic() + patience
        for attempt in range(1, 100):
            self.log = self.folder / f'daemon-{attempt}.log'
            log = open(self.log, 'wb')
            with log:
                self.daemon = subprocess.Popen(
                    [*self.as_user, 'xscreensaver', '--no-splash', '--verbose'], env=self.env,
                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            while self.daemon.poll() is None and time.monotonic() < deadline:
                if self.command('-time', check=False).returncode == 0:
                    return
                time.sleep(0.05)
            if time.monotonic() >= deadline:
                raise TimeoutError(f'the xscreensaver daemon did not answer in {patience} s')
            report(f'the daemon ended at start (status {self.daemon.returncode}); again')

    def command(self, *args, check=True):
        return subprocess.run(['xscreensaver-command', *args], env=self.env, check=check,
                              capture_output=True, text=True, timeout=30)

    def tool(self, *args, check=True):
        return subprocess.run(list(map(str, args)), env=self.env, check=check,
                              capture_output=True, text=True, timeout=30)

    def descendants(self):
        try:
            found = psutil.Process(self.daemon.pid).children(recursive=True)
        except psutil.NoSuchProcess:
            return []
        self.started.update((p.pid, p) for p in found)
        return found

    def hacks(self):
        """The running copies of the hack under the daemon."""
        found = []
        for proc in self.descendants():
            try:
                if proc.exe() == str(self.hack) and proc.status() != psutil.STATUS_ZOMBIE:
                    found.append(proc)
            except psutil.NoSuchProcess:
                pass
        return found

    def blanked(self):
        return ' blanked since' in self.command('-time').stdout

    def select(self, n, timeout=30):
        """Has the daemon run entry n; returns the hack's process."""
        self.command('-select', str(n))
        hacks = wait_for(self.hacks, timeout, what=f'the daemon to start entry {n}')
        if len(hacks) != 1:
            raise AssertionError(f'{len(hacks)} hacks run at once')
        return hacks[0]

    def gone(self, proc, timeout, poke=None, what='the hack to end'):
        """Waits until proc has ended (its parent reaps it), calling
        poke() between looks; returns the seconds it took."""
        start = time.monotonic()

        def ended():
            if not proc.is_running() or proc.status() == psutil.STATUS_ZOMBIE:
                return True
            if poke:
                poke()
            return False
        try:
            wait_for(ended, timeout, interval=0.02, what=what)
        except psutil.NoSuchProcess:
            pass
        return time.monotonic() - start

    def grab(self, tag, window=None):
        """The screen (or a window) as it is now, at its size now, saved in
        the run folder."""
        self.shots += 1
        return self.screen.grab(window or self.screen.root).save(
            self.folder / f'{self.shots:03d}-{tag}.png')

    def still(self, hack, tag, patience=10):
        """The screen with the hack stopped between two ticks: it draws a
        tick's figures with one flush, so once it is stopped and two grabs
        agree, the X server has drawn all it was sent."""
        os.kill(hack.pid, signal.SIGSTOP)
        try:
            last = self.grab(tag)
            deadline = time.monotonic() + patience
            while True:
                picture = self.grab(tag)
                if picture.rgb == last.rgb:
                    return picture
                if time.monotonic() > deadline:
                    raise TimeoutError(f'the screen kept changing with the hack stopped: {picture.path}')
                last = picture
        finally:
            os.kill(hack.pid, signal.SIGCONT)

    def figures(self, hack, tag, enough=ENOUGH_LIT, timeout=30):
        """Waits until the hack has drawn a trail of figures; returns a
        still picture of it."""
        def look():
            if not hack.is_running():
                raise AssertionError('the hack ended while drawing')
            picture = self.still(hack, tag)
            return picture.nonblack >= enough and picture
        return wait_for(look, timeout, interval=0.1,
                                what=f'{enough} lit pixels from the hack')

    def close(self):
        try:
            if self.daemon is not None and self.daemon.poll() is None:
                self.descendants()
                self.command('-exit', check=False)
                try:
                    self.daemon.wait(10)
                except subprocess.TimeoutExpired:
                    pass
            # Whatever is left of the daemon's processes and its hacks once
            # they had a moment to end. psutil checks that a pid still names
            # the process it saw.
            _, alive = psutil.wait_procs(self.started.values(), timeout=5)
            for proc in alive:
                try:
                    proc.kill()
                except psutil.NoSuchProcess:
                    pass
            if self.daemon is not None:
                if self.daemon.poll() is None:
                    self.daemon.kill()
                self.daemon.wait(10)
        finally:
            if self.screen is not None:
                self.screen.close()
                self.screen = None
            if self.xvfb is not None:
                stop_xvfb(self.xvfb, self.display)
                self.xvfb = None
            shutil.rmtree(self.home, ignore_errors=True)  # the rest stays for a look


def window_size(run, window):
    out = run.tool('xdotool', 'getwindowgeometry', '--shell', window).stdout
    values = dict(line.split('=', 1) for line in out.split())
    return int(values['WIDTH']), int(values['HEIGHT'])


README_LINE = ['quorl', '--root']  # the programs: line README.md tells a user to add
DIALOG_CHOICES = {'Rectangles': True, '2 images': True}


@pytest.fixture
def run(request, hack, settings_xml):
    """The daemon, its entry 1 the README's line, entry 2 the settings
    dialog's command line for rectangles with "2 images"."""
    folder = request.config.getoption('--runs') or BUILD / 'daemon-runs'
    entries = [('Quorl', README_LINE),
               ('Quorl, rectangles, 2 images', dialog_command(settings_xml, DIALOG_CHOICES))]
    with DaemonRun(folder.resolve() / request.node.name, hack, entries) as run:
        yield run


def test_select_shows_figures_in_the_daemons_window(run):
    hack = run.select(1)
    assert hack.cmdline() == [str(run.hack), *README_LINE[1:]]
    # The daemon gives the hack its full-screen window; --root draws there.
    window = int(hack.environ()['XSCREENSAVER_WINDOW'], 16)
    assert window_size(run, window) == (WIDTH, HEIGHT)
    plain = run.figures(hack, 'figures')
    # Without "2 images" the trail is not point-mirrored: the mirror
    # check of the tests below tells the settings apart.
    assert not point_mirrored(plain), f'mirrored without "2 images": {plain.path}'
    picture = run.grab('daemon-window', window)
    assert (picture.width, picture.height) == (WIDTH, HEIGHT)
    assert picture.nonblack >= ENOUGH_LIT, f'no figures in the daemon\'s window: {picture.path}'
    assert run.blanked()


def test_deactivate_ends_the_hack(run):
    hack = run.select(1)
    run.figures(hack, 'figures')
    start = time.monotonic()
    run.command('-deactivate')
    run.gone(hack, 10)
    report(f'-deactivate: the hack was gone after {(time.monotonic() - start) * 1000:.0f} ms')
    assert run.hacks() == []
    assert not run.blanked()


def test_next_entry_ends_the_hack_by_its_signal(run):
    # Another entry chosen: the daemon ends the running hack with
    # SIGTERM and, with -verbose, logs how it ended; the hack ends by
    # that signal, as a Unix program does, and not "abnormally".
    hack = run.select(1)
    run.figures(hack, 'figures')
    run.command('-select', '2')
    run.gone(hack, 10)
    mark = f'child pid {hack.pid} ('
    ended = wait_for(lambda: [line for line in run.log.read_text(errors='replace').splitlines()
                              if mark in line and ' exited ' in line], 10,
                     what='the daemon to log how the hack ended')
    assert ended[-1].endswith(') exited normally with SIGTERM'), ended[-1]


def test_key_press_ends_the_hack(run):
    hack = run.select(1)
    run.figures(hack, 'figures')
    # The daemon ignores input for about 1.5 s after it blanks: press
    # again until the hack is gone.
    presses, next_press = [], 0.0

    def press():
        nonlocal next_press
        if time.monotonic() >= next_press:
            run.tool('xdotool', 'key', 'shift')
            presses.append(time.monotonic())
            next_press = presses[-1] + 0.25
    seconds = run.gone(hack, 20, poke=press, what='the hack to end on a key press')
    report(f'key presses: {len(presses)}; the hack was gone after {seconds * 1000:.0f} ms')
    assert run.hacks() == []
    assert not run.blanked()


def test_screen_resize_restarts_the_picture_at_the_new_size(run):
    # The mirror of "2 images" turns about the centre of the size the
    # hack works with: a picture mirrored about the new screen's centre
    # is drawn at the new size, and one without the old figures left
    # over was cleared.
    hack = run.select(2)
    before = run.figures(hack, 'before')
    assert (before.width, before.height) == (WIDTH, HEIGHT)
    assert point_mirrored(before), f'not mirrored before the resize: {before.path}'
    window = int(hack.environ()['XSCREENSAVER_WINDOW'], 16)
    # xrandr complains that the output does not fit, and resizes all the same.
    run.tool('xrandr', '--fb', 'x'.join(map(str, RESIZED)), check=False)
    wait_for(lambda: window_size(run, window) == RESIZED, 10,
                     what=f'the daemon\'s window at {RESIZED}')

    def restarted():
        picture = run.still(hack, 'after')
        return ((picture.width, picture.height) == RESIZED and picture.nonblack >= ENOUGH_LIT
                and point_mirrored(picture) and picture)
    after = wait_for(restarted, 30, interval=0.1,
                             what='a picture mirrored about the new centre')
    report(f'after the resize: {after.nonblack} lit pixels mirrored about the centre of {RESIZED}')
    later = run.still(hack, 'later')
    assert point_mirrored(later), f'not mirrored a tick later: {later.path}'
    assert hack.is_running(), 'the daemon started the hack again instead'


def test_settings_dialog_options_reach_the_hack(run, settings_xml):
    # With its defaults the dialog gives the README's line.
    assert dialog_command(settings_xml, {}) == README_LINE
    assert dialog_command(settings_xml, {'2 images': False}) == README_LINE
    assert 'Rectangles' in labels(settings_xml, 'option')
    assert '2 images' in labels(settings_xml, 'boolean')
    command = dialog_command(settings_xml, DIALOG_CHOICES)
    report(f'the dialog\'s command for rectangles and "2 images": {shlex.join(command)}')
    hack = run.select(2)
    assert hack.cmdline() == [str(run.hack), *command[1:]]
    # Every tick leaves a picture mirrored through the centre: any
    # moment shows it.
    for n in range(3):
        picture = run.figures(hack, f'mirrored-{n}')
        assert point_mirrored(picture), f'not point-mirrored: {picture.path}'
    # Rectangles: corners with straight sides, once a few rectangles
    # have grown past the arms. (Over 50 moments, 5 to 82 in a picture
    # of rectangles; none in one of lines, at most 1 in one of
    # ellipses or rounded rectangles.)
    def corners():
        seen = rectangle_corners(run.still(hack, 'corners'))
        return seen >= 4 and seen
    seen = wait_for(corners, 30, interval=0.1, what='four rectangle corners')
    report(f'rectangle corners seen: {seen}')

