#!/usr/bin/env python3
"""The real quorl.scr draws, call for call, the figures quorl-trace prints.

Runs `quorl.scr /s` under Wine with Wine's gdi trace channel on, which logs
every MoveToEx and LineTo with its coordinates, lets it draw a few hundred
ticks, and compares those coordinates with the host build's quorl-trace for
the same settings. This covers what the engine's own tests cannot: that the
saver really starts the engine as it is at process start (its generator,
angles and ramps), with the screen size and the settings from control.ini."""
import argparse
import re
import subprocess
import sys

from quorl_support import wait_for
from quorl_support.wine import WineBox

WIDTH, HEIGHT = 800, 600
SETTINGS = b'[S]\r\nDouble=1\r\nMaxPixels=300\r\nImageType=0\r\n'
TRACE_ARGS = ['--width', str(WIDTH), '--height', str(HEIGHT), '--double', '1', '--max-pixels', '300']
TICKS = 300  # each tick draws and erases a line and its mirror: 4 calls of each
WINE_CALL = re.compile(rb'trace:gdi:(MoveToEx|LineTo) \w+, \((-?\d+), (-?\d+)\)')
HOST_CALL = re.compile(rb'^(MoveToEx|LineTo) dc (-?\d+) (-?\d+)$', re.M)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--scr', required=True)
    parser.add_argument('--host-trace', required=True)
    opts = parser.parse_args()

    host = subprocess.run([opts.host_trace, *TRACE_ARGS, '--ticks', str(TICKS)],
                          check=True, capture_output=True).stdout
    expected = HOST_CALL.findall(host)

    with WineBox('saver-trace', WIDTH, HEIGHT) as box:
        box.control_ini.write_bytes(SETTINGS)
        log = box.prefix / 'gdi-trace.log'
        with open(log, 'wb') as err:
            saver = box.start(['wine', opts.scr, '/s'], env=dict(box.env, WINEDEBUG='trace+gdi'),
                              stderr=err, stdout=subprocess.DEVNULL)
            try:
                wait_for(lambda: len(WINE_CALL.findall(log.read_bytes())) >= len(expected),
                                 60, interval=0.2, what=f'{TICKS} ticks drawn')
                box.xdotool('key', 'space')
                wait_for(lambda: saver.poll() is not None, 10, what='the saver to end')
            finally:
                if saver.poll() is None:
                    saver.kill()
        drawn = WINE_CALL.findall(log.read_bytes())[:len(expected)]

    for number, (want, got) in enumerate(zip(expected, drawn), 1):
        if want != got:
            print(f'call {number} (tick {(number - 1) // 8 + 1}): quorl-trace {want}, quorl.scr {got}')
            return 1
    print(f'{len(expected)} MoveToEx and LineTo calls of {TICKS} ticks match')
    return 0


if __name__ == '__main__':
    sys.exit(main())
