"""Each program's help against the program itself. -h prints what --help
prints, on stdout, with status 0: a line saying what the program does,
the usage, then each option on a line of its own, with its value's name
where it takes one. Every option the help names is described there; every
option described is one the program takes, with a value exactly when the
help shows one; and every option of the programs' option tables (read
from the code, not from any help) is either described in this program's
help or refused by it as unknown. Each range of values a help states is
the one the program takes (its ends taken, a value just outside refused
with a line that states the range), and --delay states one wherever it is
described. A negative size limit is described, taken, and does what the
help says. The shapes the help lists come in the Windows dialog's order,
and the numbers it gives them draw those shapes.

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
# A range of whole numbers as a help states it ("0 to 2147483647",
# "1..65536"), and as a line that refuses a value states it
# ("(from 0 to 2147483647)").
RANGE = re.compile(r'(-?\d+)(?: to |\.\.)(-?\d+)')
# The options of a size limit, whose negative values mean something of their own.
LIMITS = {'max-size', 'max-pixels'}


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


def descriptions(text):
    """[(the names of an option, its description with the lines that go on
    with it)] of the options the help describes."""
    found = []
    for line in text.splitlines():
        head = re.match(r'  (-\S.*?)(?:  +(.*)|$)', line)
        if head:
            found.append((re.findall(OPTION, head[1]), head[2] or ''))
        elif found and re.match(r' {4,}\S', line):
            found[-1] = (found[-1][0], f'{found[-1][1]} {line.strip()}')
        else:
            found.append(([], ''))  # the usage, or a paragraph after the options
    return [(names, description) for names, description in found if names]


def stated_ranges(text):
    """{option: (lowest, highest)} of the options whose description states
    the range of their values."""
    ranges = {}
    for names, description in descriptions(text):
        stated = RANGE.search(description)
        if stated:
            ranges.update({name: (int(stated[1]), int(stated[2])) for name in names})
    return ranges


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


def test_each_range_a_help_states_is_the_programs(program):
    path = program[1]
    text = help_of(path)
    ranges = stated_ranges(text)
    if 'delay' in described(text):
        assert 'delay' in ranges, f'--delay states no range:\n{text}'
    for name, (low, high) in ranges.items():
        for value in (low, high):
            done = run(path, dashed(name), str(value), '--help')
            assert (done.returncode, done.stderr) == (0, ''), (name, value)
        for value in (low - 1, high + 1):
            done = run(path, dashed(name), str(value), '--help')
            assert done.returncode == 2, (name, value, done)
            line = done.stderr.splitlines()[0]
            stated = RANGE.search(line)
            assert f'--{name}: ' in line and f'{value}' in line and stated, line
            assert (int(stated[1]), int(stated[2])) == (low, high), line


def test_a_negative_limit_is_described_and_taken(program):
    path = program[1]
    limits = [(names, description) for names, description in descriptions(help_of(path)) if LIMITS & set(names)]
    assert len(limits) == 1, limits
    for (name,), description in limits:
        assert re.search(r'\ba negative N limits as -N does\b', description), description
        for value in ('-1', '-150', str(-2**31)):
            done = run(path, dashed(name), value, '--help')
            assert (done.returncode, done.stderr) == (0, ''), (name, value)


def test_a_negative_limit_reflects_what_it_shortens_through_the_first_corner(programs):
    """As quorl-trace's help says: of the lines -N draws, each is the one N
    draws, or, where N shortened the free line, its reflection through the
    line's first end."""
    def lines(limit):
        done = run(programs['quorl-trace'], '--ticks', '400', '--max-pixels', str(limit))
        assert done.returncode == 0, done.stderr
        calls = re.findall(r'^(?:MoveToEx|LineTo) dc (-?\d+) (-?\d+)$', done.stdout, re.M)
        points = [tuple(map(int, call)) for call in calls]
        return list(zip(points[::2], points[1::2]))
    free, positive, negative = lines(0), lines(150), lines(-150)
    assert len(free) == len(positive) == len(negative) > 0
    shortened = 0
    for unlimited, (first, end), (first_negative, end_negative) in zip(free, positive, negative):
        assert first_negative == first == unlimited[0]
        if end == unlimited[1]:
            assert end_negative == end
        else:
            shortened += 1
            assert end_negative == (2 * first[0] - end[0], 2 * first[1] - end[1])
    assert shortened > len(free) / 10, f'only {shortened} of {len(free)} lines shortened'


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
