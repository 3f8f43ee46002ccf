#!/usr/bin/env python3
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

Usage: password_lock_test.py --scr quorl.scr --traces DIR
"""
import re
import shutil
import unittest
from pathlib import Path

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


class PasswordLock(unittest.TestCase):
    opts = None

    @classmethod
    def setUpClass(cls):
        cls.traces = cls.opts.traces
        shutil.rmtree(cls.traces, ignore_errors=True)  # what an earlier run left
        cls.traces.mkdir(parents=True)
        cls.box = cls.enterClassContext(WineBox('password-lock'))
        cls.box.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\Debug', '/v', 'RelayInclude',
                     '/d', RELAY_INCLUDE, '/f'], check=True)
        cls.env = dict(cls.box.env, WINEDEBUG='-all,+relay')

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
            return sd.start_saver(self.box, self.opts.scr, env=self.env, stderr=err)

    def lock_calls(self, trace):
        return len(LOCK_CALL.findall(trace.read_bytes()))

    def inputs(self):
        box = self.box
        # Back and forth between two points 40 px apart, far past the saver's
        # tolerance of 2 px.
        moves = iter([(472, 344), (512, 384)] * 10)
        return {
            'key': lambda: box.xdotool('key', 'space'),
            'click': lambda: box.xdotool('click', '--delay', 0, 1),
            'motion': lambda: box.xdotool('mousemove', *next(moves)),
        }

    def test_input_locks_exactly_when_protected(self):
        self.box.xdotool('mousemove', 512, 384)
        inputs = self.inputs()
        cases = [  # PWProtected, input, LockWorkStation calls
            (1, 'key', 1), (1, 'click', 1), (1, 'motion', 1), (2, 'key', 1),
            (0, 'key', 0), (0, 'click', 0), (0, 'motion', 0), (None, 'key', 0),
        ]
        for run, (password, name, calls) in enumerate(cases):
            with self.subTest(PWProtected=password, input=name):
                self.put_settings(password)
                trace = self.traces / f'{run}-{password}-{name}.txt'
                proc, _ = self.start_traced(trace)
                try:
                    inputs[name]()
                    self.assertLess(sd.wait_exit(proc), LIMIT, f'{name} did not end the saver')
                finally:
                    sd.stop(proc)
                self.assertEqual(proc.returncode, 0, 'exit code')
                self.assertEqual(self.lock_calls(trace), calls, f'LockWorkStation calls in {trace}')

    def test_no_lock_when_a_second_saver_takes_the_screen(self):
        box = self.box
        self.put_settings(1)
        first_trace, second_trace = self.traces / 'first.txt', self.traces / 'second.txt'
        first, _ = self.start_traced(first_trace)
        second = None
        try:
            second, _ = self.start_traced(second_trace)
            self.assertLess(sd.wait_exit(first), LIMIT, 'the first saver stayed under the second')
            box.xdotool('key', 'space')
            self.assertLess(sd.wait_exit(second), LIMIT, 'the key did not end the second saver')
        finally:
            for proc in (first, second):
                if proc is not None:
                    sd.stop(proc)
        self.assertEqual((first.returncode, second.returncode), (0, 0), 'exit codes')
        self.assertEqual(self.lock_calls(first_trace), 0, 'the displaced saver locked')
        self.assertEqual(self.lock_calls(second_trace), 1, 'the key did not lock')


if __name__ == '__main__':
    opts, argv = sd.parse_args([('--traces', {'required': True, 'type': Path,
                                              'help': 'folder for the Wine traces'})])
    PasswordLock.opts = opts
    unittest.main(argv=argv, verbosity=2)
