"""Parts of the suite in a hostile shell, and from a checkout at an odd path.

The shell holds what a Wine user's or a desktop's shell may hold: an existing
64-bit WINEPREFIX elsewhere (a fake one: a system.reg that says #arch=win64,
which is what Wine reads of a prefix's kind), WINEARCH=win64,
WINEDEBUG=-all, WINEDLLOVERRIDES that would disable user32 and gdi32,
WINESERVER and WINELOADER that name no program, a DISPLAY that no server
holds, XSCREENSAVER_WINDOW of no window, a German locale (made with
localedef under build/ and found through LOCPATH, so nothing of the system
changes) and a far time zone, with a HOME of its own. A handful of the
Wine and X tests of the built trees run in it (their commands as CTest
holds them), and must pass, and `make run` on the dead display must say
why it failed in Wine's own words; afterwards the fake prefix and the HOME
must be as they were, byte for byte and time for time.

The checkout part copies the project into build/ under a folder whose name
has a space, an apostrophe, an ampersand and brackets, at a path of at
least 200 characters (where a socket made under the checkout no longer fits
in a Unix socket's 107 bytes), configures and builds there (the host tree's
hack, its probes and quorl-wayland; quorl.scr in a win32 tree), runs the
tests of the hack's memory reader (the reliability runs LongRun,
HostileStarts and ProgramEdges), a test of the hack, quorl-wayland's tests
on sway, a sway nested in sway, swayidle, phoc and KWin, the runner's Wine
test and quorl.scr without a display, then `make install` into a DESTDIR
there (which has two of the system's folders already), `make uninstall`
(which leaves exactly those) and `make dist`, all in the same hostile shell; the
copy's sources must be left as they were.

Run by pytest: `python3 -m pytest test_hostile_environment.py::test_NAME --host
BUILD/host --win32 BUILD/win32`.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path, PurePath

import pytest

from quorl_support import BUILD, REPO
from quorl_support.checkout import commit_date, copy_checkout

HERE = BUILD / 'hostile'
LONG = 200  # characters of the copy's path at least


def odd_checkout():
    """The copy's folder: odd characters, and deep wherever this checkout is."""
    path = HERE / "with space's & [odd] (chars)"
    while len(str(path / 'quorl')) < LONG:
        path /= 'a folder as deep as a clone can be'
    return path / 'quorl'


ODD = odd_checkout()
PARALLEL = 4
STEP_TIMEOUT = 600  # seconds for a configure or a build on a loaded machine

# The built trees' tests run in the hostile shell: Wine's (a Python harness,
# a GoogleTest program through the emulator, the saver's password lock read
# from a Wine trace) and X's (the hack on Xvfb, its stderr parsed, and under
# the xscreensaver daemon).
SHELL_TESTS = {
    'win32': ['runner_says_why', 'program_settings_store', 'reliability.password_lock'],
    'host': ['x11.hack.sigterm_ends_it', 'x11.hack.bad_option', 'x11.hack.uncovered_area_turns_black_at_once',
             'reliability.x11.hack.HostileStarts', 'daemon.next_entry_ends_the_hack_by_its_signal'],
}
ODD_TESTS = {
    'host': ['reliability.x11.hack.LongRun', 'reliability.x11.hack.HostileStarts',
             'reliability.x11.hack.ProgramEdges', 'x11.hack.sigterm_ends_it',
             'wayland.TestEnding.test_input_ends_it',
             'wayland.TestOutputs.test_output_added_and_removed_while_it_draws',
             'wayland.TestUserPath.test_swayidle_starts_it_and_a_key_ends_it', 'wayland.TestIdle.test_sway',
             'wayland.compositors.phoc', 'wayland.compositors.kwin'],
    'win32': ['reliability.no_display'],
}
# Folders of the system's that the install puts files in, there before it
# in its DESTDIR: they stay, empty, while those it made go.
SYSTEM_FOLDERS = [PurePath('usr/bin'), PurePath('usr/share/man/man6')]
ODD_TARGETS = {'host': ['quorl', 'quorl-trace', 'x11_probe', 'x_client_resources', 'quorl-wayland', 'quorl-render',
                        'wayland_virtual_pointer', 'wayland_idle_inhibitor'],
               'win32': ['quorl']}


def snapshot(root):
    """{path: (kind, mode, size, mtime, sha256 of a file's bytes)} of everything under root."""
    found = {}
    for path in [root, *root.rglob('*')]:
        st = path.lstat()
        digest = hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() and not path.is_symlink() else ''
        found[str(path.relative_to(root))] = (st.st_mode, st.st_size, st.st_mtime_ns, digest)
    return found


def german_locale():
    """LOCPATH holding de_DE.UTF-8, made once under build/; None where
    Debian's locale sources are not installed (LANG is set all the same)."""
    where = HERE / 'locale'
    if (where / 'de_DE.UTF-8' / 'LC_CTYPE').is_file():
        return where
    if not Path('/usr/share/i18n/locales/de_DE').is_file():
        return None
    where.mkdir(parents=True, exist_ok=True)
    done = subprocess.run(['localedef', '-i', 'de_DE', '-f', 'UTF-8', str(where / 'de_DE.UTF-8')],
                          capture_output=True, text=True)
    return where if done.returncode in (0, 1) and (where / 'de_DE.UTF-8' / 'LC_CTYPE').is_file() else None


class HostileShell:
    """The hostile environment, with its HOME and fake prefix outside build/."""

    def __enter__(self):
        self.outside = Path(tempfile.mkdtemp(prefix='quorl-hostile-'))
        self.home = self.outside / 'home'
        (self.home / '.config').mkdir(parents=True)
        (self.home / '.profile').write_text('# a user\'s own\n')
        self.prefix = self.outside / 'wine64-prefix'
        (self.prefix / 'drive_c' / 'windows').mkdir(parents=True)
        (self.prefix / 'system.reg').write_text(
            'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n')
        (self.prefix / 'user.reg').write_text('WINE REGISTRY Version 2\n;; All keys relative to '
                                              '\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n')
        (self.prefix / 'drive_c' / 'windows' / 'control.ini').write_text('[S]\r\nImageType=3\r\n')
        self.env = dict(os.environ, HOME=str(self.home), WINEPREFIX=str(self.prefix),
                        WINEARCH='win64', WINEDEBUG='-all', WINEDLLOVERRIDES='user32,gdi32=d',
                        WINESERVER='/nonexistent/wineserver', WINELOADER='/nonexistent/wine',
                        DISPLAY=':65001', XSCREENSAVER_WINDOW='0x1234567', LANG='de_DE.UTF-8',
                        LC_ALL='de_DE.UTF-8', LANGUAGE='de', TZ='Pacific/Kiritimati')
        for make in ('MAKEFLAGS', 'MFLAGS', 'MAKELEVEL'):  # of a make that runs the suite
            self.env.pop(make, None)
        locales = german_locale()
        if locales is not None:
            self.env['LOCPATH'] = str(locales)
        if os.path.exists('/tmp/.X11-unix/X65001'):
            raise RuntimeError('an X server runs at :65001: the hostile DISPLAY must name none')
        self.before = snapshot(self.outside)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.outside, ignore_errors=True)

    def changes(self):
        """What changed in the HOME and the fake prefix, as a list of paths."""
        after = snapshot(self.outside)
        return sorted(p for p in self.before.keys() | after.keys() if self.before.get(p) != after.get(p))

    def run(self, command, cwd, timeout=STEP_TIMEOUT, env=None):
        """(ok, a report of the command with the end of its output)."""
        try:
            done = subprocess.run(command, cwd=cwd, env=env or self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
            code, out = done.returncode, done.stdout
        except subprocess.TimeoutExpired as timed_out:
            code, out = f'timeout after {timeout} s', timed_out.stdout or b''
        text = out.decode(errors='replace')
        return code == 0, f'{command} in {cwd}: exit {code}\n{text[-4000:]}'


def ctest_tests(tree, names):
    """{name: (command, working directory, environment additions)} as CTest holds them."""
    pattern = '^(' + '|'.join(re.escape(n) for n in names) + ')$'
    shown = json.loads(subprocess.run(['ctest', '--test-dir', str(tree), '-R', pattern, '--show-only=json-v1'],
                                      capture_output=True, text=True, check=True).stdout)
    found = {}
    for test in shown['tests']:
        properties = {p['name']: p['value'] for p in test.get('properties', [])}
        extra = dict(v.split('=', 1) for v in properties.get('ENVIRONMENT', []))
        found[test['name']] = (test['command'], properties.get('WORKING_DIRECTORY', str(tree)), extra,
                               float(properties.get('TIMEOUT', 600)))
    missing = set(names) - found.keys()
    if missing:
        raise AssertionError(f'{tree}: no tests {sorted(missing)} (build the tree first)')
    return found


def with_runs_of_its_own(tests):
    """The tests, each that names a folder for its runs (--runs) given one of
    its own under HERE: the suite may run the same test in the same tree
    meanwhile."""
    def own(command):
        if '--runs' not in command:
            return command
        at = command.index('--runs') + 1
        return [*command[:at], str(HERE / 'runs' / Path(command[at]).parent.name), *command[at + 1:]]
    return {name: (own(command), *rest) for name, (command, *rest) in tests.items()}


def run_tests(shell, tests):
    """Runs CTest's tests side by side in the shell; the failures' reports."""
    def one(item):
        name, (command, cwd, extra, timeout) = item
        ok, report = shell.run(command, cwd, timeout, env={**shell.env, **extra})
        return None if ok else f'{name}: {report}'
    with ThreadPoolExecutor(PARALLEL) as pool:
        return [f for f in pool.map(one, tests.items()) if f]


@pytest.fixture(scope='session')
def trees(request):
    """The built trees whose tests run in the hostile shell, by preset."""
    given = {name: request.config.getoption(f'--{name}') for name in ('host', 'win32')}
    missing = [name for name, tree in given.items() if tree is None or not tree.is_dir()]
    if missing:
        pytest.fail(f'give the built trees: --{" --".join(missing)}')
    return {name: tree.resolve() for name, tree in given.items()}


def test_wine_and_x_tests_pass_in_a_hostile_shell(trees):
    with HostileShell() as shell:
        tests = {}
        for tree, names in SHELL_TESTS.items():
            tests.update(ctest_tests(trees[tree], names))
        failures = run_tests(shell, with_runs_of_its_own(tests))
        # `make run` on the dead DISPLAY, which it takes as a desktop's:
        # its report of the failed start carries Wine's own words.
        ran, report = shell.run(['make', 'run', 'JOBS=6'], REPO, timeout=300)
        changed = shell.changes()
    assert failures == [], '\n\n'.join(failures)
    assert not ran, report
    assert 'Wine said:' in report
    assert 'no driver could be loaded' in report
    assert changed == [], 'the HOME or the fake prefix outside build/ changed'


def test_checkout_at_an_odd_path_builds_and_passes():
    ODD.mkdir(parents=True, exist_ok=True)
    copy_checkout(ODD, keep_times=True)  # a build there goes on from the last one
    # The copy's files and folders but its build/ (the top folder's time
    # changes as build/ is made in it).
    def source_files():
        return {p: v for p, v in snapshot(ODD).items() if p != '.' and not p.startswith('build')}
    sources = source_files()
    with HostileShell() as shell:
        shell.env['SOURCE_DATE_EPOCH'] = commit_date()  # the copy has no history
        for preset, targets in ODD_TARGETS.items():
            for step in (['cmake', '--log-level=WARNING', '--preset', preset],
                         ['cmake', '--build', '--preset', preset, '-j', '6', '--target', *targets]):
                ok, report = shell.run(step, ODD)
                assert ok, report
        tests = {}
        for preset, names in ODD_TESTS.items():
            tests.update(ctest_tests(ODD / 'build' / preset, names))
        runner = [sys.executable, '-B', '-m', 'quorl_support.environment', sys.executable, '-B', '-m', 'pytest',
                  '-p', 'no:cacheprovider', '-q', 'test_runner.py']
        tests['runner_says_why (copy)'] = (runner, str(ODD / 'tests/win32/runner'), {'PYTHONPATH': str(ODD / 'tools')},
                                           300)
        failures = run_tests(shell, tests)
        dest = ODD / 'build' / 'dest dir'
        shutil.rmtree(dest, ignore_errors=True)
        for folder in SYSTEM_FOLDERS:
            (dest / folder).mkdir(parents=True)
        installed = left = None
        ok, report = shell.run(['make', 'install', f'DESTDIR={dest}'], ODD)
        if ok:
            installed = sorted(str(p.relative_to(dest)) for p in dest.rglob('*') if p.is_file())
            ok, report = shell.run(['make', 'uninstall', f'DESTDIR={dest}'], ODD)
            left = sorted(str(p.relative_to(dest)) for p in dest.rglob('*'))
        packed, dist_report = shell.run(['make', 'dist', 'JOBS=6'], ODD)
        changed = shell.changes()
    assert failures == [], '\n\n'.join(failures)
    assert ok, report
    assert packed, dist_report
    version = re.search(r'^project\(Quorl VERSION ([0-9.]+)', (ODD / 'CMakeLists.txt').read_text(), re.M)[1]
    assert sorted(p.name for p in (ODD / 'build' / 'dist').iterdir()) == sorted(
        ['SHA256SUMS', f'quorl-{version}-win32.zip', f'quorl-{version}-web.zip', f'quorl_{version}_amd64.deb'])
    assert 'usr/libexec/xscreensaver/quorl' in installed
    assert left == sorted({str(f) for folder in SYSTEM_FOLDERS for f in [folder, *folder.parents]
                           if f != PurePath('.')}), "make uninstall left files or folders it made, or took the system's"
    assert changed == [], 'the HOME or the fake prefix outside build/ changed'
    after = source_files()
    assert sorted(p for p in sources.keys() | after.keys() if sources.get(p) != after.get(p)) == [], \
        'the sources of the copy changed'

