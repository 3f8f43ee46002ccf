"""What another engine may lack, taken away in Chromium: the page must stay
exact without it. Without the device-pixel-content-box (as in WebKit: its
observe() throws a TypeError, and no entry has devicePixelContentBoxSize)
the canvas is still the viewport in device pixels, as Chromium's own
screenshot counts them, at ratios where CSS pixels do not fall on device
pixels, and draws quorl-render's picture. Where the page may not go full
screen, no button offers it."""
import html
import shutil

import pytest

from quorl_support import browser, wait_for
from conftest import assert_same_picture

# As WebKitGTK 2.50 behaves, before the page's script runs.
WITHOUT_DEVICE_BOX = """
delete ResizeObserverEntry.prototype.devicePixelContentBoxSize;
const observe = ResizeObserver.prototype.observe;
ResizeObserver.prototype.observe = function (target, options) {
  if (options && options.box === 'device-pixel-content-box') throw new TypeError('Type error');
  return observe.call(this, target, options);
};
"""
SHAPE, DOUBLE, MAX_SIZE, TICKS = 'ellipses', True, 0, 150
# Windows whose viewport is a fraction of a CSS pixel at 1.25 and 1.75,
# where clientWidth times the ratio is a pixel off.
WINDOWS = [(300, 243), (302, 245), (304, 247)]


@pytest.fixture(scope='module', params=[1, 1.25, 1.5, 1.75, 2])
def chrome(request, scratch):
    driver = browser.chromium(scratch / f'chromium-{request.param}', scale=request.param)
    driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': WITHOUT_DEVICE_BOX})
    driver.ratio = request.param
    yield driver
    driver.quit()


def device_size(chrome):
    return list(browser.screenshot(chrome).size)


def page_size(chrome):
    return chrome.execute_script('return [quorl.width, quorl.height]')


def test_without_the_device_box_the_canvas_is_the_viewport_in_device_pixels(chrome, addresses, reference,
                                                                             scratch):
    chrome.get(f'{addresses["http"]}#shape={SHAPE}&double={int(DOUBLE)}&max={MAX_SIZE}&ticks={TICKS}')
    assert chrome.execute_script('return "devicePixelContentBoxSize" in ResizeObserverEntry.prototype') is False
    for window in WINDOWS:
        chrome.set_window_size(*window)
        wait_for(lambda: page_size(chrome) == device_size(chrome), 10,
                 what=f'the canvas to be the viewport in device pixels in a {window} window')
        status = browser.wait_done(chrome)
        name = f'fallback-{window[0]}x{window[1]}-ratio{chrome.ratio}'
        expected = reference.picture(status['width'], status['height'], SHAPE, DOUBLE, MAX_SIZE, TICKS)
        assert_same_picture(browser.canvas_picture(chrome), expected, scratch / 'failed', name)
        assert_same_picture(browser.screenshot(chrome), expected, scratch / 'failed', 'screenshot-' + name)


@pytest.mark.parametrize('chrome', [1], indirect=True)
@pytest.mark.parametrize('allow,shown', [('fullscreen', True), ("fullscreen 'none'", False)])
def test_full_screen_is_offered_only_where_the_page_may_go_full_screen(chrome, page, scratch, allow, shown):
    """A frame that does not allow full screen stands for the iPhone's
    Safari, where only a video may go full screen. The frame is in a page
    of its own beside the page, from the same server (the page's own policy
    lets no one frame anything in it)."""
    folder = scratch / 'framed'
    folder.mkdir(exist_ok=True)
    shutil.copyfile(page, folder / page.name)
    (folder / 'frame.html').write_text(f'<!DOCTYPE html><link rel="icon" href="data:,">'
                                       f'<iframe allow="{html.escape(allow)}" src="{page.name}" '
                                       f'width="320" height="240"></iframe>')
    with browser.serve(folder) as base:
        chrome.get(base + 'frame.html')
        wait_for(lambda: chrome.execute_script(
            'const page = document.querySelector("iframe").contentWindow; return page.quorl?.runs > 0'), 10,
            what='the page in the frame to start')
        assert chrome.execute_script(
            'return document.querySelector("iframe").contentDocument.fullscreenEnabled') is shown
        assert chrome.execute_script("""
            const button = document.querySelector('iframe').contentDocument.querySelector('form [name=full]');
            return getComputedStyle(button).display !== 'none'""") is shown
