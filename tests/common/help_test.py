#!/usr/bin/env python3
"""Each program's help against the program itself. -h prints what --help
prints, on stdout, with status 0: a line saying what the program does,
the usage, then each option on a line of its own, with its value's name
where it takes one. Every option the help names is described there; every
option described is one the program takes, with a value exactly when the
help shows one; and every option of the programs' option tables (read
from the code, not from any help) is either described in this program's
help or refused by it as unknown. The shapes the help lists come in the
Windows dialog's order, and the numbers it gives them draw those shapes.

Usage: help_test.py QUORL QUORL-WAYLAND QUORL-TRACE QUORL-RENDER [unittest arguments]
"""
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from quorl_support import REPO
from quorl_support.documents import OPTION, dialog_shapes, options_in
from quorl_support.environment import clean

PROGRAMS = []  # from the command line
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


class Help(unittest.TestCase):
    def test_h_prints_the_help(self):
        for program in PROGRAMS:
            with self.subTest(program=Path(program).name):
                text = help_of(program)
                done = run(program, '-h')
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, text, ''))
                lines = text.splitlines()
                name = Path(program).name
                self.assertRegex(lines[0], rf'^{re.escape(name)} [a-z]')  # what it does
                self.assertTrue(lines[1].startswith(f'usage: {name} ['), text)

    def test_every_option_named_is_described(self):
        for program in PROGRAMS:
            with self.subTest(program=Path(program).name):
                text = help_of(program)
                self.assertEqual(options_in(text) - described(text).keys(), set(), text)

    def test_every_option_described_is_taken_as_described(self):
        for program in PROGRAMS:
            text = help_of(program)
            for name, takes_value in described(text).items():
                with self.subTest(program=Path(program).name, option=name):
                    # Read, with its value, before the --help that follows
                    # (or, --version, answered at once).
                    given = [dashed(name), VALUE] if takes_value else [dashed(name)]
                    done = run(program, *given, '--help')
                    self.assertEqual((done.returncode, done.stderr), (0, ''))
                    if takes_value:  # it takes --help for its value
                        done = run(program, dashed(name), '--help')
                        self.assertNotEqual((done.returncode, done.stdout), (0, text))

    def test_every_option_of_the_tables_is_described_or_unknown(self):
        names = table_options()
        self.assertGreater(len(names), 20)
        for program in PROGRAMS:
            undescribed = names - described(help_of(program)).keys()
            for name in undescribed:
                with self.subTest(program=Path(program).name, option=name):
                    for given in ([dashed(name)], [dashed(name), VALUE]):
                        done = run(program, *given, '--help')
                        self.assertEqual(done.returncode, 2, done)
                        self.assertIn(f'unknown option {dashed(name)}', done.stderr)

    def test_shapes_in_the_dialogs_order_by_their_numbers(self):
        order = [label.lower() for label in dialog_shapes()]
        self.assertEqual(len(order), 4)
        numbers = set()
        for program in PROGRAMS:
            with self.subTest(program=Path(program).name):
                text = help_of(program)
                if 'shape' in options_in(text):
                    self.assertEqual(re.search(r'--shape ([a-z|]+)\|N\]', text)[1].split('|'), order, text)
                numbered = re.findall(r'\b(lines|ellipses|circles|rectangles) (\d+)\b', text)
                self.assertEqual([name for name, _ in numbered], order, text)
                numbers.update(numbered)
        # Each number the helps give a shape draws what its name draws.
        render = next(p for p in PROGRAMS if Path(p).name == 'quorl-render')
        with tempfile.TemporaryDirectory() as folder:
            for name, number in sorted(numbers):
                with self.subTest(shape=name, number=number):
                    pictures = []
                    for shape in (name, number):
                        out = Path(folder, f'{shape}.ppm')
                        done = run(render, '--width', '64', '--height', '48', '--ticks', '40', '--shape', shape,
                                   str(out))
                        self.assertEqual(done.returncode, 0, done.stderr)
                        pictures.append(out.read_bytes())
                    self.assertEqual(pictures[0], pictures[1])

if __name__ == '__main__':
    PROGRAMS[:] = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
