"""The page's WebAssembly module alone, in Debian's node (V8, the engine
emscripten runs on): each export checks what it is given, and does nothing
before a start has given it a picture (it then leaves the module's static
memory as it was loaded); a start begins as a saver started anew, whatever
ran before it on the instance (it draws what the same start on a new
instance draws); the stack stays within its room."""
import json
import subprocess

import pytest

SCRIPT = r"""
const [path, test] = process.argv.slice(1);
const code = new WebAssembly.Module(require('fs').readFileSync(path));
const instance = () => new WebAssembly.Instance(code, {}).exports;
const memory = m => new Uint8Array(m.memory.buffer);
// The static data ends where the stack begins; stackSave() is its top.
const STACK = 65536;
const staticEnd = m => m.stackSave() - STACK;
const tests = {
  // Every call but start, before any start and after a start refused:
  // what each returns, and whether the static memory changed.
  outOfOrder() {
    const results = [];
    // start's width, height, shape, "2 images", max size, period in
    // microseconds and time: no size, no period, no memory for 70000 x 70000.
    const refusals = [null, [0, 240, 0, 0, 0, 10000, 0], [320, -1, 0, 0, 0, 10000, 0], [320, 240, 0, 0, 0, 0, 0],
                      [70000, 70000, 0, 0, 0, 10000, 0]];
    for (const refused of refusals) {
      const m = instance(), before = memory(m).slice(0, staticEnd(m));
      const started = refused && m.start(...refused);
      const calls = [m.tick(5), m.frame(1e9), m.takeDamage(), m.pace(10000, 5), m.frame(2e9), m.takeDamage()];
      const after = memory(m).slice(0, staticEnd(m));
      results.push({refused, started, calls, unchanged: after.every((byte, i) => byte === before[i])});
    }
    return results;
  },
  // Past either end of the table of shapes.
  shapes() {
    const m = instance(), out = [];
    for (const index of [-1, -2147483648, 4, 1000, 2147483647]) out.push([m.shapeText(index, 0), m.shapeText(index, 1), m.shapeNumber(index)]);
    return out;
  },
  // A start on an instance that ran other settings and sizes, against the
  // same start on a new instance: the same pixels and the same rectangles
  // after every batch of ticks.
  startsAnew() {
    const used = instance(), fresh = instance();
    for (const [w, h, shape, mirror, max] of [[640, 480, 2, 1, 90], [97, 1300, 1, 0, 0], [320, 240, 3, 1, 7]]) {
      used.start(w, h, shape, mirror, max, 10000, 0);
      used.tick(333);
      used.takeDamage();
    }
    const args = [320, 240, 0, 1, 0, 20000, 17], pixels = [used.start(...args), fresh.start(...args)];
    const drawn = (m, at) => {
      const rects = Array.from(new Int32Array(m.memory.buffer, m.damageRects(), m.takeDamage() * 4));
      return JSON.stringify([rects, Array.from(new Int32Array(m.memory.buffer, at, 320 * 240))]);
    };
    for (let batch = 0; batch < 60; ++batch) {
      for (const m of [used, fresh]) m.tick(batch % 7 + 1);
      if (drawn(used, pixels[0]) !== drawn(fresh, pixels[1])) return {pixels, differs: batch};
    }
    return {pixels, differs: null};
  },
  // The deepest the stack goes, in bytes, over runs of every shape at a
  // small and a large size.
  stack() {
    const m = instance(), top = m.stackSave();
    memory(m).fill(0xA5, top - STACK, top);
    for (const [w, h] of [[3, 2], [3840, 2160]]) {
      for (let shape = 0; shape < 4; ++shape) {
        m.start(w, h, shape, 1, 0, 10000, 0);
        for (let i = 0; i < 400; ++i) { m.tick(1); if (i % 9 === 0) m.takeDamage(); }
        m.frame(1e7);
      }
    }
    const bytes = memory(m);
    let low = top - STACK;
    while (low < top && bytes[low] === 0xA5) ++low;
    return {used: top - low, room: STACK};
  },
};
console.log(JSON.stringify(tests[test]()));
"""


@pytest.fixture(scope='module')
def wasm(page):
    path = page.parent / 'web' / 'quorl.wasm'
    if not path.is_file():
        pytest.fail(f'{path}: no module; build the web tree')
    return path


def run(wasm, test):
    done = subprocess.run(['node', '-e', SCRIPT, str(wasm), test], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_calls_before_a_picture_do_nothing(wasm):
    for case in run(wasm, 'outOfOrder'):
        assert not case['started'], case
        # tick and pace return nothing; frame and takeDamage no ticks, no rectangles.
        assert case['calls'] == [None, 0, 0, None, 0, 0] and case['unchanged'], case


def test_no_shape_past_the_table(wasm):
    # No text (a null address) and the shape number -1, which draws nothing.
    assert run(wasm, 'shapes') == [[0, 0, -1]] * 5


def test_a_start_begins_as_on_a_new_instance(wasm):
    result = run(wasm, 'startsAnew')
    assert result['pixels'][0] == result['pixels'][1] != 0
    assert result['differs'] is None, f'other pixels or rectangles after batch {result["differs"]}'


def test_the_stack_stays_within_its_room(wasm):
    stack = run(wasm, 'stack')
    assert 0 < stack['used'] < stack['room'] // 4, stack
