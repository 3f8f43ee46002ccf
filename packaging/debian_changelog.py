#!/usr/bin/env python3
"""CHANGELOG.md in the format of a Debian changelog, for the .deb.

Usage: debian_changelog.py CHANGELOG.md OUT MAINTAINER EPOCH

Quorl's version has no Debian revision, so the package is a native one,
whose /usr/share/doc/quorl/changelog.gz lintian and dpkg-parsechangelog read
as Debian's format. Each "## VERSION (YYYY-MM-DD)" section becomes one entry,
newest first as in the file; its paragraphs and list items become the
entry's items. A released version is dated at 00:00 UTC of its day; one
marked "(unreleased)" carries the commit's time (EPOCH, SOURCE_DATE_EPOCH),
and the distribution UNRELEASED. The result depends on nothing but the
arguments: the same bytes for every build of a commit, in any locale or
time zone.
"""
import re
import sys
import textwrap
from datetime import datetime, timezone
from email.utils import format_datetime
from pathlib import Path

HEADING = re.compile(r'^## (\S+) \((\d{4}-\d\d-\d\d|unreleased)\)\s*$')
WIDTH = 79


def sections(text):
    """(version, date or 'unreleased', its lines) for each section."""
    found = []
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading:
            found.append((heading[1], heading[2], []))
        elif line.startswith('## '):
            raise SystemExit(f'debian_changelog.py: a heading not of "## VERSION (DATE)": {line!r}')
        elif found:
            found[-1][2].append(line)
    return found


def items(lines):
    """The paragraphs and list items ("- ...") of a section, each one line."""
    found, open_item = [], False
    for line in lines:
        words = line.strip()
        if not words:
            open_item = False
        elif line.startswith('- ') or not open_item:
            found.append(words.removeprefix('- '))
            open_item = True
        else:
            found[-1] += ' ' + words
    return found


def entry(version, date, lines, maintainer, epoch):
    if date == 'unreleased':
        when, distribution = datetime.fromtimestamp(epoch, timezone.utc), 'UNRELEASED'
    else:
        when, distribution = datetime.strptime(date, '%Y-%m-%d').replace(tzinfo=timezone.utc), 'unstable'
    out = [f'quorl ({version}) {distribution}; urgency=medium', '']
    for item in items(lines):
        out += textwrap.wrap(item, WIDTH, initial_indent='  * ', subsequent_indent='    ',
                             break_long_words=False, break_on_hyphens=False)
    out += ['', f' -- {maintainer}  {format_datetime(when)}', '']
    return '\n'.join(out)


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__.split('\n\n')[1])
    source, out, maintainer, epoch = sys.argv[1:]
    found = sections(Path(source).read_text(encoding='utf-8'))
    if not found:
        raise SystemExit(f'debian_changelog.py: no "## VERSION (DATE)" section in {source}')
    text = '\n'.join(entry(*section, maintainer, int(epoch or 0)) for section in found)
    Path(out).write_text(text, encoding='utf-8')


if __name__ == '__main__':
    main()
