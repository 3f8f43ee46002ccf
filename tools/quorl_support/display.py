"""A private X display and what the tests see on it.

start_xvfb() starts Xvfb on a free display. XClient is one in-process X
client per display: a screen grab costs one round trip and a copy inside the
X server (MIT-SHM), keys go through XTEST, and the root window's colour can
be set. A Picture answers the questions tests ask of a grab: lit pixels,
their bounding box, colours, mirror symmetry (with numpy); it saves itself
as PNG (with Pillow) for a look after a failure.
"""
import ctypes
import ctypes.util
import functools
import os
import select
import signal
import socket
import subprocess
import tempfile
import time
from functools import cached_property
from pathlib import Path

import numpy
from PIL import Image


def _die_with_parent():
    # If this Python is killed (e.g. a ctest timeout), take Xvfb down too.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def start_xvfb(width, height, depth=24, timeout=30):
    """Start Xvfb on a free display; return (Popen, ':N').

    -noreset: by default Xvfb resets when its last client leaves, and a
    client that connects meanwhile is turned away. Short-lived clients
    (xdotool) leave all the time; Wine's explorer.exe, turned away once
    as it starts, records that the box has no display driver, and no
    program of the box ever gets a window."""
    rfd, wfd = os.pipe()
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen(
        ['Xvfb', '-displayfd', str(wfd), '-screen', '0', f'{width}x{height}x{depth}',
         '-nolisten', 'tcp', '-noreset'], pass_fds=(wfd,), stdout=log, stderr=log,
        stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
    os.close(wfd)
    # Xvfb writes the display number once it accepts connections.
    data, deadline = b'', time.monotonic() + timeout
    while not data.endswith(b'\n') and proc.poll() is None and time.monotonic() < deadline:
        if select.select([rfd], [], [], 0.1)[0]:
            data += os.read(rfd, 64)
    os.close(rfd)
    with log:
        if not data.strip().isdigit():
            proc.kill()
            proc.wait()
            log.seek(0)
            raise RuntimeError('Xvfb did not start: ' + log.read().decode(errors='replace'))
    return proc, ':' + data.decode().strip()


def stop_xvfb(proc, display, timeout=10):
    """End an Xvfb of start_xvfb's with SIGTERM, as it removes its socket
    and lock file then. Its handler only sets a flag, which the server reads
    just before it sleeps in epoll_wait; a signal that lands between that
    check and the call leaves it asleep until its next timer (the screen
    saver's, 10 minutes on). A connection to its socket made after the
    signal wakes it to see the flag. One still there after `timeout` is
    killed, and a RuntimeError says so."""
    if proc.poll() is not None:
        return
    proc.terminate()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_NONBLOCK) as wake:
        try:
            wake.connect('\0/tmp/.X11-unix/X' + display[1:])  # the abstract socket, Xlib's first
        except OSError:
            pass  # its sockets are closed already: nothing to wake
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise RuntimeError(f'Xvfb {display} still ran {timeout} s after SIGTERM; killed') from None


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class _ShmSegment(ctypes.Structure):
    _fields_ = [('shmseg', ctypes.c_ulong), ('shmid', ctypes.c_int),
                ('shmaddr', ctypes.c_void_p), ('readOnly', ctypes.c_int)]


@functools.cache
def _libraries():
    lib = lambda name: ctypes.CDLL(ctypes.util.find_library(name) or f'lib{name}.so.6')
    x11, xext, xtst, libc = lib('X11'), lib('Xext'), lib('Xtst'), ctypes.CDLL(None)
    vp, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    for fn, res, args in (
            (x11.XOpenDisplay, vp, [ctypes.c_char_p]), (x11.XDefaultRootWindow, ul, [vp]),
            (x11.XDefaultScreen, i, [vp]), (x11.XDefaultVisual, vp, [vp, i]),
            (x11.XDefaultDepth, i, [vp, i]), (x11.XDisplayWidth, i, [vp, i]),
            (x11.XDisplayHeight, i, [vp, i]), (x11.XKeysymToKeycode, ctypes.c_ubyte, [vp, ul]),
            (x11.XSetWindowBackground, i, [vp, ul, ul]), (x11.XClearWindow, i, [vp, ul]),
            (x11.XFlush, i, [vp]), (x11.XSync, i, [vp, i]), (x11.XCloseDisplay, i, [vp]),
            (x11.XGetGeometry, i, [vp, ul, ctypes.POINTER(ul), *[ctypes.POINTER(i)] * 2,
                                   *[ctypes.POINTER(ui)] * 4]),
            (x11.XGetImage, ctypes.POINTER(_XImage), [vp, ul, i, i, ui, ui, ul, i]),
            (x11.XTranslateCoordinates, i, [vp, ul, ul, i, i, ctypes.POINTER(i),
                                            ctypes.POINTER(i), ctypes.POINTER(ul)]),
            (x11.XDestroyImage, i, [ctypes.POINTER(_XImage)]),
            (x11.XSetErrorHandler, vp, [vp]),
            (xext.XShmCreateImage, ctypes.POINTER(_XImage),
             [vp, vp, ui, i, vp, ctypes.POINTER(_ShmSegment), ui, ui]),
            (xext.XShmAttach, i, [vp, ctypes.POINTER(_ShmSegment)]),
            (xext.XShmDetach, i, [vp, ctypes.POINTER(_ShmSegment)]),
            (xext.XShmGetImage, i, [vp, ul, ctypes.POINTER(_XImage), i, i, ul]),
            (xtst.XTestFakeKeyEvent, i, [vp, ui, i, ul]),
            (libc.shmget, i, [i, ctypes.c_size_t, i]), (libc.shmat, vp, [i, vp, i]),
            (libc.shmdt, i, [vp]), (libc.shmctl, i, [i, i, vp]),
            (libc.memcmp, i, [vp, vp, ctypes.c_size_t])):
        fn.restype, fn.argtypes = res, args
    # An X error (a window that went away before its grab) would otherwise
    # end this process; the call that caused it fails instead.
    x11.XSetErrorHandler(_IGNORE_X_ERRORS)
    return x11, xext, xtst, libc


_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


def connects(display):
    """True when a client can open the display right now."""
    x11 = _libraries()[0]
    connection = x11.XOpenDisplay(display.encode())
    if connection:
        x11.XCloseDisplay(connection)
    return bool(connection)


class XClient:
    """One connection to a display, kept open while it lives: as long as it
    does, the X server does not reset when its other clients leave (a reset
    would turn the root window black again)."""

    def __init__(self, display):
        self.x11, self.xext, self.xtst, self.libc = _libraries()
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f'cannot open X display {display}')
        self.root = self.x11.XDefaultRootWindow(self.display)
        screen = self.x11.XDefaultScreen(self.display)
        self.width = self.x11.XDisplayWidth(self.display, screen)
        self.height = self.x11.XDisplayHeight(self.display, screen)
        self.segment = _ShmSegment()
        self.image = self.xext.XShmCreateImage(
            self.display, self.x11.XDefaultVisual(self.display, screen),
            self.x11.XDefaultDepth(self.display, screen), 2, None,  # ZPixmap
            ctypes.byref(self.segment), self.width, self.height)
        image = self.image.contents
        if image.bits_per_pixel != 32 or image.bytes_per_line != 4 * self.width:
            raise RuntimeError('expected a 32-bit TrueColor screen (Xvfb at depth 24)')
        self.size = image.bytes_per_line * image.height
        self.segment.shmid = self.libc.shmget(0, self.size, 0o1600)  # IPC_PRIVATE, IPC_CREAT
        self.segment.shmaddr = image.data = self.libc.shmat(self.segment.shmid, None, 0)
        self.libc.shmctl(self.segment.shmid, 0, None)  # IPC_RMID: gone once both detach
        if not self.xext.XShmAttach(self.display, ctypes.byref(self.segment)):
            raise RuntimeError('MIT-SHM is not available on the display')
        self.x11.XSync(self.display, 0)
        self.black = ctypes.create_string_buffer(self.size)

    def _fetch(self):
        self.xext.XShmGetImage(self.display, self.root, self.image, 0, 0, 0xFFFFFFFF)

    def is_black(self):
        """Grabs the screen: True when it is all black (no copy out of the segment)."""
        self._fetch()
        return self.libc.memcmp(self.segment.shmaddr, self.black, self.size) == 0

    def grab(self, window=None):
        """The whole screen as a Picture; or the part of a window (the root
        included) that is on the screen now, as the server shows it (one
        XGetImage, at the sizes of now)."""
        if window is None:
            self._fetch()
            return Picture.from_bgrx(self.width, self.height,
                                     ctypes.string_at(self.segment.shmaddr, self.size))
        screen_width, screen_height = self._size(self.root)
        width, height = self._size(window)
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x),
                                       ctypes.byref(y), ctypes.byref(child))
        left, top = max(0, -x.value), max(0, -y.value)
        width = min(width, screen_width - x.value) - left
        height = min(height, screen_height - y.value) - top
        image = width > 0 and height > 0 and self.x11.XGetImage(
            self.display, window, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError(f'window {window:#x} is not on the screen')
        try:
            contents = image.contents
            if contents.bits_per_pixel != 32:
                raise RuntimeError(f'window {window:#x}: {contents.bits_per_pixel} bits per pixel')
            stride, row = contents.bytes_per_line, 4 * width
            data = ctypes.string_at(contents.data, stride * height)
            if stride != row:
                data = b''.join(data[r * stride:r * stride + row] for r in range(height))
        finally:
            self.x11.XDestroyImage(image)
        return Picture.from_bgrx(width, height, data)

    def _size(self, window):
        root, ui, i = ctypes.c_ulong(), ctypes.c_uint, ctypes.c_int
        x, y, width, height, border, depth = i(), i(), ui(), ui(), ui(), ui()
        if not self.x11.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x),
                                     ctypes.byref(y), ctypes.byref(width), ctypes.byref(height),
                                     ctypes.byref(border), ctypes.byref(depth)):
            raise RuntimeError(f'no window {window:#x}')
        return width.value, height.value

    def press_key(self, keysym=0x20):
        """Presses and releases a key (space); returns the time the press was sent."""
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x11.XFlush(self.display)
        sent = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)
        return sent

    def paint_root(self, rgb):
        """Sets the root window's background to a colour and clears it."""
        r, g, b = rgb
        self.x11.XSetWindowBackground(self.display, self.root, (r << 16) | (g << 8) | b)
        self.x11.XClearWindow(self.display, self.root)
        self.x11.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.xext.XShmDetach(self.display, ctypes.byref(self.segment))
            self.x11.XSync(self.display, 0)
            self.libc.shmdt(self.segment.shmaddr)
            self.x11.XCloseDisplay(self.display)
            self.display = None


class Picture:
    """A screen's pixels, 8-bit RGB, with the questions tests ask of them;
    numpy answers them, Pillow writes the PNG."""

    def __init__(self, width, height, rgb, path=None):
        self.width, self.height, self.rgb, self.path = width, height, rgb, path

    @classmethod
    def from_bgrx(cls, width, height, data):
        bgrx = numpy.frombuffer(data, numpy.uint8).reshape(height, width, 4)
        return cls(width, height, bgrx[:, :, 2::-1].tobytes())

    @cached_property
    def pixels(self):
        """The pixels as a read-only array, [y, x, channel]."""
        return numpy.frombuffer(self.rgb, numpy.uint8).reshape(self.height, self.width, 3)

    @cached_property
    def lit_mask(self):
        """[y, x]: True where the pixel is not black."""
        return self.pixels.any(axis=2)

    @cached_property
    def flags(self):
        """One byte per pixel, y * width + x: 1 where it is not black, else 0."""
        return self.lit_mask.astype(numpy.uint8).tobytes()

    @cached_property
    def lit(self):
        """Indices (y * width + x) of the pixels that are not black."""
        return numpy.flatnonzero(self.lit_mask).tolist()

    @cached_property
    def lit_points(self):
        """The set of (x, y) of the pixels that are not black."""
        ys, xs = numpy.nonzero(self.lit_mask)
        return set(zip(xs.tolist(), ys.tolist()))

    @property
    def nonblack(self):
        return int(numpy.count_nonzero(self.lit_mask))

    @property
    def black_fraction(self):
        return 1 - self.nonblack / (self.width * self.height)

    @property
    def bbox(self):
        """(x0, y0, x1, y1) of the lit pixels, inclusive, or None if all are black."""
        ys, xs = numpy.nonzero(self.lit_mask)
        if not len(xs):
            return None
        return int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())

    @cached_property
    def colours(self):
        """The distinct colours of the non-black pixels, as 3-byte strings."""
        return {bytes(c) for c in numpy.unique(self.pixels[self.lit_mask], axis=0)}

    def count(self, colour):
        """Pixels of exactly this colour."""
        wanted = numpy.frombuffer(bytes(colour), numpy.uint8)  # a tuple or 3 bytes
        return int(numpy.count_nonzero((self.pixels == wanted).all(axis=2)))

    def has_colour(self):
        """True when some pixel is neither black, white nor grey."""
        return self.rgb[0::3] != self.rgb[1::3] or self.rgb[1::3] != self.rgb[2::3]

    def mirror_match(self, shift=(0, 0)):
        """Fraction of the non-black pixels (x, y) whose point mirror through
        the screen's centre, (W-1-x, H-1-y), moved by `shift`, is non-black too."""
        lit = self.lit_mask
        total = numpy.count_nonzero(lit)
        if not total:
            return 0.0
        h, w = lit.shape
        dx, dy = shift
        # mirrored[y, x]: the pixel (W-1-x+dx, H-1-y+dy) is lit; off the screen, not.
        turned = lit[::-1, ::-1]
        mirrored = numpy.zeros_like(lit)
        mirrored[max(dy, 0):h + min(dy, 0), max(dx, 0):w + min(dx, 0)] = \
            turned[max(-dy, 0):h - max(dy, 0), max(-dx, 0):w - max(dx, 0)]
        return numpy.count_nonzero(lit & mirrored) / total

    def __eq__(self, other):  # the same picture, pixel for pixel
        return self.rgb == other.rgb

    __hash__ = None

    def save(self, path):
        """Writes the picture as PNG; returns self, with `path` set."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        # Level 1: grabs are saved while a test polls; speed over size.
        Image.frombytes('RGB', (self.width, self.height), self.rgb).save(path, compress_level=1)
        self.path = path
        return self
