"""What quorl-wayland's tests are given on their command line: the saver,
the reference renderer, the tests' virtual pointer and idle inhibitor, and
the folder of their runs."""
from pathlib import Path
from types import SimpleNamespace

import pytest

from quorl_support import BUILD
from quorl_support.testing import add_files, file_fixture

FILES = {'quorl_wayland': 'the quorl-wayland under test',
         'quorl_render': "quorl-render: the picture each output must show",
         'pointer': "wayland_virtual_pointer, the tests' pointer",
         'idle_inhibitor': "wayland_idle_inhibitor, the tests' video player holding an idle inhibitor"}


def pytest_addoption(parser):
    add_files(parser, FILES)
    parser.addoption('--runs', type=Path, help='a folder for the runs (default: build/wayland-runs)')


quorl_wayland, quorl_render, pointer, idle_inhibitor = map(file_fixture, FILES)


@pytest.fixture(scope='session')
def runs(request):
    return (request.config.getoption('--runs') or BUILD / 'wayland-runs').resolve()


@pytest.fixture(scope='session')
def programs(quorl_wayland, quorl_render, pointer, idle_inhibitor, runs):
    """All of them by name: programs.quorl_wayland, .quorl_render,
    .pointer, .idle_inhibitor and .runs."""
    return SimpleNamespace(quorl_wayland=quorl_wayland, quorl_render=quorl_render, pointer=pointer,
                           idle_inhibitor=idle_inhibitor, runs=runs)
