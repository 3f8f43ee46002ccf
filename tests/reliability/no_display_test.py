#!/usr/bin/env python3
"""quorl.scr started where Wine cannot open a window: DISPLAY names an X
display with no server. The saver and the dialog must end by themselves, at
once, with a nonzero exit code, instead of waiting for messages that never
come.

Usage: no_display_test.py --scr quorl.scr
"""
import subprocess
import unittest
from pathlib import Path

from quorl_support import saver as sd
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


class NoDisplay(unittest.TestCase):
    opts = None

    def test_ends_with_an_error(self):
        with WineBox('no-display', display=display_without_server()) as box:
            for args in (['/s'], ['/c'], []):
                with self.subTest(args=args):
                    try:
                        done = box.run(['wine', str(self.opts.scr), *args], timeout=END_TIMEOUT)
                    except subprocess.TimeoutExpired:
                        self.fail(f'quorl.scr {" ".join(args)} still ran after {END_TIMEOUT} s '
                                  f'with no display')
                    self.assertNotEqual(done.returncode, 0, 'a run with no window reported success')


if __name__ == '__main__':
    opts, argv = sd.parse_args()
    NoDisplay.opts = opts
    unittest.main(argv=argv, verbosity=2)
