"""After #ticks=N the page shows exactly the host rasterizer's picture of
the same run at the canvas' size (quorl-render): for every shape, with and
without "2 images" and a size limit, at device pixel ratios 1 and 2, read
back with getImageData and through real screenshots, from a server on
127.0.0.1 and from file://; and in Firefox, over WebDriver BiDi."""
import pytest

from quorl_support import browser
from conftest import assert_same_picture, open_chromium

SHAPES = ('lines', 'circles', 'ellipses', 'rectangles')
# shape, "2 images", max size, ticks: 300 ticks wrap the colour index past
# 255 and erase far more figures than the trail holds.
CASES = [(shape, mirror, max_size, ticks)
         for shape in SHAPES
         for mirror, max_size, ticks in ((False, 0, 300), (True, 0, 150), (False, 60, 150))]
CASES.append(('ellipses', True, 90, 400))


def address(base, shape, mirror, max_size, ticks):
    return f'{base}#shape={shape}&double={int(mirror)}&max={max_size}&ticks={ticks}'


@pytest.fixture(scope='module', params=[1, 2], ids=['ratio1', 'ratio2'])
def chrome(request, scratch):
    driver = open_chromium(scratch, f'pixels-{request.param}', scale=request.param)
    driver.ratio = request.param
    yield driver
    driver.quit()


def case_name(chrome, shape, mirror, max_size, ticks):
    return f'{shape}-double{int(mirror)}-max{max_size}-ticks{ticks}-ratio{chrome.ratio}'


def load(chrome, url):
    chrome.get(url)
    status = browser.wait_done(chrome)
    assert [status['width'], status['height']] == [320 * chrome.ratio, 240 * chrome.ratio]
    return status


@pytest.mark.parametrize('shape,mirror,max_size,ticks', CASES)
def test_canvas_equals_host_rasterizer(chrome, addresses, reference, scratch, shape, mirror, max_size, ticks):
    status = load(chrome, address(addresses['http'], shape, mirror, max_size, ticks))
    assert status['ticks'] == ticks
    expected = reference.picture(status['width'], status['height'], shape, mirror, max_size, ticks)
    assert_same_picture(browser.canvas_picture(chrome), expected, scratch / 'failed',
                        case_name(chrome, shape, mirror, max_size, ticks))


@pytest.mark.parametrize('how', ['http', 'file'])
def test_screenshot_equals_host_rasterizer(chrome, addresses, reference, scratch, how):
    shape, mirror, max_size, ticks = 'circles', True, 0, 200
    status = load(chrome, address(addresses[how], shape, mirror, max_size, ticks))
    expected = reference.picture(status['width'], status['height'], shape, mirror, max_size, ticks)
    assert_same_picture(browser.screenshot(chrome), expected, scratch / 'failed',
                        f'screenshot-{how}-' + case_name(chrome, shape, mirror, max_size, ticks))


@pytest.fixture(scope='module')
def firefox(scratch):
    driver = browser.firefox(scratch / 'firefox')
    yield driver
    driver.quit()


@pytest.mark.parametrize('how', ['http', 'file'])
def test_firefox_equals_host_rasterizer(firefox, addresses, reference, scratch, how):
    shape, mirror, max_size, ticks = 'rectangles', False, 120, 250
    firefox.get(address(addresses[how], shape, mirror, max_size, ticks))
    status = browser.wait_done(firefox)
    assert [status['width'], status['height'], status['ticks']] == [320, 240, ticks]
    expected = reference.picture(320, 240, shape, mirror, max_size, ticks)
    for read, picture in (('canvas', browser.canvas_picture(firefox)), ('screenshot', browser.screenshot(firefox))):
        assert_same_picture(picture, expected, scratch / 'failed', f'firefox-{read}-{how}-{shape}-max{max_size}-ticks{ticks}')
    assert browser.console_errors(firefox) == []
