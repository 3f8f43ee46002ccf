#!/usr/bin/env python3
"""The README's moving pictures (`make animations`): a few seconds of each
shape, and one with "2 images", drawn on the host by the engine and the
rasterizer (quorl-render --every) and put together by ImageMagick as GIF,
which keeps every colour (the palette has 256) and no time stamp, so the
same command gives the same bytes.

    make_animations.py QUORL-RENDER OUT-FOLDER"""
import shutil
import subprocess
import sys
from pathlib import Path

from quorl_support import BUILD

WIDTH, HEIGHT = 320, 240
SECONDS = 4
TICKS_PER_FRAME = 2  # a frame every 20 ms: GIF counts delays in hundredths
# name, shape, "2 images"
ANIMATIONS = [('lines', 'lines', False), ('circles', 'circles', False), ('ellipses', 'ellipses', False),
              ('rectangles', 'rectangles', False), ('two-images', 'ellipses', True)]
LIMIT = 1 << 20


def main():
    render, out = Path(sys.argv[1]), Path(sys.argv[2])
    work = BUILD / 'animations'
    for name, shape, mirror in ANIMATIONS:
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        subprocess.run([str(render), '--width', str(WIDTH), '--height', str(HEIGHT), '--shape', shape,
                        *(['--double'] if mirror else []), '--ticks', str(SECONDS * 100),
                        '--every', str(TICKS_PER_FRAME), str(work / 'frame.ppm')], check=True)
        frames = sorted(work.glob('frame-*.ppm'))
        picture = out / f'quorl-{name}.gif'
        subprocess.run(['/usr/bin/convert', '-delay', str(TICKS_PER_FRAME), '-loop', '0', *map(str, frames),
                        '-layers', 'Optimize', str(picture)], check=True)
        size = picture.stat().st_size
        print(f'{picture}: {len(frames)} frames, {size} bytes')
        if size > LIMIT:
            sys.exit(f'{picture}: {size} bytes, more than {LIMIT}')
    shutil.rmtree(work)


if __name__ == '__main__':
    main()
