"""What Quorl's tests, `make run` and the bench share.

    quorl_support            REPO, BUILD and wait_for, a bounded poll
    quorl_support.display    a private Xvfb, one in-process X client per
                             display (screen grabs, key presses, the root's
                             colour) and the questions asked of a picture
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

Python programs find it on PYTHONPATH=tools (CTest and the Makefile set it).
"""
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
