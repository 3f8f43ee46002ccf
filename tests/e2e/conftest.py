"""What quorl.scr's end-to-end tests are given on their command line: the
saver, the program that changes the screen inside Wine, and where the
screenshots go."""
from pathlib import Path

import pytest

from quorl_support.testing import add_files, file_fixture

FILES = {'scr': 'the quorl.scr under test',
         'display_probe': "display_probe.exe: sets and reads the screen's size inside Wine"}


def pytest_addoption(parser):
    add_files(parser, FILES)
    parser.addoption('--shots', type=Path, help="a folder for the screenshots (default: one of pytest's)")


scr, display_probe = map(file_fixture, FILES)


@pytest.fixture(scope='session')
def shots(request, tmp_path_factory):
    folder = request.config.getoption('--shots')
    return folder.resolve() if folder is not None else tmp_path_factory.mktemp('shots')
