#!/usr/bin/env python3
"""Run quorl-wayland for `make run-wayland`.

In a Wayland session (WAYLAND_DISPLAY names a socket that is there), it
covers the outputs until a key, a button or a motion ends it (or Ctrl-C).
With none, it draws on a private headless sway (1024x768) for a few
seconds; the picture is saved to build/screenshots/wayland.png and it is
ended with SIGTERM, as a session's end would.

    run_wayland.py [--shot NAME] -- build/linux/wayland/quorl-wayland [OPTIONS...]
"""
import argparse
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

from quorl_support import BUILD, wait_for
from quorl_support.compositor import Sway
from quorl_support.engine import wayland_pictures

SHOTS = BUILD / 'screenshots'


def session_socket():
    name = os.environ.get('WAYLAND_DISPLAY')
    if not name:
        return None
    path = Path(name) if name.startswith('/') else Path(os.environ.get('XDG_RUNTIME_DIR', '/nonexistent')) / name
    return path if path.exists() else None


def show_in_session(program):
    proc = subprocess.Popen(program)
    try:
        return proc.wait()
    except KeyboardInterrupt:
        proc.send_signal(signal.SIGINT)
        return proc.wait()


def show_headless(program, shot):
    with Sway(BUILD / 'run-wayland', [(1024, 768)]) as sway:
        proc = sway.start_client(program)
        try:
            wait_for(lambda: proc.poll() is not None or wayland_pictures(proc.pid, program[0]), 10,
                     what='its picture')
            time.sleep(3)  # deliberate: let it draw about as long as a person would look
            if proc.poll() is not None:
                print(f'{program[0]} ended (code {proc.returncode}) before the screenshot', file=sys.stderr)
                return proc.returncode or 1
            SHOTS.mkdir(parents=True, exist_ok=True)
            path = SHOTS / f'{shot}.png'
            sway.grab('HEADLESS-1').save(path)
            print(f'screenshot: {path}')
            proc.terminate()
            code = proc.wait(10)
            print(f'{program[0]} ended with code {code}')
            return code
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--shot', default='wayland', help='picture name (default: %(default)s)')
    parser.add_argument('program', nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    program = opts.program[1:] if opts.program[:1] == ['--'] else opts.program
    if not program:
        parser.error('no program given')
    if session_socket():
        return show_in_session(program)
    return show_headless(program, opts.shot)


if __name__ == '__main__':
    sys.exit(main())
