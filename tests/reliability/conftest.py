"""What the reliability tests of quorl.scr are given on their command line:
the saver, the program that reads control.ini and the dialog as the
platform does, and the folders and shares of their runs."""
from pathlib import Path

from quorl_support.testing import add_files, file_fixture

FILES = {'scr': 'the quorl.scr under test',
         'settings_probe': 'settings_probe.exe: control.ini and the open dialog, read as the platform reads them'}


def pytest_addoption(parser):
    add_files(parser, FILES)
    parser.addoption('--traces', type=Path, help='a folder for the Wine traces')
    parser.addoption('--group', default='1/1', help='K/N: every N-th case of a table from the K-th')


scr, settings_probe = map(file_fixture, FILES)
