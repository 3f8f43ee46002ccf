#!/usr/bin/env python3
"""Builds one preset twice from clean, in two copies of the checkout at
different paths, at different times, with another umask and time zone, and
checks that the named files come out byte for byte the same.

Usage: reproducible_build.py --preset P [--define VAR=VALUE]... --target T FILE...
FILE is relative to a copy: build/win32/quorl.scr, or with the target
`dist` (CPack) also a package in the tree's dist folder: build/win32/dist.
The defines are those `make dist` configures the tree with; configuring
must not warn (a person making the downloads reads every warning).

The copies hold the checkout's files as quorl_support.checkout copies them,
uncommitted changes included. Both builds get the same
SOURCE_DATE_EPOCH: the copies are no git checkouts, and "the same commit"
has one date. Copies stay under build/ for a look when the bytes differ."""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

from quorl_support import BUILD
from quorl_support.checkout import copy_checkout

# Two builds that share nothing but the sources and the commit's date.
CLONES = (
    {'name': 'a', 'umask': 0o022, 'tz': 'UTC0'},
    {'name': 'second-clone-at-a-longer-path', 'umask': 0o002, 'tz': 'Asia/Tokyo'},
)


def build(dest, clone, opts, epoch):
    shutil.rmtree(dest, ignore_errors=True)
    old_umask = os.umask(clone['umask'])
    try:
        copy_checkout(dest)  # a fresh time on every file
        env = dict(os.environ, SOURCE_DATE_EPOCH=epoch, TZ=clone['tz'])
        configure = ['cmake', '--preset', opts.preset, *(f'-D{define}' for define in opts.define)]
        steps = [configure, ['cmake', '--build', '--preset', opts.preset, '--target', opts.target, '-j4']]
        for step in steps:
            done = subprocess.run(step, cwd=dest, env=env, capture_output=True, text=True)
            if done.returncode:
                sys.exit(f'{" ".join(step)} in {dest} failed:\n{done.stdout}{done.stderr}')
            if step is configure and 'CMake Warning' in done.stderr:
                sys.exit(f'{" ".join(step)} in {dest} warned:\n{done.stderr}')
    finally:
        os.umask(old_umask)


def differences(a, b, limit=10):
    """Offsets (from 0) where two files differ, as `cmp -l` would list them."""
    x, y = a.read_bytes(), b.read_bytes()
    offsets = [i for i in range(min(len(x), len(y))) if x[i] != y[i]][:limit]
    return offsets, len(x), len(y)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--preset', required=True)
    parser.add_argument('--define', action='append', default=[], metavar='VAR=VALUE',
                        help='a cache variable to configure with, as `make dist` does')
    parser.add_argument('--target', required=True)
    parser.add_argument('--source-date-epoch', default='',
                        help="the commit's date (default: 0 when there is none)")
    parser.add_argument('files', nargs='+', type=Path)
    opts = parser.parse_args()
    epoch = opts.source_date_epoch or '0'
    top = BUILD / f'reproducible-{opts.preset}'
    copies = [top / clone['name'] for clone in CLONES]
    for dest, clone in zip(copies, CLONES):
        build(dest, clone, opts, epoch)

    failed = False
    for name in opts.files:
        a, b = (dest / name for dest in copies)
        for path in (a, b):
            if not path.is_file():
                sys.exit(f'{path}: not built')
        digest = hashlib.sha256(a.read_bytes()).hexdigest()
        if a.read_bytes() == b.read_bytes():
            print(f'{name}: the same {a.stat().st_size} bytes from both builds, sha256 {digest}',
                  flush=True)
            continue
        failed = True
        offsets, size_a, size_b = differences(a, b)
        print(f'FAIL: {name} differs: {size_a} and {size_b} bytes, first differing offsets '
              f'{offsets}; see {a} and {b}', file=sys.stderr)
    if not failed:
        shutil.rmtree(top)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
