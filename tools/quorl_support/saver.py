"""What the reliability and release tests under Wine share: the real
quorl.scr started in a box, found by its window, watched through screen
grabs and ended by real input from xdotool. Every wait is a bounded poll."""
import argparse
import sys
import time
from pathlib import Path

from . import wait_for
from .wine import START_TIMEOUT

SAVER_TITLE = r'^ScreenSaver\.Vantorelle$'  # string 1007, the saver window's title
DIALOG_TITLE = r'^Slider$'

END_TIMEOUT = 10  # generous for a loaded machine; a pass never waits for it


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


def start_saver(box, scr, *args, **start):
    """Starts `quorl.scr /s` and waits until its window exists and has the
    keyboard focus, so that input from now on reaches it. Returns
    (process, X window). A start that shows no window within the deadline
    raises with what the prefix's processes were doing and Wine's messages.
    `start` goes to box.start: env=, or stderr= a file for a Wine trace."""
    before = set(saver_windows(box))
    proc = box.start(['wine', str(scr), '/s', *args], **start)

    def ready(windows):
        new = [w for w in windows if w not in before]
        return new and focused_window(box) == new[0]

    try:
        windows = box.wait_for_window(proc, SAVER_TITLE, ready=ready,
                                      what='saver window with the focus')
    except BaseException:
        stop(proc)
        raise
    return proc, [w for w in windows if w not in before][0]


def focused_window(box):
    out = box.xdotool('getwindowfocus', check=False).stdout.strip()
    return int(out) if out.isdigit() else None


def wait_exit(proc, timeout=END_TIMEOUT, interval=0.002):
    """Seconds until `proc` ended, polled finely; raises TimeoutError."""
    started = time.monotonic()
    wait_for(lambda: proc.poll() is not None, timeout, interval=interval,
             what='the program to end')
    return time.monotonic() - started


def lit_pixels(box, shot):
    return box.grab(shot).nonblack


def wait_until_drawn(box, shot, timeout=START_TIMEOUT):
    """Polls screen grabs until something is lit; returns the lit count."""
    return wait_for(lambda: lit_pixels(box, shot), timeout, interval=0.1,
                    what='the saver to draw')


def stays_black(box, seconds):
    """True when every screen grab taken during `seconds` is all black (at
    least three of them). A trail shows within a fraction of this time in
    the cases that draw."""
    deadline = time.monotonic() + seconds
    grabs = 0
    while grabs < 3 or time.monotonic() < deadline:
        if not box.screen.is_black():
            return False
        grabs += 1
        time.sleep(0.02)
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
