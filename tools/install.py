#!/usr/bin/env python3
"""Install a built tree for `make install`, and take it away again for
`make uninstall`, as a package manager would: the files, and then each
folder the install made, once it is empty.

    install.py install TREE      cmake --install TREE
    install.py uninstall TREE    the files the last install listed, then its folders

Both go under DESTDIR when the environment has one (make passes its own);
an uninstall takes the install's. The install lists its files, one a line
and without DESTDIR, in TREE/install_manifest.txt (CMake writes it), and
the folders it made, those that were not there before it, in
TREE/install_folders.txt. A folder that was there before is the system's
or another package's (/usr/bin, /usr/share/man/man6, xscreensaver's
/usr/libexec/xscreensaver) and is never removed, empty or not; one the
install made that now holds another file stays too.
"""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path, PurePosixPath

MANIFEST = 'install_manifest.txt'
FOLDERS = 'install_folders.txt'


def listed(path):
    """The lines of a list file, or none when there is no such file."""
    try:
        return [line for line in path.read_text().split('\n') if line]
    except FileNotFoundError:
        return []


def folders_of(files):
    """Every folder above the files, below the root, deepest first."""
    found = {parent for name in files for parent in PurePosixPath(name).parents if parent.parent != parent}
    return sorted(map(str, found), key=lambda name: (-name.count('/'), name))


def cmake_install(tree, destdir, quiet=False):
    """cmake --install under `destdir`; with `quiet`, its output only when it fails."""
    done = subprocess.run(['cmake', '--install', str(tree)], env=dict(os.environ, DESTDIR=destdir),
                          stdout=subprocess.PIPE if quiet else None, stderr=subprocess.STDOUT, text=True)
    if done.returncode:
        sys.exit(f'{done.stdout or ""}cmake --install {tree} failed')


def install(tree, destdir):
    # The files it will put in place, from an install into a folder of its
    # own: the folders of theirs that are not there yet are the install's.
    plan = tree / 'install-plan'
    shutil.rmtree(plan, ignore_errors=True)
    cmake_install(tree, str(plan), quiet=True)
    shutil.rmtree(plan)
    made_before = set(listed(tree / FOLDERS))  # an earlier install's are still the install's
    made = [folder for folder in folders_of(listed(tree / MANIFEST))
            if folder in made_before or not os.path.isdir(destdir + folder)]
    (tree / FOLDERS).write_text(''.join(f'{folder}\n' for folder in made))
    cmake_install(tree, destdir)


def uninstall(tree, destdir):
    files = listed(tree / MANIFEST)
    if not files:
        sys.exit(f'make uninstall: no {tree / MANIFEST}: nothing was installed')
    for name in files:
        print(f'removing {destdir}{name}')
        Path(destdir + name).unlink(missing_ok=True)
    for folder in listed(tree / FOLDERS):
        path = destdir + folder
        if os.path.isdir(path) and not os.listdir(path):
            print(f'removing {path}/')
            os.rmdir(path)
    (tree / FOLDERS).unlink(missing_ok=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('command', choices=['install', 'uninstall'])
    parser.add_argument('tree', type=Path, help='the built tree, e.g. build/linux')
    opts = parser.parse_args(argv)
    destdir = os.environ.get('DESTDIR', '')
    (install if opts.command == 'install' else uninstall)(opts.tree, destdir)
    return 0


if __name__ == '__main__':
    sys.exit(main())
