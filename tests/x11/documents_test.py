#!/usr/bin/env python3
"""What the hack's documents say against what the programs do: the manual
page's synopsis (as man renders it) names every option the hack's --help
names, and the settings page of xscreensaver-settings (quorl.xml) offers the
shapes in the order of the Windows settings dialog (its template, top to
bottom). (Each option's name, label and --shape against the shapes' table
are tests/common/shape_names_test.cpp's.)

Usage: documents_test.py QUORL QUORL.6x QUORL.xml QUORL.rc [unittest arguments]
"""
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

HACK = MANUAL = SETTINGS = TEMPLATE = None  # from the command line


def options_in(text):
    return set(re.findall(r'(?<![\w-])--[a-z][a-z-]*', text))


class Documents(unittest.TestCase):
    def test_synopsis_names_every_option_of_the_usage(self):
        usage = subprocess.run([HACK, '--help'], capture_output=True, text=True, check=True,
                               timeout=30).stdout
        # The usage's synopsis lines and its list of options accepted and ignored.
        named = options_in(usage.split('\n  --', 1)[0]) | options_in(usage.split('Accepted and ignored:')[1])
        page = subprocess.run(['man', '--local-file', '--nj', '--nh', MANUAL], capture_output=True,
                              text=True, check=True, timeout=30, env={'MANWIDTH': '200',
                                                                      'LC_ALL': 'C.UTF-8',
                                                                      'PATH': '/usr/bin:/bin'}).stdout
        synopsis = re.search(r'^SYNOPSIS\n(.*?)\n\S', page, re.S | re.M)[1]
        self.assertGreater(len(named), 10, usage)
        self.assertEqual(named - options_in(synopsis.replace('\u2010', '-')), set(), synopsis)

    def test_settings_page_lists_the_shapes_in_the_dialogs_order(self):
        # The dialog's radio buttons, by their place from the top (y).
        buttons = re.findall(r'^\s*CONTROL "(\w+)", IDC_\w+, "Button", BS_AUTORADIOBUTTON[^,]*, '
                             r'\d+, (\d+),', Path(TEMPLATE).read_text(encoding='latin-1'), re.M)
        dialog = [label for label, _ in sorted(buttons, key=lambda b: int(b[1]))]
        options = ET.parse(SETTINGS).getroot().find('.//select').findall('option')
        self.assertEqual([o.get('_label') for o in options], dialog)


if __name__ == '__main__':
    HACK, MANUAL, SETTINGS, TEMPLATE = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
