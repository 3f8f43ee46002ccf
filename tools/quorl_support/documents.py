"""What the tests of the project's texts share: the options a text names,
the shapes in the order of the Windows settings dialog, which every list
of them follows, and the documents a user reads (README.md, its pages in
docs/ and CHANGELOG.md) as their Markdown holds them: their code, which
the tests run as written, wherever a page puts it."""
import re
import shlex

from markdown_it import MarkdownIt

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


def pages():
    """The documents a user reads: the front page, then docs/, by name."""
    return [REPO / 'README.md', *sorted((REPO / 'docs').glob('*.md'))]


def tokens(page):
    """`page`'s Markdown, parsed as CommonMark with tables."""
    return MarkdownIt('commonmark').enable('table').parse(page.read_text())


def code_blocks():
    """Every code block (indented or fenced) of every page, as (page, text),
    the indentation taken off."""
    return [(page, token.content) for page in pages() for token in tokens(page)
            if token.type in ('code_block', 'fence')]


def paragraphs(page):
    """The text of each paragraph of `page`, its lines as written."""
    parsed = tokens(page)
    return [inline.content for opening, inline in zip(parsed, parsed[1:]) if opening.type == 'paragraph_open']


def tables(page):
    """Every table of `page`, as its rows, each a list of its cells' text
    (the heading row first)."""
    found, inside = [], False
    for token in tokens(page):
        if token.type in ('table_open', 'table_close'):
            inside = token.type == 'table_open'
            found += [[]] if inside else []
        elif inside and token.type == 'tr_open':
            found[-1].append([])
        elif inside and token.type == 'inline':
            found[-1][-1].append(token.content)
    return found


def document_block(*words, without=()):
    """The one code block of all the pages that holds each of `words` and
    none of `without`, as its text."""
    found = [text for _, text in code_blocks()
             if all(word in text for word in words) and not any(word in text for word in without)]
    if len(found) != 1:
        raise AssertionError(f'README.md and docs/ have {len(found)} code blocks with {words}, not one')
    return found[0]


def make_commands():
    """Every `make` command of the pages, in their code (an inline span or a
    line of a block, with a block's comment left out), as it is typed: a
    target, then VAR=VALUE arguments (`make run*` is a name for several, no
    command). In the order they come, once each."""
    found = {}
    for page in pages():
        for token in tokens(page):
            if token.type in ('code_block', 'fence'):
                pieces = token.content.splitlines()
            elif token.type == 'inline':
                pieces = [child.content for child in token.children if child.type == 'code_inline']
            else:
                continue
            for piece in pieces:
                try:
                    words = shlex.split(piece, comments=True)
                except ValueError:
                    continue  # not a shell command
                if (len(words) >= 2 and words[0] == 'make' and re.fullmatch(r'[\w-]+', words[1])
                        and all(re.match(r'\w+=', word) for word in words[2:])):
                    found.setdefault(tuple(words[1:]), None)
    return list(found)
