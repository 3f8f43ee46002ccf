#!/usr/bin/env python3
"""Run Windows programs under Wine on a private X display, for tests and `make run`.

CLI: winebox.py wine [--name N] [--size WxH] -- PROGRAM.exe ARGS...
     winebox.py show [--prefix DIR] [--dialog REGEX] -- PROGRAM ARGS...

`wine` is CMake's cross-compiling emulator: a fresh box per program, its
stdout passed through, its exit code returned. `show` is `make run`.
Python programs use the package quorl_support (quorl_support.wine.WineBox).
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

from quorl_support import BUILD, wait_for
from quorl_support.wine import START_TIMEOUT, WineBox

LOOK_SECONDS = 3  # a screenshot after about as long as a person would look


def _copy_stdout(pipe):
    """Pass the program's stdout through as it comes, CRLF turned into LF."""
    held = b''
    for chunk in iter(lambda: pipe.read1(65536), b''):
        data = held + chunk
        held = b'\r' if data.endswith(b'\r') else b''  # its \n may be in the next chunk
        sys.stdout.buffer.write(data[:len(data) - len(held)].replace(b'\r\n', b'\n'))
        sys.stdout.buffer.flush()
    sys.stdout.buffer.write(held)
    sys.stdout.buffer.flush()


def cmd_wine(opts):
    width, height = map(int, opts.size.lower().split('x'))
    name = opts.name or Path(opts.program[0]).stem
    with WineBox(name, width, height) as box:
        proc = box.start(['wine', *opts.program], stdout=subprocess.PIPE)
        _copy_stdout(proc.stdout)
        code = proc.wait()
        if code != 0 and box.wine_messages():
            print(f'winebox: {opts.program[0]} ended with code {code}; Wine said:\n'
                  f'{box.wine_messages()}', file=sys.stderr)
        return code


def first_window(box, proc, executable):
    """Waits for the program's first window (Wine names its X class after
    the executable); None, after saying why on stderr, when it ends first
    or shows none in time."""
    try:
        box.wait_for_window(proc, class_name=f'^{re.escape(executable)}$', what='window',
                            timeout=START_TIMEOUT)
        return True
    except (RuntimeError, TimeoutError) as failure:
        print(f'winebox: {failure}', file=sys.stderr)
        return None


def cmd_show(opts):
    args = ['wine', *opts.program]
    watching = os.environ.get('DISPLAY')
    with WineBox('show', 1024, 768, 24, prefix=opts.prefix, display=watching) as box:
        if watching and 'XAUTHORITY' in os.environ:  # a desktop's display may want it
            box.env['XAUTHORITY'] = os.environ['XAUTHORITY']
        box.wine_log.unlink(missing_ok=True)
        proc = box.start(args)
        if not first_window(box, proc, Path(opts.program[0]).name):
            return proc.returncode or 1
        if watching:  # a person is watching: let them end it
            code = proc.wait()
            print(f'{opts.program[0]} ended with code {code}')
            return code
        time.sleep(LOOK_SECONDS)  # deliberate: about as long as a person would look
        # The picture is named by what the program showed.
        dialogs = box.find_windows(opts.dialog)
        shot = box.screenshot(BUILD / 'screenshots' / ('config.png' if dialogs else 'saver.png'))
        print(f'screenshot: {shot}')
        # End it as a user would: Escape cancels a dialog, any key ends a saver.
        if dialogs:
            # Wine focuses its active window itself; setting the X focus too
            # makes sure the key cannot land elsewhere.
            box.xdotool('windowfocus', dialogs[0], check=False)
            box.xdotool('key', 'Escape')
        else:
            box.xdotool('key', 'space')
        try:
            wait_for(lambda: proc.poll() is not None, 10, what='the program to end')
        except TimeoutError:
            print(f'winebox: {box.why(proc, "its end within 10 s of a key press")}', file=sys.stderr)
            return 1
        print(f'{opts.program[0]} ended with code {proc.returncode}')
        return proc.returncode


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    sub = parser.add_subparsers(dest='command', required=True)
    wine = sub.add_parser('wine', help='run a program in a fresh box, pass output and exit code')
    wine.add_argument('--name', help='box name (default: program name)')
    wine.add_argument('--size', default='1024x768', help='display size WxH')
    wine.add_argument('program', nargs=argparse.REMAINDER)
    show = sub.add_parser('show', help='show a program, screenshot it as build/screenshots/'
                          'config.png (the dialog) or saver.png, end it with a key')
    show.add_argument('--prefix', type=Path, help='Wine prefix to use as it is')
    show.add_argument('--dialog', default='^Slider$', help='title regex of the dialog window')
    show.add_argument('program', nargs=argparse.REMAINDER)
    opts = parser.parse_args(argv)
    if opts.program[:1] == ['--']:
        opts.program = opts.program[1:]
    if not opts.program:
        parser.error('no program given after --')
    # A SIGTERM (ctest timeout, make interrupted) still cleans up the box.
    signal.signal(signal.SIGTERM, lambda sig, frame: sys.exit(128 + sig))
    return cmd_wine(opts) if opts.command == 'wine' else cmd_show(opts)


if __name__ == '__main__':
    sys.exit(main())
