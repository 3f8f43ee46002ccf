"""The Debian package as a user meets it: its control fields and contents
(`dpkg-deb -I`, `-c`), what lintian says of it, and the programs from it,
unpacked into a scratch root: the hack drawing with --root on a private
Xvfb, quorl-wayland covering the output of a private headless sway.

Run by pytest: `python3 -m pytest test_deb_package.py --deb DEB --quorl-version
VERSION --scratch FOLDER`."""
import gzip
import os
import re
import signal
import subprocess
import tempfile
from pathlib import Path

import sha256sums  # beside this file
from quorl_support import wait_for
from quorl_support.compositor import BACKGROUND, Sway
from quorl_support.display import XClient, start_xvfb, stop_xvfb

HACK = 'usr/libexec/xscreensaver/quorl'
WAYLAND = 'usr/bin/quorl-wayland'
AUTOSTART = 'usr/share/quorl/quorl-wayland.desktop'  # off until the user copies it (docs/wayland.md)
# Every path in the package, with its mode; directories end in /.
CONTENTS = {
    'usr/': 'drwxr-xr-x', 'usr/bin/': 'drwxr-xr-x', WAYLAND: '-rwxr-xr-x', 'usr/libexec/': 'drwxr-xr-x', 'usr/libexec/xscreensaver/': 'drwxr-xr-x',
    HACK: '-rwxr-xr-x',
    'usr/share/': 'drwxr-xr-x', 'usr/share/doc/': 'drwxr-xr-x', 'usr/share/doc/quorl/': 'drwxr-xr-x',
    'usr/share/quorl/': 'drwxr-xr-x', AUTOSTART: '-rw-r--r--',
    'usr/share/doc/quorl/changelog.gz': '-rw-r--r--', 'usr/share/doc/quorl/copyright': '-rw-r--r--',
    'usr/share/man/': 'drwxr-xr-x', 'usr/share/man/man1/': 'drwxr-xr-x',
    'usr/share/man/man1/quorl-wayland.1.gz': '-rw-r--r--', 'usr/share/man/man6/': 'drwxr-xr-x',
    'usr/share/man/man6/quorl.6x.gz': '-rw-r--r--',
    'usr/share/xscreensaver/': 'drwxr-xr-x', 'usr/share/xscreensaver/config/': 'drwxr-xr-x',
    'usr/share/xscreensaver/config/quorl.xml': '-rw-r--r--',
}


def dpkg_deb(*args):
    return subprocess.run(['dpkg-deb', *args], capture_output=True, text=True, check=True).stdout


def control_fields(text):
    """The control file's fields as `dpkg-deb -I` shows them (indented by
    one space); a field's continuation lines are joined to it."""
    fields, name = {}, None
    for line in text.splitlines():
        m = re.match(r'^ ([A-Z][A-Za-z-]*): (.*)$', line)
        if m:
            name = m[1]
            fields[name] = m[2]
        elif name and line.startswith('  '):
            fields[name] += '\n' + line[2:]
    return fields


def test_control_fields(deb, quorl_version):
    fields = control_fields(dpkg_deb('-I', str(deb)))
    assert deb.name == f'quorl_{quorl_version}_amd64.deb'
    for name, value in {'Package': 'quorl', 'Version': quorl_version, 'Architecture': 'amd64',
                        'Recommends': 'xscreensaver', 'Suggests': 'swayidle', 'Section': 'x11',
                        'Priority': 'optional'}.items():
        assert fields.get(name) == value, name
    depends = {re.sub(r' \(.*\)$', '', d.strip()) for d in fields['Depends'].split(',')}
    assert depends == {'libc6', 'libx11-6', 'libwayland-client0', 'libsystemd0'}
    assert 'xscreensaver' in fields['Description']
    assert 'Maintainer' in fields


def test_contents_belong_to_root_with_their_modes(deb):
    listed = {}
    for line in dpkg_deb('-c', str(deb)).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        assert owner == 'root/root', path
        listed[path.removeprefix('./')] = mode
    listed.pop('', None)  # the top directory ./
    assert listed == CONTENTS


def test_listed_in_sha256sums_and_checked_alone(deb, scratch):
    sha256sums.check_listed(deb)
    sha256sums.check_alone(deb, scratch / 'one-download')


def test_lintian_reports_no_errors_warnings_or_unhardened_programs(deb, scratch):
    # Every tag, down to the informational and pedantic ones: none may
    # be an error or a warning, nor say that a program lacks Debian's
    # hardening (hardening-no-bindnow, -fortify-functions, -pie,
    # -relro) or keeps a section that dh_strip removes from Debian's.
    # lintian unpacks into TMPDIR: keep that under build/ too.
    with tempfile.TemporaryDirectory(dir=scratch) as tmp:
        done = subprocess.run(['lintian', '--no-cfg', '--display-info', '--pedantic', str(deb)],
                              capture_output=True, text=True, timeout=300,
                              env=dict(os.environ, TMPDIR=tmp))
    print(done.stdout, end='')
    found = [line for line in done.stdout.splitlines()
             if (tag := re.match(r'([A-Z]): \S+: (\S+)', line))
             and (tag[1] in 'EW' or tag[2].startswith('hardening-')
                  or tag[2] == 'binary-has-unneeded-section')]
    assert found == []
    assert done.returncode in (0, 1), done.stderr  # 1: tags were found


def test_changelog_is_debians(deb, quorl_version, scratch):
    # A native package's changelog.gz, as dpkg reads it: this version
    # at the top, by the package's maintainer.
    with tempfile.TemporaryDirectory(dir=scratch) as root:
        dpkg_deb('-x', str(deb), root)
        changelog = Path(root) / 'usr/share/doc/quorl/changelog.gz'
        parsed = subprocess.run(['dpkg-parsechangelog', '-l', '-'], capture_output=True,
                                input=gzip.decompress(changelog.read_bytes()).decode(),
                                text=True, check=True).stdout
    fields = dict(re.findall(r'^(Version|Maintainer): (.*)$', parsed, re.M))
    maintainer = control_fields(dpkg_deb('-I', str(deb)))['Maintainer']
    assert fields == {'Version': quorl_version, 'Maintainer': maintainer}


def test_autostart_entry_is_valid_and_off_until_copied(deb, scratch):
    """The autostart entry docs/wayland.md tells users to copy: a valid desktop
    entry (desktop-file-validate) running `quorl-wayland --idle 600`,
    outside every autostart folder (CONTENTS has no etc/xdg/), so that it
    starts for nobody until copied."""
    with tempfile.TemporaryDirectory(dir=scratch) as root:
        dpkg_deb('-x', str(deb), root)
        entry = Path(root) / AUTOSTART
        done = subprocess.run(['desktop-file-validate', entry], capture_output=True, text=True, timeout=30)
        assert (done.returncode, done.stdout) == (0, '')
        assert '\nExec=quorl-wayland --idle 600\n' in entry.read_text()


def test_hack_from_the_package_runs(deb, quorl_version, scratch):
    with tempfile.TemporaryDirectory(dir=scratch) as root:
        dpkg_deb('-x', str(deb), root)
        hack = Path(root) / HACK
        version = subprocess.run([hack, '--version'], capture_output=True, text=True,
                                 timeout=30)
        assert (version.returncode, version.stdout) == (0, f'quorl {quorl_version}\n')
        xvfb, display = start_xvfb(640, 480, 24)
        screen = proc = None
        try:
            screen = XClient(display)
            env = {'PATH': '/usr/bin:/bin', 'DISPLAY': display}
            proc = subprocess.Popen([hack, '--root'], env=env, stdin=subprocess.DEVNULL)

            def drawn():
                if proc.poll() is not None:
                    raise AssertionError(f'the hack ended with code {proc.returncode}')
                return screen.grab().nonblack

            assert wait_for(drawn, 30, interval=0.1, what='the hack to draw') > 0
            proc.terminate()  # as xscreensaver ends a hack: the signal ends it
            assert proc.wait(10) == -signal.SIGTERM
        finally:
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
            if screen is not None:
                screen.close()
            stop_xvfb(xvfb, display)


def test_wayland_saver_from_the_package_runs(deb, quorl_version, scratch):
    with tempfile.TemporaryDirectory(dir=scratch) as root:
        dpkg_deb('-x', str(deb), root)
        saver = Path(root) / WAYLAND
        version = subprocess.run([saver, '--version'], capture_output=True, text=True, timeout=30)
        assert (version.returncode, version.stdout) == (0, f'quorl-wayland {quorl_version}\n')
        with Sway(scratch / 'sway', [(640, 480)]) as sway:  # not in the 0700 root: sway's user must reach it
            proc = sway.start_client([saver])
            try:
                def drawn():
                    if proc.poll() is not None:
                        raise AssertionError(f'quorl-wayland ended with code {proc.returncode}')
                    colours = sway.grab('HEADLESS-1').getcolors(1 << 24)
                    return BACKGROUND not in {c for _, c in colours} and len(colours) > 2
                wait_for(drawn, 30, interval=0.1, what='quorl-wayland to cover the output and draw')
                proc.terminate()  # as swayidle's session ends it
                assert proc.wait(10) == 0
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()

