#!/usr/bin/env python3
"""Makes the one self-contained page: the markup of quorl.html.in with the
script in place of @SCRIPT@, and in the script the WebAssembly module,
deflated (zlib's format at level 9, which the browser's DecompressionStream
inflates), as base64 in place of @WASM_BASE64@. The script is minified on the way by
Debian's terser (its names shortened, its comments and spaces dropped),
and the markup its line breaks and the style sheet's spaces.
The page's Content-Security-Policy names its one script and its one style
sheet by their SHA-256, in place of @SCRIPT_HASH@ and @STYLE_HASH@.
Beside the page, PAGE.parts.json says what its bytes are.

Usage: assemble_page.py TEMPLATE SCRIPT WASM PAGE"""
import argparse
import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import zlib
from pathlib import Path


def minified(script):
    # terser's own modules are Debian's, which a node not of Debian's finds
    # only through NODE_PATH.
    env = dict(os.environ, NODE_PATH='/usr/share/nodejs')
    return subprocess.run(['terser', str(script), '--compress', '--mangle', '--ecma', '2020'], env=env,
                          check=True, capture_output=True, text=True).stdout.strip()


def compact_style(markup):
    """The style sheet without the spaces around its punctuation and after
    a declaration's colon (no selector in it has a space after a colon)."""
    def compact(match):
        css = re.sub(r'\s*([{};,])\s*', r'\1', match.group(2))
        return match.group(1) + re.sub(r':\s+', ':', css).replace(';}', '}') + match.group(3)
    return re.sub(r'(<style>)(.*?)(</style>)', compact, markup, flags=re.S)


def compact_markup(markup):
    """No line breaks between tags (the form is a grid, where the spaces
    between its items show nothing), and the style sheet compacted."""
    return compact_style(re.sub(r'>\s*\n\s*<', '><', markup))


def source_hash(text):
    """The policy's name of an inline script or style sheet: 'sha256-' and
    the base64 of its text's SHA-256."""
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode('utf-8')).digest()).decode('ascii') + "'"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    for name in ('template', 'script', 'wasm', 'page'):
        parser.add_argument(name, type=Path)
    opts = parser.parse_args()
    template, script, wasm, page = opts.template, opts.script, opts.wasm, opts.page
    module = wasm.read_bytes()
    deflated = zlib.compress(module, 9)
    encoded = base64.b64encode(deflated).decode('ascii')
    code = minified(script)
    if code.count('@WASM_BASE64@') != 1:
        sys.exit(f'{script}: no single @WASM_BASE64@ to replace')
    markup = compact_markup(template.read_text())
    if markup.count('@SCRIPT@') != 1:
        sys.exit(f'{template}: no single @SCRIPT@ to replace')
    script_text = f'\n{code.replace("@WASM_BASE64@", encoded)}\n'
    style_text = re.search(r'<style>(.*?)</style>', markup, flags=re.S).group(1)
    text = markup.replace('@SCRIPT@', f'<script>{script_text}</script>')
    for name, source in (('@SCRIPT_HASH@', script_text), ('@STYLE_HASH@', style_text)):
        if text.count(name) != 1:
            sys.exit(f'{template}: no single {name} to replace')
        text = text.replace(name, source_hash(source))
    data = text.encode('utf-8')
    page.write_bytes(data)
    parts = {'page': len(data), 'wasm': len(module), 'wasm_deflated': len(deflated), 'wasm_base64': len(encoded),
             'script': len(code.encode()) - len('@WASM_BASE64@'),
             'markup': len(markup.encode()) - len('@SCRIPT@') + len('<script>\n\n</script>')}
    Path(f'{page}.parts.json').write_text(json.dumps(parts, indent=1) + '\n')


if __name__ == '__main__':
    main()
