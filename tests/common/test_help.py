"""Each program's help against the program itself. -h prints what --help
prints, on stdout, with status 0: a line saying what the program does,
the usage, then each option on a line of its own, with its value's name
where it takes one. Every option the help names is described there; every
option described is one the program takes, with a value exactly when the
help shows one; and every option of the programs' option tables (read
from the code, not from any help) is either described in this program's
help or refused by it as unknown. The shapes the help lists come in the
Windows dialog's order, and the numbers it gives them draw those shapes.

Run by pytest: `python3 -m pytest test_help.py --hack QUORL --quorl-wayland
QUORL-WAYLAND --quorl-trace QUORL-TRACE --quorl-render QUORL-RENDER`.
"""
import re
import subprocess

import pytest

from quorl_support import REPO
from quorl_support.documents import OPTION, dialog_shapes, options_in
from quorl_support.environment import clean

PROGRAMS = ['quorl', 'quorl-wayland', 'quorl-trace', 'quorl-render']
# The sources of every option table NextOption reads (common/options.h).
TABLES = ['common/options.cpp', 'tools/trace/quorl_trace.cpp', 'tools/render/quorl_render.cpp']
# A value every option that takes one accepts: a delay, a size, a tick, a
# shape's number, a window, a visual's name.
VALUE = '1'


def run(program, *args):
    # No display, no compositor, no xscreensaver window: nothing to draw on
    # if the help were not printed.
    env = {k: v for k, v in clean().items() if k != 'XDG_RUNTIME_DIR'}
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=30, env=env)


def help_of(program):
    done = run(program, '--help')
    assert (done.returncode, done.stderr) == (0, ''), done
    return done.stdout


def described(text):
    """{name: whether it takes a value} of the options the help describes:
    the lines that start with two spaces and options ("  -h, --help ...",
    "  --delay USECS ..."), each option followed by its value's name."""
    options = {}
    for head in re.findall(r'^  (-\S.*?)(?:  |$)', text, re.M):
        for name, value in re.findall(OPTION.pattern + r'(?: ([A-Z]+))?', head):
            options[name] = bool(value)
    return options


def table_options():
    """Every option name of the programs' tables, in the code's form
    {"name", OptionTakes::...}."""
    return {name for path in TABLES
            for name in re.findall(r'\{"([a-z][a-z-]*)", OptionTakes::', (REPO / path).read_text())}


def dashed(name):
    return ('-' if len(name) == 1 else '--') + name


@pytest.fixture(params=PROGRAMS)
def program(request, programs):
    """Each program in turn: (its name, its path)."""
    return request.param, programs[request.param]


def test_h_prints_the_help(program):
    name, path = program
    text = help_of(path)
    done = run(path, '-h')
    assert (done.returncode, done.stdout, done.stderr) == (0, text, '')
    lines = text.splitlines()
    assert re.search(rf'^{re.escape(name)} [a-z]', lines[0])  # what it does
    assert lines[1].startswith(f'usage: {name} ['), text


def test_every_option_named_is_described(program):
    text = help_of(program[1])
    assert options_in(text) - described(text).keys() == set(), text


def test_every_option_described_is_taken_as_described(program):
    path = program[1]
    text = help_of(path)
    for name, takes_value in described(text).items():
        # Read, with its value, before the --help that follows (or,
        # --version, answered at once).
        given = [dashed(name), VALUE] if takes_value else [dashed(name)]
        done = run(path, *given, '--help')
        assert (done.returncode, done.stderr) == (0, ''), given
        if takes_value:  # it takes --help for its value
            done = run(path, dashed(name), '--help')
            assert (done.returncode, done.stdout) != (0, text), name


def test_every_option_of_the_tables_is_described_or_unknown(program):
    names = table_options()
    assert len(names) > 20
    path = program[1]
    for name in names - described(help_of(path)).keys():
        for given in ([dashed(name)], [dashed(name), VALUE]):
            done = run(path, *given, '--help')
            assert done.returncode == 2, (given, done)
            assert f'unknown option {dashed(name)}' in done.stderr


def test_shapes_in_the_dialogs_order(program):
    order = [label.lower() for label in dialog_shapes()]
    assert len(order) == 4
    text = help_of(program[1])
    if 'shape' in options_in(text):
        assert re.search(r'--shape ([a-z|]+)\|N\]', text)[1].split('|') == order, text
    numbered = re.findall(r'\b(lines|ellipses|circles|rectangles) (\d+)\b', text)
    assert [name for name, _ in numbered] == order, text


def test_each_number_a_help_gives_a_shape_draws_what_its_name_draws(programs, tmp_path):
    numbers = {pair for path in programs.values()
               for pair in re.findall(r'\b(lines|ellipses|circles|rectangles) (\d+)\b', help_of(path))}
    assert {name for name, _ in numbers} == {'lines', 'ellipses', 'circles', 'rectangles'}
    for name, number in sorted(numbers):
        pictures = []
        for shape in (name, number):
            out = tmp_path / f'{shape}.ppm'
            done = run(programs['quorl-render'], '--width', '64', '--height', '48', '--ticks', '40', '--shape', shape,
                       out)
            assert done.returncode == 0, done.stderr
            pictures.append(out.read_bytes())
        assert pictures[0] == pictures[1], f'{name} and {number} draw different pictures'
