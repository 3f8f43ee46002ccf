"""The real quorl.scr configured as a person would, then run as the saver.

Run by pytest: `python3 -m pytest test_e2e_dialog.py --scr QUORL.SCR`.

Everything happens in one private box (Xvfb display and Wine prefix): "/c"
shows the dialog, xdotool clicks and types into it by screen position, and
control.ini is compared byte for byte; "/s" then runs the saver, whose
screenshots must show what the dialog chose.
"""
import shutil

import pytest

from quorl_support import BUILD, wait_for
from quorl_support.wine import WineBox

# Controls of dialog 2003 in dialog units: x, y, width, height.
EDIT_MAX_SIZE = (114, 65, 40, 12)
LINES = (10, 17, 34, 10)
RECTANGLES = (10, 50, 50, 10)
TWO_IMAGES = (10, 70, 45, 10)
PASSWORD_BOX = (9, 96, 78, 10)
OK = (138, 6, 45, 16)
CANCEL = (138, 25, 45, 16)
DIALOG = (34, 32, 189, 117)  # the client area

TRAIL = 70  # figures on the screen at most, the one being erased included

# The saver as the dialog sets it up below, and what its picture must show.
MAX_SIZE = 25
# Each figure is a rectangle whose diagonal is at most MAX_SIZE, so its
# outline has at most 4 * (MAX_SIZE + 1) pixels; with "2 images" each has a
# mirror through the centre of the screen.
LIT_LIMIT = 2 * TRAIL * 4 * (MAX_SIZE + 1)
CORNERS = 5  # rectangle corners some picture must show within CORNER_DEADLINE
CORNER_DEADLINE = 60  # seconds; picture_model.py shows how far below it a correct saver stays


def mul_div(a, b, c):
    """MulDiv for the non-negative values here: a * b / c, rounded."""
    return (a * b + c // 2) // c


class DialogOnScreen:
    """Screen positions of the dialog's controls, found as the dialog manager
    finds them: from the dialog base units, which are read off the window.

    The X window of an unmanaged Wine window is the whole window, frame and
    caption included. The template places the client area at (34, 32) and
    sizes it 189 x 117 dialog units; x pixels = x units * base_x / 4 and
    y pixels = y units * base_y / 8. Solving that against the window's place
    and size gives the base units and the frame; each has one solution."""

    def __init__(self, box, window):
        self.window = window
        out = box.xdotool('getwindowgeometry', '--shell', window).stdout
        geo = dict(line.split('=', 1) for line in out.split())
        x, y, width, height = (int(geo[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))
        dx, dy, dcx, dcy = DIALOG
        found = [(bx, mul_div(dx, bx, 4) - x) for bx in range(1, 40)
                 if width - mul_div(dcx, bx, 4) == 2 * (mul_div(dx, bx, 4) - x)]
        if len(found) != 1:
            raise AssertionError(f'no single horizontal base unit fits window {geo}: {found}')
        self.base_x, frame = found[0]
        bottom = y + height - frame  # the client area's lower edge
        found = [by for by in range(1, 60) if mul_div(dy, by, 8) + mul_div(dcy, by, 8) == bottom]
        if len(found) != 1 or mul_div(dy, found[0], 8) <= y + frame:
            raise AssertionError(f'no single vertical base unit fits window {geo}: {found}')
        self.base_y = found[0]
        self.client = (mul_div(dx, self.base_x, 4), mul_div(dy, self.base_y, 8))

    def centre(self, control):
        """The centre of a control, in screen pixels."""
        ux, uy, ucx, ucy = control
        left = self.client[0] + mul_div(ux, self.base_x, 4)
        top = self.client[1] + mul_div(uy, self.base_y, 8)
        return (left + mul_div(ucx, self.base_x, 4) // 2,
                top + mul_div(ucy, self.base_y, 8) // 2)


def too_many_lit(lit):
    """True when more pixels are lit than the trail of small figures makes."""
    return len(lit) > LIT_LIMIT


def mirrored_fraction(lit, width, height):
    """The fraction of lit pixels whose mirror through the screen's centre is
    lit. The mirror of a rectangle is the same rectangle turned about the
    centre; Rectangle leaves out its right and bottom edges, so the mirrored
    outline can sit one pixel off."""
    mirrored = sum(1 for (x, y) in lit
                   if any((width - 1 - x + ox, height - 1 - y + oy) in lit
                          for ox in (-1, 0, 1) for oy in (-1, 0, 1)))
    return mirrored / len(lit) if lit else 0.0


ARM = range(1, 9)


def is_corner(lit, x, y):
    """A rectangle's corner: straight sides of 8 pixels going right and down
    from it. Lines never make those, nor do small ellipses, nor rounded
    rectangles."""
    return all((x + i, y) in lit and (x, y + i) in lit for i in ARM)


def rectangle_corners(lit):
    return sum(1 for (x, y) in lit if is_corner(lit, x, y))


def check_picture(lit, width, height, shot):
    """What the settings make true of the picture at every tick: the size of
    the trail and its mirror. (Corners are not: for stretches of up to 103
    ticks the figures are too thin for them.)"""
    assert not too_many_lit(lit), f'more lit pixels than small figures make: {shot}'
    assert mirrored_fraction(lit, width, height) >= 0.95, f'not point-mirrored: {shot}'


# Kept for a look after a failure; each run starts them afresh.
SHOTS = BUILD / 'screenshots' / 'e2e_dialog'


@pytest.fixture(scope='module')
def box():
    shutil.rmtree(SHOTS, ignore_errors=True)
    with WineBox('e2e_dialog') as box:
        yield box


class Person:
    """A person at the box's screen, with quorl.scr and a mouse: what the
    tests start, click and read."""

    def __init__(self, box, scr):
        self.box, self.scr, self.procs = box, scr, []

    def start(self, *args):
        proc = self.box.start(['wine', str(self.scr), *args])
        self.procs.append(proc)
        return proc

    def ended(self, proc, what, timeout=20):
        code = wait_for(lambda: proc.poll() is not None and [proc.returncode], timeout, what=what)[0]
        assert code == 0, f'{what}: exit code'

    def open_dialog(self):
        proc = self.start('/c')
        windows = self.box.wait_for_window(proc, '^Slider$', timeout=60, what='the dialog "Slider"')
        assert len(windows) == 1, 'one dialog'
        dialog = DialogOnScreen(self.box, windows[0])
        # Without a window manager nothing gives the X focus to a window.
        self.box.xdotool('windowfocus', '--sync', dialog.window)
        return proc, dialog

    def click(self, dialog, control):
        x, y = dialog.centre(control)
        self.box.xdotool('mousemove', '--sync', x, y, 'click', '1')

    def file_bytes(self):
        path = self.box.control_ini
        return path.read_bytes() if path.exists() else None


@pytest.fixture
def person(box, scr):
    """A person at the box, its control.ini gone; what it started ends with the test."""
    box.control_ini.unlink(missing_ok=True)
    person = Person(box, scr)
    yield person
    for proc in person.procs:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_configure_then_run(person):
    box = person.box
    proc, dialog = person.open_dialog()
    person.click(dialog, EDIT_MAX_SIZE)
    box.xdotool('key', 'End', 'BackSpace', 'BackSpace', 'BackSpace')
    box.xdotool('type', str(MAX_SIZE))
    person.click(dialog, RECTANGLES)
    person.click(dialog, TWO_IMAGES)
    person.click(dialog, OK)
    person.ended(proc, 'the dialog to end on OK')
    chosen = (f'[S]\r\nMaxPixels={MAX_SIZE}\r\nDouble=1\r\nPWProtected=0\r\n'
              'ImageType=3\r\n').encode()
    assert person.file_bytes() == chosen

    saver = person.start('/s')
    box.wait_for_window(saver, '^ScreenSaver.Vantorelle$', timeout=60, what='the saver window')
    shots = iter(SHOTS / f'saver-{n}.png' for n in range(10000))
    looks = []

    def look(enough):
        """A picture with at least `enough` lit pixels, checked for what
        holds on every tick; the number of its rectangle corners."""
        shot = next(shots)
        picture = box.grab(shot)
        lit = picture.lit_points
        if len(lit) < enough:
            return None
        check_picture(lit, picture.width, picture.height, shot.name)
        looks.append(shot.name)
        return rectangle_corners(lit)

    # A trail long enough to show the shapes; then looks until one shows
    # rectangle corners, each while the oldest figures are being erased.
    wait_for(lambda: look(3000) is not None, 60, interval=0.2, what='a trail of figures on the screen')
    wait_for(lambda: (look(1) or 0) >= CORNERS and len(looks) >= 4, CORNER_DEADLINE,
             interval=0.1, what=f'{CORNERS} rectangle corners in a picture')
    print(f'{len(looks)} pictures looked at, the last with corners: {looks[-1]}')

    box.xdotool('key', 'space')
    person.ended(saver, 'the saver to end on a key')
    # The saver reads the settings and never writes them.
    assert person.file_bytes() == chosen


def test_cancel_by_mouse_keeps_the_file(person):
    before = b'[S]\r\nMaxPixels=7\r\nImageType=2\r\n\r\n[Other]\r\nKey = kept as it is\r\n'
    person.box.control_ini.write_bytes(before)
    proc, dialog = person.open_dialog()
    person.click(dialog, LINES)
    person.click(dialog, TWO_IMAGES)
    person.click(dialog, PASSWORD_BOX)
    person.click(dialog, EDIT_MAX_SIZE)
    person.box.xdotool('type', '99')
    person.click(dialog, CANCEL)
    person.ended(proc, 'the dialog to end on Cancel')
    assert person.file_bytes() == before


@pytest.mark.parametrize('stored', ['1', '2', '-1'])
def test_one_click_unticks_any_stored_password_flag(person, stored):
    # Any nonzero number ticks the box; one click takes the tick off,
    # whatever the number was, and OK keeps it off.
    person.box.control_ini.write_bytes(f'[S]\r\nPWProtected={stored}\r\n'.encode())
    proc, dialog = person.open_dialog()
    person.click(dialog, PASSWORD_BOX)
    person.click(dialog, OK)
    person.ended(proc, 'the dialog to end on OK')
    assert person.file_bytes() == b'[S]\r\nPWProtected=0\r\nMaxPixels=0\r\nDouble=0\r\nImageType=0\r\n'


def test_escape_writes_nothing(person):
    proc, dialog = person.open_dialog()
    person.click(dialog, RECTANGLES)
    person.box.xdotool('key', 'Escape')
    person.ended(proc, 'the dialog to end on Escape')
    assert person.file_bytes() is None, 'Escape wrote control.ini'
