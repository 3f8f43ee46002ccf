"""The page in WebKit (WebKitGTK's MiniBrowser through WebKitWebDriver, on
a private Xvfb), at device pixel ratios 1 and 2 (GDK_SCALE): after
#ticks=N the canvas is exactly quorl-render's picture at the viewport's
size in device pixels, for every shape, from a server and from file://;
the settings come from storage and the address, junk in either is the
defaults, and a resize starts anew at the new size; a server refusing the
inline script gets a word. Under load (sessions at once, many loads each),
no load leaves a wrong picture or stalls: JavaScriptCore's faults are each
seen by the page and its run started again. WebKit keeps no console log for
a driver: what the page did is read from its state and pixels."""
import json
import threading

import pytest
from PIL import ImageChops
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from quorl_support import browser, wait_for
from conftest import SELF_ONLY, assert_same_picture, open_fresh, words_shown

VIEWPORT = (480, 360)  # MiniBrowser's window is no narrower than about 450
DEFAULTS = {'shape': 'lines', 'double': False, 'max': 0, 'speed': 100}


@pytest.fixture(scope='module')
def webkit_at(scratch):
    """The WebKit of a device pixel ratio, opened once per module."""
    opened = {}

    def at(ratio):
        if ratio not in opened:
            driver = opened[ratio] = browser.webkit(scratch / f'webkit-{ratio}', scale=ratio)
            driver.ratio = ratio
            driver.get('about:blank')
            browser.set_viewport(driver, *VIEWPORT)
        return opened[ratio]
    yield at
    for driver in opened.values():
        driver.quit()


def drawn(driver, url, viewport=VIEWPORT):
    """Opens a #ticks=N address and returns the page's status once done; the
    canvas is the viewport in device pixels."""
    open_fresh(driver, url)
    status = browser.wait_done(driver)
    assert [status['width'], status['height']] == [viewport[0] * driver.ratio, viewport[1] * driver.ratio]
    return status


def address(base, shape, mirror, max_size, ticks):
    return f'{base}#shape={shape}&double={int(mirror)}&max={max_size}&ticks={ticks}'


# ratio, how it is opened, shape, "2 images", max size, ticks, read back how.
CASES = [(ratio, how, *case, 'canvas')
         for ratio in (1, 2)
         for how, *case in (('http', 'lines', False, 0, 300), ('http', 'circles', True, 0, 150),
                            ('file', 'ellipses', True, 90, 400), ('http', 'rectangles', False, 60, 150))]
CASES += [(ratio, 'file', 'circles', True, 0, 200, 'screenshot') for ratio in (1, 2)]


@pytest.mark.parametrize('ratio,how,shape,mirror,max_size,ticks,read', CASES)
def test_webkit_draws_the_host_rasterizer_picture(webkit_at, addresses, reference, scratch,
                                                  ratio, how, shape, mirror, max_size, ticks, read):
    driver = webkit_at(ratio)
    status = drawn(driver, address(addresses[how], shape, mirror, max_size, ticks))
    assert status['ticks'] == ticks
    picture = browser.canvas_picture(driver) if read == 'canvas' else browser.screenshot(driver)
    assert_same_picture(picture, reference.picture(status['width'], status['height'], shape, mirror, max_size,
                                                   ticks),
                        scratch / 'failed', f'webkit-{read}-{how}-{shape}-double{int(mirror)}-max{max_size}-'
                                            f'ticks{ticks}-ratio{ratio}')


STORED = {'shape': 'rectangles', 'double': True, 'max': 200, 'speed': 50}
# What is stored, the address's settings, and the settings the page takes.
SETTINGS = [
    (STORED, '', STORED),
    (STORED, '#shape=circles&max=0', dict(STORED, shape='circles', max=0)),
    (None, '#shape=ellipses&double=1&max=35&speed=250', {'shape': 'ellipses', 'double': True, 'max': 35,
                                                          'speed': 250}),
    ('not json', '', DEFAULTS),
    ('{"shape": "hexagons", "double": "yes", "max": -5, "speed": 0}', '', DEFAULTS),
    ('{"max": 100000000, "speed": 1e9, "__proto__": {"shape": "circles"}}', '', DEFAULTS),
    (None, '#shape=bogus&double=2&max=-1&speed=0', DEFAULTS),
    (None, '#%zz&shape=%E0%A4%A&max=1e3&speed=0x10', DEFAULTS),
    (None, '#shape=__proto__&double=true&max=&speed=99999999999&ticks=-3', DEFAULTS),
]


@pytest.mark.parametrize('stored,hash,expected', SETTINGS)
def test_webkit_takes_settings_from_storage_and_the_address(webkit_at, addresses, stored, hash, expected):
    driver = webkit_at(1)
    driver.get(addresses['http'])
    driver.execute_script('localStorage.clear()')
    if stored is not None:
        driver.execute_script('localStorage.setItem("quorl", arguments[0])',
                              stored if isinstance(stored, str) else json.dumps(stored))
    open_fresh(driver, addresses['http'] + hash)
    assert driver.execute_script('return quorl.settings') == expected
    # Settings, good or junk, are no deterministic run: the pattern runs on.
    wait_for(lambda: driver.execute_script('return quorl.ticks') > 5, 10, what='the pattern to run')


def test_webkit_draws_the_stored_settings(webkit_at, addresses, reference, scratch):
    driver = webkit_at(1)
    driver.get(addresses['http'])
    driver.execute_script('localStorage.setItem("quorl", arguments[0])', json.dumps(STORED))
    status = drawn(driver, addresses['http'] + '#ticks=120')
    assert_same_picture(browser.canvas_picture(driver),
                        reference.picture(status['width'], status['height'], 'rectangles', True, 200, 120),
                        scratch / 'failed', 'webkit-stored-rectangles-double-max200')


@pytest.mark.parametrize('ratio', [1, 2])
def test_webkit_starts_anew_at_the_new_size(webkit_at, addresses, reference, scratch, ratio):
    driver = webkit_at(ratio)
    shape, mirror, max_size, ticks = 'circles', False, 0, 100
    runs = drawn(driver, address(addresses['http'], shape, mirror, max_size, ticks))['runs']
    smaller = (VIEWPORT[0] - 13, VIEWPORT[1] - 41)
    try:
        browser.set_viewport(driver, *smaller)
        # The window may pass through other sizes on its way (each a run of
        # its own): the run of the new size is the one to look at.
        expected = [smaller[0] * ratio, smaller[1] * ratio]
        wait_for(lambda: driver.execute_script('return quorl.runs') > runs and
                 driver.execute_script('return [quorl.width, quorl.height]') == expected, 10,
                 what='a new run at the new size')
        status = browser.wait_done(driver)
        assert [status['width'], status['height'], status['ticks']] == [*expected, ticks]
        assert_same_picture(browser.canvas_picture(driver),
                            reference.picture(status['width'], status['height'], shape, mirror, max_size, ticks),
                            scratch / 'failed', f'webkit-resized-ratio{ratio}')
    finally:
        browser.set_viewport(driver, *VIEWPORT)


def test_webkit_goes_full_screen_by_the_button_and_leaves_it_by_a_key(webkit_at, addresses):
    driver = webkit_at(1)
    open_fresh(driver, addresses['http'])
    ActionChains(driver).move_by_offset(40, 40).move_by_offset(5, 5).perform()
    button = driver.find_element(By.CSS_SELECTOR, 'form button')
    wait_for(button.is_displayed, 10, what='the panel to show when the pointer moves')
    button.click()
    wait_for(lambda: driver.execute_script('return document.fullscreenElement !== null'), 10,
             what='full screen')
    # The canvas starts anew at the new viewport (with no window manager the
    # window keeps its size, and loses its toolbar).
    wait_for(lambda: driver.execute_script('return [quorl.width, quorl.height]')
             == list(browser.screenshot(driver).size) != [VIEWPORT[0], VIEWPORT[1]], 10,
             what='a run at the full-screen size')
    ActionChains(driver).send_keys('x').perform()
    wait_for(lambda: driver.execute_script('return document.fullscreenElement === null'), 10,
             what='a key to leave full screen')
    ActionChains(driver).reset_actions()
    wait_for(lambda: driver.execute_script('return [innerWidth, innerHeight]') == list(VIEWPORT), 10,
             what='the window as it was')


def test_webkit_refusing_the_inline_script_gets_a_word(webkit_at, page):
    driver = webkit_at(1)
    with browser.serve(page.parent, headers=SELF_ONLY) as base:
        driver.get(base + page.name)
        said = wait_for(lambda: words_shown(driver), 10, what='the page to say why it is black')
    assert said[0].startswith('Quorl cannot run here')


# What each load of the load test draws: shape, "2 images", max size,
# ticks. JavaScriptCore's faults come while it compiles the module's
# functions, within the first 1,400 ticks, most of them in the rounded
# figures' code.
LOADS = [('ellipses', True, 90, 1500), ('circles', True, 0, 1500), ('ellipses', False, 0, 1500),
         ('lines', True, 0, 1500), ('circles', False, 200, 1500), ('rectangles', True, 0, 1500)]


def test_webkit_under_load_leaves_no_wrong_picture_and_no_stall(request, addresses, reference, scratch):
    """Sessions at once, each loading the page many times in one web
    process (where JavaScriptCore compiles the module anew each time): each
    load draws quorl-render's picture, within its deadline, with the faults
    the page saw counted. WebKit's web process itself now and then crashes
    under this load (an assertion of libwebkit2gtk's, "trap invalid opcode"
    in the kernel's log), which no page can mend: a load whose web process
    crashed is counted as such, and the session goes on in a new browser."""
    sessions, loads = (request.config.getoption(name) for name in ('--webkit-sessions', '--webkit-loads'))
    expected = {case: reference.picture(*VIEWPORT, *case) for case in LOADS}
    counts = {'drawn': 0, 'faults': 0, 'crashed': 0, 'wrong': [], 'stalled': [], 'failed': []}
    lock = threading.Lock()

    def opened(number):
        driver = browser.webkit(scratch / f'webkit-load-{number}')
        driver.get('about:blank')
        browser.set_viewport(driver, *VIEWPORT)
        return driver

    def draw(driver, number, load, case):
        driver.get('about:blank')
        driver.get(address(addresses['file'], *case))
        try:
            status = browser.wait_done(driver, 60)
        except TimeoutError:
            return 'stalled', driver.execute_script('return typeof quorl === "object" ? quorl : null')
        wrong = ImageChops.difference(browser.canvas_picture(driver), expected[case]).getbbox()
        return ('wrong', wrong) if wrong else ('drawn', status.get('faults', 0))

    def session(number):
        driver = opened(number)
        try:
            for load in range(loads):
                case = LOADS[(number + load) % len(LOADS)]
                try:
                    outcome, detail = draw(driver, number, load, case)
                except Exception as error:  # the driver's
                    # MiniBrowser tells its log of the crash a moment after
                    # the driver has told of the lost page.
                    try:
                        wait_for(driver.web_process_crashes, 10, what='the log to tell of a crash')
                    except TimeoutError:
                        raise error from None
                    outcome, detail = 'crashed', error
                    driver.quit()
                    driver = opened(number)
                with lock:
                    if outcome == 'drawn':
                        counts['drawn'] += 1
                        counts['faults'] += detail
                    elif outcome == 'crashed':
                        counts['crashed'] += 1
                    else:
                        counts[outcome].append((number, load, case, detail))
        except Exception as error:
            with lock:
                counts['failed'].append((number, repr(error)))
        finally:
            driver.quit()

    threads = [threading.Thread(target=session, args=(number,)) for number in range(sessions)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(f'WebKit under load: {sessions * loads} loads, {counts["drawn"]} drawn, {counts["faults"]} faults seen '
          f'by the page and its run started again, {len(counts["wrong"])} wrong, {len(counts["stalled"])} '
          f'stalled, {counts["crashed"]} with the web process crashed')
    assert counts['wrong'] == [] and counts['stalled'] == [] and counts['failed'] == [], counts
    assert counts['drawn'] + counts['crashed'] == sessions * loads
