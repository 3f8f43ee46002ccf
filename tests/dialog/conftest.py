"""What the dialog's end-to-end test is given on its command line: the saver."""
from quorl_support.testing import add_files, file_fixture

FILES = {'scr': 'the quorl.scr under test'}


def pytest_addoption(parser):
    add_files(parser, FILES)


scr, = map(file_fixture, FILES)
