"""What quorl-wayland's tests are given on their command line: the saver,
the reference renderer, the tests' virtual pointer and the folder of their
runs."""
from pathlib import Path
from types import SimpleNamespace

import pytest

from quorl_support import BUILD
from quorl_support.testing import add_files, file_fixture

FILES = {'quorl_wayland': 'the quorl-wayland under test',
         'quorl_render': "quorl-render: the picture each output must show",
         'pointer': "wayland_virtual_pointer, the tests' pointer"}


def pytest_addoption(parser):
    add_files(parser, FILES)
    parser.addoption('--runs', type=Path, help='a folder for the runs (default: build/wayland-runs)')


quorl_wayland, quorl_render, pointer = map(file_fixture, FILES)


@pytest.fixture(scope='session')
def runs(request):
    return (request.config.getoption('--runs') or BUILD / 'wayland-runs').resolve()


@pytest.fixture(scope='session')
def programs(quorl_wayland, quorl_render, pointer, runs):
    """All of them by name: programs.quorl_wayland, .quorl_render,
    .pointer and .runs."""
    return SimpleNamespace(quorl_wayland=quorl_wayland, quorl_render=quorl_render, pointer=pointer, runs=runs)
