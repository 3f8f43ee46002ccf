"""quorl-wayland on each compositor Debian 12 ships that starts here.

Run by pytest, as test_wayland.py is: `test_compositors.py::test_compositor[sway]`.

One table, COMPOSITORS: how each compositor is started (headless, or nested
in a headless sway whose grim and seat then reach it), whether its pixels
can be read back and which input can be sent to it. For each, one test:
the saver starts and covers every output (a pattern is drawn at each
output's size, and where there are pixels they are quorl-render's, exactly),
ends with 0 on SIGTERM, on a key and on a pointer motion where they can be
sent, and ends with 1 and one line when the compositor dies. What each
compositor does that matters here is written beside the code that starts
it, in tools/quorl_support/compositor.py.
"""
import subprocess
from dataclasses import dataclass, field
from typing import Callable

import pytest

import test_wayland as common
from quorl_support import wait_for
from quorl_support.compositor import Mutter, NestedCage, NestedKWin, NestedWeston, Phoc, Sway, shown_at
from quorl_support.engine import EngineTicks

SIZE = (640, 480)
TICKS = 150
LOST = 'quorl-wayland: lost the connection to the compositor'
WESTON = (SIZE[0] - 40, SIZE[1] - 80)  # with weston's frame, inside the outer output
TWO = {'HEADLESS-1': SIZE, 'HEADLESS-2': (400, 300)}


@dataclass
class Compositor:
    # (folder, the outer sway or None, the pointer program) -> the compositor the saver runs in
    start: Callable
    nested: bool = False     # in a headless sway of SIZE
    pixels: bool = True      # grim reads its output (its own or the outer sway's)
    key: bool = True         # wtype reaches the saver
    motion: bool = True      # the tests' virtual pointer reaches the saver
    layer_shell: bool = True  # without it the saver says so in one line, and shows a fullscreen window
    # {output: size} its outputs, by the names grim of it (or of the outer
    # sway) knows; several where it has the layer shell (without it, a
    # window per output is the client's own behaviour, tested elsewhere)
    outputs: dict = field(default_factory=lambda: {'HEADLESS-1': SIZE})


COMPOSITORS = {
    'sway': Compositor(lambda folder, outer, pointer: Sway(folder, list(TWO.values())), outputs=TWO),
    'phoc': Compositor(lambda folder, outer, pointer: Phoc(folder, list(TWO.values())), outputs=TWO),
    # One output: nested, KWin's outputs are windows of the outer sway and
    # take the sizes it tiles them to, which change as each window comes
    # (the first is the whole outer output until the second is there). No key: KWin ends when the outer seat's keyboard goes away, and wtype's
    # goes after each key; KDE's fake input is for KDE's own programs.
    'kwin': Compositor(lambda folder, outer, pointer: NestedKWin(outer, pointer, *SIZE), nested=True,
                       key=False),
    # No pixels: mutter has no screencopy. Its input comes through its
    # RemoteDesktop service: keys reach the client; a relative motion after
    # the window comes under the pointer often moves mutter's pointer with
    # no wl_pointer.motion to the client (seen with WAYLAND_DEBUG), so no
    # motion is sent.
    'mutter': Compositor(lambda folder, outer, pointer: Mutter(folder, *SIZE), pixels=False, motion=False,
                         layer_shell=False),
    # Its output is a window of the outer sway, smaller than it and framed:
    # its pixels are found inside the outer output. No key: wtype's
    # keyboard, made in the outer seat while weston runs, never reaches
    # weston's clients (the saver runs on), and weston headless has no
    # virtual keyboard.
    'weston': Compositor(lambda folder, outer, pointer: NestedWeston(outer, [WESTON]), nested=True, key=False,
                         layer_shell=False, outputs={'HEADLESS-1': WESTON}),
    'cage': Compositor(lambda folder, outer, pointer: NestedCage(outer), nested=True, layer_shell=False),
}


class CompositorRun:
    """The outer sway (for a nested compositor), the compositor, its
    pointer, and the savers started in it: all ended on leaving."""

    def __init__(self, programs, name, case):
        self.programs, self.name, self.case = programs, name, case
        self.folder = programs.runs / f'compositor-{name}'
        self.stack = []
        self.savers = []
        self.pointer = None

    def _keep(self, compositor):
        self.stack.append(compositor)
        return compositor

    def __enter__(self):
        """Starts them; what started before a failure is ended again."""
        try:
            self.outer = self._keep(Sway(self.folder / 'outer', [SIZE])) if self.case.nested else None
            self.compositor = self._keep(self.case.start(self.folder / self.name, self.outer, self.programs.pointer))
            self.pointer = self.compositor.pointer(self.programs.pointer) if self.case.motion else None
        except BaseException as failure:
            self.__exit__(type(failure), failure, failure.__traceback__)
            raise
        return self

    def __exit__(self, *exc):
        common.end_savers(self.savers)
        if self.pointer is not None:
            self.pointer.close()
        for compositor in reversed(self.stack):
            if exc[0] is not None:
                common.report(f'{compositor.folder.name} log:\n{compositor.log_text()}')
            compositor.stop()

    def drawing(self, *args, ticks=10):
        """A saver started with `args`, once each of its pictures (one per
        output) has drawn `ticks` ticks; it and its pictures."""
        proc = self.compositor.start_client([self.programs.quorl_wayland, *args], stderr=subprocess.PIPE, text=True)
        self.savers.append(proc)
        count = len(self.case.outputs)
        pictures = lambda: common.pictures(self.programs, proc.pid)
        pids = wait_for(lambda: len(pictures()) == count and pictures(), 10, what=f'{count} picture(s)')
        for pid in pids:
            wait_for(lambda: (common.ticks_of(self.programs, pid) or 0) >= ticks, 30, what=f'{ticks} ticks drawn')
        return proc, pids


def drew_at(programs, pid, size):
    """Whether a picture's pattern, read from the saver's memory, is of
    `size` and has drawn its TICKS ticks."""
    ticks = EngineTicks.in_wayland(pid, programs.quorl_wayland, size=size)
    try:
        return (ticks.peek() or 0) >= TICKS
    finally:
        ticks.close()


def assert_said(proc, case, expected):
    """Its stderr, once it has ended, is `expected`, after the line that
    says there is no layer shell where there is none."""
    lines = proc.stderr.read().splitlines()
    if not case.layer_shell:
        assert 'no layer shell' in (lines[0] if lines else ''), lines
        lines = lines[1:]
    assert lines == expected


@pytest.mark.parametrize('name', COMPOSITORS)
def test_compositor(programs, name):
    case = COMPOSITORS[name]
    with CompositorRun(programs, name, case) as run:
        # It covers every output and ends on SIGTERM.
        proc, pids = run.drawing('--ticks', TICKS, ticks=TICKS)
        sizes = sorted(case.outputs.values())
        assert sorted(size for pid in pids for size in set(sizes) if drew_at(programs, pid, size)) == sizes
        for output, size in case.outputs.items() if case.pixels else ():
            expected = common.reference(programs, run.folder, size, [], TICKS)
            last = []

            def shown():
                last[:] = [run.compositor.grab(output)]
                return shown_at(last[0], expected)
            try:
                wait_for(shown, 10, interval=0.1, what=f"quorl-render's picture on {output}")
            except TimeoutError:
                last[0].save(run.folder / f'{output}-seen.png')
                raise
        proc.terminate()
        assert common.ended(proc, 10) == 0
        assert_said(proc, case, [])
        # It ends on each input that can be sent.
        inputs = {'key': lambda: run.compositor.press('q', wait_ms=300),
                  'motion': lambda: run.pointer.move(7, 5)}
        for what in [w for w in inputs if getattr(case, w)]:
            proc, _ = run.drawing()
            inputs[what]()
            assert common.ended(proc, 10) == 0, f'a {what}'
            assert_said(proc, case, [])
        # The compositor dies: 1 and one line.
        proc, _ = run.drawing()
        run.compositor.kill()
        assert common.ended(proc, 10) == 1
        assert_said(proc, case, [LOST])
