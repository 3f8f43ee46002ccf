"""The settings for every hand: after the panel hid, a key shows it and Tab
moves into it, Escape hides it and takes the focus out of it (the next key
only shows it), and a hint says how to bring it back, beside the line that
counts a run's ticks; a tap
shows it on a touch screen, with controls a finger can hit; a screen reader
finds the picture and the form by their names; and a reader who asks for
reduced motion gets a still picture until they start the motion; a still
picture asks for no animation frame."""
import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorl_support import browser, wait_for
from conftest import assert_same_picture, frames_pass, open_chromium, open_fresh, panel_shown

HINT = 'move the mouse, tap or press a key for settings'


@pytest.fixture(scope='module')
def chrome(scratch):
    driver = open_chromium(scratch, 'hands')
    yield driver
    driver.quit()


def open_hidden(chrome, url):
    """Opens `url` and waits for the panel shown at the start to hide."""
    open_fresh(chrome, url)
    wait_for(lambda: not panel_shown(chrome), 15, what='the panel shown at the start to hide')


def focused_control_shown(chrome):
    return chrome.execute_script("""
        const focused = document.activeElement, box = focused.getBoundingClientRect();
        return document.forms[0].contains(focused) &&
               document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) === focused;""")


def test_a_hint_says_how_to_bring_the_panel_back(chrome, addresses):
    open_hidden(chrome, addresses['http'])
    assert HINT in [line.text.lower() for line in chrome.find_elements(By.TAG_NAME, 'p') if line.is_displayed()]


def test_keys_show_and_hide_the_panel(chrome, addresses):
    open_hidden(chrome, addresses['http'])
    ActionChains(chrome).send_keys(Keys.TAB).perform()
    wait_for(lambda: panel_shown(chrome) and focused_control_shown(chrome), 10,
             what='Tab to show the panel and move into it')
    ActionChains(chrome).send_keys(Keys.ESCAPE).perform()
    wait_for(lambda: not panel_shown(chrome), 10, what='Escape to hide the panel')
    ActionChains(chrome).send_keys('x').perform()
    wait_for(lambda: panel_shown(chrome), 10, what='another key to show the panel')


@pytest.mark.parametrize('key', [Keys.ENTER, Keys.SPACE])
def test_after_escape_the_next_key_only_shows_the_panel(chrome, addresses, key):
    open_hidden(chrome, addresses['http'])
    ActionChains(chrome).send_keys(Keys.TAB).perform()
    full = chrome.find_element(By.NAME, 'full')
    while chrome.switch_to.active_element != full:
        ActionChains(chrome).send_keys(Keys.TAB).perform()
    ActionChains(chrome).send_keys(Keys.ESCAPE).perform()
    wait_for(lambda: not panel_shown(chrome), 10, what='Escape to hide the panel')
    assert chrome.execute_script('return document.forms[0].contains(document.activeElement)') is False
    ActionChains(chrome).send_keys(key).perform()
    wait_for(lambda: panel_shown(chrome), 10, what='the key to show the panel')
    # Full screen would have come within the same task as the key.
    frames_pass(chrome, 2)
    assert chrome.execute_script('return document.fullscreenElement') is None


def test_the_hint_leaves_the_tick_count_in_sight(chrome, addresses):
    open_fresh(chrome, addresses['http'] + '#ticks=1000000')
    ActionChains(chrome).send_keys(Keys.ESCAPE).perform()  # the panel hides for the first time: the hint
    lines = wait_for(lambda: chrome.execute_script("""
        const lines = ['hint', 'progress'].map(id => document.getElementById(id));
        if (lines.some(line => line.hidden)) return null;
        return lines.map(line => {
            const box = line.getBoundingClientRect();
            return [box.left, box.top, box.right, box.bottom,
                    document.elementFromPoint(box.left + 2, box.top + 2) === line &&
                    document.elementFromPoint(box.right - 2, box.bottom - 2) === line];
        });"""), 10, what='the hint and the tick count')
    (hint, progress) = lines
    assert hint[4] and progress[4], f'a line is covered: {lines}'
    assert hint[3] <= progress[1] or progress[3] <= hint[1], f'the lines overlap: {lines}'


@pytest.fixture
def touch(chrome):
    chrome.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
    yield chrome
    chrome.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})


def test_a_tap_shows_the_panel_with_controls_a_finger_can_hit(touch, addresses):
    chrome = touch
    open_hidden(chrome, addresses['http'])
    for kind in ('touchStart', 'touchEnd'):
        chrome.execute_cdp_cmd('Input.dispatchTouchEvent',
                               {'type': kind, 'touchPoints': [{'x': 250, 'y': 200}] if kind == 'touchStart' else []})
    wait_for(lambda: panel_shown(chrome), 10, what='a tap to show the panel')
    heights = chrome.execute_script("""
        return matchMedia('(pointer: coarse)').matches &&
               [...document.forms[0].elements].filter(e => e.checkVisibility()).map(e => [e.name || e.textContent, e.getBoundingClientRect().height]);""")
    assert heights, 'touch emulation gave no coarse pointer'
    short = [(name, height) for name, height in heights if height < 44]
    assert not short, f'controls less than 44 CSS px tall: {short}'


def accessible(chrome):
    """(role, name) of every node of the accessibility tree not ignored."""
    nodes = chrome.execute_cdp_cmd('Accessibility.getFullAXTree', {})['nodes']
    return [(node['role']['value'], node.get('name', {}).get('value', '')) for node in nodes if not node['ignored']]


@pytest.mark.parametrize('settings,described', [
    ('shape=ellipses&double=1&max=200&speed=50', 'Ellipses, 2 images, at most 200 px, 50 ticks per second'),
    ('shape=lines&double=0&max=0&speed=100', 'Lines, no size limit, 100 ticks per second')])
def test_the_picture_and_the_form_are_named(chrome, addresses, settings, described):
    open_hidden(chrome, f'{addresses["http"]}#{settings}')
    nodes = accessible(chrome)
    images = [name for role, name in nodes if role in ('image', 'img')]
    assert images == [f'Quorl: {described}'], nodes
    # Hidden from sight, the panel stays where a screen reader looks.
    for role, name in (('form', 'Quorl settings'), ('combobox', 'Shape'), ('checkbox', '2 images'),
                       ('spinbutton', 'Max size px (0: no limit)'), ('spinbutton', 'Speed ticks per second'),
                       ('button', 'Full screen (F)')):
        assert (role, name) in nodes, f'no {role} named {name!r} in {nodes}'


def start_by_button(chrome):
    ActionChains(chrome).move_by_offset(30, 30).move_by_offset(5, 5).perform()
    wait_for(lambda: panel_shown(chrome), 10, what='the panel to show')
    chrome.find_element(By.XPATH, '//button[text()="Start the motion"]').click()


def start_by_full_screen(chrome):
    ActionChains(chrome).send_keys('f').perform()
    wait_for(lambda: chrome.execute_script('return document.fullscreenElement !== null'), 10,
             what='full screen')


@pytest.fixture
def reduced(chrome):
    chrome.execute_cdp_cmd('Emulation.setEmulatedMedia',
                           {'features': [{'name': 'prefers-reduced-motion', 'value': 'reduce'}]})
    yield chrome
    chrome.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})
    chrome.execute_script('document.fullscreenElement && document.exitFullscreen()')


# Counts the animation frames the page asks for; the test's own go through
# the browser's function, kept as requestFrame.
COUNT_FRAMES = """
    window.framesAsked = 0;
    const requestFrame = window.requestFrame = requestAnimationFrame.bind(window);
    window.requestAnimationFrame = callback => (++framesAsked, requestFrame(callback));"""


def frames_asked_over(chrome, frames):
    """The frames the page asked for while `frames` frames passed (2 s at 60 a second)."""
    return chrome.execute_async_script("""
        const [frames, done] = arguments, asked = framesAsked;
        let left = frames;
        const frame = () => --left > 0 ? requestFrame(frame) : done(framesAsked - asked);
        requestFrame(frame);""", frames)


@pytest.fixture
def counting(chrome):
    chrome.execute_cdp_cmd('Page.enable', {})
    script = chrome.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': COUNT_FRAMES})
    yield chrome
    chrome.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})


def test_a_finished_run_asks_for_no_frames_until_the_motion(counting, addresses):
    chrome = counting
    open_fresh(chrome, addresses['http'] + '#ticks=100')
    browser.wait_done(chrome)
    assert frames_asked_over(chrome, 120) == 0
    chrome.execute_script('location.hash = ""')  # no run that stops: the pattern runs on
    wait_for(lambda: chrome.execute_script('return quorl.ticks') > 100, 10, what='the pattern to run')
    assert frames_asked_over(chrome, 30) > 0


def test_a_still_picture_asks_for_no_frames(counting, reduced, addresses):
    chrome = counting
    open_fresh(chrome, addresses['http'])
    browser.wait_done(chrome)
    assert frames_asked_over(chrome, 120) == 0
    start_by_button(chrome)
    assert frames_asked_over(chrome, 30) > 0


@pytest.mark.parametrize('start', [start_by_button, start_by_full_screen], ids=['button', 'full-screen'])
def test_reduced_motion_is_a_still_picture_until_asked(reduced, addresses, reference, scratch, start):
    chrome = reduced
    chrome.get('about:blank')
    chrome.get(addresses['http'] + '#shape=circles')
    status = browser.wait_done(chrome)
    assert status['ticks'] > 0
    frames_pass(chrome, 30)
    assert chrome.execute_script('return quorl.ticks') == status['ticks'], 'the pattern moved'
    assert_same_picture(browser.canvas_picture(chrome),
                        reference.picture(status['width'], status['height'], 'circles', False, 0, status['ticks']),
                        scratch / 'failed', 'reduced-motion-still')
    start(chrome)
    wait_for(lambda: chrome.execute_script('return quorl.ticks') >= status['ticks'] + 10, 30,
             what='the motion to start')
