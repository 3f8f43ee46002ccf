#!/usr/bin/env python3
"""Measures the page quorl.html in headless Chromium; prints one table.

`make bench` runs it after hack_bench.py. In one browser, at a viewport of
1920x1080 (device pixel ratio 1), in turns, both pages served from one
server on 127.0.0.1:
  - quorl.html with the default settings (lines), with circles, with
    ellipses, and with #shape=rectangles&double=1;
  - bench/bare_page.html, the peer: one line drawn per animation frame on a
    canvas of the same size;
each measured over a window of wall time by DevTools' Performance.getMetrics
(TaskDuration: the renderer's main thread busy; ScriptDuration: running
JavaScript and WebAssembly, inside it), with the page's own counters of
ticks and frames. Then the renderers' resident memory (psutil) after the
first start of quorl.html at 3840x2160 device pixels and after 60 restarts
(resizes), with no garbage collection asked for in between. Also the
page's size, whole and gzipped, and its parts.

Expects build/web (the `web` preset). docs/performance.md says how each
figure is measured.
"""
import gzip
import json
import os
import psutil
import shutil
import statistics
import sys
import time
from pathlib import Path

from quorl_support import BUILD, REPO, wait_for
from quorl_support.bench import bench_arguments, parse_bench_arguments, Table, print_report
from quorl_support.browser import PAGE, browser_versions, chromium, serve, set_viewport

BARE = REPO / 'bench' / 'bare_page.html'
GOAL_BYTES = 32 * 1024
RESTARTS = 60
CASES = {'quorl, lines': 'quorl.html', 'quorl, circles': 'quorl.html#shape=circles',
         'quorl, ellipses': 'quorl.html#shape=ellipses',
         'quorl, rectangles, 2 images': 'quorl.html#shape=rectangles&double=1', 'bare page': 'bare_page.html'}
# The page starts once the browser has inflated its module, a moment after
# its load: until then, no ticks.
COUNTERS = {'quorl.html': '[globalThis.quorl?.ticks ?? 0, globalThis.quorl?.runs, performance.now()]',
            'bare_page.html': '[bare.frames, 1, performance.now()]'}


def metrics(driver):
    values = driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']
    return {entry['name']: entry['value'] for entry in values}


def measure(driver, url, seconds):
    """Main-thread and script seconds per second, and the page's counter
    per second, over `seconds` of a page that has run a while."""
    driver.get('about:blank')
    driver.get(url)
    counter = COUNTERS[url.split('/')[-1].split('#')[0]]
    wait_for(lambda: driver.execute_script(f'return {counter}')[0] > 100, 30, what=f'{url} to run')
    before, (count0, runs0, t0) = metrics(driver), driver.execute_script(f'return {counter}')
    time.sleep(seconds)
    after, (count1, runs1, t1) = metrics(driver), driver.execute_script(f'return {counter}')
    if runs1 != runs0:
        raise RuntimeError(f'{url} started again while measured (a resize?)')
    wall = after['Timestamp'] - before['Timestamp']
    return {'task': (after['TaskDuration'] - before['TaskDuration']) / wall,
            'script': (after['ScriptDuration'] - before['ScriptDuration']) / wall,
            'rate': (count1 - count0) / ((t1 - t0) / 1000), 'wall': wall}


def renderers_kib(driver):
    """The resident memory of the browser's renderer processes, KiB."""
    browser = psutil.Process(driver.service.process.pid)
    total = 0
    for proc in browser.children(recursive=True):
        try:
            if '--type=renderer' in proc.cmdline():
                total += proc.memory_info().rss // 1024
        except psutil.Error:
            pass  # ended meanwhile
    return total


def restarts_memory(folder, base):
    """Renderer memory after the first start at 3840x2160 device pixels
    (1920x1080 at a device pixel ratio of 2, in a browser of its own) and
    after RESTARTS resizes, each waited for."""
    driver = chromium(folder / 'profile-restarts', window=(1920, 1200), scale=2)
    try:
        set_viewport(driver, 1920, 1080)
        window_height = driver.get_window_size()['height']
        driver.get(base + 'quorl.html')
        for restart in range(RESTARTS + 1):
            # The window is as wide as the viewport: a pixel narrower, and back.
            width = 1920 - restart % 2
            driver.set_window_size(width, window_height)
            wait_for(lambda: driver.execute_script('return globalThis.quorl?.width') == 2 * width, 30,
                     what=f'restart {restart}')
            if restart == 0:
                first = renderers_kib(driver)
        return {'first_kib': first, 'after_kib': renderers_kib(driver),
                'runs': driver.execute_script('return quorl.runs')}
    finally:
        driver.quit()


def page_size():
    data = PAGE.read_bytes()
    parts = json.loads(Path(f'{PAGE}.parts.json').read_text())
    return {'bytes': len(data), 'gzip': len(gzip.compress(data, 9, mtime=0)), 'parts': parts}


def render(raw):
    table = Table()
    size = raw['size']
    parts = size['parts']
    table.section('the page, build/web/quorl.html')
    table.add('size, bytes', size['bytes'], f'{GOAL_BYTES} (32 KiB)', f'{size["bytes"] / GOAL_BYTES:.2f}x',
              '<= 1x', size['bytes'] <= GOAL_BYTES)
    table.add('size gzipped, bytes', size['gzip'], f'{GOAL_BYTES} (32 KiB)', f'{size["gzip"] / GOAL_BYTES:.2f}x')
    table.add('its parts, bytes: module as base64 (deflated, as built) / script / markup',
              f'{parts["wasm_base64"]} ({parts["wasm_deflated"]}, {parts["wasm"]}) / {parts["script"]} / '
              f'{parts["markup"]}', '')

    table.section('1920x1080 in headless Chromium, beside the bare page in the same browser')
    bare = raw['runs']['bare page']
    bare_task = statistics.median(r['task'] for r in bare)
    bare_script = statistics.median(r['script'] for r in bare)
    bare_rate = statistics.median(r['rate'] for r in bare)
    for case in CASES:
        if case == 'bare page':
            continue
        runs = raw['runs'][case]
        task = statistics.median(r['task'] for r in runs)
        script = statistics.median(r['script'] for r in runs)
        rate = statistics.median(r['rate'] for r in runs)
        table.add(f'{case}: main thread busy, ms per s (TaskDuration)', f'{task * 1000:.1f}',
                  f'bare page {bare_task * 1000:.1f}', f'{task / bare_task:.2f}x', '<= 1.5x',
                  task <= 1.5 * bare_task)
        table.add(f'{case}: script, ms per s (ScriptDuration)', f'{script * 1000:.1f}',
                  f'bare page {bare_script * 1000:.1f}', f'{script / bare_script:.2f}x')
        table.add(f'{case}: ticks per second', f'{rate:.1f}', f'bare page {bare_rate:.1f} frames/s', '',
                  '>= 99', rate >= 99)

    memory = raw['restarts']
    table.section(f'quorl.html at 3840x2160 device pixels, {RESTARTS} restarts (resizes), no GC asked for')
    table.add(f'renderers resident after {RESTARTS} restarts ({memory["runs"]} runs), MiB',
              f'{memory["after_kib"] / 1024:.0f}', f'after the first start {memory["first_kib"] / 1024:.0f}',
              f'{memory["after_kib"] / memory["first_kib"]:.2f}x', '<= 1.25x',
              memory['after_kib'] <= 1.25 * memory['first_kib'])
    return table


def main(argv=None):
    parser = bench_arguments(__doc__, footprint=False)
    opts = parse_bench_arguments(parser, argv)
    if not PAGE.is_file():
        sys.exit(f'web_bench: {PAGE} is missing (make bench builds it)')
    began = time.monotonic()
    load_at_start = os.getloadavg()[0]
    folder = BUILD / 'web-bench'
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for page in (PAGE, BARE):
        shutil.copy(page, folder)
    raw = {'size': page_size(), 'runs': {case: [] for case in CASES}, 'browsers': browser_versions()}
    driver = chromium(folder / 'profile', window=(1920, 1200))
    try:
        set_viewport(driver, 1920, 1080)
        driver.execute_cdp_cmd('Performance.enable', {'timeDomain': 'timeTicks'})
        with serve(folder) as base:
            for turn in range(opts.rounds):
                print(f'[{time.monotonic() - began:4.0f} s] turn {turn + 1} of {opts.rounds}', file=sys.stderr,
                      flush=True)
                for case, address in CASES.items():
                    raw['runs'][case].append(measure(driver, base + address, opts.seconds / opts.rounds))
            raw['restarts'] = restarts_memory(folder, base)
    finally:
        driver.quit()
    print_report(f'Quorl in a browser beside a bare page, {raw["browsers"][0]}', render(raw), raw, opts.json,
                 began, load_at_start)
    return 0


if __name__ == '__main__':
    sys.exit(main())
