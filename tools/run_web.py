#!/usr/bin/env python3
"""Serve the page for `make run-web`: build/web on 127.0.0.1 only.

With an X display it serves until Ctrl-C; open the address it prints. With
none it opens the page in headless Chromium, lets it draw a few seconds,
saves build/screenshots/web.png and ends.

    run_web.py [--port N] [--address-settings '#shape=circles&double=1']
"""
import argparse
import contextlib
import os
import sys
import time

from quorl_support import BUILD, wait_for
from quorl_support.browser import PAGE, chromium, serve, set_viewport

SHOT = BUILD / 'screenshots' / 'web.png'


def show_headless(url):
    driver = chromium(BUILD / 'run-web-profile')
    try:
        set_viewport(driver, 1024, 768)
        driver.get(url)
        wait_for(lambda: driver.execute_script('return typeof quorl === "object" && quorl.ticks > 0'), 30,
                 what='the page to draw')
        # deliberate: let it draw about as long as a person would look, and
        # the panel shown at the start hide itself
        time.sleep(4)
        SHOT.parent.mkdir(parents=True, exist_ok=True)
        driver.save_screenshot(str(SHOT))
        status = driver.execute_script('return quorl')
        print(f'screenshot: {SHOT} ({status["width"]}x{status["height"]}, {status["ticks"]} ticks drawn)')
    finally:
        driver.quit()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--port', type=int, default=8016, help='0: any free port (default 8016)')
    parser.add_argument('--address-settings', default='', help="the address's settings, e.g. '#shape=circles'")
    opts = parser.parse_args(argv)
    if not PAGE.is_file():
        sys.exit(f'{PAGE}: no page; build it first (make web)')
    with contextlib.ExitStack() as stack:
        try:
            base = stack.enter_context(serve(PAGE.parent, opts.port, quiet=False))
        except OSError as error:
            print(f'port {opts.port}: {error.strerror}; taking a free one', file=sys.stderr)
            base = stack.enter_context(serve(PAGE.parent, 0, quiet=False))
        url = base + PAGE.name + opts.address_settings
        print(f'Quorl is served at {url}', flush=True)
        if not os.environ.get('DISPLAY'):
            show_headless(url)
            return 0
        print('Open it in a browser; Ctrl-C ends the server.', flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            return 0


if __name__ == '__main__':
    sys.exit(main())
