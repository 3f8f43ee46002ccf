"""The reader of a running program's engine state (quorl_support.engine)
when the kernel's copy of its memory fails: EIO, seen now and then under
load while the program runs on, is read again, and one that persists ends
in a message that names it; any other error is not retried. The reads go to
this process's own memory, with os.pread standing in for the kernel's
answer.

Run by pytest: `python3 -m pytest test_memory_reader.py`.
"""
import errno
import os

import pytest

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


@pytest.fixture
def ticks():
    ticks = EngineTicks(os.getpid(), 'X86_64', lambda ticks: 0x1000)
    yield ticks
    ticks.close()


def test_eio_is_read_again(ticks, monkeypatch):
    pread, calls = failing_pread(3)
    monkeypatch.setattr(engine.os, 'pread', pread)
    assert ticks.peek() is None  # read at the fourth try
    assert len(calls) == 4


def test_eio_that_persists_says_so(ticks, monkeypatch):
    pread, calls = failing_pread(10 ** 6)
    monkeypatch.setattr(engine.os, 'pread', pread)
    monkeypatch.setattr(engine.time, 'sleep', lambda seconds: None)
    with pytest.raises(RuntimeError) as raised:
        ticks.peek()
    assert len(calls) == engine.READ_ATTEMPTS
    message = str(raised.value)
    assert f'process {os.getpid()} at 0x1000' in message
    assert os.strerror(errno.EIO) in message


def test_other_errors_are_not_retried(ticks, monkeypatch):
    pread, calls = failing_pread(1, errno.ESRCH)
    monkeypatch.setattr(engine.os, 'pread', pread)
    with pytest.raises(ProcessLookupError):
        ticks.peek()
    assert len(calls) == 1
