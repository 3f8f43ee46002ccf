#!/usr/bin/env python3
"""Run the Linux hack for `make run-linux`.

With an X display, the hack shows in a window of its own until that window
is closed (or Ctrl-C). With no display, it draws on the root window of a
private Xvfb for a few seconds; the picture is saved to
build/screenshots/linux.png and the hack is ended with SIGTERM, as the
xscreensaver daemon ends it: it ends by that signal, which is success here.

    run_hack.py [--shot NAME] -- build/linux/quorl [OPTIONS...]
"""
import argparse
import os
import signal
import subprocess
import sys
import time

from quorl_support import BUILD, wait_for
from quorl_support.display import XClient, start_xvfb, stop_xvfb
from quorl_support.environment import clean

SHOTS = BUILD / 'screenshots'


def show_on_display(program):
    proc = subprocess.Popen([program[0], '--window', *program[1:]])
    try:
        return proc.wait()
    except KeyboardInterrupt:
        proc.send_signal(signal.SIGINT)
        return 0 if proc.wait() == -signal.SIGINT else proc.returncode or 1


def show_headless(program, shot):
    xvfb, display = start_xvfb(1024, 768, 24)
    try:
        env = dict(clean(), DISPLAY=display)  # no XSCREENSAVER_WINDOW of the caller's
        proc = subprocess.Popen([program[0], '--root', *program[1:]], env=env, stdin=subprocess.DEVNULL)
        time.sleep(3)  # deliberate: let it draw about as long as a person would look
        if proc.poll() is not None:
            print(f'{program[0]} ended (code {proc.returncode}) before the screenshot', file=sys.stderr)
            return proc.returncode or 1
        screen = XClient(display)
        try:
            path = screen.grab().save(SHOTS / f'{shot}.png').path
        finally:
            screen.close()
        print(f'screenshot: {path}')
        proc.terminate()
        try:
            code = wait_for(lambda: proc.poll() is not None and [proc.returncode], 10,
                            what='the hack to end on SIGTERM')[0]
        except TimeoutError:
            proc.kill()
            proc.wait()
            print(f'{program[0]} did not end on SIGTERM', file=sys.stderr)
            return 1
        if code == -signal.SIGTERM:
            print(f'{program[0]} ended by SIGTERM')
            return 0
        print(f'{program[0]} ended with code {code}, not by SIGTERM', file=sys.stderr)
        return code or 1
    finally:
        stop_xvfb(xvfb, display)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--shot', default='linux', help='screenshot name (default: linux)')
    parser.add_argument('program', nargs=argparse.REMAINDER)
    opts = parser.parse_args(argv)
    program = opts.program[1:] if opts.program[:1] == ['--'] else opts.program
    if not program:
        parser.error('no program given')
    if os.environ.get('DISPLAY'):
        return show_on_display(program)
    return show_headless(program, opts.shot)


if __name__ == '__main__':
    sys.exit(main())
