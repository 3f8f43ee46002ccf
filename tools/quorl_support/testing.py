"""What the pytest suites share: the files their command lines name.

A folder's conftest.py registers them and makes each a fixture:

    FILES = {'hack': 'the hack under test, quorl', ...}
    def pytest_addoption(parser):
        add_files(parser, FILES)
    hack, ... = map(file_fixture, FILES)

and CTest gives them (`--hack $<TARGET_FILE:quorl>`), as a person does by hand.
"""
from pathlib import Path

import pytest


def option_of(name):
    return '--' + name.replace('_', '-')


def add_files(parser, files):
    """An option --NAME FILE for each of {name: help} (underscores as dashes)."""
    for name, help in files.items():
        parser.addoption(option_of(name), type=Path, help=help)


def file_fixture(name):
    """A session fixture called `name`: the file its option names, as an
    absolute path. A test that asks for it fails, saying why, when the
    command line names none or one that is not there."""
    option = option_of(name)

    @pytest.fixture(scope='session', name=name)
    def fixture(request):
        path = request.config.getoption(option)
        if path is None or not path.exists():
            pytest.fail(f'{option}: {path or "not given"}; build the tree that makes it')
        return path.resolve()
    return fixture
