"""The settings: chosen in the panel they survive a reload (localStorage),
the address overrides them, and junk in either is the defaults, with
nothing thrown (the console is checked after every test). Both from a
server on 127.0.0.1 and from file://, which are two storage origins."""
import json

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from quorl_support import browser, wait_for
from quorl_support.documents import dialog_shapes
from conftest import assert_same_picture, open_chromium, open_fresh, panel_shown

DEFAULTS = {'shape': 'lines', 'double': False, 'max': 0, 'speed': 100}


@pytest.fixture(scope='module')
def chrome(scratch):
    driver = open_chromium(scratch, 'settings')
    yield driver
    driver.quit()


@pytest.fixture(params=['http', 'file'])
def base(request, chrome, addresses):
    """The page's bare address, its storage emptied."""
    url = addresses[request.param]
    chrome.get(url)
    chrome.execute_script('localStorage.clear()')
    return url


def settings(chrome):
    return chrome.execute_script('return quorl.settings')


def panel(chrome):
    """The panel's controls as the user sees them."""
    form = chrome.find_element(By.TAG_NAME, 'form')
    field = lambda name: form.find_element(By.NAME, name)
    return {'shape': Select(field('shape')).first_selected_option.get_attribute('value'),
            'double': field('double').is_selected(),
            'max': int(field('max').get_attribute('value')),
            'speed': int(field('speed').get_attribute('value'))}


def choose_in_panel(chrome, shape, mirror, max_size, speed):
    ActionChains(chrome).move_by_offset(40, 40).move_by_offset(5, 5).perform()
    wait_for(lambda: panel_shown(chrome), 10, what='the panel to show when the pointer moves')
    form = chrome.find_element(By.TAG_NAME, 'form')
    Select(form.find_element(By.NAME, 'shape')).select_by_value(shape)
    box = form.find_element(By.NAME, 'double')
    if box.is_selected() != mirror:
        box.click()
    for name, value in (('max', max_size), ('speed', speed)):
        type_over(form, name, value)
    ActionChains(chrome).reset_actions()


def type_over(form, name, value):
    """Types over what is there, as a person does: a number field reports
    its change as it loses the focus."""
    form.find_element(By.NAME, name).send_keys(Keys.CONTROL, 'a', Keys.NULL, str(value), Keys.TAB)


def test_panel_choices_survive_a_reload(chrome, base, reference, scratch):
    open_fresh(chrome, base)
    assert settings(chrome) == DEFAULTS == panel(chrome)
    choose_in_panel(chrome, 'rectangles', True, 200, 50)
    chosen = {'shape': 'rectangles', 'double': True, 'max': 200, 'speed': 50}
    wait_for(lambda: settings(chrome) == chosen, 10, what='the panel to change the settings')
    assert json.loads(chrome.execute_script('return localStorage.getItem("quorl")')) == chosen

    open_fresh(chrome, base)
    assert settings(chrome) == chosen == panel(chrome)
    # What is drawn is what was chosen.
    open_fresh(chrome, base + '#ticks=120')
    status = browser.wait_done(chrome)
    assert_same_picture(browser.canvas_picture(chrome),
                        reference.picture(status['width'], status['height'], 'rectangles', True, 200, 120),
                        scratch / 'failed', 'stored-rectangles-double-max200')


def test_the_panel_offers_the_shapes_in_the_windows_dialogs_order(chrome, addresses):
    # The script builds the choices from the module's table of shapes, the
    # one every command line reads and xscreensaver's settings page is held
    # to (tests/common/shape_names_test.cpp): its labels, in the order of the
    # Windows dialog. (That each name draws its shape is test_pixels'.)
    open_fresh(chrome, addresses['http'])
    offered = chrome.execute_script('return [...document.forms[0].shape.options].map(o => [o.value, o.text])')
    assert [label for _, label in offered] == dialog_shapes()


def test_the_address_overrides_storage(chrome, base):
    stored = {'shape': 'rectangles', 'double': True, 'max': 200, 'speed': 50}
    chrome.execute_script('localStorage.setItem("quorl", arguments[0])', json.dumps(stored))
    open_fresh(chrome, base + '#shape=circles&max=0')
    assert settings(chrome) == {'shape': 'circles', 'double': True, 'max': 0, 'speed': 50} == panel(chrome)
    open_fresh(chrome, base + '#shape=ellipses&double=0&max=35&speed=250')
    assert settings(chrome) == {'shape': 'ellipses', 'double': False, 'max': 35, 'speed': 250}
    # Storage is left as the panel wrote it.
    assert json.loads(chrome.execute_script('return localStorage.getItem("quorl")')) == stored


JUNK_STORAGE = ['not json', '[1, 2]', 'null', '42', '"lines"', '{"shape": "hexagons", "double": "yes", '
                '"max": -5, "speed": 0}', '{"shape": 3, "double": 2, "max": 1.5, "speed": "fast"}',
                '{"max": 100000000, "speed": 1e9, "__proto__": {"shape": "circles"}}',
                # Values of every other type, none of which converts to a setting.
                '{"max": {"toString": 0}, "speed": {"valueOf": null}, "shape": {"toString": 0}, '
                '"double": {"valueOf": 0}}',
                '{"max": [7], "speed": ["50"], "shape": ["lines"], "double": [1]}',
                '{"max": null, "speed": true, "shape": false, "double": null}',
                '{"max": "12 ", "speed": " 50", "shape": "Lines", "double": "true"}',
                '{"max": -0.0, "speed": 1e400, "shape": {}, "double": -0.0}']
JUNK_ADDRESS = ['#shape=bogus&double=2&max=-1&speed=0', '#%zz&shape=%E0%A4%A', '#max=1e3&speed=0x10',
                '#shape=__proto__&double=true&max=&speed=99999999999', '#&&==&shape&double', '#ticks=-3',
                '#ticks=ten&max=9999999999999999999999']


@pytest.mark.parametrize('junk', JUNK_STORAGE)
def test_junk_in_storage_is_the_defaults(chrome, base, junk):
    chrome.execute_script('localStorage.setItem("quorl", arguments[0])', junk)
    open_fresh(chrome, base)
    assert settings(chrome) == DEFAULTS == panel(chrome)


@pytest.mark.parametrize('junk', JUNK_ADDRESS)
def test_junk_in_the_address_is_the_defaults(chrome, base, junk):
    open_fresh(chrome, base + junk)
    assert settings(chrome) == DEFAULTS == panel(chrome)
    # A bad tick count is no deterministic run: the pattern runs on.
    wait_for(lambda: chrome.execute_script('return quorl.ticks') > 5, 10, what='the pattern to run')
    assert chrome.execute_script('return document.body.dataset.done') is None


def test_good_values_beside_junk_are_kept(chrome, base):
    chrome.execute_script('localStorage.setItem("quorl", arguments[0])',
                          '{"shape": "circles", "double": "maybe", "max": 40, "speed": -1}')
    open_fresh(chrome, base + '#double=1&max=lots')
    assert settings(chrome) == {'shape': 'circles', 'double': True, 'max': 40, 'speed': 100}


@pytest.mark.parametrize('name,typed,kept', [('speed', 5000, 1000), ('speed', 0, 1), ('max', -5, 0),
                                             ('max', 123456, 10000), ('max', 77, 77)])
def test_typed_values_beyond_a_limit_are_the_limit(chrome, base, name, typed, kept):
    open_fresh(chrome, base)
    choose_in_panel(chrome, 'lines', False, 0, 100)
    type_over(chrome.find_element(By.TAG_NAME, 'form'), name, typed)
    wait_for(lambda: settings(chrome)[name] == kept, 10, what=f'{name} to be {kept}')
    assert panel(chrome)[name] == kept


def test_junk_draws_the_default_picture(chrome, base, reference, scratch):
    chrome.execute_script('localStorage.setItem("quorl", "{]")')
    open_fresh(chrome, base + '#shape=nope&double=on&max=-7&ticks=90')
    status = browser.wait_done(chrome)
    assert_same_picture(browser.canvas_picture(chrome),
                        reference.picture(status['width'], status['height'], 'lines', False, 0, 90),
                        scratch / 'failed', 'junk-is-lines')


def test_the_panel_shows_on_movement_and_hides_when_the_pointer_is_still(chrome, base):
    open_fresh(chrome, base)
    wait_for(lambda: not panel_shown(chrome), 15, what='the panel shown at the start to hide')
    canvas = chrome.find_element(By.TAG_NAME, 'canvas')
    # To the lower right corner, away from the panel, which stays while the pointer is over it.
    ActionChains(chrome).move_to_element(canvas).move_by_offset(140, 100).perform()
    wait_for(lambda: panel_shown(chrome), 10, what='the panel to show when the pointer moves')
    wait_for(lambda: not panel_shown(chrome), 15, what='the panel to hide when the pointer is still')
    assert 'still' in chrome.find_element(By.TAG_NAME, 'body').get_attribute('class')
