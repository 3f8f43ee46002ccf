#!/usr/bin/env python3
"""quorl-render's command line and the files it writes.

Runs the built tool: its pictures must be binary PPMs that Pillow reads, of
the size asked, the frames of --every K the pictures after K, 2K, ...
ticks; a bad command line ends with status 2 and one line, writing nothing;
a file that cannot be written ends with status 1."""
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image

RENDER = Path(sys.argv[1])
TIMEOUT = 60


def render(*args, cwd):
    return subprocess.run([str(RENDER), *map(str, args)], capture_output=True, text=True, timeout=TIMEOUT, cwd=cwd)


def picture(path):
    with Image.open(path) as image:
        if image.format != 'PPM' or image.mode != 'RGB':
            raise AssertionError(f'{path}: {image.format} {image.mode}, not a binary RGB PPM')
        return image.size, image.tobytes()


def check_pictures(folder, failures):
    def expect(condition, what):
        if not condition:
            failures.append(what)

    done = render('--width', 160, '--height', 90, '--shape', 'ellipses', '--double', '--ticks', 100, 'one.ppm',
                  cwd=folder)
    expect(done.returncode == 0 and done.stdout == '' and done.stderr == '', f'a plain run: {done}')
    size, last = picture(folder / 'one.ppm')
    expect(size == (160, 90), f'size {size}, asked 160 x 90')
    expect(any(last), 'nothing drawn in 100 ticks')

    done = render('--width', 160, '--height', 90, '--shape', '2', '--double', '--ticks', 100, '--every', 25,
                  'seq.ppm', cwd=folder)
    frames = sorted(path.name for path in folder.glob('seq*'))
    expect(done.returncode == 0, f'--every: {done}')
    expect(frames == [f'seq-{n:05}.ppm' for n in range(1, 5)], f'--every 25 of 100 ticks wrote {frames}')
    if frames:
        expect(picture(folder / 'seq-00004.ppm')[1] == last, 'the last frame is not the picture after 100 ticks')
        render('--width', 160, '--height', 90, '--shape', 'ellipses', '--double', '--ticks', 25, 'early.ppm',
               cwd=folder)
        expect(picture(folder / 'seq-00001.ppm')[1] == picture(folder / 'early.ppm')[1],
               'the first frame is not the picture after 25 ticks')

    render('--every', 40, '--ticks', 40, '--width', 8, '--height', 8, 'frames', cwd=folder)
    expect((folder / 'frames-00001.ppm').is_file(), 'a name without .ppm gets -00001.ppm')

    render('--ticks', 0, 'blank.ppm', cwd=folder)
    size, blank = picture(folder / 'blank.ppm')
    expect(size == (1024, 768) and not any(blank), 'no ticks: not a black 1024 x 768 picture')
    render('--shape', 7, '--ticks', 50, 'nothing.ppm', cwd=folder)
    expect(not any(picture(folder / 'nothing.ppm')[1]), 'shape 7 drew something')
    render('--shape', 'rectangles', '--ticks', 50, '--width', 99, '--height', 77, 'named.ppm', cwd=folder)
    render('--shape', 3, '--ticks', 50, '--width', 99, '--height', 77, 'numbered.ppm', cwd=folder)
    expect(picture(folder / 'named.ppm') == picture(folder / 'numbered.ppm'), 'rectangles is not shape 3')
    render('--ticks', 300, '--width', 99, '--height', 77, '--max-size', 30, 'limited.ppm', cwd=folder)
    render('--ticks', 300, '--width', 99, '--height', 77, 'unlimited.ppm', cwd=folder)
    expect(picture(folder / 'limited.ppm') != picture(folder / 'unlimited.ppm'), '--max-size 30 changed nothing')


BAD = [
    (['--bogus', 'x.ppm'], 'unknown option --bogus'),
    (['x.ppm', 'y.ppm'], 'a second output file: y.ppm'),
    ([], 'no output file'),
    (['--width', '0', 'x.ppm'], "bad value for --width: '0'"),
    (['--height', '65537', 'x.ppm'], "bad value for --height: '65537'"),
    (['--every', '0', 'x.ppm'], "bad value for --every: '0'"),
    (['--ticks', '-1', 'x.ppm'], "bad value for --ticks: '-1'"),
    (['--ticks', '5x', 'x.ppm'], "bad value for --ticks: '5x'"),
    (['--shape', '128', 'x.ppm'], "bad value for --shape: '128'"),
    (['--shape', 'squares', 'x.ppm'], "bad value for --shape: 'squares'"),
    (['--max-size', '2147483648', 'x.ppm'], "bad value for --max-size: '2147483648'"),
    (['x.ppm', '--width'], 'missing value for --width'),
]


def check_command_line(folder, failures):
    for args, text in BAD:
        done = render(*args, cwd=folder)
        lines = done.stderr.splitlines()
        if (done.returncode != 2 or len(lines) != 1 or not lines[0].startswith(f'quorl-render: {text}')
                or any(folder.iterdir())):
            failures.append(f'{args}: status {done.returncode}, stderr {done.stderr!r}, files '
                            f'{[p.name for p in folder.iterdir()]}')
    done = render('--ticks', 1, '/nonexistent/folder/x.ppm', cwd=folder)
    if done.returncode != 1 or not done.stderr.startswith('quorl-render: cannot write /nonexistent/folder/x.ppm'):
        failures.append(f'an unwritable file: status {done.returncode}, stderr {done.stderr!r}')
    done = render('--help', cwd=folder)
    if done.returncode != 0 or not done.stdout.startswith('usage: quorl-render'):
        failures.append(f'--help: {done}')
    done = render('--version', cwd=folder)
    if done.returncode != 0 or not done.stdout.startswith('quorl-render '):
        failures.append(f'--version: {done}')


def main():
    failures = []
    with tempfile.TemporaryDirectory() as pictures, tempfile.TemporaryDirectory() as empty:
        check_pictures(Path(pictures), failures)
        check_command_line(Path(empty), failures)
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
