"""What the page's tests share: the page and its two addresses (a server on
127.0.0.1 and file://), a headless Chromium per test module at a device
pixel ratio, the host rasterizer's picture of a run (quorl-render), and the
check, after every test, that the console said nothing at level SEVERE."""
from pathlib import Path

import pytest
from PIL import ImageChops

from quorl_support import browser, wait_for
from quorl_support.render import render_picture


def pytest_addoption(parser):
    parser.addoption('--page', type=Path, default=browser.PAGE, help='the built quorl.html')
    parser.addoption('--quorl-render', type=Path, required=True, help='the host tool quorl-render')
    parser.addoption('--scratch', type=Path, required=True, help='a folder for profiles and pictures')
    parser.addoption('--webkit-sessions', type=int, default=6, help='WebKit sessions at once in the load test')
    parser.addoption('--webkit-loads', type=int, default=84, help='loads of the page by each of them')


@pytest.fixture(scope='session')
def scratch(request):
    folder = request.config.getoption('--scratch').resolve()
    folder.mkdir(parents=True, exist_ok=True)
    return folder


@pytest.fixture(scope='session')
def page(request):
    path = request.config.getoption('--page').resolve()
    if not path.is_file():
        pytest.fail(f'{path}: no page; build the web tree (cmake --build --preset web)')
    return path


@pytest.fixture(scope='session')
def addresses(page):
    """The page's address by how it is opened: 'http' and 'file'."""
    with browser.serve(page.parent) as base:
        yield {'http': base + page.name, 'file': page.as_uri()}


def open_chromium(scratch, name, scale=None, viewport=(320, 240), prefs=None, arguments=()):
    driver = browser.chromium(scratch / f'chromium-{name}', scale=scale, prefs=prefs, arguments=arguments)
    driver.get('about:blank')
    browser.set_viewport(driver, *viewport)
    return driver


def open_fresh(driver, url):
    """Loads `url` anew (a change of the address's hash alone would not
    reload the page) and waits for the page to start."""
    driver.get('about:blank')
    driver.get(url)
    wait_for(lambda: driver.execute_script('return typeof quorl === "object" && quorl.runs > 0'), 30,
             what='the page to start')


def words_shown(driver):
    """The text of every line the page shows at its foot."""
    return driver.execute_script(
        'return [...document.querySelectorAll("p")].filter(p => p.offsetHeight > 0).map(p => p.textContent)')


# A server policy common on hosts, which refuses every inline script and
# style sheet: the page's own cannot run.
SELF_ONLY = {'Content-Security-Policy': "default-src 'self'"}


def panel_shown(driver):
    """Whether the panel is what the pointer finds at its first control:
    shown, however the page hides it."""
    return driver.execute_script("""
        const form = document.forms[0], box = form.elements[0].getBoundingClientRect();
        const there = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        return box.width > 0 && there !== null && form.contains(there);""")


def frames_pass(driver, count):
    """Returns after `count` animation frames of the page."""
    driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        let left = arguments[0];
        const frame = () => --left > 0 ? requestAnimationFrame(frame) : done();
        requestAnimationFrame(frame);""", count)


@pytest.fixture(autouse=True)
def no_console_errors(request):
    """Fails a test after which a Chromium of its module logged an error."""
    yield
    for name in request.fixturenames:
        if name.startswith('chrome'):
            errors = browser.console_errors(request.getfixturevalue(name))
            assert not errors, f'the console said: {errors}'


class Reference:
    """quorl-render's picture of a run: the engine and the rasterizer on
    the host, with no browser in between."""

    def __init__(self, program, folder):
        self.program, self.folder = program, folder
        self.folder.mkdir(parents=True, exist_ok=True)

    def picture(self, width, height, shape='lines', mirror=False, max_size=0, ticks=0):
        out = self.folder / f'{shape}-{int(mirror)}-{max_size}-{ticks}-{width}x{height}.ppm'
        return render_picture(self.program, out, width, height, ticks, '--shape', shape,
                              '--double' if mirror else '--no-double', '--max-size', max_size)


@pytest.fixture(scope='session')
def reference(request, scratch):
    program = request.config.getoption('--quorl-render')
    if not program.is_file():
        pytest.fail(f'{program}: no quorl-render; build the host tree (make host)')
    return Reference(program, scratch / 'reference')


def assert_same_picture(actual, expected, where, name):
    """Equal pixel for pixel; otherwise both pictures and their difference
    are saved under `where` and the message says how many pixels differ."""
    assert actual.size == expected.size, f'{name}: {actual.size} pixels against {expected.size}'
    difference = ImageChops.difference(actual, expected)
    box = difference.getbbox()
    if box is None:
        return
    where.mkdir(parents=True, exist_ok=True)
    for suffix, picture in (('page', actual), ('expected', expected), ('difference', difference)):
        picture.save(where / f'{name}-{suffix}.png')
    wrong = sum(1 for pixel in difference.getdata() if pixel != (0, 0, 0))
    pytest.fail(f'{name}: {wrong} pixels differ, within {box}; see {where}/{name}-*.png')
