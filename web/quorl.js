'use strict';
// Quorl's page: the WebAssembly module (quorl_web.cpp, inlined below by the
// build as base64) draws; this script sizes the canvas in device pixels,
// asks the module for the ticks due on every animation frame, copies the
// rectangles it changed, and keeps the settings (panel, localStorage, the
// address) and full screen. Nothing here throws on bad settings: each bad
// value is its default.
(() => {
// Replaced by the build with the module's bytes, deflated (raw DEFLATE).
const wasmBase64 = '@WASM_BASE64@';
// The shapes by the number the engine knows them by.
const shapes = ['lines', 'circles', 'ellipses', 'rectangles'];
const defaults = {shape: 'lines', double: false, max: 0, speed: 100};
const storageKey = 'quorl';
// Shown this long after the pointer last moved; pixels it must move by to
// leave full screen, as the Windows saver's tolerance.
const panelMillis = 3000;
const moveTolerance = 2;

const integer = (low, high) => value => {
  const number = typeof value === 'number' ? value : /^[0-9]{1,9}$/.test(value) ? Number(value) : NaN;
  return Number.isInteger(number) && number >= low && number <= high ? number : undefined;
};
// Each setting from the address's text or a stored value; undefined when bad.
const readers = {
  shape: value => shapes.includes(value) ? value : undefined,
  double: value => [true, 1, '1'].includes(value) ? true : [false, 0, '0'].includes(value) ? false : undefined,
  max: integer(0, 10000),
  speed: integer(1, 1000),
};
const ticksReader = integer(0, 1000000);

function stored() {
  try {
    const record = JSON.parse(localStorage.getItem(storageKey));
    return record && typeof record === 'object' ? record : {};
  } catch (error) {
    return {};
  }
}

function addressed() {
  return new URLSearchParams(location.hash.slice(1));
}

// The defaults, then what is stored, then what the address says.
function effectiveSettings() {
  const saved = stored(), address = addressed(), settings = {};
  for (const [name, read] of Object.entries(readers)) {
    const fromAddress = address.has(name) ? read(address.get(name)) : undefined;
    const fromStorage = read(saved[name]);
    settings[name] = fromAddress ?? fromStorage ?? defaults[name];
  }
  return settings;
}

const canvas = document.querySelector('canvas');
const context = canvas.getContext('2d', {alpha: false});
const panel = document.forms[0];
const fullScreenButton = panel.querySelector('button');
// Inflates raw DEFLATE data (RFC 1951), as zlib's puff does: the module is
// stored deflated, and inflated here at once, so that the page draws before
// its load event, from a file as from a server.
function inflate(data) {
  const out = [];
  let position = 0, bit = 0;
  const bits = count => {
    let value = 0;
    for (let i = 0; i < count; ++i) {
      value |= (data[position] >> bit & 1) << i;
      if (++bit === 8) {
        bit = 0;
        ++position;
      }
    }
    return value;
  };
  // A canonical Huffman code from its code lengths: how many codes of each
  // length, and the symbols in code order.
  const code = lengths => {
    const counts = new Array(16).fill(0), offsets = [0, 0], symbols = [];
    for (const length of lengths) ++counts[length];
    for (let length = 1; length < 15; ++length) offsets[length + 1] = offsets[length] + counts[length];
    lengths.forEach((length, symbol) => {
      if (length) symbols[offsets[length]++] = symbol;
    });
    return [counts, symbols];
  };
  const decode = ([counts, symbols]) => {
    let value = 0, first = 0, index = 0;
    for (let length = 1; length < 16; ++length) {
      value |= bits(1);
      if (value - first < counts[length]) return symbols[index + value - first];
      index += counts[length];
      first = (first + counts[length]) << 1;
      value <<= 1;
    }
  };
  // The bases and extra bits of lengths 257..285 and of distances.
  const lengthExtra = [], lengthBase = [3], distanceExtra = [], distanceBase = [1];
  for (let i = 0; i < 29; ++i) {
    lengthExtra[i] = i < 8 || i === 28 ? 0 : (i >> 2) - 1;
    lengthBase[i + 1] = lengthBase[i] + (1 << lengthExtra[i]);
  }
  lengthBase[28] = 258;
  for (let i = 0; i < 30; ++i) {
    distanceExtra[i] = i < 4 ? 0 : (i >> 1) - 1;
    distanceBase[i + 1] = distanceBase[i] + (1 << distanceExtra[i]);
  }
  let last;
  do {
    last = bits(1);
    const type = bits(2);
    if (type === 0) {
      if (bit) {
        bit = 0;
        ++position;
      }
      const length = data[position] | data[position + 1] << 8;
      out.push(...data.subarray(position + 4, position + 4 + length));
      position += 4 + length;
      continue;
    }
    let literals, distances;
    if (type === 1) {
      literals = code(Array.from({length: 288}, (_, i) => i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8));
      distances = code(new Array(30).fill(5));
    } else {
      const literalCount = bits(5) + 257, distanceCount = bits(5) + 1, lengthCount = bits(4) + 4;
      const order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
      const codeLengths = new Array(19).fill(0);
      for (let i = 0; i < lengthCount; ++i) codeLengths[order[i]] = bits(3);
      const lengthCode = code(codeLengths), lengths = [];
      while (lengths.length < literalCount + distanceCount) {
        const symbol = decode(lengthCode);
        if (symbol < 16) {
          lengths.push(symbol);
        } else {
          const repeated = symbol === 16 ? lengths[lengths.length - 1] : 0;
          const times = symbol === 16 ? 3 + bits(2) : symbol === 17 ? 3 + bits(3) : 11 + bits(7);
          for (let i = 0; i < times; ++i) lengths.push(repeated);
        }
      }
      literals = code(lengths.slice(0, literalCount));
      distances = code(lengths.slice(literalCount));
    }
    for (let symbol; (symbol = decode(literals)) !== 256;) {
      if (symbol < 256) {
        out.push(symbol);
        continue;
      }
      symbol -= 257;
      const length = lengthBase[symbol] + bits(lengthExtra[symbol]);
      const distance = decode(distances);
      const back = distanceBase[distance] + bits(distanceExtra[distance]);
      for (let i = 0; i < length; ++i) out.push(out[out.length - back]);
    }
  } while (!last);
  return new Uint8Array(out);
}

const compiled = new WebAssembly.Module(inflate(Uint8Array.from(atob(wasmBase64), c => c.charCodeAt(0))));

// What the tests and the bench read.
let settings = effectiveSettings();
const status = globalThis.quorl = {ticks: 0, width: 0, height: 0, runs: 0, get settings() { return settings; }};
let ticksWanted = ticksReader(addressed().get('ticks'));
let module = null, image = null;
let size = deviceSize();

// The canvas' size in device pixels before the browser says it, and where
// it cannot (no device-pixel-content-box: WebKit): its edges snapped to
// device pixels, as Chromium snaps them. Its CSS size times the ratio would
// be a pixel off at a ratio of 1.25 or 1.75, where clientWidth has lost
// the fraction.
function deviceSize() {
  const box = canvas.getBoundingClientRect(), ratio = devicePixelRatio;
  const snapped = (low, high) => Math.round(high * ratio) - Math.round(low * ratio);
  return [snapped(box.left, box.right), snapped(box.top, box.bottom)];
}

function periodMicros() {
  return Math.round(1e6 / settings.speed);
}

// Copies the rectangles the module changed into the canvas.
function showDamage() {
  const count = module.takeDamage();
  const rects = new Int32Array(module.memory.buffer, module.damageRects(), count * 4);
  for (let i = 0; i < rects.length; i += 4) {
    const [left, top, right, bottom] = rects.subarray(i, i + 4);
    context.putImageData(image, 0, 0, left, top, right - left, bottom - top);
  }
}

// A new run of the pattern, on a black canvas of the current size: a new
// instance of the module, as a saver is started anew.
function start() {
  const [width, height] = size;
  canvas.width = width;
  canvas.height = height;
  module = image = null;
  status.ticks = 0;
  delete document.body.dataset.done;
  const instance = new WebAssembly.Instance(compiled, {}).exports;
  instance._initialize?.();
  const pixels = width > 0 && height > 0 && instance.start(width, height, shapes.indexOf(settings.shape),
    settings.double ? 1 : 0, settings.max, periodMicros(), performance.now());
  Object.assign(status, {width, height, runs: status.runs + 1});
  if (!pixels) return;
  module = instance;
  image = new ImageData(new Uint8ClampedArray(module.memory.buffer, pixels, width * height * 4), width, height);
  context.putImageData(image, 0, 0);
  if (ticksWanted !== undefined) {
    // As fast as it goes, every tick's rectangles copied as they change.
    for (let i = 0; i < ticksWanted; ++i) {
      module.tick(1);
      showDamage();
    }
    status.ticks = ticksWanted;
    document.body.dataset.done = '1';
  }
}

function onFrame() {
  requestAnimationFrame(onFrame);
  if (!module || ticksWanted !== undefined) return;
  const ticks = module.frame(performance.now());
  if (ticks > 0) {
    status.ticks += ticks;
    showDamage();
  }
}

// The settings into the panel; the panel into the settings, the storage
// and the address (when it names settings, so that it goes on showing the
// look on screen).
function showSettings() {
  panel.shape.value = settings.shape;
  panel.double.checked = settings.double;
  panel.max.value = settings.max;
  panel.speed.value = settings.speed;
}

function applySettings(next) {
  const restart = ['shape', 'double', 'max'].some(name => next[name] !== settings[name]);
  const repace = next.speed !== settings.speed;
  settings = next;
  showSettings();
  if (restart) start();
  else if (repace && module) module.pace(periodMicros(), performance.now());
}

panel.addEventListener('change', () => {
  const read = (name, value) => readers[name](value) ?? defaults[name];
  const next = {shape: read('shape', panel.shape.value), double: panel.double.checked,
    max: read('max', panel.max.value), speed: read('speed', panel.speed.value)};
  try {
    localStorage.setItem(storageKey, JSON.stringify(next));
  } catch (error) {
    // No storage (a private window, blocked): the settings last until the page closes.
  }
  const address = addressed();
  if (Object.keys(readers).some(name => address.has(name))) {
    for (const name of Object.keys(readers)) address.set(name, name === 'double' ? Number(next.double) : next[name]);
    try {
      history.replaceState(null, '', '#' + address);
    } catch (error) {
      // Some browsers refuse it for a file: the address keeps its old text.
    }
  }
  applySettings(next);
});

addEventListener('hashchange', () => {
  ticksWanted = ticksReader(addressed().get('ticks'));
  settings = {};
  applySettings(effectiveSettings());
});

// A new size starts anew. The browser tells the size in device pixels
// where it knows the device-pixel-content-box; WebKit's observe() throws for
// that box, and there the CSS box is observed.
const sizeObserver = new ResizeObserver(entries => {
  const box = entries[0].devicePixelContentBoxSize?.[0];
  const next = box ? [box.inlineSize, box.blockSize] : deviceSize();
  if (next[0] !== size[0] || next[1] !== size[1]) {
    size = next;
    start();
  }
});
try {
  sizeObserver.observe(canvas, {box: 'device-pixel-content-box'});
} catch (error) {
  sizeObserver.observe(canvas);
}

// The panel shows while the pointer moves (or the keyboard is in it) and
// hides itself when the pointer is still.
let hideTimer = 0;
function showPanel() {
  if (document.fullscreenElement) return;
  document.body.classList.remove('still');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    if (!panel.matches(':hover, :focus-within')) document.body.classList.add('still');
    else showPanel();
  }, panelMillis);
}

// Full screen behaves as a saver: a key, a click or a real movement of the
// mouse leaves it; the pattern runs on in the page.
let pointerAtStart = null, pointerSeen = null;
// Only where the page may go full screen: not on an iPhone, where only a
// video may, nor in a frame that does not allow it. No button that cannot work.
const canFullScreen = document.fullscreenEnabled === true && 'requestFullscreen' in document.documentElement;
fullScreenButton.hidden = !canFullScreen;
function enterFullScreen() {
  if (canFullScreen) document.documentElement.requestFullscreen().catch(() => {});
}
function leaveFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
}

fullScreenButton.addEventListener('click', enterFullScreen);
document.addEventListener('fullscreenchange', () => {
  pointerAtStart = null;
  if (document.fullscreenElement) {
    clearTimeout(hideTimer);
    document.body.classList.add('still');
  }
});
addEventListener('keydown', event => {
  if (event.repeat) return;
  if (document.fullscreenElement) {
    leaveFullScreen();
  } else if (event.key === 'f' || event.key === 'F') {
    const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement;
    if (!typing && !event.ctrlKey && !event.altKey && !event.metaKey) enterFullScreen();
  }
});
addEventListener('pointerdown', leaveFullScreen);
// A report of the pointer where it already was (the browser sends them
// when the page under it changes) is no movement.
addEventListener('pointermove', event => {
  const at = [event.screenX, event.screenY];
  const moved = !pointerSeen || at[0] !== pointerSeen[0] || at[1] !== pointerSeen[1];
  pointerSeen = at;
  if (!document.fullscreenElement) {
    if (moved) showPanel();
    return;
  }
  // The first report after entering is where the pointer rests.
  pointerAtStart ??= at;
  if (Math.abs(at[0] - pointerAtStart[0]) > moveTolerance || Math.abs(at[1] - pointerAtStart[1]) > moveTolerance) {
    leaveFullScreen();
  }
});
panel.addEventListener('focusin', showPanel);

showSettings();
start();
if (ticksWanted === undefined) showPanel();
requestAnimationFrame(onFrame);
})();
