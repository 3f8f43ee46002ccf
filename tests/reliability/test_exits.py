"""Every way out of `quorl.scr /s`, with real input from xdotool.

- 50 runs, ended in turn by a key, a left click, the wheel (button 4), a side
  button (button 8) and a mouse movement: each ends within a second of the
  input, with exit code 0 and no window left. The times are printed.
- Left alone for 10 s, the saver keeps running.
- A second saver started over a running one, then a key, a click or a mouse
  movement: what happens is printed; the test asks only that the input ends
  the second within a second and, with a key for the first if it is still
  there, both end with exit code 0.

Run by pytest: `python3 -m pytest -s test_exits.py --scr QUORL.SCR` (-s shows the times).
"""
import statistics
import time

import pytest

from quorl_support import saver as sd
from quorl_support.wine import WineBox

RUNS = 50
LIMIT = 1.0  # seconds from the input to the end of the process


@pytest.fixture(scope='module')
def box():
    with WineBox('exits') as box:
        yield box


def ways(box):
    # The movement goes back and forth between two points 40 px apart,
    # well past the saver's tolerance of 2 px.
    moves = iter([(472, 344), (512, 384)] * RUNS)
    # xdotool sleeps --delay (100 ms) after a click, even the only one;
    # without it the time measured is the saver's.
    return [
        ('key', lambda: box.xdotool('key', 'space')),
        ('left click', lambda: box.xdotool('click', '--delay', 0, 1)),
        ('wheel', lambda: box.xdotool('click', '--delay', 0, 4)),
        ('side button', lambda: box.xdotool('click', '--delay', 0, 8)),
        ('mouse movement', lambda: box.xdotool('mousemove', *next(moves))),
    ]


def test_each_input_ends_the_saver_within_a_second(box, scr):
    box.xdotool('mousemove', 512, 384)
    inputs = ways(box)
    times = {name: [] for name, _ in inputs}
    late = []
    for run in range(RUNS):
        name, give_input = inputs[run % len(inputs)]
        proc, _ = sd.start_saver(box, scr)
        try:
            started = time.monotonic()
            give_input()
            sd.wait_exit(proc, timeout=sd.END_TIMEOUT)
            elapsed = time.monotonic() - started
        finally:
            sd.stop(proc)
        times[name].append(elapsed)
        if elapsed >= LIMIT:
            late.append(f'run {run}: {name} took {elapsed:.3f} s to end the saver')
        assert proc.returncode == 0, f'run {run}, {name}: exit code'
        assert sd.saver_windows(box) == [], f'run {run}, {name}: a saver window left'
    every = [t for ts in times.values() for t in ts]
    print(f'\n{len(every)} runs ended: median {statistics.median(every) * 1000:.0f} ms, '
          f'max {max(every) * 1000:.0f} ms')
    for name, ts in times.items():
        print(f'  {name:15} {len(ts):2} runs: median {statistics.median(ts) * 1000:4.0f} ms, '
              f'max {max(ts) * 1000:4.0f} ms')
    assert late == []


def test_without_input_it_runs_on(box, scr):
    proc, window = sd.start_saver(box, scr)
    try:
        # 1000 ticks: ten seconds of a saver at its pace, on any machine.
        ticks = sd.engine_ticks(box, proc)
        try:
            sd.over_ticks(ticks, proc, 1000, 100, lambda: None)
        finally:
            ticks.close()
        assert sd.saver_windows(box) == [window]
        assert sd.end_with_key(box, proc) < LIMIT
    finally:
        sd.stop(proc)
    assert proc.returncode == 0


@pytest.mark.parametrize('name', ['key', 'left click', 'mouse movement'])
def test_second_saver_takes_over_from_a_running_one(box, scr, name):
    """The running saver gives way when a second one takes the screen, so
    one window remains and one input gives the desktop back."""
    give_input = {'key': lambda: box.xdotool('key', 'space'),
                  'left click': lambda: box.xdotool('click', '--delay', 0, 1),
                  'mouse movement': lambda: box.xdotool('mousemove_relative', 40, 40)}[name]
    first, _ = sd.start_saver(box, scr)
    second = None
    try:
        second, second_window = sd.start_saver(box, scr)
        assert sd.wait_exit(first) < LIMIT, 'the first saver stayed under the second'
        assert sd.saver_windows(box) == [second_window]
        sd.wait_until_drawn(box, None)
        give_input()
        assert sd.wait_exit(second) < LIMIT, 'the second saver did not end on the input'
    finally:
        for proc in (first, second):
            if proc is not None:
                sd.stop(proc)
    assert (first.returncode, second.returncode) == (0, 0), 'exit codes'
    assert sd.saver_windows(box) == []
