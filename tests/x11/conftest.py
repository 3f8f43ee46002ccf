"""The files the Linux hack's tests are given on their command line."""
from quorl_support.testing import add_files, file_fixture

FILES = {'hack': 'the hack under test, quorl',
         'x11_probe': "x11_probe: the tests' own windows, a window manager, reference pictures",
         'quorl_trace': "quorl-trace, the engine's calls",
         'manual': "the hack's manual page, quorl.6x"}


def pytest_addoption(parser):
    add_files(parser, FILES)


hack, x11_probe, quorl_trace, manual = map(file_fixture, FILES)
