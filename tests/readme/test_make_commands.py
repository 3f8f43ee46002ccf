"""The commands the README and docs/ offer beyond `make run*` (which
test_run_commands.py runs) and `make help` (test_help.py), each typed as a
newcomer types it, in a clean tree of its own (the checkout's files copied,
nothing built), with no display and no Wayland session, side by side:

- `make dist`: build/dist holds the downloads and SHA256SUMS, which lists
  each of them; a folder holding one download and SHA256SUMS passes
  `sha256sum -c --ignore-missing SHA256SUMS`, and fails it once a byte of
  the download is changed;
- `make install DESTDIR=...` into an empty folder: the programs there run
  and say the version, every file the install lists is there and nothing
  else; `make uninstall` with the same DESTDIR leaves the folder empty (the
  hostile test installs into a DESTDIR that holds folders of the system's,
  which uninstall must keep);
- `make animations`: writes each GIF of docs/images anew, and the same
  bytes as those checked in;
- `make bench QUICK=1 AGAINST=build` (the tree's own build folder as the
  other build, so that the measurements against another build run too):
  status 0, and from each bench of bench/ a table with rows in it, and
  the note that says its figures are quick ones.

Every command the documents offer is run here, by those two files, or by
`make test` itself (the suite; the trees it builds).
"""
import re
import shutil
import subprocess

import pytest

from quorl_support import REPO
from quorl_support.bench import QUICK_NOTE
from quorl_support.documents import make_commands
from conftest import forget_clean_tree, make_in_a_clean_tree, run_make

TIMEOUT = 1800  # seconds for a command building from nothing, on a loaded machine
VERSION = re.search(r'^project\(Quorl VERSION ([0-9.]+)', (REPO / 'CMakeLists.txt').read_text(), re.M)[1]
DOWNLOADS = [f'quorl-{VERSION}-win32.zip', f'quorl_{VERSION}_amd64.deb', f'quorl-{VERSION}-web.zip']
# Where the suite runs each command of the documents that this file does not.
ELSEWHERE = {'help': 'test_help.py', 'test': 'the suite itself',
             **{tree: "make test's build" for tree in ('build', 'host', 'win32', 'linux', 'fuzz', 'web')}}
HERE = {'dist', 'install', 'uninstall', 'animations', 'bench'}
# The header of each bench's table (tools/quorl_support/bench.py's Table).
TABLE = re.compile(r'^\| figure +\| quorl +\| reference +\| ratio +\| goal +\| +\|$', re.M)


@pytest.fixture
def clean_tree(scratch, request):
    """make(*words): make_in_a_clean_tree in a tree named after the test,
    with the suite's --jobs, which must end with status 0; the tree and what
    the command said."""
    tree = scratch / request.node.name
    jobs = request.config.getoption('--jobs')

    def make(*words):
        code, said = make_in_a_clean_tree(words, tree, jobs, TIMEOUT)
        assert code == 0, f'make {" ".join(words)} in {tree}: exit {code}; it said:\n{said[-6000:]}'
        return tree, said
    return make


def tables_in(said):
    """The rows of each table a bench printed (tools/quorl_support/bench.py's
    Table), its sections' headings left out."""
    tables = []
    for header in TABLE.finditer(said):
        lines = said[header.end():].lstrip('\n').split('\n')[1:]  # after the |---| line
        rows = []
        for line in lines:
            if not line.startswith('|'):
                break
            if not line.startswith('| **'):
                rows.append(line)
        tables.append(rows)
    return tables


def test_every_command_offered_is_run_by_a_test():
    for target, *_ in make_commands():
        assert target.startswith('run') or target in HERE or target in ELSEWHERE, \
            f'make {target}: which test runs it? Run it here, or say where in ELSEWHERE'


def sha256sum_check(folder):
    return subprocess.run(['sha256sum', '-c', '--ignore-missing', 'SHA256SUMS'], cwd=folder,
                          capture_output=True, text=True)


def test_dist(clean_tree, tmp_path):
    tree, _ = clean_tree('dist')
    dist = tree / 'build' / 'dist'
    assert sorted(p.name for p in dist.iterdir()) == sorted(['SHA256SUMS', *DOWNLOADS])
    sums = (dist / 'SHA256SUMS').read_text()
    assert sorted(re.findall(r'^[0-9a-f]{64}  (\S+)$', sums, re.M)) == sorted(DOWNLOADS), sums
    for name in DOWNLOADS:
        folder = tmp_path / name
        folder.mkdir()
        shutil.copy(dist / 'SHA256SUMS', folder)
        shutil.copy(dist / name, folder)
        done = sha256sum_check(folder)
        assert (done.returncode, done.stdout) == (0, f'{name}: OK\n'), done
        data = bytearray((folder / name).read_bytes())
        data[len(data) // 2] ^= 1
        (folder / name).write_bytes(data)
        assert sha256sum_check(folder).returncode == 1, f'{name} changed, and sha256sum -c still passes'
    forget_clean_tree(tree)


def test_install_and_uninstall(clean_tree, scratch):
    dest = scratch / 'dest dir'
    shutil.rmtree(dest, ignore_errors=True)
    dest.mkdir()
    tree, _ = clean_tree('install', f'DESTDIR={dest}')
    listed = (tree / 'build' / 'linux' / 'install_manifest.txt').read_text().split()
    assert sorted(f'/{p.relative_to(dest)}' for p in dest.rglob('*') if not p.is_dir()) == sorted(listed)
    for program in ('usr/libexec/xscreensaver/quorl', 'usr/bin/quorl-wayland'):
        done = subprocess.run([dest / program, '--version'], capture_output=True, text=True, timeout=30)
        assert (done.returncode, done.stdout.split()[-1:]) == (0, [VERSION]), (program, done)
    code, said = run_make('uninstall', f'DESTDIR={dest}', cwd=tree)
    assert code == 0, said
    assert list(dest.iterdir()) == [], 'make uninstall left files or folders behind'
    dest.rmdir()
    forget_clean_tree(tree)


def test_animations(clean_tree):
    checked_in = {p.name: p.read_bytes() for p in (REPO / 'docs' / 'images').glob('*.gif')}
    assert len(checked_in) >= 5
    tree, said = clean_tree('animations')
    configured = (tree / 'build' / 'linux' / 'CMakeCache.txt').stat().st_mtime_ns
    for name, data in sorted(checked_in.items()):
        made = tree / 'docs' / 'images' / name
        assert made.stat().st_mtime_ns > configured, f'make animations did not write {name}:\n{said[-3000:]}'
        assert made.read_bytes() == data, f'make animations drew other bytes for {name} than docs/images holds'
    forget_clean_tree(tree)


def test_bench_quick(clean_tree):
    tree, said = clean_tree('bench', 'QUICK=1', 'AGAINST=build')
    benches = sorted(p.name for p in (tree / 'bench').glob('*_bench.py'))
    assert len(benches) >= 4
    tables = tables_in(said)
    assert len(tables) == len(benches), f'{len(tables)} tables from {benches}:\n{said[-6000:]}'
    for rows in tables:
        assert len(rows) >= 3, rows
    notes = re.findall(rf'^(\S+) {re.escape(QUICK_NOTE)}$', said, re.M)
    assert sorted(notes) == benches, said[-6000:]
    forget_clean_tree(tree)
