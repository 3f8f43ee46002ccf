"""A private X display and what the tests see on it.

start_xvfb() starts Xvfb on a free display. XClient is one X client per
display: screen grabs (Pillow's ImageGrab), keys through XTEST and the root
window's colour (python3-xlib). A Picture answers the questions tests ask of
a grab: lit pixels, their bounding box, colours, mirror symmetry (with
numpy); it saves itself as PNG (with Pillow) for a look after a failure.
"""
import ctypes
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
from PIL import Image, ImageGrab
from Xlib import X, XK
from Xlib.display import Display
from Xlib.error import DisplayError, XError
from Xlib.ext import xtest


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


def connects(display):
    """True when a client can open the display right now."""
    try:
        Display(display).close()
    except (DisplayError, OSError):
        return False
    return True


class XClient:
    """One connection to a display (python3-xlib), kept open while it lives:
    as long as it does, the X server does not reset when its other clients
    leave (a reset would turn the root window black again). Its screen grabs
    are Pillow's (ImageGrab, through XCB), its keys XTEST's."""

    def __init__(self, display):
        try:
            self.connection = Display(display)
        except (DisplayError, OSError) as error:
            raise RuntimeError(f'cannot open X display {display}: {error}') from None
        self.name = display
        screen = self.connection.screen()
        self._root = screen.root
        self.root = self._root.id
        self.width, self.height = screen.width_in_pixels, screen.height_in_pixels

    def _image(self, box=None):
        return ImageGrab.grab(bbox=box, xdisplay=self.name)

    def is_black(self):
        """Grabs the screen: True when it is all black."""
        return self._image().getbbox() is None

    def grab(self, window=None):
        """The whole screen as a Picture; or the part of a window (the root
        included) that is on the screen now, as the server shows it, at the
        sizes of now."""
        if window is None or window == self.root:
            image = self._image()
        else:
            try:
                geometry = self.connection.create_resource_object('window', window).get_geometry()
                origin = self._root.translate_coords(window, 0, 0)
            except XError:
                raise RuntimeError(f'no window {window:#x}') from None
            box = (max(origin.x, 0), max(origin.y, 0), min(origin.x + geometry.width, self.width),
                   min(origin.y + geometry.height, self.height))
            if box[0] >= box[2] or box[1] >= box[3]:
                raise RuntimeError(f'window {window:#x} is not on the screen')
            image = self._image(box)
        return Picture(image.width, image.height, image.tobytes())

    def press_key(self, keysym=XK.XK_space):
        """Presses and releases a key (space); returns the time the press was sent."""
        code = self.connection.keysym_to_keycode(keysym)
        xtest.fake_input(self.connection, X.KeyPress, code)
        self.connection.flush()
        sent = time.monotonic()
        xtest.fake_input(self.connection, X.KeyRelease, code)
        self.connection.flush()
        return sent

    def paint_root(self, rgb):
        """Sets the root window's background to a colour and clears it."""
        r, g, b = rgb
        self._root.change_attributes(background_pixel=(r << 16) | (g << 8) | b)
        self._root.clear_area()
        self.connection.sync()

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None


class Picture:
    """A screen's pixels, 8-bit RGB, with the questions tests ask of them;
    numpy answers them, Pillow writes the PNG."""

    def __init__(self, width, height, rgb, path=None):
        self.width, self.height, self.rgb, self.path = width, height, rgb, path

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
