"""The page as it runs: a resize clears it and starts the pattern at the new
size; full screen is entered from the button and the F key and left on a
key, a click, the wheel or a movement of the mouse from where it was when
full screen began, with the pattern running on; a
hidden tab draws nothing and, shown again, goes on without a burst."""
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from quorl_support import browser, wait_for
from conftest import assert_same_picture, open_chromium, panel_shown


@pytest.fixture(scope='module')
def chrome(scratch):
    driver = open_chromium(scratch, 'behaviour')
    yield driver
    driver.quit()


def status(chrome):
    return chrome.execute_script('return quorl')


def running(chrome, url):
    chrome.get('about:blank')
    chrome.get(url)
    ticks = wait_for(lambda: status(chrome)['ticks'] >= 5 and status(chrome)['ticks'], 30,
                     what='the pattern to run')
    return ticks


def ticks_go_on(chrome, more=10):
    start = status(chrome)['ticks']
    wait_for(lambda: status(chrome)['ticks'] >= start + more, 30, what=f'{more} more ticks')


@pytest.mark.parametrize('how', ['http', 'file'])
def test_resize_clears_and_starts_at_the_new_size(chrome, addresses, reference, scratch, how):
    browser.set_viewport(chrome, 320, 240)
    chrome.get('about:blank')
    chrome.get(addresses[how] + '#shape=circles&double=1&ticks=150')
    first = browser.wait_done(chrome)
    browser.set_viewport(chrome, 400, 280)
    wait_for(lambda: status(chrome)['width'] == 400 and chrome.execute_script(
        'return document.body.dataset.done === "1"'), 30, what='the page to start again at 400x280')
    after = status(chrome)
    assert after['height'] == 280 and after['runs'] > first['runs']
    # Cleared and started anew: exactly a new run of 150 ticks at the new size.
    assert_same_picture(browser.canvas_picture(chrome),
                        reference.picture(400, 280, 'circles', True, 0, 150), scratch / 'failed',
                        f'resized-{how}-circles-double-400x280')
    browser.set_viewport(chrome, 320, 240)


def test_resize_while_running_starts_again(chrome, addresses):
    browser.set_viewport(chrome, 320, 240)
    running(chrome, addresses['http'])
    runs = status(chrome)['runs']
    browser.set_viewport(chrome, 360, 200)
    wait_for(lambda: status(chrome)['runs'] > runs and status(chrome)['width'] == 360, 30,
             what='a new run at 360x200')
    assert chrome.execute_script('const c = document.querySelector("canvas"); return [c.width, c.height]') == \
        [360, 200]
    ticks_go_on(chrome)
    browser.set_viewport(chrome, 320, 240)


def full_screen(chrome):
    return chrome.execute_script('return document.fullscreenElement !== null')


def wait_full_screen(chrome, wanted, what):
    wait_for(lambda: full_screen(chrome) == wanted, 10, what=what)


def enter_by_button(chrome):
    canvas = chrome.find_element(By.TAG_NAME, 'canvas')
    ActionChains(chrome).move_to_element(canvas).move_by_offset(7, 3).perform()
    wait_for(lambda: panel_shown(chrome), 10, what='the panel to show')
    chrome.find_element(By.TAG_NAME, 'button').click()


def enter_by_key(chrome):
    ActionChains(chrome).send_keys('f').perform()


def leave_by_key(chrome):
    ActionChains(chrome).send_keys('x').perform()


def leave_by_click(chrome):
    ActionChains(chrome).click().perform()


def leave_by_moving(chrome):
    ActionChains(chrome).move_by_offset(1, 1).move_by_offset(20, 12).perform()


def leave_by_wheel(chrome):
    ActionChains(chrome).scroll_by_amount(0, 40).perform()


def leave_by_one_jump(chrome):
    # The first report after entering, far from where the pointer was when
    # full screen was asked for.
    ActionChains(chrome).move_by_offset(60, 0).perform()


@pytest.mark.parametrize('enter,leave', [(enter_by_button, leave_by_key), (enter_by_key, leave_by_key),
                                         (enter_by_key, leave_by_click), (enter_by_button, leave_by_moving),
                                         (enter_by_button, leave_by_wheel), (enter_by_button, leave_by_one_jump)],
                         ids=['button-key', 'F-key', 'F-click', 'button-mouse', 'button-wheel', 'button-jump'])
def test_full_screen_entered_and_left(chrome, addresses, enter, leave):
    running(chrome, addresses['http'])
    enter(chrome)
    wait_full_screen(chrome, True, 'full screen')
    assert chrome.execute_script('return getComputedStyle(document.forms[0]).display') == 'none'
    ticks_go_on(chrome)
    leave(chrome)
    wait_full_screen(chrome, False, 'full screen to end')
    ticks_go_on(chrome)  # the pattern runs on in the page


def test_hidden_tab_draws_nothing_and_goes_on_without_a_burst(chrome, addresses):
    running(chrome, addresses['http'])
    chrome.execute_script("""
        window.seen = [];
        document.addEventListener('visibilitychange', () =>
            seen.push([document.visibilityState, quorl.ticks, performance.now()]));""")
    page = chrome.current_window_handle
    chrome.switch_to.new_window('tab')  # over the page, which is hidden now
    time.sleep(1.5)  # deliberate: 150 ticks' worth of time that a burst would draw
    chrome.close()
    chrome.switch_to.window(page)
    wait_for(lambda: len(chrome.execute_script('return seen')) == 2, 10, what='the page to be hidden and shown')
    (hidden, ticks_hidden, at_hidden), (shown, ticks_shown, at_shown) = chrome.execute_script('return seen')
    assert (hidden, shown) == ('hidden', 'visible')
    assert at_shown - at_hidden > 1400
    assert ticks_shown == ticks_hidden, 'ticks were drawn while the tab was hidden'
    ticks_go_on(chrome, 30)
    ticks, now = chrome.execute_script('return [quorl.ticks, performance.now()]')
    # At most the ticks of the time since it shows, at 10 ms: not the 150 missed.
    assert ticks - ticks_shown <= (now - at_shown) / 10 + 2


def ticks_at_a_frame(chrome):
    """The page's tick count and the time, read in an animation frame just
    after the page's own (its callback was asked for first), so that the
    count is of the time read: outside a frame it is of the page's last
    frame, which on a loaded machine may be long before."""
    return chrome.execute_async_script(
        'const done = arguments[0];'
        'requestAnimationFrame(() => done([quorl.ticks, performance.now()]));')


@pytest.mark.parametrize('speed', [20, 50])
def test_speed_sets_the_grid(chrome, addresses, speed):
    running(chrome, f'{addresses["http"]}#speed={speed}')
    ticks0, now0 = ticks_at_a_frame(chrome)
    wait_for(lambda: chrome.execute_script('return quorl.ticks') >= ticks0 + 20, 30, what='20 more ticks')
    ticks, now = ticks_at_a_frame(chrome)
    # No more ticks than the grid of 1000/speed ms holds in the time passed
    # (a millisecond allowed for the page reading its clock before this).
    assert ticks - ticks0 <= (now - now0 + 1) * speed / 1000 + 1
