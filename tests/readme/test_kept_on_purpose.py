"""docs/kept-on-purpose.md and the code that points at it: each comment
that says "kept on purpose", names the page and then, in double quotes, a
heading, names a heading of the page; and each behaviour the page lists is
pointed at from the place in the code that does it."""
import re

from quorl_support import REPO
from quorl_support.checkout import work_tree_files

PAGE = REPO / 'docs' / 'kept-on-purpose.md'
# A pointer's heading may go on to the comment's next line.
POINTER = re.compile(r'kept on purpose:\s*(?:(?://|#)\s*)?docs/kept-on-purpose\.md,\s*(?:(?://|#)\s*)?"([^"]+)"',
                     re.I)


def kept_headings():
    """The headings of the behaviours kept, those above "Changed on purpose"."""
    kept = PAGE.read_text().split('\n## Changed on purpose', 1)[0]
    return re.findall(r'^### (.+)$', kept, re.M)


def pointers():
    """{heading named: [files naming it]} of every pointer outside docs/."""
    found = {}
    for name in work_tree_files():
        if name.startswith('docs/') or name.endswith(('.png', '.gif', '.ico')):
            continue
        text = (REPO / name).read_text(errors='replace')
        for heading in POINTER.findall(text):
            found.setdefault(heading, []).append(name)
    return found


def test_every_pointer_names_a_heading_of_the_page():
    headings = set(kept_headings())
    assert len(headings) > 20
    unknown = {heading: files for heading, files in pointers().items() if heading not in headings}
    assert not unknown, f'pointers to no heading of {PAGE.name}: {unknown}'


def test_every_behaviour_kept_is_pointed_at_from_the_code():
    pointed = pointers()
    assert [heading for heading in kept_headings() if heading not in pointed] == []
