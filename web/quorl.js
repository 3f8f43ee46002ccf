'use strict';
// Quorl's page: the WebAssembly module (quorl_web.cpp, inlined below by the
// build as base64) draws; this script sizes the canvas in device pixels,
// asks the module for the ticks due on every animation frame, copies the
// rectangles it changed, and keeps the settings (panel, localStorage, the
// address) and full screen. Nothing here throws on bad settings: each bad
// value is its default.
(async () => {
// Replaced by the build with the module's bytes, deflated (zlib's format).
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
// answers input and scripts. With reduced motion, a run stops after
// stillTicks, a picture of the pattern.
const sliceMillis = 4;
const stillTicks = 250;
// JavaScriptCore (the WebAssembly of Safari, of WebKitGTK and of every
// browser on iOS) now and then draws a few pixels wrong, or traps, while it
// compiles a new module's functions in the background during their first
// ticks (in WebKitGTK 2.50 under load, 7 loads in 900 drew a wrong
// picture; its engine alone, always within a module's first 1,400 ticks).
// There a second instance of the module draws the same ticks beside the
// first for the first checkedTicks, and what they drew is compared. A
// difference, or a trap in any engine, is a fault: the module is compiled
// anew and the run starts again, with a line in the console; after
// maxFaults the page says it cannot run.
const checkedTicks = 3000;
const maxFaults = 3;

const integer = (low, high) => value => {
  const number = typeof value === 'number' ? value :
    typeof value === 'string' && /^[0-9]{1,9}$/.test(value) ? Number(value) : NaN;
  return Number.isInteger(number) && number >= low && number <= high ? number : undefined;
};
// Each setting from the address's text or a stored value of any type;
// undefined when bad.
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
const word = document.getElementById('word'), progress = document.getElementById('progress');
const hint = document.getElementById('hint');
const cannotRun = word.textContent;

// The module's bytes; its instance that draws, one for the page's life but
// after a fault; checker, the second instance that checks it, or null.
let bytes, module, checker = null, ticksSinceCompiled = 0;
const checking = navigator.vendor.startsWith('Apple');
function compile() {
  const code = new WebAssembly.Module(bytes);
  module = new WebAssembly.Instance(code, {}).exports;
  checker = checking ? new WebAssembly.Instance(code, {}).exports : null;
  ticksSinceCompiled = 0;
}
// The word in the markup says the page cannot run; it stays where this
// script does not run at all (JavaScript off, refused by the server's
// policy) or WebAssembly is refused (the empty module cannot be made), and
// goes while the module is made (stored deflated, and inflated by the
// browser), to come back if it cannot be.
try {
  new WebAssembly.Module(Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0));
  word.hidden = true;
  const deflated = new Blob([Uint8Array.from(atob(wasmBase64), c => c.charCodeAt(0))]);
  bytes = await new Response(deflated.stream().pipeThrough(new DecompressionStream('deflate'))).arrayBuffer();
  compile();
} catch (error) {
  word.hidden = false;
  return;
}
// A call of the module, made on the checker too while there is one.
function call(name, ...args) {
  const result = module[name](...args);
  if (checker && checker[name](...args) !== result) throw new WebAssembly.RuntimeError(`${name} differs`);
  return result;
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
const status = globalThis.quorl = {ticks: 0, width: 0, height: 0, runs: 0, faults: 0,
  get settings() { return settings; }};
let ticksWanted = ticksReader(addressed().get('ticks'));
// Still while the reader asks for reduced motion, until they start it.
let still = matchMedia('(prefers-reduced-motion: reduce)').matches;
// The tick the run stops at (undefined: it runs on), whether a slice or a
// frame is asked for; image is the module's pixels, null when there are none.
let stopAt, sliceDue = false, frameDue = false, image = null;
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

// The picture's pixels in the memory of an instance of the module.
function pixelsOf(instance) {
  return new Uint32Array(instance.memory.buffer, image.data.byteOffset, image.width * image.height);
}

// Whether the checker drew the same rectangles, and the same pixels in
// them (every pixel, once the module has drawn checkedTicks: then the
// checker goes).
function checked(rects) {
  const theirs = new Int32Array(checker.memory.buffer, checker.damageRects(), checker.takeDamage() * 4);
  const mine = pixelsOf(module), other = pixelsOf(checker), width = image.width;
  const same = (from, to) => {
    for (let i = from; i < to; ++i) if (mine[i] !== other[i]) return false;
    return true;
  };
  if (theirs.length !== rects.length || theirs.some((value, i) => value !== rects[i])) return false;
  for (let i = 0; i < rects.length; i += 4) {
    const [left, top, right, bottom] = rects.subarray(i, i + 4);
    for (let y = top; y < bottom; ++y) if (!same(y * width + left, y * width + right)) return false;
  }
  if (ticksSinceCompiled < checkedTicks) return true;
  checker = null;
  return same(0, mine.length);
}

// Copies the rectangles the module changed into the canvas.
function showDamage(ticks) {
  ticksSinceCompiled += ticks;
  const count = module.takeDamage();
  const rects = new Int32Array(module.memory.buffer, module.damageRects(), count * 4);
  if (checker && !checked(rects)) throw new WebAssembly.RuntimeError('a second instance drew other pixels');
  for (let i = 0; i < rects.length; i += 4) {
    const [left, top, right, bottom] = rects.subarray(i, i + 4);
    context.putImageData(image, 0, 0, left, top, right - left, bottom - top);
  }
}

// Runs a task of the page that calls the module: a fault in it starts the
// run again on a new instance of the module, compiled anew.
function guarded(task) {
  return (...args) => {
    try {
      task(...args);
    } catch (error) {
      if (!(error instanceof WebAssembly.RuntimeError)) throw error;
      ++status.faults;
      console.warn(`Quorl: the WebAssembly engine failed (${error.message}); starting again on a new instance`);
      image = null;
      if (status.faults > maxFaults) {
        word.textContent = cannotRun;
        word.hidden = false;
        return;
      }
      compile();
      start();
    }
  };
}

// A new run of the pattern, on a black canvas of the current size; a word
// where the browser gives no memory for its pixels.
const start = guarded(() => {
  if (status.faults > maxFaults) return;
  const [width, height] = size;
  canvas.width = width;
  canvas.height = height;
  image = null;
  status.ticks = 0;
  delete document.body.dataset.done;
  const pixels = width > 0 && height > 0 && call('start', width, height, shapes.get(settings.shape),
    settings.double ? 1 : 0, settings.max, periodMicros(), performance.now());
  Object.assign(status, {width, height, runs: status.runs + 1});
  stopAt = ticksWanted ?? (still ? stillTicks : undefined);
  progress.hidden = true;
  word.hidden = pixels || !width || !height;
  word.textContent = `Quorl cannot draw here: the browser gives no memory for a picture of ${width} × ${height} ` +
    'pixels.';
  if (!pixels) return;
  image = new ImageData(new Uint8ClampedArray(module.memory.buffer, pixels, width * height * 4), width, height);
  context.putImageData(image, 0, 0);
  if (stopAt === undefined) animate();
  else sliceSoon();
});

function sliceSoon() {
  if (!sliceDue) slices.port2.postMessage(0);
  sliceDue = true;
}

// A slice of a run that stops: as many ticks as fit in sliceMillis, their
// rectangles copied, then the next slice after whatever else is waiting.
const drawSlice = guarded(() => {
  const end = performance.now() + sliceMillis, first = status.ticks;
  for (; status.ticks < stopAt && performance.now() < end; ++status.ticks) call('tick', 1);
  showDamage(status.ticks - first);
  const done = status.ticks >= stopAt;
  progress.hidden = done || ticksWanted === undefined;
  progress.textContent = `Drawing ${status.ticks} of ${stopAt} ticks`;
  if (done) document.body.dataset.done = '1';
  else sliceSoon();
});
slices.port1.onmessage = () => {
  sliceDue = false;
  if (image && stopAt !== undefined) drawSlice();
};

// Animation frames are asked for only while the pattern runs: a still
// picture (a run that stopped, no pixels) asks for none.
function animate() {
  if (frameDue || !image || stopAt !== undefined) return;
  frameDue = true;
  requestAnimationFrame(onFrame);
}
const onFrame = guarded(() => {
  frameDue = false;
  if (!image || stopAt !== undefined) return;
  const ticks = call('frame', performance.now());
  if (ticks > 0) {
    status.ticks += ticks;
    showDamage(ticks);
  }
  animate();
});

const pace = guarded(() => call('pace', periodMicros(), performance.now()));

// The reader asked for the motion: the still picture runs on from now.
function startMotion() {
  if (!still) return;
  still = false;
  panel.motion.hidden = true;
  if (ticksWanted !== undefined || !image) return;
  stopAt = undefined;
  pace();
  animate();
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
  else if (repace && image) pace();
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
    // The focus leaves the hidden panel, so that the next key only shows it.
    if (panel.contains(document.activeElement)) document.activeElement.blur();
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
})();
