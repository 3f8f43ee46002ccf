"""What the tests of the downloads are given on their command line: the
packages, the programs they must hold, the version and a scratch folder."""
import pytest

from quorl_support.testing import add_files, file_fixture

FILES = {'deb': 'the .deb', 'win32_zip': 'the Windows zip', 'scr': 'the quorl.scr the tree built'}


def pytest_addoption(parser):
    add_files(parser, FILES)
    parser.addoption('--quorl-version', help="the project's version, as CMake has it")
    add_files(parser, {'scratch': 'a folder for scratch roots (under build/)'})


deb, win32_zip, scr = map(file_fixture, FILES)


@pytest.fixture(scope='session')
def quorl_version(request):
    version = request.config.getoption('--quorl-version')
    if version is None:
        pytest.fail('give --quorl-version VERSION')
    return version


@pytest.fixture(scope='session')
def scratch(request):
    folder = request.config.getoption('--scratch')
    if folder is None:
        pytest.fail('give --scratch FOLDER')
    folder = folder.resolve()
    folder.mkdir(parents=True, exist_ok=True)
    return folder
