#!/usr/bin/env python3
"""The Windows download as a user meets it: quorl-VERSION-win32.zip unpacked
into the Windows folder of a fresh Wine prefix, then `quorl.scr /s` started
from there draws on a private Xvfb and ends on a key press.

Usage: zip_on_windows.py --zip ZIP --scr QUORL_SCR [unittest arguments]"""
import argparse
import sys
import unittest
import zipfile
from pathlib import Path

import sha256sums  # beside this file
from quorl_support import saver
from quorl_support.wine import WineBox

OPTS = None
FILES = ['quorl.scr', 'LICENSE', 'README-Windows.txt']
TEXT_FILES = FILES[1:]


class ZipTest(unittest.TestCase):
    def test_holds_the_saver_the_licence_and_a_readme(self):
        with zipfile.ZipFile(OPTS.zip) as archive:
            self.assertEqual(archive.namelist(), FILES)
            self.assertEqual(archive.read('quorl.scr'), OPTS.scr.read_bytes())
            self.assertIn(b'MIT License', archive.read('LICENSE'))
            readme = archive.read('README-Windows.txt')
            # Every text file as Windows writes one: ASCII, each line ended
            # by CRLF (Notepad before Windows 10 shows LF alone as one line).
            for name in TEXT_FILES:
                text = archive.read(name)
                with self.subTest(name):
                    self.assertTrue(text.isascii(), f'{name} is not plain ASCII text')
                    self.assertGreater(text.count(b'\n'), 10)
                    self.assertEqual(text.count(b'\n'), text.count(b'\r\n'), f'a line of {name} without CRLF')
        for text in (b'Install', b'LockWorkStation', b'[S]', b'control.ini', b'VirtualStore',
                     b'SSE2', b'Windows 2000', b'"/s"'):
            self.assertIn(text, readme)

    def test_listed_in_sha256sums(self):
        sha256sums.check_listed(self, OPTS.zip)

    def test_unpacked_into_the_windows_folder_it_draws_and_ends_on_a_key(self):
        with WineBox('release-zip') as box:
            with zipfile.ZipFile(OPTS.zip) as archive:
                archive.extractall(box.windows_dir)
            proc, _ = saver.start_saver(box, r'C:\windows\quorl.scr')
            try:
                shot = Path(box.prefix) / 'shot.png'
                self.assertGreater(saver.wait_until_drawn(box, shot), 0)
                saver.end_with_key(box, proc)
                self.assertEqual(proc.returncode, 0)
            finally:
                saver.stop(proc)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--zip', required=True, type=Path)
    parser.add_argument('--scr', required=True, type=Path, help='the quorl.scr the tree built')
    OPTS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
