"""The engine's tick count, read from a running program's memory.

The generator state advances by one or two draws each tick, in a sequence
that is the same in every run, so its value names the tick count exactly;
the cursor (ticks mod 70) and the colour index (ticks mod 256) confirm it.
Reading costs the program nothing: the kernel copies the bytes
(/proc/PID/mem). Where struct Pattern's members lie comes from
engine/pattern_layout.h, whose numbers the builds check with static_assert.

    EngineTicks.in_saver(pid, 'quorl.scr', width, height)   quorl.scr under Wine
    EngineTicks.in_hack(pid, binary)                        the Linux hack
    EngineTicks.in_wayland((pid, index), binary)            one picture of quorl-wayland
    wayland_pictures(pid, binary)                           quorl-wayland's pictures: [(pid, index)]
    wayland_idle_state(pid, binary)                         what quorl-wayland --idle knows
"""
import errno
import functools
import os
import re
import struct
import subprocess
import time
from pathlib import Path

from . import REPO

LAYOUT_HEADER = REPO / 'engine' / 'pattern_layout.h'
POINTER_SIZE = 8  # of the x86-64 programs
MAX_TICKS = 200000
# A read of a running program's memory fails now and then under load with
# EIO (seen about one run in five on a busy machine), and the next read
# succeeds: it is read again, up to this many times in a row.
READ_ATTEMPTS = 20
# A pattern's first start seeds its generator with 1; before it, the
# pattern is all zeros, which is no tick of this sequence. (`seed` stays, to
# tell the sequence a reading followed.)
SEEDS = (1,)


@functools.cache
def layout(arch):
    """{member: byte offset, 'size': size} of struct Pattern for 'I686' or 'X86_64'."""
    found = {name.lower(): int(value) for name, value in re.findall(
        rf'^#define QUORL_{arch}_PATTERN_(\w+) (\d+)$', LAYOUT_HEADER.read_text(), re.M)}
    if not found:
        raise RuntimeError(f'{LAYOUT_HEADER}: no layout for {arch}')
    return found


@functools.cache
def tick_of_state(seed):
    """{generator state: tick} of the sequence from `seed` (a fifth of a
    second each; prepare() works them out before any timing)."""
    state, table = seed, {seed: 0}
    for tick in range(1, MAX_TICKS + 1):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        if int(1000.0 * ((state >> 16) & 0x7FFF) / 32767) > 990:
            state = (state * 214013 + 2531011) & 0xFFFFFFFF
        table[state] = tick
    return table


def prepare():
    for seed in SEEDS:
        tick_of_state(seed)


class EngineTicks:
    """The tick counter of one process's engine state at a known address."""

    def __init__(self, pid, arch, locate, size=None, pointed=False):
        self.layout = layout(arch)
        self.size = size  # (width, height) the state must show, or None
        self.seed = None
        self.pid = pid
        self.pointed = pointed  # the address holds a pointer to the state, read anew each time
        self.fd = os.open(f'/proc/{pid}/mem', os.O_RDONLY)
        try:
            self.address = locate(self)
        except BaseException:
            os.close(self.fd)
            raise

    @classmethod
    def in_saver(cls, pid, image_name, width, height):
        """The saver's state, found in the writable sections of its image:
        the first consistent record that starts with the screen's size."""
        return cls(pid, 'I686', lambda self: self._find(pid, image_name, width, height))

    @classmethod
    def in_hack(cls, pid, binary, size=None):
        """The hack's pattern, at its symbol `ProcessPattern` plus the load base.
        With `size`, a state counts only once it shows that width and height."""
        return cls(pid, 'X86_64', lambda self: symbol_address(binary, 'ProcessPattern')
                   + load_bias(pid, binary), size)

    @classmethod
    def in_wayland(cls, picture, binary, size=None):
        """The newest pattern of one picture of quorl-wayland, `picture` a
        (pid, index) from wayland_pictures(): where entry `index` of its
        array `NewestPatterns` points, which moves from buffer to buffer."""
        pid, index = picture
        return cls(pid, 'X86_64', lambda self: newest_patterns_address(pid, binary) + index * POINTER_SIZE,
                   size, pointed=True)

    def decode(self, data):
        """(seed, ticks) when the bytes are a consistent engine state, else None."""
        at = self.layout
        width, height = struct.unpack_from('<ii', data, at['width'])
        cursor = struct.unpack_from('<i', data, at['cursor'])[0]
        colour = data[at['colour_index']]
        state = struct.unpack_from('<I', data, at['random_state'])[0]
        if self.size is not None and (width, height) != tuple(self.size):
            return None
        for seed in (SEEDS if self.seed is None else (self.seed,)):
            tick = tick_of_state(seed).get(state)
            if tick is not None and cursor == tick % 70 and colour == tick % 256:
                return seed, tick
        return None

    def peek(self):
        """The tick count, or None while the state is not consistent: not
        started so far, or caught half way through a tick."""
        decoded = self.decode(self._read_state())
        if decoded is None:
            return None
        self.seed = decoded[0]
        return decoded[1]

    def screen_size(self):
        """(width, height) the engine draws at now."""
        return struct.unpack_from('<ii', self._read_state(), self.layout['width'])

    def _read_state(self):
        """The state's bytes; all zeros (no tick) where a pointer to it is null."""
        address = self.address
        if self.pointed:
            address = struct.unpack('<Q', self._read(POINTER_SIZE, address))[0]
            if address == 0:
                return bytes(self.layout['size'])
        return self._read(self.layout['size'], address)

    def _read(self, length, address):
        for attempt in range(READ_ATTEMPTS):
            try:
                return os.pread(self.fd, length, address)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
                failure = error
                time.sleep(0.001 * (attempt + 1))
        raise RuntimeError(f'reading the engine state of process {self.pid} at {address:#x} '
                           f'failed {READ_ATTEMPTS} times in a row: {failure}')

    def read(self):
        for _ in range(1000):  # a read may catch a tick half done: read again
            tick = self.peek()
            if tick is not None:
                return tick
            time.sleep(0.0005)
        raise RuntimeError(f'the engine state stayed inconsistent ({LAYOUT_HEADER.name} '
                           'no longer matches the program?)')

    def close(self):
        os.close(self.fd)

    def _find(self, pid, image_name, width, height):
        if (self.layout['width'], self.layout['height']) != (0, 4):
            raise RuntimeError(f'{LAYOUT_HEADER}: width and height no longer lead struct Pattern')
        key = struct.pack('<ii', width, height)
        size = self.layout['size']
        for start, length in writable_sections(pid, self.fd, image_name):
            data = os.pread(self.fd, length, start)
            at = data.find(key)
            while at >= 0:
                found = at % 4 == 0 and self.decode(data[at:at + size])
                if found:
                    self.seed = found[0]
                    return start + at
                at = data.find(key, at + 1)
        raise RuntimeError('the engine state was not found in the saver')


def writable_sections(pid, fd, image_name):
    """(address, length) of the writable sections of a PE image mapped in
    the process, from its header as it is mapped."""
    starts = [start for start, _, path in mappings(pid) if os.path.basename(path) == image_name]
    if not starts:
        raise RuntimeError(f'{image_name} is not mapped in process {pid}')
    base = min(starts)
    header = os.pread(fd, 4096, base)
    pe = struct.unpack_from('<I', header, 0x3C)[0]
    sections, optional_size = struct.unpack_from('<H12xH', header, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        length, rva = struct.unpack_from('<II', header, table + 40 * i + 8)
        flags = struct.unpack_from('<I', header, table + 40 * i + 36)[0]
        if flags & 0x80000000:  # IMAGE_SCN_MEM_WRITE
            yield base + rva, length


def mappings(pid):
    """(start, file offset, path) of each mapping of a file in the process.

    A line of /proc/PID/maps is five fields and then the path, which may hold
    spaces (a checkout in "with space"): the path is the rest of the line
    after the fifth field. A file replaced on disk while mapped (a build
    while the program runs) is marked " (deleted)"; the mark is dropped."""
    found = []
    with open(f'/proc/{pid}/maps') as f:
        for line in f:
            fields = line.rstrip('\n').split(maxsplit=5)
            if len(fields) == 6 and fields[5].startswith('/'):
                found.append((int(fields[0].split('-')[0], 16), int(fields[2], 16),
                              fields[5].removesuffix(' (deleted)')))
    return found


@functools.cache
def symbols(binary):
    """{name: (address, size)} of the binary's defined symbols."""
    out = subprocess.run(['nm', '--defined-only', '--print-size', str(binary)], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for line in out.splitlines():
        words = line.split()
        if len(words) == 4:
            found[words[3]] = (int(words[0], 16), int(words[1], 16))
        elif len(words) == 3:
            found[words[2]] = (int(words[0], 16), 0)
    return found


def symbol_address(binary, name):
    found = symbols(binary).get(name)
    if found is None:
        raise RuntimeError(f'{binary} has no symbol {name} (stripped?)')
    return found[0]


def newest_patterns_address(pid, binary):
    """Where quorl-wayland's NewestPatterns lies in the running process."""
    return symbol_address(binary, 'NewestPatterns') + load_bias(pid, binary)


def wayland_pictures(pid, binary):
    """The pictures quorl-wayland draws, as (pid, index): the entries of its
    NewestPatterns (one pointer per picture slot, null for a slot not
    drawing) whose pattern has a size. [] while the process has no table to
    read (not started so far, or ended)."""
    try:
        address = newest_patterns_address(pid, binary)
        with open(f'/proc/{pid}/mem', 'rb', buffering=0) as mem:
            mem.seek(address)
            table = mem.read(symbols(binary)['NewestPatterns'][1])
            pictures = []
            for index, (pattern,) in enumerate(struct.iter_unpack('<Q', table)):
                if pattern == 0:
                    continue
                mem.seek(pattern)
                if struct.unpack('<ii', mem.read(8)) != (0, 0):
                    pictures.append((pid, index))
    except (OSError, RuntimeError):
        return []
    return pictures


def wayland_idle_state(pid, binary):
    """What quorl-wayland --idle's sources have told it, from its
    ProcessIdleState (wayland/idle_state.h: four bools, then a count):
    {'idle', 'locked', 'inhibited', 'shown': bool, 'idles': the idle
    events it has taken}; None while there is nothing to read."""
    try:
        address = symbol_address(binary, 'ProcessIdleState') + load_bias(pid, binary)
        with open(f'/proc/{pid}/mem', 'rb', buffering=0) as mem:
            mem.seek(address)
            data = mem.read(8)
    except (OSError, RuntimeError):
        return None
    idle, locked, inhibited, shown, idles = struct.unpack('<4?I', data)
    return {'idle': idle, 'locked': locked, 'inhibited': inhibited, 'shown': shown, 'idles': idles}


def load_bias(pid, binary):
    """What the kernel added to the link addresses: the first mapping of a
    position-independent executable, nothing for a fixed one."""
    with open(binary, 'rb') as f:
        header = f.read(18)
    if struct.unpack_from('<H', header, 16)[0] != 3:  # ET_DYN
        return 0
    path = str(Path(binary).resolve())
    for start, offset, mapped in mappings(pid):
        if mapped == path and offset == 0:
            return start
    raise RuntimeError(f'{binary} is not mapped in process {pid}')


def attach(make):
    """The EngineTicks make() returns, or None while the program has none to
    read so far (its image not mapped yet) or has ended."""
    try:
        return make()
    except (OSError, RuntimeError):
        return None
