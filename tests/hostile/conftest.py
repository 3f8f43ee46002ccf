"""What the hostile tests are given on their command line: the built trees
whose tests they run again in a hostile shell."""
from pathlib import Path


def pytest_addoption(parser):
    parser.addoption('--host', type=Path, help='the built host tree')
    parser.addoption('--win32', type=Path, help='the built win32 tree')
