"""What the reliability tests under Wine share: the real quorl.scr started in
a box, found by its window, watched through screenshots and ended by real
input from xdotool. Every wait is a bounded poll."""
import argparse
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / 'tools'))
import winebox  # noqa: E402

SAVER_TITLE = r'^ScreenSaver\.Vantorelle$'  # string 1007, the saver window's title
DIALOG_TITLE = r'^Slider$'

# Generous bounds for a loaded machine; a pass never waits for them.
START_TIMEOUT = 30
END_TIMEOUT = 10


def parse_args(extra=()):
    """The test's own options; whatever follows goes to unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--scr', required=True, type=Path, help='quorl.scr')
    for name, kw in extra:
        parser.add_argument(name, **kw)
    opts, rest = parser.parse_known_args()
    return opts, [sys.argv[0], *rest]


def saver_windows(box):
    return box.find_windows(SAVER_TITLE)


def start_saver(box, scr, *args):
    """Starts `quorl.scr /s` and waits until its window exists and has the
    keyboard focus, so that input from now on reaches it. Returns
    (process, X window)."""
    before = set(saver_windows(box))
    proc = box.start(['wine', str(scr), '/s', *args])

    def ready():
        alive(proc)
        new = [w for w in saver_windows(box) if w not in before]
        return new and focused_window(box) == new[0] and new[0]

    try:
        window = winebox.wait_for(ready, START_TIMEOUT, what='the saver window with the focus')
    except BaseException:
        stop(proc)
        raise
    return proc, window


def alive(proc):
    """True while `proc` runs; an early end fails the test at once."""
    if proc.poll() is not None:
        raise AssertionError(f'{proc.args[1]} {" ".join(proc.args[2:])} ended by itself '
                             f'with code {proc.returncode}')
    return True


def focused_window(box):
    out = box.xdotool('getwindowfocus', check=False).stdout.strip()
    return int(out) if out.isdigit() else None


def wait_exit(proc, timeout=END_TIMEOUT, interval=0.002):
    """Seconds until `proc` ended, polled finely; raises TimeoutError."""
    started = time.monotonic()
    winebox.wait_for(lambda: proc.poll() is not None, timeout, interval=interval,
                     what='the program to end')
    return time.monotonic() - started


def lit_pixels(box, shot):
    return winebox.pixel_stats(box.screenshot(shot)).nonblack


def wait_until_drawn(box, shot, timeout=START_TIMEOUT):
    """Polls screenshots until something is lit; returns the lit count."""
    return winebox.wait_for(lambda: lit_pixels(box, shot), timeout, interval=0.1,
                            what='the saver to draw')


def stays_black(box, shot, seconds):
    """True when every screenshot taken during `seconds` is all black (at
    least three of them). A trail shows within a fraction of this time in
    the cases that draw."""
    deadline = time.monotonic() + seconds
    shots = 0
    while shots < 3 or time.monotonic() < deadline:
        if lit_pixels(box, shot):
            return False
        shots += 1
    return True


def end_with_key(box, proc):
    box.xdotool('key', 'space')
    return wait_exit(proc)


def close_dialog(box, window):
    """Escape, as a person presses it; without a window manager the X focus
    has to be put on the dialog first."""
    box.xdotool('windowfocus', '--sync', window, check=False)
    box.xdotool('key', 'Escape')


def stop(proc):
    """After a failure: nothing of one case may stay for the next."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
