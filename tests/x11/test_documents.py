"""What the hack's documents say against what the programs do: the manual
page's synopsis (as man renders it) names every option the hack's --help
names. (The settings page of xscreensaver-settings, quorl.xml, against the
shapes' table is tests/common/shape_names_test.cpp's; the help against the
program, tests/common/test_help.py's.)

Run by pytest: `python3 -m pytest test_documents.py --hack QUORL --manual QUORL.6x`.
"""
import re
import subprocess

from quorl_support.documents import options_in


def test_synopsis_names_every_option_of_the_help(hack, manual):
    usage = subprocess.run([hack, '--help'], capture_output=True, text=True, check=True, timeout=30).stdout
    page = subprocess.run(['man', '--local-file', '--nj', '--nh', manual], capture_output=True, text=True,
                          check=True, timeout=30,
                          env={'MANWIDTH': '200', 'LC_ALL': 'C.UTF-8', 'PATH': '/usr/bin:/bin'}).stdout
    synopsis = re.search(r'^SYNOPSIS\n(.*?)\n\S', page, re.S | re.M)[1]
    named = options_in(usage)
    assert len(named) > 10, usage
    assert named - options_in(synopsis.replace('\u2010', '-')) == set(), synopsis
