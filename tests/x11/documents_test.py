#!/usr/bin/env python3
"""What the hack's documents say against what the programs do: the manual
page's synopsis (as man renders it) names every option the hack's --help
names. (The settings page of xscreensaver-settings, quorl.xml, against the
shapes' table is tests/common/shape_names_test.cpp's; the help against the
program, tests/common/help_test.py's.)

Usage: documents_test.py QUORL QUORL.6x QUORL.xml [unittest arguments]
"""
import re
import subprocess
import sys
import unittest

from quorl_support.documents import options_in

HACK = MANUAL = SETTINGS = None  # from the command line


class Documents(unittest.TestCase):
    def test_synopsis_names_every_option_of_the_help(self):
        usage = subprocess.run([HACK, '--help'], capture_output=True, text=True, check=True,
                               timeout=30).stdout
        page = subprocess.run(['man', '--local-file', '--nj', '--nh', MANUAL], capture_output=True,
                              text=True, check=True, timeout=30, env={'MANWIDTH': '200',
                                                                      'LC_ALL': 'C.UTF-8',
                                                                      'PATH': '/usr/bin:/bin'}).stdout
        synopsis = re.search(r'^SYNOPSIS\n(.*?)\n\S', page, re.S | re.M)[1]
        named = options_in(usage)
        self.assertGreater(len(named), 10, usage)
        self.assertEqual(named - options_in(synopsis.replace('\u2010', '-')), set(), synopsis)


if __name__ == '__main__':
    HACK, MANUAL, SETTINGS = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
