"""quorl.scr started where Wine cannot open a window: DISPLAY names an X
display with no server. The saver and the dialog must end by themselves, at
once, with a nonzero exit code, instead of waiting for messages that never
come.

Run by pytest: `python3 -m pytest test_no_display.py --scr QUORL.SCR`.
"""
import subprocess
from pathlib import Path

import pytest

from quorl_support.wine import WineBox

# Far more than Wine needs to give up on a display (about 2 s here); a hang
# runs into it.
END_TIMEOUT = 60


def display_without_server():
    """An X display number no server holds: no socket, no lock file."""
    for number in range(1977, 2100):
        if not (Path(f'/tmp/.X11-unix/X{number}').exists()
                or Path(f'/tmp/.X{number}-lock').exists()):
            return f':{number}'
    raise RuntimeError('no free X display number between 1977 and 2099')


@pytest.fixture(scope='module')
def box():
    with WineBox('no-display', display=display_without_server()) as box:
        yield box


@pytest.mark.parametrize('args', [['/s'], ['/c'], []], ids=['saver', 'dialog', 'no_argument'])
def test_ends_with_an_error(box, scr, args):
    try:
        done = box.run(['wine', str(scr), *args], timeout=END_TIMEOUT)
    except subprocess.TimeoutExpired:
        pytest.fail(f'quorl.scr {" ".join(args)} still ran after {END_TIMEOUT} s with no display')
    assert done.returncode != 0, 'a run with no window reported success'
