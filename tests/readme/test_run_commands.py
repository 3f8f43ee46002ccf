"""Every `make run*` command the README and docs/ offer, as a newcomer types it: each
in a clean tree of its own (the checkout's files copied, nothing built),
with no display and no Wayland session, where each must end with status 0
and leave the screenshot the pages promise: a PNG of the screen's size
that shows the program (the saver's figures in colour on black, the
dialog's window), with `--double` mirrored through the screen's centre.

The commands are found in the pages themselves (quorl_support.documents),
so a command added to one is run here; one whose picture is not known below fails until it is added.
Every target `run*` of the Makefile must be among them.
"""
import re
import shlex

import pytest
from PIL import Image

from quorl_support.display import Picture
from quorl_support.documents import make_commands
from conftest import forget_clean_tree, make_in_a_clean_tree

COMMANDS = [words for words in make_commands() if words[0].startswith('run')]
SIZE = (1024, 768)  # the screen of each runner's private display
TIMEOUT = 900  # seconds for a build from nothing and a run, on a loaded machine
# The picture each target saves (build/screenshots/NAME.png) and what it
# shows, by the pages' paragraph on it.
PICTURES = {
    'run-linux': ('linux', 'pattern'),
    'run-wayland': ('wayland', 'pattern'),
    'run-web': ('web', 'pattern'),
}


def picture_of(target, variables):
    if target == 'run':  # "config.png for the "Slider" dialog and saver.png otherwise"
        return ('saver', 'pattern') if variables.get('ARGS', '/s').lower() == '/s' else ('config', 'dialog')
    if target not in PICTURES:
        pytest.fail(f'make {target}: what picture does it leave? Say so in PICTURES')
    return PICTURES[target]


def load(path):
    with Image.open(path) as image:
        assert image.format == 'PNG', f'{path}: {image.format}, not a PNG'
        rgb = image.convert('RGB')
    return Picture(rgb.width, rgb.height, rgb.tobytes(), path)


def assert_shows_a_pattern(shot, mirrored):
    """The saver's screen: black, with figures in the colours of its ramps."""
    assert shot.black_fraction > 0.5, f'{shot.path}: the screen is not blanked'
    assert shot.has_colour() and len(shot.colours) >= 8, f'{shot.path}: no figures in colour'
    if mirrored:
        # An outline shape leaves out its right and bottom edges, which
        # moves its mirror by a pixel: the best of the centres one pixel off.
        best = max(shot.mirror_match((dx, dy)) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
        assert best > 0.9, f'{shot.path}: --double, but only {best:.2f} of the figures are mirrored'


def assert_shows_a_window(shot):
    """A window on the black screen: a box of lit pixels, neither a speck nor the screen."""
    x0, y0, x1, y1 = shot.bbox or (0, 0, -1, -1)
    width, height = x1 - x0 + 1, y1 - y0 + 1
    assert 100 <= width < shot.width and 100 <= height < shot.height, \
        f'{shot.path}: no window but lit pixels over {width}x{height}'
    inside = shot.lit_mask[y0:y1 + 1, x0:x1 + 1].mean()
    assert inside > 0.9, f'{shot.path}: the lit pixels fill only {inside:.0%} of their box'


def case_id(words):
    return ' '.join(words)


def test_every_run_target_of_the_makefile_is_in_the_docs(makefile_targets):
    offered = {words[0] for words in COMMANDS}
    assert sorted(t for t in makefile_targets if t.startswith('run')) == sorted(offered)


@pytest.mark.parametrize('words', COMMANDS, ids=case_id)
def test_command_from_a_clean_tree(words, scratch, request):
    target, variables = words[0], dict(word.split('=', 1) for word in words[1:])
    name, shows = picture_of(target, variables)
    tree = scratch / re.sub(r'[^\w-]+', '_', case_id(words))
    code, said = make_in_a_clean_tree(words, tree, request.config.getoption('--jobs'), TIMEOUT)
    assert code == 0, f'make {case_id(words)} in {tree}: exit {code}; it said:\n{said[-6000:]}'
    path = tree / 'build' / 'screenshots' / f'{name}.png'
    assert path.is_file(), f'make {case_id(words)} left no {path}; it said:\n{said[-3000:]}'
    shot = load(path)
    assert (shot.width, shot.height) == SIZE, f'{path}: {shot.width}x{shot.height}'
    if shows == 'dialog':
        assert_shows_a_window(shot)
    else:
        assert_shows_a_pattern(shot, mirrored=any('--double' in shlex.split(v) for v in variables.values()))
    forget_clean_tree(tree)  # kept for a look when a check fails
