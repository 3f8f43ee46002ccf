"""quorl-render's command line and the files it writes, run by pytest
(CTest: `python3 -m pytest test_render.py --quorl-render QUORL-RENDER`).

Its pictures must be binary PPMs that Pillow reads, of the size asked; the
frames of --every K the pictures after K, 2K, ... ticks; a bad command line
ends with status 2 and one line, writing nothing; a file that cannot be
written ends with status 1. That the pixels are GDI's is compare_memory.py's
question."""
import subprocess

import pytest
from PIL import Image

TIMEOUT = 60


@pytest.fixture
def render(quorl_render, tmp_path):
    """Runs quorl-render with the arguments given, in the test's folder."""
    return lambda *args: subprocess.run([quorl_render, *map(str, args)], capture_output=True, text=True,
                                        timeout=TIMEOUT, cwd=tmp_path)


def picture(path):
    """(size, RGB bytes) of a picture that must be a binary RGB PPM."""
    with Image.open(path) as image:
        assert (image.format, image.mode) == ('PPM', 'RGB'), path
        return image.size, image.tobytes()


def test_a_picture_of_the_size_asked(render, tmp_path):
    done = render('--width', 160, '--height', 90, '--shape', 'ellipses', '--double', '--ticks', 100,
                  'one.ppm')
    assert (done.returncode, done.stdout, done.stderr) == (0, '', '')
    size, pixels = picture(tmp_path / 'one.ppm')
    assert size == (160, 90)
    assert any(pixels)


def test_every_k_ticks_a_frame_of_the_picture_then(render, tmp_path):
    common = ['--width', 160, '--height', 90, '--shape', 2, '--double']
    assert render(*common, '--ticks', 100, '--every', 25, 'seq.ppm').returncode == 0
    assert sorted(p.name for p in tmp_path.iterdir()) == [f'seq-{n:05}.ppm' for n in range(1, 5)]
    for frame, ticks in ((1, 25), (4, 100)):
        assert render(*common, '--ticks', ticks, f'after-{ticks}.ppm').returncode == 0
        assert picture(tmp_path / f'seq-{frame:05}.ppm') == picture(tmp_path / f'after-{ticks}.ppm')


def test_a_name_without_ppm_gets_it_after_the_number(render, tmp_path):
    assert render('--every', 40, '--ticks', 40, '--width', 8, '--height', 8, 'frames').returncode == 0
    assert [p.name for p in tmp_path.iterdir()] == ['frames-00001.ppm']


def test_no_ticks_a_black_screen_of_the_default_size(render, tmp_path):
    assert render('--ticks', 0, 'blank.ppm').returncode == 0
    size, pixels = picture(tmp_path / 'blank.ppm')
    assert size == (1024, 768) and not any(pixels)


def test_a_shape_that_is_none_draws_nothing(render, tmp_path):
    assert render('--shape', 7, '--ticks', 50, 'nothing.ppm').returncode == 0
    assert not any(picture(tmp_path / 'nothing.ppm')[1])


def test_a_size_limit_changes_the_picture(render, tmp_path):
    # The first ticks' figures are short: by tick 300 some are longer than 30.
    render('--ticks', 300, '--width', 99, '--height', 77, '--max-size', 30, 'limited.ppm')
    render('--ticks', 300, '--width', 99, '--height', 77, 'unlimited.ppm')
    assert picture(tmp_path / 'limited.ppm') != picture(tmp_path / 'unlimited.ppm')


@pytest.mark.parametrize('args, text', [
    (['--bogus', 'x.ppm'], 'unknown option --bogus'),
    (['x.ppm', 'y.ppm'], 'a second output file: y.ppm'),
    ([], 'no output file'),
    (['--width', '0', 'x.ppm'], "bad value for --width: '0'"),
    (['--height', '65537', 'x.ppm'], "bad value for --height: '65537'"),
    (['--every', '0', 'x.ppm'], "bad value for --every: '0'"),
    (['--ticks', '-1', 'x.ppm'], "bad value for --ticks: '-1'"),
    (['--max-size', '2147483648', 'x.ppm'], "bad value for --max-size: '2147483648'"),
    (['x.ppm', '--width'], 'missing value for --width'),
])
def test_a_bad_command_line_ends_with_2_and_one_line(render, tmp_path, args, text):
    done = render(*args)
    assert done.returncode == 2
    assert len(done.stderr.splitlines()) == 1 and done.stderr.startswith(f'quorl-render: {text}')
    assert not any(tmp_path.iterdir())


def test_a_file_it_cannot_write_ends_with_1(render, tmp_path):
    done = render('--ticks', 1, tmp_path / 'no-such-folder' / 'x.ppm')
    assert done.returncode == 1
    assert done.stderr.startswith(f'quorl-render: cannot write {tmp_path}/no-such-folder/x.ppm')


def test_version(render):
    # (The help is tests/common/test_help.py's.)
    done = render('--version')
    assert done.returncode == 0 and done.stdout.startswith('quorl-render ')
