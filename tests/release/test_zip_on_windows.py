"""The Windows download as a user meets it: quorl-VERSION-win32.zip unpacked
into the Windows folder of a fresh Wine prefix, then `quorl.scr /s` started
from there draws on a private Xvfb and ends on a key press.

Run by pytest: `python3 -m pytest test_zip_on_windows.py --win32-zip ZIP --scr
QUORL.SCR`."""
import zipfile
from pathlib import Path

import sha256sums  # beside this file
from quorl_support import saver
from quorl_support.wine import WineBox

FILES = ['quorl.scr', 'LICENSE', 'README-Windows.txt']
TEXT_FILES = FILES[1:]


def test_holds_the_saver_the_licence_and_a_readme(win32_zip, scr):
    with zipfile.ZipFile(win32_zip) as archive:
        assert archive.namelist() == FILES
        assert archive.read('quorl.scr') == scr.read_bytes()
        assert b'MIT License' in archive.read('LICENSE')
        readme = archive.read('README-Windows.txt')
        # Every text file as Windows writes one: ASCII, each line ended
        # by CRLF (Notepad before Windows 10 shows LF alone as one line).
        for name in TEXT_FILES:
            text = archive.read(name)
            assert text.isascii(), f'{name} is not plain ASCII text'
            assert text.count(b'\n') > 10, name
            assert text.count(b'\n') == text.count(b'\r\n'), f'a line of {name} without CRLF'
    for text in (b'Install', b'LockWorkStation', b'[S]', b'control.ini', b'VirtualStore',
                 b'SSE2', b'Windows 2000', b'"/s"'):
        assert text in readme


def test_listed_in_sha256sums(win32_zip):
    sha256sums.check_listed(win32_zip)


def test_unpacked_into_the_windows_folder_it_draws_and_ends_on_a_key(win32_zip):
    with WineBox('release-zip') as box:
        with zipfile.ZipFile(win32_zip) as archive:
            archive.extractall(box.windows_dir)
        proc, _ = saver.start_saver(box, r'C:\windows\quorl.scr')
        try:
            shot = Path(box.prefix) / 'shot.png'
            assert saver.wait_until_drawn(box, shot) > 0
            saver.end_with_key(box, proc)
            assert proc.returncode == 0
        finally:
            saver.stop(proc)

