// Mirn's speed as a user meets it, each figure beside its anchor measured in
// the same run: real X keys under openbox, CPU of every Mirn process (host,
// web process below bwrap, network process, D-Bus proxy), the screen read
// back with xwd. Run on a private display (see bench/run.sh):
//   node bench/speed.mjs <mirn> <bare-webview> [results.json]
//   MIRN_BENCH_ROWS     rows to run, e.g. "1,2,5" (default: all)
//   MIRN_BENCH_REPEATS  repeats of each row; medians are reported (default 3)
//   MIRN_BENCH_TYPED    letters typed per pass (default 60)
// Nothing here passes or fails on time; a window that cannot be driven, or a
// key that does not reach the text, stops the run.
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, rmSync, statSync, writeFileSync, writeSync } from 'node:fs';
import path from 'node:path';
import { startWindowManager, windowTitle } from '../tests/e2e/desktop.mjs';
import {
  Cpu, KEY_PROBE, keyFigures, MiB, markdown, median, middleOfText, openWindow, placeCaret, quantile, round, sleep, takeKeys,
  waitFor, xServerPid, xTicks,
} from './desk.mjs';

const [mirnBin, bareBin, resultsPath] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!mirnBin || !bareBin) {
  console.error('usage: node bench/speed.mjs <mirn> <bare-webview> [results.json]');
  process.exit(2);
}
const ROWS = new Set((process.env.MIRN_BENCH_ROWS ?? '1,2,3,4,5,6,7,8,9').split(',').map((s) => s.trim()));
const REPEATS = Math.max(1, Number(process.env.MIRN_BENCH_REPEATS ?? 3));
const TYPED = Math.max(1, Number(process.env.MIRN_BENCH_TYPED ?? 60));
const KEYS_PER_SECOND = 8;
const folder = path.join(process.env.MIRN_E2E_SCRATCH ?? '/tmp', 'speed');
mkdirSync(folder, { recursive: true });
const xPid = xServerPid();

// ---- documents ----

const docs = new Map();
/** A generated document of `bytes` written as `name`; its text is kept for checks. */
function doc(bytes, name) {
  const file = path.join(folder, name);
  if (!docs.has(file)) {
    const text = markdown(bytes);
    writeFileSync(file, text);
    docs.set(file, text);
  }
  return { file, text: docs.get(file) };
}

// Ordinary words, so that spelling has nothing to mark and Write mode has nothing to hide.
const WORDS = 'and then a few more plain words typed into the middle of it ';
const typedText = (n) => WORDS.repeat(Math.ceil(n / WORDS.length)).slice(0, n);

/** Real key events to the focused window at about `perSecond` keys a second; gives the wall time. */
function typeKeys(text, perSecond = KEYS_PER_SECOND) {
  const start = performance.now();
  // xdotool spends the delay once on the press and once on the release.
  execFileSync('xdotool', ['type', '--clearmodifiers', '--delay', String(Math.round(1000 / perSecond) * 2 - 10), text]);
  return performance.now() - start;
}

// ---- the log ----

const results = { repeats: REPEATS, typed: TYPED, rows: {} };
const log = (...a) => console.log(...a);
const fmtBy = (by) =>
  Object.entries(by)
    .filter(([, ms]) => ms > 0)
    .map(([n, ms]) => `${n} ${Math.round(ms)}`)
    .join(', ');

// ---- typing: CPU per key, and key to painted frame ----

/**
 * One pass of typed letters into a window whose caret is placed: CPU of the
 * whole tree per key, above the idle rate measured just before, and with the
 * probe in, each key's time to its painted frame.
 */
async function typingPass(w, offset, { probe }) {
  await placeCaret(w, offset);
  if (probe) await w.page(KEY_PROBE);
  const before = await w.length();
  if (probe) {
    // Presses that do nothing, for the probe's time stamp check.
    for (let i = 0; i < 5; i++) {
      execFileSync('xdotool', ['key', 'Shift_L']);
      await sleep(150);
    }
  }
  // The work after opening or after the last pass (parsing, spelling, a draft) ends first.
  const idle = await w.cpu.idle();
  const text = typedText(TYPED);
  const a = w.cpu.snap();
  const xa = xTicks(xPid);
  const wallMs = typeKeys(text);
  const { snap: b, quiet } = await w.cpu.settle(idle, { maxMs: 120000 });
  const xb = xTicks(xPid);
  const d = Cpu.between(a, b);
  const after = await w.length();
  if (after - before !== text.length)
    throw new Error(`${w.kind}: ${text.length} keys typed, the text grew by ${after - before}`);
  const pass = {
    cpuPerKeyMs: (d.ms - idle * d.wallMs) / text.length,
    idlePercent: idle * 100,
    keysPerSecond: text.length / (wallMs / 1000),
    spanMs: d.wallMs,
    settled: quiet,
    byProgramMs: d.byName,
    xServerPerKeyMs: (xb - xa) / text.length,
  };
  if (probe) {
    await waitFor('every key painted', async () => (await w.page('return window.__probe.keys.length')) >= text.length, 30000, 200);
    const { ms, ...figures } = keyFigures(await takeKeys(w));
    Object.assign(pass, figures, { keyMs: ms.map((x) => round(x)) });
  }
  return pass;
}

function logPass(label, p) {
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

async function rowsTyping() {
  const { file, text } = doc(MiB, 'doc-1mib.md');
  const offset = middleOfText(text);
  // The floor of a key in this web view: a text field holding one screen of text.
  const small = doc(4096, 'doc-4kib.md');
  const passes = { write: [], writeProbed: [], source: [], bare: [], floor: [] };
  for (let rep = 0; rep < REPEATS; rep++) {
    log(`typing, round ${rep + 1} of ${REPEATS}: ${TYPED} letters at ${KEYS_PER_SECOND}/s into 1 MiB`);
    const m = await openWindow('mirn', mirnBin, file, text.length);
    try {
      if (rep === 0) log(`  Mirn's processes counted: ${m.cpu.describe()}`);
      if (ROWS.has('1')) {
        passes.write.push(await typingPass(m, offset, { probe: false }));
        logPass('Mirn, Write', passes.write.at(-1));
      }
      if (ROWS.has('2')) {
        passes.writeProbed.push(await typingPass(m, offset, { probe: true }));
        logPass('Mirn, Write, timed', passes.writeProbed.at(-1));
      }
      if (ROWS.has('1')) {
        await m.page(`window.__mirn.run('view.source')`);
        await waitFor('Source mode', () => m.page(`return document.body.dataset.mode === 'source'`), 10000);
        passes.source.push(await typingPass(m, offset, { probe: false }));
        logPass('Mirn, Source', passes.source.at(-1));
      }
    } finally {
      await m.close();
    }
    // A text field of 1 MiB takes most of a second a key, so the keys queue
    // up and a pass lasts a minute: once is enough to show that.
    if (rep === 0) {
      const b = await openWindow('bare', bareBin, file, text.length);
      try {
        log(`  bare window's processes counted: ${b.cpu.describe()}`);
        passes.bare.push(await typingPass(b, offset, { probe: true }));
        logPass('bare <textarea>, 1 MiB', passes.bare.at(-1));
      } finally {
        await b.close();
      }
    }
    const f = await openWindow('bare', bareBin, small.file, small.text.length);
    try {
      passes.floor.push(await typingPass(f, middleOfText(small.text), { probe: true }));
      logPass('bare <textarea>, 4 KiB', passes.floor.at(-1));
    } finally {
      await f.close();
    }
  }
  const med = (list, key) => median(list.map((p) => p[key]));
  const anchorCpu = med(passes.bare, 'cpuPerKeyMs');
  const floorCpu = med(passes.floor, 'cpuPerKeyMs');
  if (ROWS.has('1')) {
    for (const [mode, list] of [['write', passes.write], ['source', passes.source]]) {
      const cpu = med(list, 'cpuPerKeyMs');
      results.rows[`1-${mode}`] = {
        what: `CPU per typed key, all Mirn processes, 1 MiB, ${mode === 'write' ? 'Write' : 'Source'} mode`,
        unit: 'ms', mirn: cpu, anchor: anchorCpu, anchorWhat: 'bare <textarea>, same text', ratio: cpu / anchorCpu,
        floor: floorCpu, floorWhat: 'bare <textarea>, 4 KiB', goal: '< 8 ms',
        xServerPerKeyMs: med(list, 'xServerPerKeyMs'), passes: list,
      };
    }
  }
  if (ROWS.has('2')) {
    const list = passes.writeProbed;
    results.rows['2'] = {
      what: 'key → painted frame, 1 MiB, Write mode (median / p95)', unit: 'ms',
      mirn: med(list, 'medianMs'), mirnP95: med(list, 'p95Ms'),
      anchor: med(passes.bare, 'medianMs'), anchorP95: med(passes.bare, 'p95Ms'), anchorWhat: 'bare <textarea>, same text',
      ratio: med(list, 'medianMs') / med(passes.bare, 'medianMs'),
      floor: med(passes.floor, 'medianMs'), floorP95: med(passes.floor, 'p95Ms'), floorWhat: 'bare <textarea>, 4 KiB',
      cpuPerKeyMs: med(list, 'cpuPerKeyMs'), anchorCpuPerKeyMs: anchorCpu, floorCpuPerKeyMs: floorCpu,
      anchorFirstKeyMs: med(passes.bare, 'firstKeyMs'), passes: list, anchorPasses: passes.bare, floorPasses: passes.floor,
    };
  }
}

// ---- saving 64 MiB ----

/** Follows a window's title as the X server announces each change. */
function watchTitle(win) {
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

/** The floor: the same bytes written and flushed to disk by node, in the same folder. */
function plainDurableWrite(bytes) {
  const file = path.join(folder, 'plain-write.tmp');
  const cpu0 = process.cpuUsage();
  const start = performance.now();
  const fd = openSync(file, 'w');
  for (let off = 0; off < bytes.length; ) off += writeSync(fd, bytes, off, bytes.length - off);
  fsyncSync(fd);
  closeSync(fd);
  const ms = performance.now() - start;
  const c = process.cpuUsage(cpu0);
  rmSync(file);
  return { ms, cpuMs: (c.user + c.system) / 1000 };
}

async function rowSave() {
  // Mirn saves up to 64 MiB: the typed keys have to fit.
  const { file, text } = doc(64 * MiB - 64, 'save-64mib.md');
  // The file is saved into below, so each run starts from the generated text.
  writeFileSync(file, text);
  const offset = middleOfText(text);
  const bytes = Buffer.from(text);
  const saves = [];
  const plain = [];
  log('saving 64 MiB: one typed key, then Ctrl+S, to the title without its mark');
  const m = await openWindow('mirn', mirnBin, file, text.length);
  log(`  opened in ${Math.round(m.loadedMs)} ms (through WebDriver); processes counted: ${m.cpu.describe()}`);
  try {
    await placeCaret(m, offset);
    const idle = await m.cpu.idle();
    for (let rep = 0; rep < REPEATS; rep++) {
      const title = watchTitle(m.win);
      try {
        typeKeys('x');
        await title.until((t) => t.startsWith('● '), 0, 30000);
        // The draft of the edit, written a few seconds on, is not the save's work.
        await sleep(5500);
        await m.cpu.settle(idle, { minMs: 500, maxMs: 30000 });
        const from = title.count;
        const a = m.cpu.snap();
        const xa = xTicks(xPid);
        const start = performance.now();
        execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+s']);
        const clean = await title.until((t) => !t.startsWith('● '), from, 120000);
        const b = m.cpu.snap();
        const xb = xTicks(xPid);
        const { snap: c } = await m.cpu.settle(idle, { minMs: 500, maxMs: 30000 });
        const during = Cpu.between(a, b);
        const all = Cpu.between(a, c);
        const onDisk = statSync(file).size;
        if (onDisk !== bytes.length + rep + 1) throw new Error(`the saved file holds ${onDisk} bytes, not ${bytes.length + rep + 1}`);
        if (windowTitle(m.win).startsWith('● ')) throw new Error('the title has its mark again after the save');
        const save = {
          ms: clean.at - start,
          cpuMs: during.ms - idle * during.wallMs,
          cpuToQuietMs: all.ms - idle * all.wallMs,
          byProgramMs: during.byName,
          xServerMs: xb - xa,
        };
        saves.push(save);
        const p = plainDurableWrite(bytes);
        plain.push(p);
        log(`  Mirn ${Math.round(save.ms)} ms, CPU ${Math.round(save.cpuMs)} ms to the clean title ` +
          `(${Math.round(save.cpuToQuietMs)} ms until quiet; ${fmtBy(save.byProgramMs)}); ` +
          `node write + fsync ${Math.round(p.ms)} ms (CPU ${Math.round(p.cpuMs)} ms)`);
      } finally {
        title.stop();
      }
    }
  } finally {
    await m.close();
  }
  const ms = median(saves.map((s) => s.ms));
  const anchor = median(plain.map((p) => p.ms));
  results.rows['5'] = {
    what: 'save 64 MiB: Ctrl+S → title loses "● "', unit: 'ms', mirn: ms, anchor, anchorWhat: 'node write + fsync, same bytes, same folder',
    ratio: ms / anchor, cpuMs: median(saves.map((s) => s.cpuMs)), cpuToQuietMs: median(saves.map((s) => s.cpuToQuietMs)),
    anchorCpuMs: median(plain.map((p) => p.cpuMs)), saves, plain,
  };
}

// ---- the table ----

function table(head, rows) {
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) =>
    cells.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  ');
  log(line(head));
  log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const r of rows) log(line(r));
}

const f = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : '-');

function summary() {
  const r = results.rows;
  const out = [];
  if (r['1-write']) {
    for (const mode of ['write', 'source']) {
      const x = r[`1-${mode}`];
      out.push([`1 CPU/key, 1 MiB, ${mode === 'write' ? 'Write' : 'Source'}`, `${f(x.mirn, 2)} ms`,
        `${f(x.anchor, 2)} ms textarea (4 KiB: ${f(x.floor, 2)})`, f(x.ratio, 2), x.goal]);
    }
  }
  if (r['2']) {
    const x = r['2'];
    out.push(['2 key→frame, 1 MiB, Write (med/p95)', `${f(x.mirn)} / ${f(x.mirnP95)} ms`,
      `${f(x.anchor)} / ${f(x.anchorP95)} ms textarea (4 KiB: ${f(x.floor)} / ${f(x.floorP95)})`, f(x.ratio, 2), '']);
    out.push(['2   CPU/key while timed', `${f(x.cpuPerKeyMs, 2)} ms`, `${f(x.anchorCpuPerKeyMs, 2)} ms`,
      f(x.cpuPerKeyMs / x.anchorCpuPerKeyMs, 2), '< 8 ms']);
  }
  if (r['5']) {
    const x = r['5'];
    out.push(['5 save 64 MiB, Ctrl+S → clean title', `${f(x.mirn, 0)} ms`, `${f(x.anchor, 0)} ms write+fsync`, f(x.ratio, 2), '']);
    out.push(['5   CPU during the save', `${f(x.cpuMs, 0)} ms`, `${f(x.anchorCpuMs, 0)} ms`, f(x.cpuMs / x.anchorCpuMs, 2), '']);
  }
  log(`\nMirn against its anchors (medians of ${REPEATS} rounds; ratio = Mirn / anchor)`);
  table(['row', 'Mirn', 'anchor', 'ratio', 'goal'], out);
}

// ---- main ----

await startWindowManager();
log(`X server counted for its own CPU: ${xPid ?? 'not found'}`);
if (ROWS.has('1') || ROWS.has('2')) await rowsTyping();
if (ROWS.has('5')) await rowSave();
summary();
if (resultsPath) {
  mkdirSync(path.dirname(resultsPath), { recursive: true });
  writeFileSync(resultsPath, JSON.stringify(results, null, 1));
  log(`\nfigures: ${resultsPath}`);
}
process.exit(0);
