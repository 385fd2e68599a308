// The desktop a user sits at: a window manager on the test display, real X
// key and mouse events (xdotool), what the screen shows (xwd), and the CPU
// that Mirn's processes spend.
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { Driver, sleep, waitFor } from './webdriver.mjs';

let manager = null;

const managerRunning = () => {
  try {
    return execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }).includes('window id');
  } catch {
    return false;
  }
};

/** Starts openbox on the display once; focus, menus and dialogs behave as on a desktop. */
export async function startWindowManager() {
  if (manager) return;
  // A busy machine can make openbox slow to start, or end it at once: it is
  // started again until it answers.
  for (let attempt = 1; ; attempt++) {
    manager = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'inherit'] });
    let ended = false;
    manager.on('exit', (code) => {
      ended = true;
      if (attempt < 3) console.error(`openbox ended (${code}); starting it again`);
    });
    try {
      await waitFor('the window manager', () => ended || managerRunning(), 30000);
    } catch {
      // not up in time: tried again below
    }
    if (!ended && managerRunning()) break;
    manager.kill();
    if (attempt >= 3) throw new Error('openbox did not start on the test display');
  }
  process.on('exit', () => manager?.kill());
}

export function xdo(...args) {
  return execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
}

/** The visible top-level windows whose title matches. */
export function windowsNamed(pattern) {
  try {
    return xdo('search', '--onlyvisible', '--name', pattern).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export async function windowNamed(pattern, timeoutMs = 20000) {
  return waitFor(`a window named ${pattern}`, () => windowsNamed(pattern)[0], timeoutMs);
}

export const windowTitle = (id) => xdo('getwindowname', id);

/** Raises and focuses a window as a click on it would, then waits for the focus to land. */
export async function focusWindow(id) {
  xdo('windowactivate', '--sync', id);
  await waitFor('the focus', () => xdo('getactivewindow') === String(id), 5000);
}

/** Real key presses to the focused window: "ctrl+s", "Shift_L", "alt+f". */
export function keys(...names) {
  xdo('key', '--clearmodifiers', '--delay', '40', ...names);
}

export function type(text) {
  xdo('type', '--clearmodifiers', '--delay', '30', text);
}

/** A click at a point inside a window (1 left, 3 right). */
export function click(id, x, y, button = 1) {
  xdo('mousemove', '--window', id, x, y);
  xdo('click', button);
}

export function geometry(id) {
  const out = xdo('getwindowgeometry', '--shell', id);
  const get = (k) => Number(out.match(new RegExp(`${k}=(-?\\d+)`))[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}

/** What the screen shows, as pixels (from xwd's ZPixmap at 24 or 32 bits). */
export function screenshot(id = 'root') {
  const data = execFileSync('xwd', id === 'root' ? ['-root', '-silent'] : ['-id', String(id), '-silent'], {
    maxBuffer: 256 << 20,
  });
  const u32 = (i) => data.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const width = u32(4);
  const height = u32(5);
  const byteOrder = u32(7);
  const bitsPerPixel = u32(11);
  const bytesPerLine = u32(12);
  const ncolors = u32(19);
  const base = headerSize + ncolors * 12;
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`xwd: ${bitsPerPixel} bits per pixel`);
  const step = bitsPerPixel / 8;
  const pixel = (x, y) => {
    const at = base + y * bytesPerLine + x * step;
    // LSBFirst: blue, green, red in memory order.
    return byteOrder === 0
      ? [data[at + 2], data[at + 1], data[at]]
      : step === 4
        ? [data[at + 1], data[at + 2], data[at + 3]]
        : [data[at], data[at + 1], data[at + 2]];
  };
  return { width, height, pixel };
}

export const hex = ([r, g, b]) => '#' + [r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('');

/** How many pixels in a box have a colour far from the given one. */
export function differingPixels(shot, box, colour, tolerance = 24) {
  const want = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
  let n = 0;
  for (let y = box.y; y < box.y + box.height; y++)
    for (let x = box.x; x < box.x + box.width; x++) {
      const p = shot.pixel(x, y);
      if (Math.abs(p[0] - want[0]) + Math.abs(p[1] - want[1]) + Math.abs(p[2] - want[2]) > tolerance) n++;
    }
  return n;
}

/** WCAG relative luminance of an [r, g, b] colour. */
export function luminance(rgb) {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * The contrast of the text in a box against the box's own background: the
 * background is the commonest colour, the text the colour furthest from it
 * that enough pixels share (the full-strength cores of the glyphs, not the
 * odd anti-aliased edge).
 */
export function textContrast(shot, box, minPixels = 6) {
  const counts = new Map();
  for (let y = box.y; y < box.y + box.height; y++)
    for (let x = box.x; x < box.x + box.width; x++) {
      const key = shot.pixel(x, y).join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  const colours = [...counts].map(([key, n]) => [key.split(',').map(Number), n]).sort((a, b) => b[1] - a[1]);
  const background = colours[0][0];
  let ink = background;
  let ratio = 1;
  for (const [colour, n] of colours) {
    if (n < minPixels) break;
    const r = contrastRatio(colour, background);
    if (r > ratio) [ink, ratio] = [colour, r];
  }
  return { ratio, background: hex(background), ink: hex(ink) };
}

/** For looking at a failure: the shot as a PNG file. */
export function savePng(shot, file) {
  const rows = [];
  for (let y = 0; y < shot.height; y++) {
    const row = Buffer.alloc(1 + shot.width * 3);
    for (let x = 0; x < shot.width; x++) Buffer.from(shot.pixel(x, y)).copy(row, 1 + x * 3);
    rows.push(row);
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const tb = Buffer.concat([Buffer.from(type), body]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(tb));
    return Buffer.concat([len, tb, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(shot.width, 0);
  ihdr.writeUInt32BE(shot.height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', ihdr),
      chunk('IDAT', deflateSync(Buffer.concat(rows))),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0;
  }
}

/** A process and everything below it (the web and network processes, through the sandbox). */
export function processTree(root) {
  const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
  const tree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const pid of all)
      if (!tree.has(pid) && tree.has(parentOf(pid))) {
        tree.add(pid);
        grew = true;
      }
  }
  return [...tree];
}

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  } catch {
    return [];
  }
}

/** CPU ticks (user + system) spent so far by a process tree. */
export function cpuTicks(root) {
  let ticks = 0;
  for (const pid of processTree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return ticks;
}

/** The share of one core a process tree used over a stretch of time. */
export async function cpuShare(root, ms) {
  const hz = 100;
  const before = cpuTicks(root);
  await sleep(ms);
  return (cpuTicks(root) - before) / hz / (ms / 1000);
}

/** The Mirn process that WebDriver started from this binary, if one runs. */
export function mirnPid(binary) {
  return readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map(Number)
    .find((pid) => {
      const argv = commandOf(pid);
      return argv[0] === binary && argv.includes('--automation') && ownScratch(pid);
    });
}

// Another suite running at the same time has its own scratch folder: its Mirn is not ours to end.
function ownScratch(pid) {
  const mine = process.env.MIRN_E2E_SCRATCH;
  if (!mine) return true;
  try {
    return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`MIRN_E2E_SCRATCH=${mine}`);
  } catch {
    return false;
  }
}

/**
 * Where an element's middle (or a text inside it) is, in the window's own
 * coordinates: the menu bar above the page counted (`above`).
 */
export async function pointIn(driver, windowId, selector, textInside = '') {
  const r = await driver.execute(
    `const [selector, text] = arguments;
     const el = document.querySelector(selector);
     let rect = el.getBoundingClientRect();
     if (text) {
       const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
       for (let n = walker.nextNode(); n; n = walker.nextNode()) {
         const at = n.data.indexOf(text);
         if (at < 0) continue;
         const range = document.createRange();
         range.setStart(n, at);
         range.setEnd(n, at + text.length);
         rect = range.getBoundingClientRect();
         break;
       }
     }
     return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, inner: window.innerHeight };`,
    [selector, textInside],
  );
  const above = geometry(windowId).height - r.inner;
  return { x: Math.round(r.x), y: Math.round(r.y + above), above };
}

/**
 * Ends the Mirn that WebDriver started (and its single-instance socket),
 * killing it when it does not end by itself, so the next check starts anew.
 */
export async function endMirn(driver, binary) {
  await driver?.quit();
  // Only the process: a Mirn ended this way leaves its single-instance socket, which the next one replaces.
  await waitFor('Mirn to end', () => !mirnPid(binary), 10000).catch(() => {});
  const left = mirnPid(binary);
  if (left) process.kill(left, 'SIGKILL');
  await waitFor('no Mirn running', () => !mirnPid(binary), 10000);
}

/**
 * One Mirn at a time for a desk check: `start` ends the last one, writes the
 * file when given text, launches Mirn on it (or on nothing) and gives the
 * driver and the focused window once the page has booted.
 */
export function deskSession(binary) {
  let driver = null;
  const stop = async () => {
    const ending = driver;
    driver = null;
    await endMirn(ending, binary);
  };
  return {
    stop,
    async start(file, text) {
      await stop();
      if (file && text !== undefined) writeFileSync(file, text);
      driver = await Driver.start();
      await driver.launch(binary, file ? [file] : []);
      await waitFor('the booted page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 20000);
      const window = await windowNamed(file ? path.basename(file) : 'Mirn');
      await focusWindow(window);
      return { driver, window };
    },
  };
}

/** Calls a host command from the page, as the page does; its answer, or null when the call fails. */
export function callHost(driver, name, args = {}) {
  return driver.executeAsync(`const [name, args, done] = arguments;
    fetch(window.__mirnBridge.endpoint + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(args),
      headers: { 'content-type': 'application/json' } }).then((r) => r.json()).then(done, () => done(null));`, [name, args]);
}
