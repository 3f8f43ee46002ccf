"""What the hack's tests under the xscreensaver daemon are given on their
command line: the hack, its settings dialog, and the folder of their runs."""
from pathlib import Path

from quorl_support.testing import add_files, file_fixture

FILES = {'hack': 'the hack under test, quorl', 'settings_xml': "its settings dialog, x11/quorl.xml"}


def pytest_addoption(parser):
    add_files(parser, FILES)
    parser.addoption('--runs', type=Path, help='a folder for the runs (default: build/daemon-runs)')


hack, settings_xml = map(file_fixture, FILES)
