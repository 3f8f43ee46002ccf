"""The page (build/web/quorl.html) in real browsers, for the web tests,
`make run-web` and the bench.

    serve(folder)          a web server on 127.0.0.1 only, in a thread
    chromium(profile, ...) Debian's chromium, headless, driven by
                           chromium-driver through python3-selenium
    firefox(profile, ...)  firefox-esr, headless, driven over WebDriver BiDi,
                           which it speaks itself (python3-websocket)
    webkit(profile, ...)   WebKitGTK's MiniBrowser driven by WebKitWebDriver,
                           on a private Xvfb of its own
    canvas_picture(driver) the canvas's pixels through getImageData
    screenshot(driver)     the viewport as the browser shows it
    console_errors(driver) what the page's console said at level SEVERE

Every browser gets the profile folder it is given (a fresh one under
build/ per test module) and nothing of the caller's environment that a
browser reads: no DISPLAY, no proxy, its own HOME.
"""
import base64
import contextlib
import ctypes
import functools
import http.server
import io
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from PIL import Image
from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriverBase

from . import BUILD, wait_for
from .display import start_xvfb, stop_xvfb

PAGE = BUILD / 'web' / 'quorl.html'
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
FIREFOX = '/usr/bin/firefox-esr'
WEBKITDRIVER = '/usr/bin/WebKitWebDriver'
MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'


def _die_with_parent():
    # If this Python is killed (a ctest timeout), take the driver down too.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def browser_environment(home):
    """The variables a browser sees: the caller's PATH and locale, a HOME of
    its own, and no display, proxy or Chromium flags from the shell."""
    keep = {name: os.environ[name] for name in ('PATH', 'LANG', 'TZ') if name in os.environ}
    return dict(keep, HOME=str(home), XDG_CONFIG_HOME=str(home / '.config'),
                XDG_CACHE_HOME=str(home / '.cache'))


class _Handler(http.server.SimpleHTTPRequestHandler):
    quiet, headers_sent = True, {}

    def end_headers(self):
        for name, value in self.headers_sent.items():
            self.send_header(name, value)
        super().end_headers()

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)


@contextlib.contextmanager
def serve(folder, port=0, quiet=True, headers=None):
    """Serves `folder` on 127.0.0.1 (a free port unless given) from a
    thread, with `headers` added to every answer; yields the base address,
    'http://127.0.0.1:PORT/'."""
    handler = functools.partial(type('Handler', (_Handler,), {'quiet': quiet, 'headers_sent': headers or {}}),
                                directory=str(folder))
    with http.server.ThreadingHTTPServer(('127.0.0.1', port), handler) as server:
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            yield f'http://127.0.0.1:{server.server_address[1]}/'
        finally:
            server.shutdown()
            thread.join()


def chromium_arguments(profile, window=None, scale=None):
    """The headless flags: a fresh profile, nothing fetched in the
    background; --no-sandbox only as root, where the sandbox cannot start."""
    arguments = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-default-browser-check',
                 f'--user-data-dir={profile}']
    if os.geteuid() == 0:
        arguments.append('--no-sandbox')
    if window:
        arguments.append(f'--window-size={window[0]},{window[1]}')
    if scale:
        arguments.append(f'--force-device-scale-factor={scale}')
    return arguments


def chromium(profile, window=(800, 600), scale=None, prefs=None, arguments=()):
    """A headless Chromium driven by chromium-driver, with a fresh profile
    in `profile` (emptied first), the profile preferences `prefs`, more
    command-line `arguments`, and its console kept for console_errors. The
    caller quits it."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = Path(profile)
    shutil.rmtree(profile, ignore_errors=True)
    (profile / 'home').mkdir(parents=True)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in [*chromium_arguments(profile / 'chromium', window, scale), *arguments]:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    if prefs:
        options.add_experimental_option('prefs', prefs)
    service = Service(CHROMEDRIVER, env=browser_environment(profile / 'home'),
                      log_path=str(profile / 'chromedriver.log'),
                      popen_kw={'preexec_fn': _die_with_parent})
    return webdriver.Chrome(service=service, options=options)


class _WebKit(RemoteWebDriverBase):
    """A WebKitGTK session on its own Xvfb; quit() ends the browser, the
    driver and the display. (selenium's own WebKitGTK class cannot be given
    the driver's environment, which must name the private display.)"""

    def __init__(self, service, xvfb, options):
        self.service, self._xvfb = service, xvfb
        try:
            service.start()
            super().__init__(command_executor=service.service_url, options=options)
        except BaseException:
            self._stop()
            raise

    def _stop(self):
        self.service.stop()
        stop_xvfb(*self._xvfb)
        shutil.rmtree(self.service.runtime, ignore_errors=True)

    def quit(self):
        try:
            super().quit()
        finally:
            self._stop()

    def web_process_crashes(self):
        """How many times WebKit's web process has crashed in this session,
        as MiniBrowser tells its driver's log."""
        return self.service.log_path.read_text(errors='replace').count('WebProcess CRASHED')


def webkit(profile, scale=1):
    """WebKitGTK's MiniBrowser in automation mode, driven by WebKitWebDriver,
    on a private Xvfb, with `profile` (emptied first) as its HOME; `scale`
    is GDK_SCALE, the device pixel ratio the page sees. Its runtime folder
    is a short one under /tmp, as the socket paths in it are limited. It
    keeps no console log: read the page's state and pixels. The caller
    quits it."""
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.service import Service

    profile = Path(profile)
    shutil.rmtree(profile, ignore_errors=True)
    (profile / 'home').mkdir(parents=True)
    runtime = tempfile.mkdtemp(prefix='quorl-wk-')
    os.chmod(runtime, 0o700)
    # Large enough for the window at any scale the tests use.
    xvfb = start_xvfb(2048, 1600)
    environment = dict(browser_environment(profile / 'home'), DISPLAY=xvfb[1], GDK_BACKEND='x11',
                       GDK_SCALE=str(scale), XDG_RUNTIME_DIR=runtime)
    service = Service(WEBKITDRIVER, env=environment, log_path=str(profile / 'webkitwebdriver.log'),
                      popen_kw={'preexec_fn': _die_with_parent})
    service.runtime, service.log_path = runtime, profile / 'webkitwebdriver.log'
    options = webdriver.WebKitGTKOptions()
    options.binary_location = MINIBROWSER
    options.add_argument('--automation')
    return _WebKit(service, xvfb, options)


def set_viewport(driver, width, height, timeout=30):
    """Sizes the window so that the page's viewport is width x height CSS
    pixels (a browser's window may be larger than its viewport). The window
    is asked for the viewport's size plus what the window holds beyond its
    viewport, and asked again from fresh readings until the viewport is
    that size: the page learns of a new size some time after the window has
    it (later on a loaded machine), so the viewport read straight after a
    resize may still be the old one, and so may be what the window holds
    beyond it."""
    def viewport():
        return driver.execute_script('return [innerWidth, innerHeight]')

    deadline = time.monotonic() + timeout
    while True:
        window, inner = driver.get_window_size(), viewport()
        if inner == [width, height]:
            return
        driver.set_window_size(window['width'] + width - inner[0], window['height'] + height - inner[1])
        try:
            wait_for(lambda: viewport() == [width, height], min(2, max(0, deadline - time.monotonic())))
            return
        except TimeoutError:
            if time.monotonic() >= deadline:
                raise TimeoutError(f'timed out after {timeout} s waiting for a viewport of {width}x{height} '
                                   f'(it is {viewport()[0]}x{viewport()[1]})') from None


def wait_done(driver, timeout=60):
    """Waits for a #ticks=N page to mark itself done; returns its status
    (ticks, width, height, runs)."""
    wait_for(lambda: driver.execute_script('return document.body.dataset.done === "1"'), timeout,
             what='the page to draw its ticks')
    return driver.execute_script('return quorl')


def canvas_picture(driver):
    """The canvas's pixels read with getImageData, as an RGB image."""
    width, height, encoded = driver.execute_script("""
        const canvas = document.querySelector('canvas');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let text = '';
        for (let i = 0; i < data.length; i += 32768) text += String.fromCharCode(...data.subarray(i, i + 32768));
        return [canvas.width, canvas.height, btoa(text)];""")
    return Image.frombytes('RGBA', (width, height), base64.b64decode(encoded)).convert('RGB')


def screenshot(driver):
    """The viewport as the browser paints it, in device pixels."""
    return Image.open(io.BytesIO(driver.get_screenshot_as_png())).convert('RGB')


def console_errors(driver):
    """The console's errors (Chromium's messages at level SEVERE) since the
    last call."""
    if isinstance(driver, _Firefox):
        return driver.console_errors()
    return [entry['message'] for entry in driver.get_log('browser') if entry['level'] == 'SEVERE']


class _Firefox:
    """A headless firefox-esr driven over WebDriver BiDi, with as much of
    selenium's driver as the tests use: get, execute_script (a function
    body, whose `return` gives its value; a promise is waited for),
    get_screenshot_as_png, console_errors and quit."""

    def __init__(self, profile, viewport, ratio):
        import websocket

        self._ids, self.errors = itertools.count(1), []
        home, self._log = profile / 'home', (profile / 'firefox.log').open('w+')
        self._process = subprocess.Popen(
            [FIREFOX, '--headless', '--no-remote', '--profile', str(profile / 'firefox'),
             '--remote-debugging-port', '0', 'about:blank'], env=browser_environment(home),
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        try:
            address = wait_for(self._listening, 60, what='firefox-esr to listen for WebDriver BiDi')
            self._socket = websocket.create_connection(address + '/session', timeout=120,
                                                        suppress_origin=True)
            self._command('session.new', capabilities={})
            self._command('session.subscribe', events=['log.entryAdded'])
            self._context = self._command('browsingContext.getTree')['contexts'][0]['context']
            self._command('browsingContext.setViewport', context=self._context,
                          viewport={'width': viewport[0], 'height': viewport[1]}, devicePixelRatio=ratio)
        except BaseException:
            self._stop()
            raise

    def _listening(self):
        if self._process.poll() is not None:
            raise RuntimeError(f'firefox-esr ended with {self._process.returncode}')
        self._log.seek(0)
        found = re.search(r'WebDriver BiDi listening on (ws://\S+)', self._log.read())
        return found and found.group(1)

    def _command(self, method, **params):
        number = next(self._ids)
        self._socket.send(json.dumps({'id': number, 'method': method, 'params': params}))
        while True:
            message = json.loads(self._socket.recv())
            if message.get('method') == 'log.entryAdded' and message['params']['level'] == 'error':
                self.errors.append(message['params']['text'])
            if message.get('id') == number:
                if message['type'] == 'error':
                    raise RuntimeError(f'{method}: {message["error"]}: {message.get("message", "")}')
                return message['result']

    def get(self, url):
        self._command('browsingContext.navigate', context=self._context, url=url, wait='complete')

    def execute_script(self, body):
        result = self._command('script.evaluate', expression=f'(async () => {{ {body} }})()',
                               target={'context': self._context}, awaitPromise=True)
        if result['type'] == 'exception':
            raise RuntimeError(f'the script threw: {result["exceptionDetails"]["text"]}')
        return _plain(result['result'])

    def get_screenshot_as_png(self):
        return base64.b64decode(self._command('browsingContext.captureScreenshot', context=self._context)['data'])

    def console_errors(self):
        errors, self.errors = self.errors, []
        return errors

    def _stop(self):
        self._process.terminate()
        try:
            self._process.wait(30)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._log.close()

    def quit(self):
        try:
            self._command('session.end')
            self._socket.close()
        finally:
            self._stop()


def _plain(value):
    """A BiDi remote value as Python's: numbers, strings, booleans, null,
    arrays and objects with string keys."""
    kind, data = value['type'], value.get('value')
    if kind == 'array':
        return [_plain(item) for item in data]
    if kind == 'object':
        return {key: _plain(item) for key, item in data}
    return None if kind in ('null', 'undefined') else data


def firefox(profile, viewport=(320, 240), ratio=1):
    """firefox-esr, headless, with a fresh profile in `profile` (emptied
    first), its viewport width x height CSS pixels at a device pixel ratio,
    its console's errors kept for console_errors. The caller quits it."""
    profile = Path(profile)
    shutil.rmtree(profile, ignore_errors=True)
    (profile / 'home').mkdir(parents=True)
    (profile / 'firefox').mkdir()
    return _Firefox(profile, viewport, ratio)


def browser_versions():
    """The browsers' own version lines, for the bench and the reports."""
    def version(program):
        try:
            return subprocess.run([program, '--version'], capture_output=True, text=True,
                                  timeout=60).stdout.strip()
        except OSError:
            return f'{program}: not installed'
    return [version(program) for program in (CHROMIUM, CHROMEDRIVER, FIREFOX)]
