"""What no link, browser setting, server or engine can do to the page:
freeze the tab (#ticks=N is drawn in slices between which the page
answers), leave a black page without a word (JavaScript off, WebAssembly
or the inline script refused, in Chromium and in Firefox; no memory for the
pixels), run anything the page did not bring (its own
Content-Security-Policy), pile up memory over many restarts (one module
instance for the page's life), or leave a wrong picture after a fault of
the WebAssembly engine (a trap, or a pixel drawn wrong while a second
instance checks: the run starts again on a module compiled anew)."""
import time

import numpy
import pytest

from quorl_support import browser, wait_for
from conftest import SELF_ONLY, assert_same_picture, open_chromium, open_fresh, words_shown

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
        # The word in the markup, which no script takes away, on the screen.
        wait_for(lambda: bright_pixels(browser.screenshot(off)) > 200, 10, what='the page to say why it is black')
    finally:
        off.quit()


@pytest.fixture(scope='module')
def refusing(page):
    """The page from a server whose policy allows inline scripts but no
    WebAssembly."""
    with browser.serve(page.parent, headers={'Content-Security-Policy': "script-src 'unsafe-inline'"}) as base:
        yield base + page.name


@pytest.fixture(scope='module')
def self_only(page):
    """The page from a server whose policy refuses inline scripts and styles."""
    with browser.serve(page.parent, headers=SELF_ONLY) as base:
        yield base + page.name


@pytest.fixture(scope='module')
def firefox(scratch):
    driver = browser.firefox(scratch / 'firefox', viewport=(480, 320))
    yield driver
    driver.quit()


def says_why(driver, url):
    """Opens `url` and returns what the page says, once it says it."""
    driver.get('about:blank')
    driver.get(url)
    return wait_for(lambda: [line for line in words_shown(driver) if line.startswith(MESSAGE)], 10,
                    what='the page to say why it is black')


@pytest.mark.parametrize('refused', ['refusing', 'self_only'], ids=['webassembly', 'inline-script'])
@pytest.mark.parametrize('engine', ['chrome', 'firefox'])
def test_a_server_refusing_the_page_gets_a_word(request, engine, refused):
    driver, url = request.getfixturevalue(engine), request.getfixturevalue(refused)
    assert says_why(driver, url)
    # Shown on the screen: light text on the dark panel, or with the style
    # sheet refused too, dark text on the browser's white.
    shot = numpy.asarray(browser.screenshot(driver).convert('L'))
    assert (shot > 128).sum() > 200 and (shot < 128).sum() > 200
    browser.console_errors(driver)  # the refusals, as they should be


def test_no_memory_for_the_pixels_gets_a_word(scratch, addresses, reference):
    """V8 made to give a module no more than 20 pages (1.25 MiB) of memory:
    the pixels of 320 x 240 fit, those of 640 x 480 do not."""
    small = open_chromium(scratch, 'small-memory', arguments=['--js-flags=--wasm-max-mem-pages=20'])
    try:
        open_fresh(small, addresses['http'] + '#ticks=50')
        browser.wait_done(small)
        assert [line for line in words_shown(small) if line.startswith('Quorl cannot')] == []
        browser.set_viewport(small, 640, 480)
        said = wait_for(lambda: words_shown(small), 10, what='a word for the picture without memory')
        assert said == ['Quorl cannot draw here: the browser gives no memory for a picture of 640 × 480 pixels.']
        browser.set_viewport(small, 320, 240)
        wait_for(lambda: small.execute_script('return document.body.dataset.done === "1"'), 10,
                 what='the picture to be drawn again')
        assert words_shown(small) == []
        assert_same_picture(browser.canvas_picture(small), reference.picture(320, 240, 'lines', False, 0, 50),
                            scratch / 'failed', 'drawn-again-with-memory')
        assert browser.console_errors(small) == []
    finally:
        small.quit()


# The engine's faults, made to happen: the first instance of the module
# traps at its 60th tick, or has its picture drawn wrong at its 60th (and
# the page told it runs on JavaScriptCore, whose vendor is Apple's, where a
# second instance checks the first).
FAULT = """
    window.instancesMade = 0;
    const fault = %s, realInstance = WebAssembly.Instance;
    WebAssembly.Instance = function (code, imports) {
        const made = new realInstance(code, imports);
        if (++instancesMade > 1) return made;
        const exports = Object.assign({}, made.exports);
        let ticks = 0, pixels = 0, size = 0;
        exports.start = (width, height, ...rest) => {
            size = width * height;
            return pixels = made.exports.start(width, height, ...rest);
        };
        exports.tick = count => {
            made.exports.tick(count);
            if (++ticks !== 60) return;
            if (fault === 'trap') throw new WebAssembly.RuntimeError('Out of bounds memory access');
            new Uint32Array(made.exports.memory.buffer, pixels, size).fill(0xff808080);
        };
        return {exports};
    };
    if (fault === 'pixel') Object.defineProperty(Navigator.prototype, 'vendor', {get: () => 'Apple Computer, Inc.'});"""


@pytest.mark.parametrize('fault', ['trap', 'pixel'])
def test_a_fault_of_the_engine_starts_the_run_again(chrome, addresses, reference, scratch, fault):
    chrome.execute_cdp_cmd('Page.enable', {})
    script = chrome.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': FAULT % repr(fault)})
    try:
        open_fresh(chrome, addresses['http'] + '#shape=ellipses&double=1&ticks=200')
        status = browser.wait_done(chrome)
        # The module compiled anew: a new instance, and a second one checking it.
        assert [status['faults'], status['runs'], status['ticks']] == [1, 2, 200]
        assert chrome.execute_script('return instancesMade') == (2 if fault == 'trap' else 4)
        assert_same_picture(browser.canvas_picture(chrome),
                            reference.picture(status['width'], status['height'], 'ellipses', True, 0, 200),
                            scratch / 'failed', f'after-a-{fault}')
        said = [entry['message'] for entry in chrome.get_log('browser') if entry['level'] == 'WARNING']
        assert len(said) == 1 and 'starting again on a new instance' in said[0], said
    finally:
        chrome.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})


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
