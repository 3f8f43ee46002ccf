"""docs/tools.md's tables of what make installs, against what does the
installing: each group's packages against tools/install-deps.sh's
`group_NAME="..."` lines, and each make target's groups against the
Makefile's `groups_TARGET = ...` lines, so that neither list in the docs
can go stale."""
import re

from quorl_support import REPO
from quorl_support.documents import tables

PAGE = REPO / 'docs' / 'tools.md'


def table(*heading):
    """The one table of docs/tools.md with that heading: {first cell: the
    names in backticks of the last}."""
    (rows,) = [rows for rows in tables(PAGE) if tuple(rows[0]) == heading]
    return {re.fullmatch(r'`([^`]+)`', row[0])[1]: re.findall(r'`([^`]+)`', row[-1]) for row in rows[1:]}


def test_each_group_lists_the_packages_install_deps_installs():
    script = (REPO / 'tools' / 'install-deps.sh').read_text()
    groups = {name: packages.split() for name, packages in re.findall(r'^group_(\w+)="([^"]*)"', script, re.M)}
    # Each group the script defines is one its command line takes.
    assert groups and all(re.search(rf'^\s*{name}\) wanted="\$wanted \$group_{name}"', script, re.M)
                          for name in groups)
    documented = table('group', 'for', 'packages')
    assert {name: sorted(packages) for name, packages in documented.items()} == \
        {name: sorted(packages) for name, packages in groups.items()}


def test_each_target_names_the_groups_make_installs_for_it():
    makefile = (REPO / 'Makefile').read_text()
    goals = {goal: groups.split() for goal, groups in re.findall(r'^groups_([\w-]+) = (.*)$', makefile, re.M)}
    assert goals['test'] and goals['run']
    assert table('make target', 'groups') == goals
