"""The programs whose helps tests/common/test_help.py holds to what they do,
given on its command line."""
import pytest

from quorl_support.testing import add_files, file_fixture

FILES = {'hack': 'quorl, the X hack', 'quorl_wayland': 'quorl-wayland', 'quorl_trace': 'quorl-trace',
         'quorl_render': 'quorl-render'}


def pytest_addoption(parser):
    add_files(parser, FILES)


hack, quorl_wayland, quorl_trace, quorl_render = map(file_fixture, FILES)


@pytest.fixture(scope='session')
def programs(hack, quorl_wayland, quorl_trace, quorl_render):
    """{a program's name: its path}."""
    return {'quorl': hack, 'quorl-wayland': quorl_wayland, 'quorl-trace': quorl_trace, 'quorl-render': quorl_render}
