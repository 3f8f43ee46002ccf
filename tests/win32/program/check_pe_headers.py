#!/usr/bin/env python3
"""Checks the headers of the built quorl.scr as the cross binutils read them.

The file must be what a 32-bit Windows of subsystem version 3.10 takes for a
GUI screen saver: PE32 for the 80386, stripped, named quorl.scr, importing
only system DLLs (a Windows machine has no MinGW runtime DLLs). For
reproducible builds: no time stamp, and the header checksum is the one of
the file's bytes."""
import argparse
import re
import struct
import subprocess
import sys
from pathlib import Path

SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'msvcrt.dll'}
NEEDED_DLLS = {'kernel32.dll', 'user32.dll', 'gdi32.dll'}  # the program calls all three
IMAGE_FILE_MACHINE_I386 = 0x14C


def objdump(tool, flag, path):
    return subprocess.run([tool, flag, str(path)], capture_output=True, text=True, check=True).stdout


def field(dump, name):
    """The first word after `name` at the start of a line of `objdump -p`."""
    m = re.search(rf'^{re.escape(name)}\s+(\S+)(.*)$', dump, re.MULTILINE)
    return (m[1], m[2].strip()) if m else (None, '')


def machine(path):
    data = path.read_bytes()
    (pe,) = struct.unpack_from('<I', data, 0x3C)
    if data[pe:pe + 4] != b'PE\0\0':
        return None
    return struct.unpack_from('<H', data, pe + 4)[0]


def time_stamp_and_checksum(path):
    """The COFF header's TimeDateStamp, the optional header's CheckSum, and
    the checksum of the file computed as Windows' imagehlp does."""
    data = bytearray(path.read_bytes())
    (pe,) = struct.unpack_from('<I', data, 0x3C)
    (stamp,) = struct.unpack_from('<I', data, pe + 8)
    at = pe + 24 + 64  # CheckSum in the PE32 optional header
    (stored,) = struct.unpack_from('<I', data, at)
    data[at:at + 4] = bytes(4)
    data += bytes(len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack('<H', data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return stamp, stored, total + len(path.read_bytes())


def check(path, tool):
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    dump = objdump(tool, '-p', path)
    expect(path.name == 'quorl.scr', f'file name is {path.name!r}, not quorl.scr')
    expect(re.search(r'file format pei-i386', dump), 'objdump does not read it as pei-i386')
    magic = field(dump, 'Magic')
    expect(magic[0] == '010b', f'Magic {magic[0]} {magic[1]}: not PE32 (010b)')
    mach = machine(path)
    expect(mach == IMAGE_FILE_MACHINE_I386,
           f'machine {mach if mach is None else hex(mach)}: not Intel 80386 (0x14c)')
    sub = field(dump, 'Subsystem')
    expect(sub[0] == '00000002' and 'Windows GUI' in sub[1], f'Subsystem {sub[0]} {sub[1]}: not Windows GUI')
    major, minor = field(dump, 'MajorSubsystemVersion')[0], field(dump, 'MinorSubsystemVersion')[0]
    expect((major, minor) == ('3', '10'), f'subsystem version {major}.{minor}, not 3.10')

    stamp, stored, computed = time_stamp_and_checksum(path)
    expect(stamp == 0, f'TimeDateStamp {stamp:#x}: a build time in the header')
    expect(stored == computed, f'CheckSum {stored:#x}, the bytes give {computed:#x}')

    expect('symbols stripped' in dump, 'the COFF header does not say "symbols stripped"')
    symbols = objdump(tool, '-t', path)
    body = symbols.split('SYMBOL TABLE:', 1)[-1].strip()
    expect(body in ('', 'no symbols'), f'symbol table not empty:\n{body[:500]}')

    dlls = {name.lower() for name in re.findall(r'^\s*DLL Name:\s*(\S+)', dump, re.MULTILINE)}
    expect(dlls and dlls <= SYSTEM_DLLS, f'imports DLLs beyond the system ones: {sorted(dlls - SYSTEM_DLLS)}')
    expect(NEEDED_DLLS <= dlls, f'imports none from {sorted(NEEDED_DLLS - dlls)}')
    print(f'{path.name}: PE32, machine {mach:#x}, subsystem Windows GUI {major}.{minor}, '
          f'imports {", ".join(sorted(dlls))}')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--objdump', default='i686-w64-mingw32-objdump')
    parser.add_argument('scr', type=Path)
    opts = parser.parse_args()
    if not opts.scr.is_file():
        print(f'{opts.scr}: no such file; build the win32 tree first', file=sys.stderr)
        return 1
    problems = check(opts.scr, opts.objdump)
    for problem in problems:
        print(f'FAIL: {problem}', file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
