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
// The default shape is the engine's shape 0, named by the module (below).
// Named as stored and in the address (kept on purpose: docs/kept-on-purpose.md,
// "The page keeps double and max").
const defaults = {double: false, max: 0, speed: 100};
const limits = {max: [0, 10000], speed: [1, 1000]};
const storageKey = 'quorl';
// Shown this long after the pointer last moved; the hint as long after the
// panel first hid; pixels the pointer must move by to leave full screen, as
// the Windows saver's tolerance.
const panelMillis = 3000;
const hintMillis = 5000;
const moveTolerance = 2;
// A run of #ticks=N is drawn in slices this long, between which the page
// answers input and scripts; its first loadTicks ticks, when it starts as
// the page loads, before the load event, so that a short run is whole for
// whatever waits for that (a screenshot at load: firefox --screenshot).
// With reduced motion, a run stops after stillTicks, a picture of the
// pattern.
const sliceMillis = 4;
const loadTicks = 300;
const stillTicks = 250;

const integer = (low, high) => value => {
  const number = typeof value === 'number' ? value : /^[0-9]{1,9}$/.test(value) ? Number(value) : NaN;
  return Number.isInteger(number) && number >= low && number <= high ? number : undefined;
};
// Each setting from the address's text or a stored value; undefined when bad.
const readers = {
  shape: value => shapes.has(value) ? value : undefined,
  double: value => [true, 1, '1'].includes(value) ? true : [false, 0, '0'].includes(value) ? false : undefined,
  max: integer(...limits.max),
  speed: integer(...limits.speed),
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

// The defaults, then what is stored, then what the address says; a value
// not understood counts as not given.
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
const progress = document.getElementById('progress'), hint = document.getElementById('hint');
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

// The one instance of the module for the page's life, and its static
// memory as it was loaded: each start puts that back, as a saver is started
// anew. Where WebAssembly cannot run (switched off, refused by the
// server's policy) the page says so, as it does without JavaScript.
let module, staticBytes;
try {
  module = new WebAssembly.Instance(new WebAssembly.Module(
    inflate(Uint8Array.from(atob(wasmBase64), c => c.charCodeAt(0)))), {}).exports;
  module._initialize?.();
  staticBytes = new Uint8Array(module.memory.buffer, 0, module.__heap_base.value).slice();
} catch (error) {
  const message = document.createElement('p');
  message.textContent = document.querySelector('noscript').textContent;
  document.body.append(message);
  return;
}

// The shapes of the module's table, which every command line reads, in
// its order: each name with the number the engine knows it by. The panel
// offers them by their labels, the address and the storage name them.
const moduleText = address => {
  const bytes = new Uint8Array(module.memory.buffer, address);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
};
const shapes = new Map();
for (let index = 0; module.shapeText(index, 0); ++index) {
  const name = moduleText(module.shapeText(index, 0));
  shapes.set(name, module.shapeNumber(index));
  panel.shape.add(new Option(moduleText(module.shapeText(index, 1)), name));
}
defaults.shape = [...shapes.keys()].find(name => shapes.get(name) === 0);

// What the tests and the bench read.
let settings = effectiveSettings();
const status = globalThis.quorl = {ticks: 0, width: 0, height: 0, runs: 0, get settings() { return settings; }};
let ticksWanted = ticksReader(addressed().get('ticks'));
// Still while the reader asks for reduced motion, until they start it.
let still = matchMedia('(prefers-reduced-motion: reduce)').matches;
// The tick the run stops at (undefined: it runs on), and whether a slice is
// due; image is the module's pixels, null when there are none.
let stopAt, sliceDue = false, image = null;
let size = deviceSize();
const slices = new MessageChannel();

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

// A new run of the pattern, on a black canvas of the current size.
function start() {
  const [width, height] = size;
  canvas.width = width;
  canvas.height = height;
  image = null;
  status.ticks = 0;
  delete document.body.dataset.done;
  new Uint8Array(module.memory.buffer).set(staticBytes);
  const pixels = width > 0 && height > 0 && module.start(width, height, shapes.get(settings.shape),
    settings.double ? 1 : 0, settings.max, periodMicros(), performance.now());
  Object.assign(status, {width, height, runs: status.runs + 1});
  stopAt = ticksWanted ?? (still ? stillTicks : undefined);
  progress.hidden = true;
  if (!pixels) return;
  image = new ImageData(new Uint8ClampedArray(module.memory.buffer, pixels, width * height * 4), width, height);
  context.putImageData(image, 0, 0);
  if (stopAt !== undefined) {
    if (document.readyState === 'loading') drawSlice(loadTicks);
    else sliceSoon();
  }
}

function sliceSoon() {
  if (!sliceDue) slices.port2.postMessage(0);
  sliceDue = true;
}

// A slice of a run that stops: as many ticks as fit in sliceMillis (and at
// least `atLeast`), their rectangles copied, then the next slice after
// whatever else is waiting.
function drawSlice(atLeast) {
  const end = performance.now() + sliceMillis;
  for (; status.ticks < stopAt && (status.ticks < atLeast || performance.now() < end); ++status.ticks) module.tick(1);
  showDamage();
  const done = status.ticks >= stopAt;
  progress.hidden = done || ticksWanted === undefined;
  progress.textContent = `Drawing ${status.ticks} of ${stopAt} ticks`;
  if (done) document.body.dataset.done = '1';
  else sliceSoon();
}
slices.port1.onmessage = () => {
  sliceDue = false;
  if (image && stopAt !== undefined) drawSlice(0);
};

function onFrame() {
  requestAnimationFrame(onFrame);
  if (!image || stopAt !== undefined) return;
  const ticks = module.frame(performance.now());
  if (ticks > 0) {
    status.ticks += ticks;
    showDamage();
  }
}

// The reader asked for the motion: the still picture runs on from now.
function startMotion() {
  if (!still) return;
  still = false;
  panel.motion.hidden = true;
  if (ticksWanted !== undefined) return;
  stopAt = undefined;
  module.pace(periodMicros(), performance.now());
}

// The settings into the panel and into the picture's name; the panel into
// the settings, the storage and the address (when it names settings, so
// that it goes on showing the look on screen).
function showSettings() {
  panel.shape.value = settings.shape;
  panel.double.checked = settings.double;
  panel.max.value = settings.max;
  panel.speed.value = settings.speed;
  canvas.ariaLabel = `Quorl: ${panel.shape.selectedOptions[0].text}${settings.double ? ', 2 images' : ''}, ` +
    `${settings.max ? `at most ${settings.max} px` : 'no size limit'}, ${settings.speed} ticks per second`;
}

function applySettings(next) {
  const restart = ['shape', 'double', 'max'].some(name => next[name] !== settings[name]);
  const repace = next.speed !== settings.speed;
  settings = next;
  showSettings();
  if (restart) start();
  else if (repace && image) module.pace(periodMicros(), performance.now());
}

// A typed number beyond a limit is that limit; no number keeps the setting.
function typed(name) {
  const [low, high] = limits[name], value = panel[name].value;
  return value === '' || !isFinite(value) ? settings[name] : Math.min(high, Math.max(low, Math.round(value)));
}

panel.addEventListener('change', () => {
  const next = {shape: readers.shape(panel.shape.value) ?? defaults.shape, double: panel.double.checked,
    max: typed('max'), speed: typed('speed')};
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

// The panel shows while the pointer moves, on a tap, a key or the wheel (or
// while the keyboard is in it) and hides itself when all is still; the
// first time it hides, a hint says how to bring it back.
let hideTimer = 0, hintTimer = 0;
function showPanel() {
  if (document.fullscreenElement) return;
  document.body.classList.remove('still');
  hint.hidden = true;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    if (!panel.matches(':hover, :focus-within')) hidePanel();
    else showPanel();
  }, panelMillis);
}
function hidePanel() {
  clearTimeout(hideTimer);
  document.body.classList.add('still');
  if (!hintTimer && !document.fullscreenElement) {
    hint.hidden = false;
    hintTimer = setTimeout(() => hint.hidden = true, hintMillis);
  }
}

// Full screen behaves as a saver: a key, a click, the wheel or a movement
// of the mouse from where it was when full screen was asked for leaves it;
// the pattern runs on in the page.
let pointerAtStart = null, pointerSeen = null;
// Only where the page may go full screen: not on an iPhone, where only a
// video may, nor in a frame that does not allow it. No button that cannot work.
const canFullScreen = document.fullscreenEnabled === true && 'requestFullscreen' in document.documentElement;
panel.full.hidden = !canFullScreen;
function enterFullScreen() {
  if (!canFullScreen) return;
  pointerAtStart = pointerSeen;
  startMotion();
  document.documentElement.requestFullscreen().catch(() => {});
}
function leaveFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
}
const leaveOrShow = () => document.fullscreenElement ? leaveFullScreen() : showPanel();

panel.full.addEventListener('click', enterFullScreen);
panel.motion.addEventListener('click', startMotion);
document.addEventListener('fullscreenchange', () => {
  if (document.fullscreenElement) {
    clearTimeout(hideTimer);
    document.body.classList.add('still');
  }
});
addEventListener('keydown', event => {
  if (event.repeat) return;
  const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement;
  if (document.fullscreenElement) {
    leaveFullScreen();
  } else if (event.key === 'Escape') {
    hidePanel();
  } else if ((event.key === 'f' || event.key === 'F') && !typing && !event.ctrlKey && !event.altKey &&
             !event.metaKey) {
    enterFullScreen();
  } else {
    showPanel();
  }
});
addEventListener('pointerdown', leaveOrShow);
addEventListener('wheel', leaveOrShow, {passive: true});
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
  // Where the pointer was unknown when full screen began, its first report is the resting point.
  pointerAtStart ??= at;
  if (Math.abs(at[0] - pointerAtStart[0]) > moveTolerance || Math.abs(at[1] - pointerAtStart[1]) > moveTolerance) {
    leaveFullScreen();
  }
});
panel.addEventListener('focusin', showPanel);

for (const [name, [low, high]] of Object.entries(limits)) Object.assign(panel[name], {min: low, max: high});
panel.motion.hidden = !still;
document.body.classList.add('still');
panel.hidden = false;
showSettings();
start();
if (ticksWanted === undefined) showPanel();
requestAnimationFrame(onFrame);
})();
