"""`make help` lists every target of the Makefile, as make's own database
has them, on a line each, and plain `make` prints the same (and does
nothing else)."""
import re

from conftest import run_make


def test_help_names_every_target_on_a_line_of_its_own(makefile_targets):
    code, said = run_make('help')
    assert code == 0, said
    lines = said.splitlines()
    named = [re.match(r' *make ([\w-]+)', line) for line in lines]
    assert all(named), [line for line, name in zip(lines, named) if not name]
    assert sorted(name[1] for name in named) == sorted(makefile_targets)


def test_plain_make_prints_the_help():
    assert run_make() == run_make('help')
