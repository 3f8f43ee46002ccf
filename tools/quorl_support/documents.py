"""What the tests of the programs' texts share: the options a text names,
the shapes in the order of the Windows settings dialog, which every list
of them follows, and the README's indented code blocks, which the tests
run as written."""
import re

from . import REPO

# An option as the help texts and the manual pages write it: one dash or
# two, a lower-case name; not the tail of a word ("non-empty") nor a number.
OPTION = re.compile(r'(?<![\w-])--?([a-z][a-z-]*)')


def options_in(text):
    """The names, without their dashes, of the options `text` names."""
    return set(OPTION.findall(text))


def dialog_shapes():
    """The labels of the shapes' radio buttons of the Windows settings
    dialog's template (windows/resources/quorl.rc), top to bottom."""
    template = (REPO / 'windows' / 'resources' / 'quorl.rc').read_text(encoding='latin-1')
    buttons = re.findall(r'^\s*CONTROL "(\w+)", IDC_\w+, "Button", BS_AUTORADIOBUTTON[^,]*, \d+, (\d+),',
                         template, re.M)
    return [label for label, _ in sorted(buttons, key=lambda button: int(button[1]))]


def readme_block(*words, without=()):
    """The one indented code block of README.md that holds each of `words`
    and none of `without`, as its text (the indentation taken off)."""
    blocks = re.findall(r'\n\n((?: {4}.*\n)+)', (REPO / 'README.md').read_text())
    found = [block for block in blocks
             if all(word in block for word in words) and not any(word in block for word in without)]
    if len(found) != 1:
        raise AssertionError(f'README.md has {len(found)} code blocks with {words}, not one')
    return re.sub(r'^ {4}', '', found[0], flags=re.M)
