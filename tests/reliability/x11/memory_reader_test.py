#!/usr/bin/env python3
"""The reader of a running program's engine state (quorl_support.engine)
when the kernel's copy of its memory fails: EIO, seen now and then under
load while the program runs on, is read again, and one that persists ends
in a message that names it; any other error is not retried. The reads go to
this process's own memory, with os.pread standing in for the kernel's
answer.

Usage: memory_reader_test.py [unittest arguments]
"""
import errno
import os
import unittest
from unittest import mock

from quorl_support import engine
from quorl_support.engine import EngineTicks


def failing_pread(failures, error=errno.EIO):
    """An os.pread that fails `failures` times with `error`, then reads."""
    calls = []

    def pread(fd, size, offset):
        calls.append(offset)
        if len(calls) <= failures:
            raise OSError(error, os.strerror(error))
        return b'\xff' * size  # not a consistent state
    return pread, calls


class MemoryReader(unittest.TestCase):
    def setUp(self):
        self.ticks = EngineTicks(os.getpid(), 'X86_64', lambda ticks: 0x1000)
        self.addCleanup(self.ticks.close)

    def test_eio_is_read_again(self):
        pread, calls = failing_pread(3)
        with mock.patch.object(engine.os, 'pread', pread):
            self.assertIsNone(self.ticks.peek())  # read at the fourth try
        self.assertEqual(len(calls), 4)

    def test_eio_that_persists_says_so(self):
        pread, calls = failing_pread(10 ** 6)
        with mock.patch.object(engine.os, 'pread', pread), mock.patch.object(engine.time, 'sleep'):
            with self.assertRaises(RuntimeError) as raised:
                self.ticks.peek()
        self.assertEqual(len(calls), engine.READ_ATTEMPTS)
        message = str(raised.exception)
        self.assertIn(f'process {os.getpid()} at 0x1000', message)
        self.assertIn(os.strerror(errno.EIO), message)

    def test_other_errors_are_not_retried(self):
        pread, calls = failing_pread(1, errno.ESRCH)
        with mock.patch.object(engine.os, 'pread', pread):
            with self.assertRaises(ProcessLookupError):
                self.ticks.peek()
        self.assertEqual(len(calls), 1)


if __name__ == '__main__':
    unittest.main(verbosity=2)
