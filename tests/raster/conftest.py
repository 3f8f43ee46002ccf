"""The program quorl-render's tests are given on their command line."""
from quorl_support.testing import add_files, file_fixture

FILES = {'quorl_render': 'quorl-render, the program under test'}


def pytest_addoption(parser):
    add_files(parser, FILES)


quorl_render, = map(file_fixture, FILES)
