"""The figures the pages give of what the build makes, against the build's
own files: the table of docs/tools.md, and each size given as `NAME` (N
bytes, KiB or MiB), or NAME is N ..., of a file the table names; and every file of the tree
the pages name, against the tree, and each link, to a page and a heading
there. It builds nothing: `make test` has built
the trees before it runs (the Windows saver in build/win32, the page in
build/web)."""
import re
from pathlib import Path

from quorl_support import REPO
from quorl_support.documents import pages, paragraphs, tables, tokens

TEXTS = [*pages(), REPO / 'CHANGELOG.md']
UNITS = {'bytes': 1, 'KiB': 1 << 10, 'MiB': 1 << 20}
FIGURE = r'(\d[\d,]*(?:\.\d+)?) (' + '|'.join(UNITS) + r')\b'
# The folders of the tree; a name under one, in a page, must be there.
FOLDERS = sorted(path.name for path in REPO.iterdir() if path.is_dir() and path.name not in ('build', '.git'))
TREE_PATH = re.compile(r'(?<![\w/.~$-])((?:' + '|'.join(map(re.escape, FOLDERS)) + r')/[\w./*-]*\w)')


def size_rows():
    """docs/tools.md's table of the build's files, a row each: the path,
    the bytes stated and what it says of the file."""
    (table,) = [rows for rows in tables(REPO / 'docs' / 'tools.md') if rows[0][:2] == ['file', 'bytes']]
    return [(re.fullmatch(r'`([^`]+)`', path)[1], int(size.replace(',', '')), what)
            for path, size, what in table[1:]]


def built_size(path):
    file = REPO / path
    assert file.is_file(), f'{path} is not built: make build first (make test does)'
    return file.stat().st_size


def agrees(figure, unit, size):
    """Whether `figure` `unit`, to the digits it is written with, is `size` bytes."""
    figure = figure.replace(',', '')
    decimals = len(figure.partition('.')[2])
    return abs(float(figure) - size / UNITS[unit]) <= 0.5 * 10 ** -decimals


def test_the_table_of_sizes_is_the_build():
    table = {path: size for path, size, _ in size_rows()}
    assert {'build/win32/quorl.scr', 'build/web/quorl.html'} <= table.keys()
    assert {path: built_size(path) for path in table} == table


def test_each_size_the_pages_give_is_the_build():
    """`quorl.scr` (15.5 KiB), or `quorl.html` is 26,094 bytes: each such
    size in every page, of each file of the table (by its name, at any
    path), agrees with the file built, to the digits the page writes; the
    table's own KiB as well."""
    built = {Path(path).name: built_size(path) for path, _, _ in size_rows()}
    names = '|'.join(map(re.escape, built))
    # `quorl.scr` (15.5 KiB), or quorl.scr is 15,872 bytes; not what it was.
    statements = re.compile(r'`?(?:[\w/]*/)?(' + names + r')`?(?:\s+\(|\s+is\s+)' + FIGURE.replace(' ', r'\s+'))
    found, wrong = [], []
    for text in TEXTS:
        for name, figure, unit in statements.findall(text.read_text()):
            found.append(name)
            if not agrees(figure, unit, built[name]):
                wrong.append(f'{text.relative_to(REPO)}: `{name}` ({figure} {unit}), built {built[name]} bytes')
    for path, _, what in size_rows():
        for figure, unit in re.findall(r'\(' + FIGURE + r'\)', what):
            if not agrees(figure, unit, built_size(path)):
                wrong.append(f'docs/tools.md: {path} ({figure} {unit}), built {built_size(path)} bytes')
    assert not wrong, '\n'.join(wrong)
    assert {'quorl.scr', 'quorl.html'} <= set(found), 'the front page gives the sizes of both'


def test_each_file_the_pages_name_is_in_the_tree():
    """A name under a folder of the tree (bench/tick_bench.cpp,
    `tests/wayland/test_idle.py`, `common/options` for its .h and .cpp,
    `docs/images/*.gif`): there, as a file, a folder, a file of that stem
    or what the pattern matches."""
    missing = []
    for text in TEXTS:
        for number, line in enumerate(text.read_text().splitlines(), 1):
            for name in TREE_PATH.findall(line):
                if not (any(REPO.glob(name)) or any(REPO.glob(name + '.*'))):
                    missing.append(f'{text.relative_to(REPO)}:{number}: {name}')
    assert not missing, 'named in the pages, not in the tree:\n' + '\n'.join(missing)



def heading_anchors(page):
    """The anchors of `page`'s headings, as GitHub makes them: lower case,
    punctuation but hyphens left out, a hyphen for each space."""
    parsed = tokens(page)
    return {re.sub(r'[^\w\- ]', '', heading.content.lower()).replace(' ', '-')
            for opening, heading in zip(parsed, parsed[1:]) if opening.type == 'heading_open'}


def test_each_link_of_the_pages_leads_to_a_page_and_heading_there():
    broken = []
    for text in TEXTS:
        for token in tokens(text):
            for link in (child for child in token.children or () if child.type == 'link_open'):
                target, _, anchor = link.attrs['href'].partition('#')
                if re.match(r'\w+:', target):
                    continue  # another site's
                page = (text.parent / target).resolve() if target else text
                if not page.exists() or (anchor and anchor not in heading_anchors(page)):
                    broken.append(f'{text.relative_to(REPO)}: {link.attrs["href"]}')
    assert not broken, 'links to no page or no heading there:\n' + '\n'.join(broken)


def test_the_labels_paragraph_names_every_label_the_tests_carry():
    carried = set()
    for cmake in REPO.glob('tests/**/CMakeLists.txt'):
        for quoted, bare in re.findall(r'\bLABELS\s+(?:"([^"]*)"|(\w+))', cmake.read_text()):
            carried.update((quoted or bare).split(';'))
    (paragraph,) = [text for text in paragraphs(REPO / 'docs' / 'testing.md') if text.startswith('Labels:')]
    named = set(re.findall(r'`(\w+)` \(', paragraph))
    assert carried and carried <= named, f'labels the tests carry and docs/testing.md does not name: {carried - named}'
