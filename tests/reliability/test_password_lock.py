""""Password Protected": the real quorl.scr /s under Wine, ended by real input
from xdotool, with a Wine relay trace of USER32's LockWorkStation written to a
file per saver (a pipe that fills would freeze the program).

- PWProtected nonzero and a key, a click or a movement ends the saver: the
  saver calls LockWorkStation exactly once.
- PWProtected 0, or no setting at all: no call.
- A second saver takes the screen from a protected one: the first ends with
  no call, the second locks when the user's key ends it.
Every saver ends with exit code 0 (Wine's LockWorkStation is a stub that
fails; the saver ends all the same).

Run by pytest: `python3 -m pytest test_password_lock.py --scr QUORL.SCR --traces FOLDER`.
"""
import re
import shutil

import pytest

from quorl_support import saver as sd
from quorl_support.wine import WineBox

# The relay channel traces only this function, so the files stay small.
RELAY_INCLUDE = 'user32.LockWorkStation'
LOCK_CALL = re.compile(rb':Call user32\.LockWorkStation\(')
LIMIT = 1.0  # seconds from the input to the end of the process


def settings(password):
    """control.ini with PWProtected=password; None: no file."""
    if password is None:
        return None
    return f'[S]\r\nPWProtected={password}\r\n'.encode('ascii')


class TracedBox:
    """A box whose savers write a relay trace of LockWorkStation, each to a
    file of its own in `traces`."""

    def __init__(self, box, scr, traces):
        self.box, self.scr, self.traces = box, scr, traces
        box.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\Debug', '/v', 'RelayInclude',
                 '/d', RELAY_INCLUDE, '/f'], check=True)
        self.env = dict(box.env, WINEDEBUG='-all,+relay')

    def put_settings(self, password):
        data = settings(password)
        if data is None:
            self.box.control_ini.unlink(missing_ok=True)
        else:
            self.box.control_ini.write_bytes(data)

    def start_traced(self, trace):
        """quorl.scr /s with its Wine trace in `trace`, once its window has
        the focus."""
        with open(trace, 'wb') as err:
            return sd.start_saver(self.box, self.scr, env=self.env, stderr=err)


def lock_calls(trace):
    return len(LOCK_CALL.findall(trace.read_bytes()))


@pytest.fixture(scope='module')
def traced(request, scr):
    traces = request.config.getoption('--traces')
    if traces is None:
        pytest.fail('give --traces FOLDER, for the Wine traces')
    shutil.rmtree(traces, ignore_errors=True)  # what an earlier run left
    traces.mkdir(parents=True)
    with WineBox('password-lock') as box:
        box.xdotool('mousemove', 512, 384)
        yield TracedBox(box, scr, traces)


# Back and forth between two points 40 px apart, far past the saver's
# tolerance of 2 px.
MOVES = [(472, 344), (512, 384)]


def move_the_mouse(box):
    """To whichever of MOVES the pointer is not at."""
    said = box.xdotool('getmouselocation', '--shell').stdout
    at = tuple(int(re.search(rf'^{axis}=(\d+)', said, re.M)[1]) for axis in 'XY')
    box.xdotool('mousemove', *MOVES[at == MOVES[0]])


INPUTS = {
    'key': lambda box: box.xdotool('key', 'space'),
    'click': lambda box: box.xdotool('click', '--delay', 0, 1),
    'motion': move_the_mouse,
}


@pytest.mark.parametrize('run, password, name, calls', [  # PWProtected, input, LockWorkStation calls
    (run, *case) for run, case in enumerate([
        (1, 'key', 1), (1, 'click', 1), (1, 'motion', 1), (2, 'key', 1),
        (0, 'key', 0), (0, 'click', 0), (0, 'motion', 0), (None, 'key', 0)])])
def test_input_locks_exactly_when_protected(traced, run, password, name, calls):
    traced.put_settings(password)
    trace = traced.traces / f'{run}-{password}-{name}.txt'
    proc, _ = traced.start_traced(trace)
    try:
        INPUTS[name](traced.box)
        assert sd.wait_exit(proc) < LIMIT, f'{name} did not end the saver'
    finally:
        sd.stop(proc)
    assert proc.returncode == 0, 'exit code'
    assert lock_calls(trace) == calls, f'LockWorkStation calls in {trace}'


def test_no_lock_when_a_second_saver_takes_the_screen(traced):
    traced.put_settings(1)
    first_trace, second_trace = traced.traces / 'first.txt', traced.traces / 'second.txt'
    first, _ = traced.start_traced(first_trace)
    second = None
    try:
        second, _ = traced.start_traced(second_trace)
        assert sd.wait_exit(first) < LIMIT, 'the first saver stayed under the second'
        traced.box.xdotool('key', 'space')
        assert sd.wait_exit(second) < LIMIT, 'the key did not end the second saver'
    finally:
        for proc in (first, second):
            if proc is not None:
                sd.stop(proc)
    assert (first.returncode, second.returncode) == (0, 0), 'exit codes'
    assert lock_calls(first_trace) == 0, 'the displaced saver locked'
    assert lock_calls(second_trace) == 1, 'the key did not lock'
