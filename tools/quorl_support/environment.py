"""The environment of every program the project starts.

A caller's shell may hold variables that change what the programs do or
say: WINEDEBUG=-all silences the messages a runner reports, WINEPREFIX and
WINEARCH point at another prefix, WINESERVER and WINELOADER at another Wine,
DISPLAY at a live desktop, LANG and LC_* translate the messages a test
reads, TZ moves the dates a build writes. clean() is the caller's
environment without any of them, with the locale and the time zone fixed;
quorl_support.wine adds the variables of a box's own prefix, and a test the
DISPLAY of its own X server.

As a program it runs a command in that environment (CTest's QUORL_PYTHON
and the Makefile start every Python program this way):

    python3 -m quorl_support.environment [--keep-display] COMMAND ARGS...

--keep-display keeps the caller's DISPLAY (and XAUTHORITY) and
WAYLAND_DISPLAY, for `make run`, `run-linux` and `run-wayland` on a desktop:
the one variable docs/tools.md leaves to the user.
"""
import os
import sys

# Set for every program: messages in English, parsed as the tests expect
# them, and dates in UTC.
FIXED = {'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8', 'TZ': 'UTC'}
# Dropped from the caller's environment, besides every WINE* variable
# (Wine reads many more than the six wine.wine_env sets) and every LC_*.
DROPPED = {'DISPLAY', 'XAUTHORITY', 'XSCREENSAVER_WINDOW', 'WAYLAND_DISPLAY', 'LANGUAGE'}
DESKTOP = {'DISPLAY', 'XAUTHORITY', 'WAYLAND_DISPLAY'}


def _dropped(name, keep):
    if name in keep:
        return False
    return name in DROPPED or name.startswith(('WINE', 'LC_'))


def clean(keep=()):
    """The caller's environment, less what would change a program's result,
    plus FIXED. `keep` names variables to take from the caller as they are."""
    env = {k: v for k, v in os.environ.items() if not _dropped(k, set(keep))}
    env.update(FIXED)
    return env


def main(argv):
    keep = ()
    if argv[:1] == ['--keep-display']:
        keep, argv = DESKTOP, argv[1:]
    if not argv:
        sys.exit('usage: python3 -m quorl_support.environment [--keep-display] COMMAND ARGS...')
    os.execvpe(argv[0], argv, clean(keep))


if __name__ == '__main__':
    main(sys.argv[1:])
