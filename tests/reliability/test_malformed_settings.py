"""quorl.scr against damaged and odd control.ini files, written as raw bytes.

For every file of the table:
- settings_probe asks the platform what it parsed: it reads the four keys
  with GetPrivateProfileIntA, as the saver does, under the same Wine;
- `quorl.scr /s` starts, draws (or stays black where the low byte of that
  ImageType, as a signed number, names no shape), ends on a key with exit
  code 0, leaves no window and leaves the file byte for byte as it was;
- `quorl.scr /c` opens the dialog showing what those values mean (settings_probe
  reads its controls from outside); Escape closes it with exit code 0 and
  the file still unchanged.
The table also holds what Wine 8.0 was measured to parse; where this Wine
parses a file otherwise, the test says so and checks Quorl against what it
parsed, so a Wine upgrade shows as a note, not as a fault of Quorl.

Run by pytest: `python3 -m pytest -s test_malformed_settings.py --scr
QUORL.SCR --settings-probe SETTINGS_PROBE.EXE [--group K/N]` (every N-th
case from the K-th, so groups run side by side; -s shows what each parsed).
"""
import os
import re
import stat
from collections import namedtuple

import pytest

from quorl_support import saver as sd
from quorl_support.wine import START_TIMEOUT, WineBox

INT_MIN = -2**31
KEYS = ('PWProtected', 'Double', 'ImageType', 'MaxPixels')


def ini(*lines, eol=b'\r\n'):
    return b''.join((l.encode('latin-1') if isinstance(l, str) else l) + eol for l in lines)


def every_key(value):
    return ini('[S]', *(f'{key}={value}' for key in KEYS))


# wine8: (PWProtected, Double, ImageType, MaxPixels) as GetPrivateProfileIntA
# returned them under Wine 8.0, default 0: measured, not derived. The test
# compares Quorl with what the Wine it runs under parses, and only notes a
# difference from these.
Case = namedtuple('Case', 'name content wine8 read_only', defaults=(False,))
CASES = [
    Case('no_file', None, (0, 0, 0, 0)),
    Case('empty_file', b'', (0, 0, 0, 0)),
    Case('keys_before_any_section', ini('ImageType=3', 'MaxPixels=50', 'Double=1', 'PWProtected=1'),
         (0, 0, 0, 0)),
    Case('section_in_lower_case', ini('[s]', 'ImageType=3', 'MaxPixels=77', 'Double=1', 'PWProtected=1'),
         (1, 1, 3, 77)),
    # Only the first of two sections of one name counts: Double=1 is not seen.
    Case('second_section_of_the_name', ini('[S]', 'ImageType=1', 'MaxPixels=10', '[S]', 'ImageType=3', 'Double=1'),
         (0, 0, 1, 10)),
    Case('keys_in_other_case', ini('[S]', 'imagetype=3', 'MAXPIXELS=120', 'double=1', 'pwPROTECTED=1'),
         (1, 1, 3, 120)),
    Case('key_given_twice', ini('[S]', 'ImageType=1', 'ImageType=2', 'MaxPixels=5', 'MaxPixels=6'),
         (0, 0, 1, 5)),
    Case('not_numbers', ini('[S]', 'ImageType=abc', 'MaxPixels=12abc', 'Double=yes', 'PWProtected='),
         (0, 0, 0, 12)),
    Case('leading_spaces_and_signs', ini('[S]', 'ImageType=  +3', 'MaxPixels=  +5', 'Double=-3', 'PWProtected= 1'),
         (1, -3, 3, 5)),
    Case('spaces_around_the_equals', ini('[S]', '  ImageType  =  2  ', ' MaxPixels = 300 ', '\tDouble\t=\t1'),
         (0, 1, 2, 300)),
    # Wine reads a 0x prefix as hexadecimal.
    Case('hexadecimal_looking', ini('[S]', 'ImageType=0x3', 'MaxPixels=0x10', 'Double=0x0', 'PWProtected=0x1'),
         (1, 0, 3, 16)),
    # ...but a leading 0 as decimal, not octal.
    Case('octal_looking', ini('[S]', 'ImageType=03', 'MaxPixels=010', 'Double=00', 'PWProtected=08'),
         (8, 0, 3, 10)),
    # Values past 2^31 and 2^32 come back modulo 2^32.
    Case('past_2_31', ini('[S]', 'PWProtected=2147483648', 'Double=3000000000', 'ImageType=2147483649',
                          'MaxPixels=2147483648'),
         (INT_MIN, -1294967296, -2147483647, INT_MIN)),
    Case('past_2_32', ini('[S]', 'PWProtected=4294967296', 'Double=4294967297', 'ImageType=4294967299',
                          'MaxPixels=99999999999999999999'),
         (0, 1, 3, 1661992959)),
    Case('minus_one_everywhere', every_key(-1), (-1, -1, -1, -1)),
    # ImageType INT_MIN has a low byte of 0: lines.
    Case('int_min_everywhere', every_key(INT_MIN), (INT_MIN, INT_MIN, INT_MIN, INT_MIN)),
    # What the dialog writes for negative values: the unsigned form.
    Case('unsigned_forms_of_negatives', ini('[S]', 'ImageType=4294967295', 'MaxPixels=4294967246', 'Double=2',
                                            'PWProtected=2'),
         (2, 2, -1, -50)),
    Case('image_type_257_is_circles', ini('[S]', 'ImageType=257', 'MaxPixels=200', 'Double=1'), (0, 1, 257, 200)),
    Case('image_type_260_draws_nothing', ini('[S]', 'ImageType=260'), (0, 0, 260, 0)),
    Case('image_type_200_is_minus_56', ini('[S]', 'ImageType=200'), (0, 0, 200, 0)),
    Case('value_of_100_kb', ini('[S]', 'MaxPixels=' + '7' * 102400, 'ImageType=3'), (0, 0, 3, -775480207)),
    Case('junk_line_of_100_kb', ini('[S]', 'ImageType=3', 'x' * 102400, 'MaxPixels=200'), (0, 0, 3, 200)),
    Case('key_of_100_kb', ini('[S]', 'K' * 102400 + '=1', 'ImageType=2', 'MaxPixels=90'), (0, 0, 2, 90)),
    Case('binary_bytes_and_nuls',
         b'[S]\r\nImageType=\x00\x013\r\nMaxPixels=1\x002\r\n\x00\x00\xff\xfe\x80junk\r\nDouble=1\r\n'
         b'\xff\xff\xff\r\nPWProtected=1\r\n',
         (1, 1, 0, 1)),
    Case('nul_inside_keys', b'[S]\r\nImage\x00Type=3\r\nMax\x00Pixels=5\r\nDouble=1\r\n', (0, 1, 0, 0)),
    Case('utf16_with_bom', b'\xff\xfe' + '[S]\r\nImageType=3\r\nMaxPixels=40\r\n'.encode('utf-16-le'),
         (0, 0, 3, 40)),
    Case('utf8_with_bom', b'\xef\xbb\xbf' + ini('[S]', 'ImageType=3', 'MaxPixels=40'), (0, 0, 3, 40)),
    Case('cr_only_line_ends', ini('[S]', 'ImageType=3', 'MaxPixels=60', 'Double=1', eol=b'\r'), (0, 1, 3, 60)),
    Case('lf_only_line_ends', ini('[S]', 'ImageType=3', 'MaxPixels=60', 'Double=1', eol=b'\n'), (0, 1, 3, 60)),
    Case('no_final_line_end', b'[S]\r\nImageType=3\r\nMaxPixels=33', (0, 0, 3, 33)),
    Case('section_never_closed', ini('[S', 'ImageType=3', 'MaxPixels=60'), (0, 0, 0, 0)),
    Case('text_after_the_section', ini('[S] junk', 'ImageType=3', 'MaxPixels=60'), (0, 0, 3, 60)),
    Case('comments', ini('[S]', ';ImageType=2', 'ImageType=1 ; one', 'MaxPixels=70;x'), (0, 0, 1, 70)),
    Case('read_only_file', ini('[S]', 'ImageType=2', 'MaxPixels=150', 'Double=1', 'PWProtected=1'),
         (1, 1, 2, 150), read_only=True),
]

SHAPE_BUTTONS = {0: 1000, 1: 1002, 2: 1001, 3: 1003}  # ImageType -> its radio button


def low_byte_signed(value):
    return ((value & 0xFF) ^ 0x80) - 0x80


def dialog_expected(parsed):
    """The controls as the dialog must show these values."""
    password, mirror, image_type, max_pixels = parsed
    shape = SHAPE_BUTTONS.get(low_byte_signed(image_type))
    shown = {f'shape{button}': int(button == shape) for button in (1000, 1001, 1002, 1003)}
    shown.update(maxText=str(max_pixels), maxInt=max_pixels, maxParsed=1,
                 # BM_SETCHECK with any nonzero value checks an automatic
                 # check box: Wine takes 2, -1 or INT_MIN as checked.
                 double=int(mirror != 0), password=int(password != 0),
                 setPasswordEnabled=int(password != 0))
    return shown


def parse_pairs(line):
    pairs = dict(re.findall(r'(\w+)=(\S*)', line))
    return {k: (int(v) if re.fullmatch(r'-?\d+', v) and k != 'maxText' else v) for k, v in pairs.items()}


def put_file(box, case):
    path = box.control_ini
    if path.exists():
        os.chmod(path, 0o644)
        path.unlink()
    if case.content is not None:
        path.write_bytes(case.content)
        if case.read_only:
            os.chmod(path, 0o444)


def file_state(box):
    path = box.control_ini
    if not path.exists():
        return None
    return path.read_bytes(), stat.S_IMODE(path.stat().st_mode)


def probe(box, settings_probe, mode):
    result = box.run(['wine', str(settings_probe), mode], timeout=START_TIMEOUT)
    assert result.returncode == 0, f'settings_probe {mode}: {result.stdout}{result.stderr}'
    return parse_pairs(result.stdout)


def check_saver(box, scr, parsed, original):
    proc, _ = sd.start_saver(box, scr)
    try:
        if low_byte_signed(parsed[2]) in SHAPE_BUTTONS:
            assert sd.wait_until_drawn(box, None) > 0
        else:
            assert sd.stays_black(box, proc), 'a shape drawn for an ImageType that names none'
        assert proc.poll() is None, 'the saver ended before any input'
        sd.end_with_key(box, proc)
    finally:
        sd.stop(proc)
    assert proc.returncode == 0, 'exit code of quorl.scr /s'
    assert sd.saver_windows(box) == [], 'a saver window left after the end'
    assert file_state(box) == original, 'saver mode changed control.ini'


def check_dialog(box, scr, settings_probe, parsed, original):
    proc = box.start(['wine', str(scr), '/c'])
    try:
        window = box.wait_for_window(proc, sd.DIALOG_TITLE, what='the Slider dialog')[0]
        assert probe(box, settings_probe, 'dialog') == dialog_expected(parsed)
        sd.close_dialog(box, window)
        sd.wait_exit(proc)
    finally:
        sd.stop(proc)
    assert proc.returncode == 0, 'exit code of quorl.scr /c'
    assert file_state(box) == original, 'Cancel changed control.ini'


def pytest_generate_tests(metafunc):
    """The cases of the group --group names."""
    if 'case' in metafunc.fixturenames:
        group, count = map(int, metafunc.config.getoption('--group').split('/'))
        cases = CASES[group - 1::count]
        metafunc.parametrize('case', cases, ids=[case.name for case in cases])


@pytest.fixture(scope='module')
def box(request):
    with WineBox(f'settings-{request.config.getoption("--group").replace("/", "of")}') as box:
        yield box


def test_file(box, scr, settings_probe, case):
    put_file(box, case)
    original = file_state(box)
    read = probe(box, settings_probe, 'read')
    parsed = tuple(read[k] for k in KEYS)
    check_saver(box, scr, parsed, original)
    check_dialog(box, scr, settings_probe, parsed, original)
    note = '' if parsed == case.wine8 else f' (Wine 8.0 parsed {case.wine8})'
    print(f'{case.name:32} {parsed} ok{note}', flush=True)
