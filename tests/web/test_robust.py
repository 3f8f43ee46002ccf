"""What no link, browser setting or server can do to the page: freeze the tab
(#ticks=N is drawn in slices between which the page answers), leave a black
page without a word (JavaScript off, WebAssembly refused, in Chromium and
in Firefox), run anything the page did not bring (its own
Content-Security-Policy), or pile up memory over many restarts (one module
instance for the page's life)."""
import time

import numpy
import pytest

from quorl_support import browser, wait_for
from conftest import assert_same_picture, open_chromium

MESSAGE = 'Quorl cannot run here'


@pytest.fixture(scope='module')
def chrome(scratch):
    driver = open_chromium(scratch, 'robust')
    yield driver
    driver.quit()


def test_a_million_ticks_never_block(chrome, addresses):
    chrome.get('about:blank')
    chrome.get(addresses['http'] + '#ticks=1000000')
    answers, progress = [], set()
    while True:
        asked = time.monotonic()
        ticks, done, line = chrome.execute_script(
            'const p = document.getElementById("progress");'
            'return [quorl.ticks, document.body.dataset.done === "1", p && !p.hidden ? p.textContent : ""]')
        answers.append(time.monotonic() - asked)
        if done:
            break
        progress.add(line)
        assert len(answers) < 20000, 'a million ticks took too long'
    assert ticks == 1000000
    slow = [round(answer * 1000) for answer in answers if answer > 0.1]
    assert len(answers) > 20 and not slow, f'{len(answers)} script calls, answered in more than 100 ms: {slow}'
    assert progress and all(line.startswith('Drawing') and line.endswith('of 1000000 ticks') for line in progress), \
        progress


def resize(chrome):
    browser.set_viewport(chrome, 300, 220)


def change_the_address(chrome):
    chrome.execute_script('location.hash = "#shape=circles&double=1&ticks=200"')


@pytest.mark.parametrize('change,size,settings', [(resize, (300, 220), ('lines', False)),
                                                  (change_the_address, (320, 240), ('circles', True))],
                         ids=['resize', 'address'])
def test_a_change_while_drawing_starts_a_new_run(chrome, addresses, reference, scratch, change, size, settings):
    browser.set_viewport(chrome, 320, 240)
    chrome.get('about:blank')
    chrome.get(addresses['http'] + '#ticks=1000000')
    wait_for(lambda: chrome.execute_script('return quorl.ticks') > 1000, 30, what='the million ticks to begin')
    change(chrome)
    if change is resize:
        wait_for(lambda: chrome.execute_script('return quorl.width') == size[0], 30, what='the resize')
        chrome.execute_script('location.hash = "#ticks=200"')
    status = browser.wait_done(chrome)
    assert (status['width'], status['height'], status['ticks']) == (*size, 200)
    assert_same_picture(browser.canvas_picture(chrome), reference.picture(*size, *settings, 0, 200),
                        scratch / 'failed', f'sliced-after-{change.__name__}')
    browser.set_viewport(chrome, 320, 240)


def bright_pixels(picture):
    return int((numpy.asarray(picture.convert('L')) > 128).sum())


def test_javascript_off_gets_a_word(addresses, scratch):
    off = open_chromium(scratch, 'no-script', prefs={'profile.managed_default_content_settings.javascript': 2})
    try:
        off.get(addresses['http'])
        # WebDriver leaves a noscript's text out of what it reads: the screen shows it.
        wait_for(lambda: bright_pixels(browser.screenshot(off)) > 200, 10, what='the page to say why it is black')
    finally:
        off.quit()


@pytest.fixture(scope='module')
def refusing(page):
    """The page from a server whose policy allows inline scripts but no
    WebAssembly."""
    with browser.serve(page.parent, headers={'Content-Security-Policy': "script-src 'unsafe-inline'"}) as base:
        yield base + page.name


def test_a_server_refusing_webassembly_gets_a_word(chrome, refusing):
    chrome.get('about:blank')
    chrome.get(refusing)
    said = wait_for(lambda: chrome.execute_script(
        'return [...document.querySelectorAll("p")].find(p => p.offsetHeight > 0)?.textContent'), 10,
        what='the page to say why it is black')
    assert said.startswith(MESSAGE)
    assert bright_pixels(browser.screenshot(chrome)) > 200
    assert chrome.execute_script('return getComputedStyle(document.body).cursor') != 'none'


def test_firefox_refusing_webassembly_gets_a_word(refusing, scratch):
    shot = browser.firefox_screenshot(refusing, scratch / 'firefox-refused.png', scratch / 'firefox-refused',
                                      (480, 320))
    assert bright_pixels(shot) > 200


VIOLATIONS = """
    window.violations = [];
    addEventListener('securitypolicyviolation', event => violations.push(event.effectiveDirective));"""


def test_the_page_runs_only_what_it_brings(chrome, addresses):
    chrome.execute_cdp_cmd('Page.enable', {})
    script = chrome.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': VIOLATIONS})
    try:
        for how in ('http', 'file'):
            chrome.get('about:blank')
            chrome.get(addresses[how] + '#ticks=100')
            browser.wait_done(chrome)
            assert chrome.execute_script('return violations') == [], how
            # What the page did not bring is refused.
            chrome.execute_script("""
                const script = document.createElement('script');
                script.textContent = 'window.injected = 1';
                document.body.append(script);
                const style = document.createElement('style');
                style.textContent = 'canvas { display: none }';
                document.head.append(style);
                document.body.append(Object.assign(new Image(), {src: 'nothing.png'}));""")
            wait_for(lambda: len(chrome.execute_script('return violations')) == 3, 10, what='three refusals')
            assert sorted(chrome.execute_script('return violations')) == ['img-src', 'script-src-elem',
                                                                            'style-src-elem']
            assert chrome.execute_script('return [window.injected, getComputedStyle(document.querySelector'
                                         '("canvas")).display]') == [None, 'block']
            browser.console_errors(chrome)  # the refusals, as they should be
    finally:
        chrome.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})


COUNT_INSTANCES = """
    window.instancesMade = 0;
    WebAssembly.Instance = new Proxy(WebAssembly.Instance, {
        construct(target, args) { ++instancesMade; return Reflect.construct(target, args); }});"""


def test_one_module_instance_for_every_restart(chrome, addresses, reference, scratch):
    chrome.execute_cdp_cmd('Page.enable', {})
    script = chrome.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': COUNT_INSTANCES})
    try:
        chrome.get('about:blank')
        chrome.get(addresses['http'] + '#ticks=40')
        browser.wait_done(chrome)
        shapes = ['circles', 'ellipses', 'rectangles', 'lines'] * 5
        for run, shape in enumerate(shapes, start=2):
            chrome.execute_script(f'location.hash = "#shape={shape}&double=1&ticks=40"')
            wait_for(lambda: chrome.execute_script('return quorl.runs') == run, 10, what=f'run {run}')
            status = browser.wait_done(chrome)
        assert chrome.execute_script('return instancesMade') == 1
        assert_same_picture(browser.canvas_picture(chrome),
                            reference.picture(status['width'], status['height'], 'lines', True, 0, 40),
                            scratch / 'failed', 'after-20-restarts')
    finally:
        chrome.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})
