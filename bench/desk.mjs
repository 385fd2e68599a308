// What the speed figures (bench/speed.mjs) share: Mirn or the bare window
// started on a file under WebDriver, the CPU of a whole process tree (the web
// process sits below bwrap, not below the host), the X server's CPU, and the
// in-page probes that time a key to its painted frame.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver, sleep, waitFor } from '../tests/e2e/webdriver.mjs';
import { commandOf, focusWindow, processTree, windowsNamed, xdo } from '../tests/e2e/desktop.mjs';

export { sleep, waitFor };

export const MiB = 1024 * 1024;

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim() || 100);

// ---- figures ----

export function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const pos = (s.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return s[lo] + (s[hi] - s[lo]) * (pos - lo);
}
export const median = (xs) => quantile(xs, 0.5);
export const round = (x, digits = 1) => (Number.isFinite(x) ? +x.toFixed(digits) : null);

// ---- the document ----

/** Generated Markdown: a heading, a paragraph with inline marks, a list, over and over. */
export function markdown(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      `## Section ${i}\n\nSome *emphasis* and **strong** words, a [link](https://example.org/${i}) and \`code\` in paragraph ${i}. ` +
      'The quick brown fox jumps over the lazy dog again and again.\n\n- item one\n- item two with more words\n- [ ] a task\n\n';
    parts.push(block);
    size += block.length;
  }
  return parts.join('').slice(0, bytes);
}

/** The end of the paragraph line nearest the middle: where typing goes. */
export function middleOfText(text) {
  const start = text.indexOf('\nSome ', text.length >> 1) + 1;
  return text.indexOf('\n', start);
}

/** The last heading's text, which the reading view shows only once every part is in. */
export function lastHeading(text) {
  const at = text.lastIndexOf('\n## ');
  return text.slice(at + 4, text.indexOf('\n', at + 1));
}

// ---- processes and CPU ----

function ticksOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

const nameOf = (pid) => path.basename(commandOf(pid)[0] ?? `pid ${pid}`);

/** CPU of a process tree, read again at each snapshot so that processes started later count. */
export class Cpu {
  constructor(root) {
    this.root = root;
  }
  pids() {
    return processTree(this.root);
  }
  snap() {
    const per = new Map();
    for (const pid of this.pids()) {
      const t = ticksOf(pid);
      if (t !== null) per.set(pid, t);
    }
    return { at: performance.now(), per };
  }
  /** CPU ms between two snapshots, in all and by program name. */
  static between(a, b) {
    const byName = {};
    let ticks = 0;
    for (const [pid, t] of b.per) {
      const d = t - (a.per.get(pid) ?? 0);
      ticks += d;
      const name = nameOf(pid);
      byName[name] = (byName[name] ?? 0) + d * TICK_MS;
    }
    return { ms: ticks * TICK_MS, wallMs: b.at - a.at, byName };
  }
  /** The processes counted, for the log. */
  describe() {
    const counts = {};
    for (const pid of this.pids()) counts[nameOf(pid)] = (counts[nameOf(pid)] ?? 0) + 1;
    return Object.entries(counts).map(([n, c]) => (c > 1 ? `${n}×${c}` : n)).join(', ');
  }
  /** CPU ms per wall ms over a stretch with nothing asked of the tree. */
  async idleRate(ms) {
    const a = this.snap();
    await sleep(ms);
    const d = Cpu.between(a, this.snap());
    return d.ms / d.wallMs;
  }
  /**
   * Waits for the work after a start or a change to end: two seconds in a
   * row each with less than `share` of a core, at most `maxMs`.
   */
  async quiet({ share = 0.08, maxMs = 20000 } = {}) {
    const start = performance.now();
    let prev = this.snap();
    let calm = 0;
    for (;;) {
      await sleep(1000);
      const now = this.snap();
      const d = Cpu.between(prev, now);
      calm = d.ms / d.wallMs < share ? calm + 1 : 0;
      if (calm >= 2 || now.at - start >= maxMs) return;
      prev = now;
    }
  }
  /**
   * The rate with nothing asked of the tree, over `ms`, after its own work
   * has ended; measured again (up to three times) while it is above `share`,
   * since background work comes in bursts.
   */
  async idle(ms = 3000, share = 0.1) {
    let rate;
    for (let i = 0; i < 3; i++) {
      await this.quiet();
      rate = await this.idleRate(ms);
      if (rate < share) break;
    }
    return rate;
  }
  /**
   * Waits until the tree is back near its idle rate (for `windowMs` at a time,
   * at least `minMs` after now, at most `maxMs`); gives the last snapshot.
   */
  async settle(idleRate, { windowMs = 500, minMs = 1000, maxMs = 60000 } = {}) {
    const start = performance.now();
    let prev = this.snap();
    for (;;) {
      await sleep(windowMs);
      const now = this.snap();
      const d = Cpu.between(prev, now);
      const quiet = d.ms / d.wallMs <= Math.max(idleRate * 1.5, idleRate + 0.04);
      if ((quiet && now.at - start >= minMs) || now.at - start >= maxMs) return { snap: now, quiet };
      prev = now;
    }
  }
}

/** The private display's X server. */
export function xServerPid() {
  if (process.env.MIRN_XVFB_PID) return Number(process.env.MIRN_XVFB_PID);
  const display = (process.env.DISPLAY ?? '').replace(/\.\d+$/, '');
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const argv = commandOf(d);
    if (/Xvfb$|Xorg$/.test(argv[0] ?? '') && argv.includes(display)) return Number(d);
  }
  return null;
}

/** The X server's CPU ms over a stretch, from two readings. */
export const xTicks = (pid) => (pid ? (ticksOf(pid) ?? 0) * TICK_MS : 0);

/**
 * Memory of the tree, KiB: proportional set size (shared pages split among
 * the processes that map them, so it drops while other programs share the
 * same libraries), and unique set size (pages no other process maps).
 */
export function pssKiB(root) {
  const by = {};
  let total = 0;
  let unique = 0;
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
      const kib = field('Pss');
      total += kib;
      unique += field('Private_Clean') + field('Private_Dirty');
      by[nameOf(pid)] = (by[nameOf(pid)] ?? 0) + kib;
    } catch {
      // gone meanwhile
    }
  }
  return { total, unique, by };
}

// ---- starting and ending a window ----

// The window's own process, from its _NET_WM_PID: other Mirns may run on the
// machine with the same command line, on displays of their own.
function windowPid(win, binary) {
  const pid = Number(xdo('getwindowpid', win));
  if (commandOf(pid)[0] !== binary) throw new Error(`window ${win} belongs to ${commandOf(pid).join(' ')}, not ${binary}`);
  return pid;
}

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// What each kind of window is called, and where its text is read.
const KINDS = {
  mirn: {
    title: 'Mirn',
    length: `return document.body.dataset.ready === 'true' && window.__mirn.editor ? window.__mirn.editor().state.doc.length : -1`,
  },
  bare: { title: 'bare', length: `const t = document.getElementById('text'); return t ? t.value.length : -1` },
  plain: { title: 'plain', length: `return window.__plain ? window.__plain.state.doc.length : -1` },
};
export const windowWord = (kind) => KINDS[kind].title;

/**
 * One window on `file` under WebDriver: Mirn ("mirn"), the bare text field
 * ("bare"), or the plain editor in the bare window ("plain", `pageDir` its
 * built page: see bench/plain-editor), with its text in, focused. Each start gets a runtime folder of its
 * own, so that Mirn's one-per-user hand-over never meets an earlier start.
 */
export async function openWindow(kind, binary, file, expectedLength, { timeoutMs = 300000, pageDir } = {}) {
  const runtime = mkdtempSync(path.join(os.tmpdir(), 'mirn-speed-run-'));
  chmodSync(runtime, 0o700);
  const saved = process.env.XDG_RUNTIME_DIR;
  process.env.XDG_RUNTIME_DIR = runtime;
  let driver;
  try {
    driver = await Driver.start();
  } finally {
    process.env.XDG_RUNTIME_DIR = saved;
  }
  const started = performance.now();
  await driver.launch(binary, kind === 'plain' ? ['--page', pageDir, file] : [file]);
  const page = (script, ...args) => driver.execute(script, args);
  const lengthScript = KINDS[kind].length;
  await waitFor(`the ${kind} window to hold the text`, async () => (await page(lengthScript)) === expectedLength, timeoutMs, 100);
  const loadedMs = performance.now() - started;
  const title = new RegExp(`^(● )?${escapeRegExp(path.basename(file))} - ${KINDS[kind].title}$`);
  const win = await waitFor('its window', () => windowsNamed(title.source)[0], 20000);
  const pid = windowPid(win, binary);
  await focusWindow(win);
  const cpu = new Cpu(pid);
  return {
    kind,
    driver,
    win,
    pid,
    cpu,
    page,
    loadedMs,
    length: () => page(lengthScript),
    async close() {
      // Typed-into windows would ask before closing: nothing here needs keeping.
      const pids = processTree(pid);
      for (const p of pids) {
        try {
          process.kill(p, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      await Promise.race([driver.quit(), sleep(5000)]);
      driver.proc.kill('SIGKILL');
      await waitFor('the window to end', () => pids.every((p) => ticksOf(p) === null), 10000).catch(() => {});
      rmSync(runtime, { recursive: true, force: true });
      if (process.env.XDG_DATA_HOME)
        rmSync(path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows', 'drafts'), { recursive: true, force: true });
    },
  };
}

/** Puts the caret at a text offset and scrolls it into view, in either window. */
export async function placeCaret(w, offset) {
  if (w.kind !== 'bare') {
    await w.page(
      `const v = ${w.kind === 'mirn' ? 'window.__mirn.editor()' : 'window.__plain'}; v.focus();
       v.dispatch({ selection: { anchor: arguments[0] }, scrollIntoView: true });`,
      offset,
    );
  } else {
    await w.page(`const t = document.getElementById('text'); t.focus(); t.setSelectionRange(arguments[0], arguments[0]);`, offset);
  }
  await focusWindow(w.win);
}

// ---- in-page probes ----

/**
 * Times each key from its keydown's time stamp to the frame after the one
 * that shows its effect: the first animation frame after the page changed
 * (a DOM change, an input or a scroll) is the frame that paints it, and the
 * animation frame after that comes once it has been painted. Also counts
 * animation frames, so that frames painted during a held key can be compared
 * with what 60 Hz gives.
 *
 * The engine's key time stamps can run ahead of performance.now() (a key
 * seemingly handled before it was pressed), by an amount fixed for each
 * window (0 to 70 ms seen here), so each key's lag from time stamp to handler
 * is kept too, modifier presses included, and the figures are corrected by
 * the smallest lag seen (see keyFigures).
 */
export const KEY_PROBE = `
  if (!window.__probe) {
    const p = window.__probe = { keys: [], lags: [], frames: 0, version: 0, counting: false };
    const changed = () => { p.version++; };
    new MutationObserver(changed).observe(document.documentElement,
      { subtree: true, childList: true, characterData: true });
    addEventListener('input', changed, true);
    addEventListener('scroll', changed, true);
    addEventListener('keydown', (e) => {
      const stamp = e.timeStamp, dispatched = performance.now(), seen = p.version, key = e.key;
      p.lags.push(dispatched - stamp);
      if (['Control', 'Shift', 'Alt'].includes(key)) return;
      const look = () => requestAnimationFrame(() => {
        if (p.version === seen && performance.now() - dispatched < 2000) return look();
        requestAnimationFrame(() => p.keys.push({ key, at: stamp, ms: performance.now() - stamp,
          lagMs: dispatched - stamp, changed: p.version !== seen }));
      });
      look();
    }, true);
    const count = () => { p.frames++; if (p.counting) requestAnimationFrame(count); };
    p.startFrames = () => { p.frames = 0; p.counting = true; p.framesFrom = performance.now(); requestAnimationFrame(count); };
    p.stopFrames = () => { p.counting = false; return { frames: p.frames, ms: performance.now() - p.framesFrom }; };
  }
  window.__probe.keys = [];
  window.__probe.lags = [];`;

/** How far the view is scrolled: the focused element's scrolling ancestors, or the document. */
export const scrolledPx = (w) =>
  w.page(`let top = document.scrollingElement.scrollTop;
    for (let e = document.activeElement; e; e = e.parentElement) top = Math.max(top, e.scrollTop);
    return top;`);

/** The keys timed since the last call, and every key's lag, cleared. */
export const takeKeys = (w) =>
  w.page('const p = window.__probe, out = { keys: p.keys, lags: p.lags }; p.keys = []; p.lags = []; return out;');

/**
 * Latencies from the probe's records, shifted by the smallest lag when it is
 * negative: that key cannot have been handled before it was pressed.
 */
export function keyFigures({ keys, lags }) {
  const smallest = Math.min(0, ...lags);
  if (keys.length === 0) return { ms: [], count: 0, stampAheadMs: -smallest };
  const ms = keys.map((k) => k.ms - smallest);
  return {
    ms,
    count: ms.length,
    medianMs: median(ms),
    p95Ms: quantile(ms, 0.95),
    maxMs: Math.max(...ms),
    firstKeyMs: ms[0],
    stampAheadMs: -smallest,
    lagMedianMs: median(keys.map((k) => k.lagMs - smallest)),
    unchanged: keys.filter((k) => !k.changed).length,
  };
}

// ---- starting without WebDriver, and watching the screen ----

/** CLOCK_MONOTONIC in ms, the clock screen-watch stamps its grabs with. */
export const monoMs = () => Number(process.hrtime.bigint()) / 1e6;

/**
 * A window started as a user starts it, with no automation: `binary file`,
 * in its own runtime folder. close() ends its whole process tree.
 */
export function startPlain(binary, args) {
  const runtime = mkdtempSync(path.join(os.tmpdir(), 'mirn-speed-run-'));
  chmodSync(runtime, 0o700);
  const child = spawn(binary, args, {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    stdio: ['ignore', 'ignore', process.env.MIRN_BENCH_STDERR ? 'inherit' : 'ignore'],
    detached: true,
  });
  return {
    pid: child.pid,
    cpu: new Cpu(child.pid),
    async close() {
      const pids = processTree(child.pid);
      for (const p of pids) {
        try {
          process.kill(p, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      await waitFor('the window to end', () => pids.every((p) => ticksOf(p) === null), 10000).catch(() => {});
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

/**
 * The screen as screen-watch grabs it: each grab that differs from the one
 * before is kept, with the time it was first seen (CLOCK_MONOTONIC ms, the
 * grab's start and end) and its grey pixels at every `step`-th pixel.
 */
export class ScreenWatch {
  constructor(binary, { intervalMs = 20, step = 4 } = {}) {
    this.step = step;
    this.frames = [];
    this.grabs = 0;
    this.proc = spawn(binary, [String(intervalMs), String(step)], { stdio: ['ignore', 'pipe', 'inherit'] });
    let pending = Buffer.alloc(0);
    this.proc.stdout.on('data', (chunk) => {
      pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
      for (;;) {
        if (pending.length < 24) break;
        const w = pending.readUInt32LE(16);
        const h = pending.readUInt32LE(20);
        if (pending.length < 24 + w * h) break;
        const grey = Buffer.from(pending.subarray(24, 24 + w * h));
        const frame = { from: pending.readDoubleLE(0), to: pending.readDoubleLE(8), w, h, grey };
        pending = pending.subarray(24 + w * h);
        this.grabs++;
        const last = this.frames.at(-1);
        if (!last || !last.grey.equals(grey)) this.frames.push(frame);
      }
    });
  }
  /** Resolves once the first grab is in. */
  ready(timeoutMs = 10000) {
    return waitFor('the first screen grab', () => this.grabs > 0, timeoutMs, 20);
  }
  stop() {
    this.proc.kill();
  }
  /** A screen rectangle (pixels) in the grabs' coordinates. */
  region({ x, y, width, height }) {
    const s = this.step;
    return { x0: Math.floor(x / s), y0: Math.floor(y / s), x1: Math.ceil((x + width) / s), y1: Math.ceil((y + height) / s) };
  }
  /** The share of a region's pixels that differ clearly between two grabs. */
  static differs(a, b, r) {
    let n = 0;
    let all = 0;
    for (let y = r.y0; y < Math.min(r.y1, a.h); y++)
      for (let x = r.x0; x < Math.min(r.x1, a.w); x++, all++) if (Math.abs(a.grey[y * a.w + x] - b.grey[y * a.w + x]) > 40) n++;
    return all ? n / all : 0;
  }
  /**
   * The first grab from which the region stays as it is in the last one
   * (a blinking caret is under the tolerance).
   */
  settledFrom(r, tolerance = 0.005) {
    const last = this.frames.at(-1);
    let i = this.frames.length - 1;
    while (i > 0 && ScreenWatch.differs(this.frames[i - 1], last, r) <= tolerance) i--;
    return this.frames[i];
  }
  /** The share of a region's pixels far from a shade. */
  static ink(f, r, background) {
    let n = 0;
    let all = 0;
    for (let y = r.y0; y < Math.min(r.y1, f.h); y++)
      for (let x = r.x0; x < Math.min(r.x1, f.w); x++, all++) if (Math.abs(f.grey[y * f.w + x] - background) > 60) n++;
    return all ? n / all : 0;
  }
  /** The commonest shade of a region in the last grab: its background. */
  background(r) {
    const last = this.frames.at(-1);
    const counts = new Array(256).fill(0);
    for (let y = r.y0; y < Math.min(r.y1, last.h); y++)
      for (let x = r.x0; x < Math.min(r.x1, last.w); x++) counts[last.grey[y * last.w + x]]++;
    return counts.indexOf(Math.max(...counts));
  }
  /**
   * From the grab `from` on, the first whose region holds at least `share`
   * of the ink of the last one: pixels far from the last grab's background.
   * A page of text has many; a blank page or a line saying "opening" few.
   */
  inkedFrom(r, from, share = 0.5) {
    const background = this.background(r);
    const want = ScreenWatch.ink(this.frames.at(-1), r, background) * share;
    return this.frames.slice(this.frames.indexOf(from)).find((f) => ScreenWatch.ink(f, r, background) >= want) ?? null;
  }
  /** The first grab whose region differs from the first grab's: the window's first paint. */
  firstChange(r, tolerance = 0.005) {
    const first = this.frames[0];
    return this.frames.find((f) => ScreenWatch.differs(first, f, r) > tolerance) ?? null;
  }
}

// ---- for the figures' scripts ----

// Ordinary words, so that spelling has nothing to mark and Write mode has nothing to hide.
const WORDS = 'and then a few more plain words typed into the middle of it ';
export const typedText = (n) => WORDS.repeat(Math.ceil(n / WORDS.length)).slice(0, n);

/** Real key events to the focused window at about `perSecond` keys a second; gives the wall time. */
export function typeKeys(text, perSecond = 8) {
  const start = performance.now();
  // With --delay D xdotool sends a key about every D/2 ms (measured, not documented).
  execFileSync('xdotool', ['type', '--clearmodifiers', '--delay', String(Math.round(1000 / perSecond) * 2 - 10), text]);
  return performance.now() - start;
}

// Which build the figures belong to: another may replace it during a long run.
export function buildOf(mirnBin) {
  const st = statSync(mirnBin);
  let head = null;
  let changed = null;
  try {
    head = execFileSync('git', ['rev-parse', '--short', 'HEAD'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    changed = execFileSync('git', ['status', '--porcelain', '--', 'src', 'page'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .split('\n').filter(Boolean).length;
  } catch {
    // not a checkout
  }
  return { mirnModified: st.mtime.toISOString(), mirnBytes: st.size, head, changedFilesInSrcAndPage: changed };
}

/** A table of figures, its columns lined up, through `log`. */
export function table(head, rows, log = console.log) {
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) =>
    cells.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  ');
  log(line(head));
  log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const r of rows) log(line(r));
}

export const fmtBy = (by) =>
  Object.entries(by)
    .filter(([, ms]) => ms > 0)
    .map(([n, ms]) => `${n} ${Math.round(ms)}`)
    .join(', ');

/** One typing pass's figures, as the log shows them. */
export function logPass(label, p, log = console.log) {
  log(
    `  ${label}: ${round(p.cpuPerKeyMs, 2)} ms CPU/key (idle ${round(p.idlePercent)} % of a core, ` +
      `${round(p.keysPerSecond)} keys/s, X server ${round(p.xServerPerKeyMs, 2)} ms/key${p.settled ? '' : ', never settled'})` +
      (p.medianMs !== undefined
        ? `; key→painted frame median ${round(p.medianMs)} ms, p95 ${round(p.p95Ms)} ms, first ${round(p.firstKeyMs)} ms, ` +
          `handler lag ${round(p.lagMedianMs)} ms, stamps ahead ${round(p.stampAheadMs)} ms${p.unchanged ? `, ${p.unchanged} keys changed nothing` : ''}`
        : ''),
  );
  log(`    CPU ms by program: ${fmtBy(p.byProgramMs)}`);
}

/** One held PageDown's figures, as the log shows them. */
export function logHold(label, h, log = console.log) {
  log(`  ${label}: ${h.frames} frames in the hold against ${round(h.expectedFrames, 0)} at 60 Hz (${round(h.framesShare * 100, 0)} %), ` +
    `${h.pageDowns} PageDowns, each ${round(h.medianMs)} ms to its frame (p95 ${round(h.p95Ms)}), ` +
    `${round(h.cpuPerPageDownMs)} ms CPU, scrolled ${h.scrolledPx} px${h.unchanged ? `; ${h.unchanged} changed nothing` : ''}`);
}

/** Follows a window's title as the X server announces each change. */
export function watchTitle(win) {
  const spy = spawn('xprop', ['-id', String(win), '-spy', '_NET_WM_NAME'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const seen = [];
  let pending = '';
  const waiting = [];
  spy.stdout.setEncoding('utf8');
  spy.stdout.on('data', (chunk) => {
    const at = performance.now();
    pending += chunk;
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      const m = /=\s*"(.*)"\s*$/.exec(line);
      if (!m) continue;
      seen.push({ title: JSON.parse(`"${m[1]}"`), at });
      for (const w of [...waiting]) w();
    }
  });
  return {
    /** The first title from `index` on that passes `test`. */
    until(test, index, timeoutMs) {
      return new Promise((resolve, reject) => {
        const look = () => {
          const hit = seen.slice(index).find((s) => test(s.title));
          if (!hit) return false;
          waiting.splice(waiting.indexOf(look), 1);
          clearTimeout(timer);
          resolve(hit);
          return true;
        };
        const timer = setTimeout(() => {
          waiting.splice(waiting.indexOf(look), 1);
          reject(new Error(`the title did not change as expected (seen: ${seen.map((s) => s.title).join(' | ')})`));
        }, timeoutMs);
        waiting.push(look);
        look();
      });
    },
    get count() {
      return seen.length;
    },
    stop: () => spy.kill(),
  };
}
