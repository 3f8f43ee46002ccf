"""What Quorl's tests, `make run` and the bench share.

    quorl_support            REPO, BUILD and wait_for, a bounded poll
    quorl_support.display    a private Xvfb, one X client per display
                             (screen grabs through Pillow, key presses
                             through XTEST and the root's colour through
                             python3-xlib) and the questions asked of a
                             picture
    quorl_support.processes  the processes of a Wine prefix, their CPU time
                             and memory (Debian's python3-psutil)
    quorl_support.wine       WineBox: a private display plus a private Wine
                             prefix cloned from a template
    quorl_support.saver      the real quorl.scr in a box: started, found by
                             its window, watched and ended by real input
    quorl_support.engine     the engine's tick count, read from a running
                             program's memory (engine/pattern_layout.h)
    quorl_support.bench      what both benches share: time windows, the
                             start-to-colour poll, the table
    quorl_support.render     quorl-render's pictures, the reference of every
                             front end's pixels
    quorl_support.browser    the page in real browsers: a server on
                             127.0.0.1, headless Chromium (Selenium),
                             Firefox, and WebKitGTK on a private Xvfb, the
                             canvas and the screen read back
    quorl_support.compositor private Wayland compositors (sway, phoc,
                             mutter, weston headless; KWin, weston, cage and
                             sway nested in sway), with grim, wtype and the
                             tests' virtual pointer
    quorl_support.remote_desktop
                             mutter's input through its RemoteDesktop service
    quorl_support.checkout   the checkout copied as a clone has it, and the
                             commit's date for the builds there
    quorl_support.testing    what the pytest suites share: the files their
                             command lines name, as fixtures

Python programs find it on PYTHONPATH=tools (CTest and the Makefile set it).
"""
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / 'build'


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


def missing_program(programs, sources):
    """Checks the programs a comparison runs, {path: the tree that builds it}:
    a message naming the tree to build when one is missing, else None. One
    older than the newest of `sources` would compare yesterday's code: that
    is a warning on stderr."""
    for program, tree in programs.items():
        if not program.is_file():
            return (f'{program}: no such program; build the {tree} tree first '
                    f'(cmake --preset {tree} && cmake --build build/{tree})')
    newest = max(path.stat().st_mtime for path in sources)
    for program, tree in programs.items():
        if program.stat().st_mtime < newest:
            print(f'warning: {program} is older than its sources; rebuild the {tree} tree',
                  file=sys.stderr)
    return None
