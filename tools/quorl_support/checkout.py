"""The checkout as a newcomer or CI has it, copied elsewhere.

A copy holds the files git tracks (as they are in the work tree, with
uncommitted changes) and new files that are not ignored, so that a
developer's tree and CI's fresh clone are tested alike. A copy is no git
checkout: commit_date() is the date a build there gets as
SOURCE_DATE_EPOCH, the one a clone of the commit would read from git.
"""
import shutil
import subprocess

from . import REPO


def work_tree_files():
    """The checkout's files, relative to it, as git lists them."""
    out = subprocess.run(['git', '-C', str(REPO), 'ls-files', '-z', '--cached', '--others', '--exclude-standard'],
                         capture_output=True, check=True).stdout
    return [name for name in out.decode().split('\0') if name and (REPO / name).is_file()]


def copy_checkout(dest, keep_times=False):
    """Copies the checkout's files to `dest`. Each copied file gets a time
    of its own, as in a fresh clone; with `keep_times`, files keep theirs,
    and one already there unchanged is left as it is, so that a build there
    goes on from the last one."""
    for name in work_tree_files():
        source, target = REPO / name, dest / name
        if keep_times and target.is_file() and target.stat().st_mtime_ns == source.stat().st_mtime_ns \
                and target.read_bytes() == source.read_bytes():
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        (shutil.copy2 if keep_times else shutil.copy)(source, target)


def commit_date():
    """The last commit's time (seconds since 1970, as text), or '0' with no history."""
    done = subprocess.run(['git', '-C', str(REPO), 'log', '-1', '--format=%ct'], capture_output=True, text=True)
    return done.stdout.strip() or '0'
