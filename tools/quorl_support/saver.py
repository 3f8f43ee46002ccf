"""What the reliability and release tests under Wine share: the real
quorl.scr started in a box, found by its window, watched through screen
grabs and ended by real input from xdotool. Every wait is a bounded poll;
a stretch of the saver's life is counted in its engine's ticks, read from
its memory (quorl_support.engine), never in seconds of the clock."""
import time

from . import engine, wait_for
from .engine import EngineTicks
from .wine import START_TIMEOUT

SAVER_TITLE = r'^ScreenSaver\.Vantorelle$'  # string 1007, the saver window's title
DIALOG_TITLE = r'^Slider$'

END_TIMEOUT = 10  # generous for a loaded machine; a pass never waits for it
TICKS_PER_SECOND = 100  # the saver's 10 ms timer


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


def engine_ticks(box, proc, image_name='quorl.scr'):
    """The tick counter of the saver `proc` (the process wine started, which
    becomes the saver), once its engine has the box's screen size."""
    width, height = box.size[:2]

    def found():
        if proc.poll() is not None:
            raise AssertionError(f'the saver ended (code {proc.returncode}) before its engine started')
        return engine.attach(lambda: EngineTicks.in_saver(proc.pid, image_name, width, height))
    return wait_for(found, START_TIMEOUT, what="the saver's engine state")


def over_ticks(ticks, proc, count, every, look):
    """Calls look() now and again each time the engine has made `every` more
    ticks, until it has made `count` more; returns what look() returned, in
    order. The saver must stay alive throughout; a saver that stops ticking
    fails within ten times the time the ticks should take, and 30 s."""
    first = ticks.read()
    due, seen = first, []
    deadline = time.monotonic() + 30 + 10 * count / TICKS_PER_SECOND
    while True:
        if proc.poll() is not None:
            raise AssertionError(f'the saver ended on its own (code {proc.returncode})')
        now = ticks.read()
        if now >= due:
            seen.append(look())
            due = now + every
        if now - first >= count:
            return seen
        if time.monotonic() > deadline:
            raise TimeoutError(f'the saver made {now - first} of {count} ticks in time')
        time.sleep(0.005)


def stays_black(box, proc, ticks=200):
    """True when every screen grab taken while the saver makes `ticks`
    ticks (a grab each 10) is all black. A trail shows within a few ticks in
    the cases that draw."""
    counter = engine_ticks(box, proc)
    try:
        return all(over_ticks(counter, proc, ticks, 10, box.screen.is_black))
    finally:
        counter.close()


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
