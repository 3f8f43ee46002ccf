"""What the tests of the newcomer's pages share: a shell as a newcomer's
on a machine with no desktop, the Makefile's targets, and a clean tree to
type a command in."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest
from quorl_support import REPO
from quorl_support.checkout import commit_date, copy_checkout

# What a desktop session puts in the environment (a Wayland client with no
# WAYLAND_DISPLAY looks for wayland-0 in XDG_RUNTIME_DIR), and what a make
# that runs the suite hands to the makes it starts.
SESSION = {'DISPLAY', 'XAUTHORITY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'XDG_RUNTIME_DIR', 'XDG_SESSION_TYPE'}
OUTER_MAKE = {'MAKEFLAGS', 'MFLAGS', 'MAKELEVEL'}


def pytest_addoption(parser):
    parser.addoption('--jobs', type=int, default=2, help="each command's JOBS (default 2)")
    parser.addoption('--scratch', type=Path, help='a folder for the clean trees')


def newcomer_env():
    """The caller's environment with no desktop, no Wayland session and no
    outer make; the commit's date for the builds, as a clone reads it."""
    env = {k: v for k, v in os.environ.items() if k not in SESSION | OUTER_MAKE | {'PYTHONPATH'}}
    env['SOURCE_DATE_EPOCH'] = commit_date()
    return env


@pytest.fixture(scope='session')
def scratch(request):
    if request.config.getoption('--scratch') is None:
        pytest.fail('give --scratch FOLDER, for the clean trees')
    folder = request.config.getoption('--scratch').resolve()
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def make_in_a_clean_tree(words, tree, jobs, timeout):
    """`make WORDS JOBS=jobs` as a newcomer types it, in a fresh copy of the
    checkout at `tree` (nothing built: any earlier copy there is removed
    first): its exit status (or 'none after N s') and what it said, which
    TREE.log also keeps for a look when a check fails."""
    shutil.rmtree(tree, ignore_errors=True)
    copy_checkout(tree)
    log = tree.with_name(tree.name + '.log')
    with open(log, 'wb') as out:
        try:
            done = subprocess.run(['make', *words, f'JOBS={jobs}'], cwd=tree, env=newcomer_env(),
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, timeout=timeout)
            code = done.returncode
        except subprocess.TimeoutExpired:
            code = f'none after {timeout} s'
    return code, log.read_text(errors='replace')


def forget_clean_tree(tree):
    """Removes a tree make_in_a_clean_tree made, and its log, once its checks have passed."""
    shutil.rmtree(tree)
    tree.with_name(tree.name + '.log').unlink()


def run_make(*args, cwd=REPO):
    """make in `cwd`, in the newcomer's shell; its status and output."""
    done = subprocess.run(['make', *args], cwd=cwd, env=newcomer_env(), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


@pytest.fixture(scope='session')
def makefile_targets():
    """The Makefile's targets, as make's own database lists them (its
    built-in rules left out)."""
    _, database = run_make('--print-data-base', '--no-builtin-rules', '--no-builtin-variables',
                              '--question', 'help')
    files = database.split('\n# Files\n', 1)[1].split('\n# files hash-table stats', 1)[0].split('\n')
    targets = set()
    for before, line in zip(['', *files], files):
        target = re.match(r'([^#\s.][^:\s]*):(?!=)', line)
        if target and before != '# Not a target:':
            targets.add(target[1])
    return targets
