"""The runner says why a program never showed a window, and a killed test's
box is cleared at the next start.

- a program that ends before any window: the error names its exit code;
- a program whose display has no X server: the error says it ended or,
  after the deadline, runs with no window, lists the prefix's processes and
  carries Wine's own message ("no driver could be loaded");
- `winebox.py show` (make run) prints the same and exits nonzero;
- a program looked for among the prefix's processes before it runs Wine
  (`wine` is a shell script that execs Wine, late on a loaded machine) is
  found once it does;
- a test killed with SIGKILL leaves its box and its Wine processes; the next
  box's start ends them and removes the box;
- the box's display takes every client while others come and go (Xvfb's
  reset on the last client's exit turned away one in twelve, among them
  Wine's explorer.exe, which left the box without a display driver);
- a box leaves nothing in Wine's temporary folder, under build/ as in the
  system's temporary folder, which a checkout too deep for a socket's path
  under build/ takes (the hostile tests run this file from such a one).

Run by pytest: `python3 -m pytest test_runner.py`.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from quorl_support import BUILD, REPO, wait_for, wine
from quorl_support.display import connects
from quorl_support.processes import prefix_processes
from quorl_support.wine import BOXES, WineBox

PYTHON = [sys.executable, '-B']
# A box that runs a program until killed, for the orphan case: entered and
# never left, as a test that SIGKILL ends.
HOLDER = '''
import subprocess, sys
from quorl_support.wine import WineBox
box = WineBox('runner-orphan').__enter__()
box.start(['wine', 'cmd.exe', '/c', 'pause'], stdin=subprocess.PIPE)
print(box.prefix, flush=True)
sys.stdin.read()
'''


def dead_display():
    """A display with no X server. Not one that just went away: Xvfb gives
    the lowest free number to the next test that starts one."""
    number = 65000
    assert not os.path.exists(f'/tmp/.X11-unix/X{number}'), f'an X server runs at :{number}'
    return f':{number}'


def test_program_that_ends_first():
    with WineBox('runner-ends') as box:
        proc = box.start(['wine', 'cmd.exe', '/c', 'exit', '3'])
        with pytest.raises(RuntimeError) as raised:
            box.wait_for_window(proc, '^never$', timeout=60)
    assert 'cmd.exe /c exit 3 ended with code 3 before window ^never$' in str(raised.value)


def test_display_without_a_server():
    with WineBox('runner-dead-display', display=dead_display()) as box:
        proc = box.start(['wine', 'notepad.exe'])
        # Wine's notepad gives up (code 1); a program that waits on is
        # given up after the deadline.
        with pytest.raises((RuntimeError, TimeoutError)) as raised:
            box.wait_for_window(proc, '^never$', timeout=15)
    text = str(raised.value)
    assert re.search(r'notepad.exe (ended with code 1 before|runs but showed no) window', text)
    assert 'Processes of the prefix:' in text
    assert 'no driver could be loaded' in text


def test_show_says_why():
    done = subprocess.run(
        [*PYTHON, str(REPO / 'tools' / 'winebox.py'), 'show', '--', 'cmd.exe', '/c', 'exit', '5'],
        capture_output=True, text=True, timeout=120,
        env={k: v for k, v in os.environ.items() if k != 'DISPLAY'})
    assert done.returncode == 5, done.stderr
    assert 'winebox: cmd.exe /c exit 5 ended with code 5 before window' in done.stderr


def test_program_looked_for_before_it_runs_wine_is_found_once_it_does():
    with WineBox('runner-exec') as box:
        # A shell held until told, as `wine` is one for a moment; then
        # cmd.exe waits for a key on the same stdin.
        proc = box.start(['sh', '-c', 'read go && exec wine cmd.exe /c pause'], stdin=subprocess.PIPE)
        try:
            assert proc.pid not in [p.pid for p in prefix_processes(box.prefix)], 'a shell counted as Wine'
            proc.stdin.write(b'go\n')
            proc.stdin.flush()
            wait_for(lambda: proc.pid in [p.pid for p in prefix_processes(box.prefix)] or proc.poll() is not None,
                     wine.START_TIMEOUT, what="the program among the prefix's processes")
            assert proc.poll() is None, f'the program ended with code {proc.returncode} before it was found'
        finally:
            proc.stdin.close()  # the key pause waits for
            proc.wait(60)


def test_killed_test_is_cleared_at_the_next_start():
    holder = subprocess.Popen([*PYTHON, '-c', HOLDER], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        prefix = holder.stdout.readline().strip()
        assert prefix, 'the holder made no box'
        wait_for(lambda: any('cmd' in ' '.join(p.cmdline()) for p in prefix_processes(prefix)),
                 60, what='cmd.exe in the orphan box')
    finally:
        holder.send_signal(signal.SIGKILL)
        holder.wait()
    assert os.path.isdir(prefix)
    assert prefix.startswith(str(BOXES))
    with WineBox('runner-next'):
        assert not os.path.exists(prefix), 'the killed box is still there'
        assert prefix_processes(prefix) == [], 'Wine processes of the killed box run on'


def test_display_takes_every_client_while_others_come_and_go():
    with WineBox('runner-clients') as box:
        churn = subprocess.Popen(['sh', '-c', 'while :; do xdotool getmouselocation; done'],
                                 env=box.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            # A count of connections, not a stretch of time: as many on
            # a slow machine as on a fast one.
            tries = 300
            turned_away = sum(not connects(box.display) for _ in range(tries))
        finally:
            churn.kill()
            churn.wait()
    assert turned_away == 0, f'{turned_away} of {tries} connections turned away'


@pytest.mark.parametrize('checkout', ['here', 'deep'])
def test_box_leaves_nothing_in_wines_temporary_folder(monkeypatch, checkout):
    if checkout == 'deep':
        monkeypatch.setattr(wine, 'WINE_TMP', BUILD / ('a folder as deep as a clone can be' * 4))
    with WineBox(f'runner-tmp-{checkout}') as box:
        box.run(['wine', 'cmd.exe', '/c', 'exit', '0'])
        folder = wine.wine_tmp() / (box.prefix / 'wineserver').read_text().strip()
        assert folder.is_dir(), f'no server folder {folder}'
    if checkout == 'deep':
        assert folder.parent == Path(tempfile.gettempdir())
    assert not folder.exists(), f'the box left {folder} behind'

