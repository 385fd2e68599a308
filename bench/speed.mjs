// Mirn's speed as a user meets it, each figure beside its anchor measured in
// the same run: real X keys under openbox, CPU of every Mirn process (host,
// web process below bwrap, network process, D-Bus proxy) and of the X server,
// the screen grabbed as it changes (screen-watch). Run on a private display
// (see bench/run.sh):
//   node bench/speed.mjs <mirn> <bare-webview> [results.json]
//   MIRN_BENCH_ROWS     rows to run, e.g. "1,2,5" (default: all, 1 to 10)
//   MIRN_BENCH_REPEATS  rounds of each row; medians are reported (default 3)
//   MIRN_BENCH_TYPED    letters typed per pass (default 60)
//   MIRN_BENCH_START_TIMEOUT_MS  longest wait for a window's text (default 60000)
//   MIRN_BENCH_SHOTS    a folder: the grabs each start-up figure stands on, as PNG
// Nothing here passes or fails on time; a window that cannot be driven, or a
// key that does not reach the text, stops the run.
import { execFileSync } from 'node:child_process';
import { build as viteBuild } from 'vite';
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { focusWindow, geometry, savePng, startWindowManager, windowsNamed, windowTitle, xdo } from '../tests/e2e/desktop.mjs';
import {
  Cpu, KEY_PROBE, keyFigures, MiB, markdown, median, middleOfText, monoMs, openWindow, placeCaret, pssKiB, quantile, round,
  ScreenWatch, scrolledPx, sleep, startPlain, takeKeys, waitFor, xServerPid, xTicks,
  buildOf, fmtBy, logHold, logPass, table, typedText, typeKeys, watchTitle, windowWord,
} from './desk.mjs';

const [mirnBin, bareBin, resultsPath] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!mirnBin || !bareBin) {
  console.error('usage: node bench/speed.mjs <mirn> <bare-webview> [results.json]');
  process.exit(2);
}
// Built beside bare-webview.
const screenWatchBin = path.join(path.dirname(bareBin), 'screen-watch');
const writeFsync = path.join(path.dirname(bareBin), 'write-fsync');
const ROWS = new Set((process.env.MIRN_BENCH_ROWS ?? '1,2,3,4,5,6,7,8,9,10').split(',').map((s) => s.trim()));
const REPEATS = Math.max(1, Number(process.env.MIRN_BENCH_REPEATS ?? 3));
const TYPED = Math.max(1, Number(process.env.MIRN_BENCH_TYPED ?? 60));
const KEYS_PER_SECOND = 8;
const folder = path.join(process.env.MIRN_E2E_SCRATCH ?? '/tmp', 'speed');
mkdirSync(folder, { recursive: true });
const xPid = xServerPid();

// The anchor of typing and idle: CodeMirror alone in the bare window (bench/plain-editor), built here beside it.
const plainDir = path.join(path.dirname(bareBin), 'plain-editor');
if (['1', '2', '6'].some((r) => ROWS.has(r))) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  await viteBuild({ configFile: path.join(here, 'plain-editor/vite.config.mjs'), build: { outDir: plainDir } });
}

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

// ---- the log ----

const results = { repeats: REPEATS, typed: TYPED, build: buildOf(mirnBin), rows: {} };
const log = (...a) => console.log(...a);
const began = performance.now();
// A section's start, with the time since the run began, so that its length can be read off.
const section = (text) => {
  const s = Math.round((performance.now() - began) / 1000);
  log(`[${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}] ${text}`);
};
// A window that crashes or cannot be driven costs its round, not the run:
// the failure is logged and kept with the figures.
// What the programs wrote meanwhile is in the display session's log (see
// tests/e2e/with-display.sh): its new lines go with the failure.
const sessionLog = process.env.MIRN_E2E_SCRATCH ? path.join(process.env.MIRN_E2E_SCRATCH, 'session.log') : null;
const logSize = () => {
  try {
    return statSync(sessionLog).size;
  } catch {
    return 0;
  }
};
async function attempt(label, fn) {
  const from = logSize();
  try {
    return await fn();
  } catch (err) {
    // The message, and where in these scripts it came from.
    const where = String(err?.stack ?? '').split('\n').find((l) => /bench\/(speed|desk)\.mjs/.test(l))?.trim() ?? '';
    const message = `${String(err?.message ?? err).split('\n')[0]}${where ? ` (${where.replace(/^at /, '')})` : ''}`;
    let said = [];
    try {
      said = readFileSync(sessionLog).subarray(from).toString('utf8').split('\n')
        .filter((l) => l.trim() && !/RemoteInspector|SpiRegistry|portal|dbus-daemon/.test(l)).slice(-12);
    } catch {
      // no log
    }
    log(`  FAILED ${label}: ${message}`);
    for (const l of said) log(`    | ${l}`);
    (results.failures ??= []).push({ label, message, log: said });
    return undefined;
  }
}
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
  const wallMs = typeKeys(text, KEYS_PER_SECOND);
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

async function rowsTyping() {
  const { file, text } = doc(MiB, 'doc-1mib.md');
  const offset = middleOfText(text);
  // The floor of a key in this web view: a text field holding one screen of text.
  const small = doc(4096, 'doc-4kib.md');
  const passes = { write: [], writeProbed: [], source: [], plain: [], plainProbed: [], bare: [], floor: [] };
  for (let rep = 0; rep < REPEATS; rep++) {
    section(`typing, round ${rep + 1} of ${REPEATS}: ${TYPED} letters at ${KEYS_PER_SECOND}/s into 1 MiB`);
    await attempt(`typing into Mirn, round ${rep + 1}`, async () => {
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
    });
    await attempt(`typing into CodeMirror alone, round ${rep + 1}`, async () => {
      const c = await openWindow('plain', bareBin, file, text.length, { pageDir: plainDir });
      try {
        if (rep === 0) log(`  CodeMirror alone: processes counted: ${c.cpu.describe()}`);
        if (ROWS.has('1')) {
          passes.plain.push(await typingPass(c, offset, { probe: false }));
          logPass('CodeMirror alone', passes.plain.at(-1));
        }
        if (ROWS.has('2')) {
          passes.plainProbed.push(await typingPass(c, offset, { probe: true }));
          logPass('CodeMirror alone, timed', passes.plainProbed.at(-1));
        }
      } finally {
        await c.close();
      }
    });
    // A text field of 1 MiB takes most of a second a key, so the keys queue
    // up and a pass lasts a minute: once is enough to show that.
    if (rep === 0) {
      await attempt('typing into the bare 1 MiB text field', async () => {
        const b = await openWindow('bare', bareBin, file, text.length);
        try {
          log(`  bare window's processes counted: ${b.cpu.describe()}`);
          passes.bare.push(await typingPass(b, offset, { probe: true }));
          logPass('bare <textarea>, 1 MiB', passes.bare.at(-1));
        } finally {
          await b.close();
        }
      });
    }
    await attempt(`typing into the bare 4 KiB text field, round ${rep + 1}`, async () => {
      const f = await openWindow('bare', bareBin, small.file, small.text.length);
      try {
        passes.floor.push(await typingPass(f, middleOfText(small.text), { probe: true }));
        logPass('bare <textarea>, 4 KiB', passes.floor.at(-1));
      } finally {
        await f.close();
      }
    });
  }
  const med = (list, key) => median(list.map((p) => p[key]));
  const anchorCpu = med(passes.plain, 'cpuPerKeyMs');
  const textareaCpu = med(passes.bare, 'cpuPerKeyMs');
  const floorCpu = med(passes.floor, 'cpuPerKeyMs');
  if (ROWS.has('1') && passes.write.length) {
    for (const [mode, list] of [['write', passes.write], ['source', passes.source]]) {
      const cpu = med(list, 'cpuPerKeyMs');
      results.rows[`1-${mode}`] = {
        what: `CPU per typed key, all Mirn processes, 1 MiB, ${mode === 'write' ? 'Write' : 'Source'} mode`,
        unit: 'ms', mirn: cpu, anchor: anchorCpu, anchorWhat: 'CodeMirror alone (bench/plain-editor), same text', ratio: cpu / anchorCpu,
        textarea: textareaCpu, textareaWhat: 'bare <textarea>, same text',
        floor: floorCpu, floorWhat: 'bare <textarea>, 4 KiB', goal: '< 8 ms and ≤ 1.2 × anchor',
        xServerPerKeyMs: med(list, 'xServerPerKeyMs'), passes: list,
      };
    }
  }
  if (ROWS.has('2') && passes.writeProbed.length) {
    const list = passes.writeProbed;
    results.rows['2'] = {
      what: 'key → painted frame, 1 MiB, Write mode (median / p95)', unit: 'ms',
      mirn: med(list, 'medianMs'), mirnP95: med(list, 'p95Ms'),
      anchor: med(passes.plainProbed, 'medianMs'), anchorP95: med(passes.plainProbed, 'p95Ms'),
      anchorWhat: 'CodeMirror alone (bench/plain-editor), same text',
      ratio: med(list, 'medianMs') / med(passes.plainProbed, 'medianMs'),
      textarea: med(passes.bare, 'medianMs'), textareaP95: med(passes.bare, 'p95Ms'), textareaWhat: 'bare <textarea>, same text',
      floor: med(passes.floor, 'medianMs'), floorP95: med(passes.floor, 'p95Ms'), floorWhat: 'bare <textarea>, 4 KiB',
      cpuPerKeyMs: med(list, 'cpuPerKeyMs'), anchorCpuPerKeyMs: med(passes.plainProbed, 'cpuPerKeyMs'),
      textareaCpuPerKeyMs: textareaCpu, floorCpuPerKeyMs: floorCpu,
      anchorFirstKeyMs: med(passes.plainProbed, 'firstKeyMs'), passes: list, anchorPasses: passes.plainProbed,
      textareaPasses: passes.bare, floorPasses: passes.floor,
    };
  }
}

// ---- spelling: CPU per key with the check on and with it off ----

async function rowSpelling() {
  const { file, text } = doc(MiB, 'doc-1mib.md');
  const offset = middleOfText(text);
  const passes = { on: [], off: [] };
  const stored = (m) => m.page(`return JSON.parse(localStorage.getItem('mirn.settings') || '{}').spellCheck ?? true`);
  // Through the View menu's command, as a writer turns it off or on.
  const setSpelling = async (m, on) => {
    if ((await stored(m)) !== on) await m.page(`window.__mirn.run('view.checkSpelling')`);
    await waitFor(`spelling ${on ? 'on' : 'off'}`, async () => (await stored(m)) === on, 5000);
  };
  for (let rep = 0; rep < REPEATS; rep++) {
    // Each round in the other order, so that neither side always comes first.
    const order = rep % 2 === 0 ? [true, false] : [false, true];
    section(`spelling, round ${rep + 1} of ${REPEATS}: ${TYPED} letters at ${KEYS_PER_SECOND}/s into 1 MiB, Write, spelling ${order.map((on) => (on ? 'on' : 'off')).join(' then ')}`);
    await attempt(`typing with spelling on and off, round ${rep + 1}`, async () => {
      const m = await openWindow('mirn', mirnBin, file, text.length);
      try {
        for (const on of order) {
          await setSpelling(m, on);
          passes[on ? 'on' : 'off'].push(await typingPass(m, offset, { probe: false }));
          logPass(`Mirn, Write, spelling ${on ? 'on' : 'off'}`, passes[on ? 'on' : 'off'].at(-1));
        }
      } finally {
        await setSpelling(m, true).catch(() => {});
        await m.close();
      }
    });
  }
  if (!passes.on.length || !passes.off.length) return;
  const on = median(passes.on.map((p) => p.cpuPerKeyMs));
  const off = median(passes.off.map((p) => p.cpuPerKeyMs));
  results.rows['10'] = {
    what: 'CPU per typed key, all Mirn processes, 1 MiB, Write mode, spelling on', unit: 'ms',
    mirn: on, anchor: off, anchorWhat: 'the same with spelling off', ratio: on / off, passes,
  };
}

// ---- saving 64 MiB ----

/** The floor: the same bytes written with write(2) and flushed with fsync(2) by a small C++ program, in the same folder. */
function plainDurableWrite(bytes) {
  const source = path.join(folder, 'plain-write.source');
  const file = path.join(folder, 'plain-write.tmp');
  writeFileSync(source, bytes);
  try {
    return JSON.parse(execFileSync(writeFsync, [source, file], { encoding: 'utf8' }));
  } finally {
    rmSync(source, { force: true });
    rmSync(file, { force: true });
  }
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
  section('saving 64 MiB: one typed key, then Ctrl+S, to the title without its mark');
  await attempt('saving 64 MiB', async () => {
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
            `write(2) + fsync(2) ${Math.round(p.ms)} ms (CPU ${Math.round(p.cpuMs)} ms)`);
        } finally {
          title.stop();
        }
      }
    } finally {
      await m.close();
    }
  });
  if (saves.length === 0) return;
  const ms = median(saves.map((s) => s.ms));
  const anchor = median(plain.map((p) => p.ms));
  results.rows['5'] = {
    what: 'save 64 MiB: Ctrl+S → title loses "● "', unit: 'ms', mirn: ms, anchor, anchorWhat: 'write(2) + fsync(2), same bytes, same folder',
    ratio: ms / anchor, cpuMs: median(saves.map((s) => s.cpuMs)), cpuToQuietMs: median(saves.map((s) => s.cpuToQuietMs)),
    anchorCpuMs: median(plain.map((p) => p.cpuMs)), saves, plain,
  };
}

// ---- a long document: PageDown held in Write mode, and Read mode ----

const HOLD_MS = 3000;

/**
 * PageDown held down for HOLD_MS (the X server repeats it, as a keyboard
 * does): animation frames the page ran against 60 a second, each PageDown's
 * time to its painted frame, and CPU per PageDown.
 */
async function holdPageDown(w) {
  await placeCaret(w, 0);
  await w.page(KEY_PROBE);
  const idle = await w.cpu.idle();
  const a = w.cpu.snap();
  await w.page('window.__probe.startFrames()');
  xdo('keydown', 'Next');
  await sleep(HOLD_MS);
  xdo('keyup', 'Next');
  const frames = await w.page('return window.__probe.stopFrames()');
  const { snap: b } = await w.cpu.settle(idle, { maxMs: 30000 });
  const d = Cpu.between(a, b);
  await sleep(300);
  const { ms, ...figures } = keyFigures(await takeKeys(w));
  if (figures.count === 0) throw new Error(`${w.kind}: no PageDown reached the page`);
  const scrolled = await scrolledPx(w);
  if (scrolled === 0) throw new Error(`${w.kind}: PageDown held, and nothing scrolled`);
  return {
    scrolledPx: scrolled,
    frames: frames.frames,
    expectedFrames: (frames.ms / 1000) * 60,
    framesShare: frames.frames / ((frames.ms / 1000) * 60),
    pageDowns: figures.count,
    cpuPerPageDownMs: (d.ms - idle * d.wallMs) / figures.count,
    byProgramMs: d.byName,
    ...figures,
    keyMs: ms.map((x) => round(x)),
  };
}


// Watches the reading view: the Ctrl+2 that asks for it, its first screen
// (the first part in, two frames on) and the last part (two frames on).
const READ_PROBE = `
  window.__read = (() => {
    const reader = document.getElementById('reader');
    const r = { t0: null, first: null, lastChange: null, lastPainted: null, added: 0, before: reader.childElementCount };
    addEventListener('keydown', (e) => { if (e.ctrlKey && e.key === '2' && r.t0 === null) r.t0 = e.timeStamp; }, true);
    const twoFrames = (then) => requestAnimationFrame(() => requestAnimationFrame(() => then(performance.now())));
    new MutationObserver((records) => {
      r.lastChange = performance.now();
      for (const m of records) r.added += m.addedNodes.length;
      if (r.first === null && !reader.hidden && (reader.firstElementChild?.textContent.length ?? 0) > 100) {
        r.first = 0;
        twoFrames((t) => { r.first = t; });
      }
      twoFrames((t) => { r.lastPainted = t; });
    }).observe(reader, { childList: true, subtree: true });
    return r;
  })();`;

async function readMode(w, text) {
  await w.page(KEY_PROBE);
  await w.page(READ_PROBE);
  await w.cpu.idle();
  for (let i = 0; i < 5; i++) {
    execFileSync('xdotool', ['key', 'Shift_L']);
    await sleep(150);
  }
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+2']);
  // PageDowns at 8 a second from the switch on; those pressed before the last
  // part went in were pressed while it rendered.
  execFileSync('xdotool', ['key', '--delay', '125', ...Array(40).fill('Next')]);
  const r = await waitFor('the reading view to be complete', async () => {
    const s = await w.page('const r = window.__read; return { ...r, now: performance.now() };');
    return s.lastPainted && s.now - s.lastChange > 1500 && s;
  }, 180000, 1000);
  if (await w.page(`return document.body.dataset.mode`) !== 'read') throw new Error('Ctrl+2 did not switch to Read mode');
  // And some after it, for comparison.
  execFileSync('xdotool', ['key', '--delay', '125', ...Array(16).fill('Next')]);
  await sleep(1500);
  const taken = await takeKeys(w);
  const ahead = -Math.min(0, ...taken.lags);
  const t0 = r.t0 - ahead;
  const during = keyFigures({ keys: taken.keys.filter((k) => k.at < r.lastChange), lags: taken.lags });
  const after = keyFigures({ keys: taken.keys.filter((k) => k.at >= r.lastChange), lags: taken.lags });
  const scrolled = await scrolledPx(w);
  return {
    firstScreenMs: r.first - t0,
    allPartsMs: r.lastPainted - t0,
    nodesAdded: r.added,
    renderedBefore: r.before,
    pageDownsDuring: during.count,
    pageDownDuringMedianMs: during.medianMs,
    pageDownDuringP95Ms: during.p95Ms,
    pageDownDuringMaxMs: during.maxMs,
    pageDownsAfter: after.count,
    pageDownAfterMedianMs: after.medianMs,
    pageDownAfterP95Ms: after.p95Ms,
    unchanged: during.unchanged + (after.unchanged ?? 0),
    scrolledPx: scrolled,
  };
}

async function rowsLong() {
  const { file, text } = doc(10 * MiB, 'long-10mib.md');
  const holds = [];
  const reads = [];
  let anchorHold = null;
  for (let rep = 0; rep < REPEATS; rep++) {
    section(`a 10 MiB document, round ${rep + 1} of ${REPEATS}`);
    await attempt(`the 10 MiB document in Mirn, round ${rep + 1}`, async () => {
      const m = await openWindow('mirn', mirnBin, file, text.length);
      try {
        if (ROWS.has('8')) {
          holds.push(await holdPageDown(m));
          logHold('Mirn, Write, PageDown held', holds.at(-1));
        }
        if (ROWS.has('7')) {
          reads.push(await readMode(m, text));
          const x = reads.at(-1);
          log(`  Mirn, Ctrl+2 to Read: first screen ${round(x.firstScreenMs)} ms, all parts ${round(x.allPartsMs)} ms ` +
            `(${x.nodesAdded} nodes added); PageDown while rendering ${round(x.pageDownDuringMedianMs)} ms median, ` +
            `p95 ${round(x.pageDownDuringP95Ms)} (${x.pageDownsDuring} keys); after: ${round(x.pageDownAfterMedianMs)} / ` +
            `${round(x.pageDownAfterP95Ms)} ms (${x.pageDownsAfter} keys)${x.unchanged ? `; ${x.unchanged} keys changed nothing` : ''}` +
            `; scrolled ${x.scrolledPx} px`);
        }
      } finally {
        await m.close();
      }
    });
    // The text field holding 10 MiB takes long to show it: once is enough.
    if (ROWS.has('8') && rep === 0) {
      await attempt('PageDown held in the bare 10 MiB text field', async () => {
        const b = await openWindow('bare', bareBin, file, text.length);
        try {
          anchorHold = await holdPageDown(b);
          logHold('bare <textarea>, PageDown held', anchorHold);
        } finally {
          await b.close();
        }
      });
    }
  }
  const med = (list, key) => median(list.map((x) => x[key]).filter((v) => v !== null && v !== undefined));
  if (ROWS.has('8') && holds.length) {
    anchorHold ??= {};
    results.rows['8'] = {
      what: 'PageDown held 3 s, Write mode, 10 MiB: animation frames run, against 60 Hz', unit: '%',
      mirn: med(holds, 'framesShare') * 100, anchor: anchorHold.framesShare * 100, anchorWhat: 'bare <textarea>, same text',
      ratio: med(holds, 'framesShare') / anchorHold.framesShare, goal: '100 %',
      frames: med(holds, 'frames'), expectedFrames: med(holds, 'expectedFrames'),
      perPageDownMs: med(holds, 'medianMs'), perPageDownP95Ms: med(holds, 'p95Ms'), cpuPerPageDownMs: med(holds, 'cpuPerPageDownMs'),
      anchorPerPageDownMs: anchorHold.medianMs, anchorPerPageDownP95Ms: anchorHold.p95Ms, anchorCpuPerPageDownMs: anchorHold.cpuPerPageDownMs,
      holds, anchorHold,
    };
  }
  if (ROWS.has('7') && reads.length) {
    results.rows['7'] = {
      what: 'Read mode, 10 MiB: Ctrl+2 → first screen, → all parts; PageDown while rendering', unit: 'ms',
      mirn: med(reads, 'firstScreenMs'), allPartsMs: med(reads, 'allPartsMs'),
      pageDownDuringP95Ms: med(reads, 'pageDownDuringP95Ms'), pageDownDuringMedianMs: med(reads, 'pageDownDuringMedianMs'),
      anchor: med(reads, 'pageDownAfterP95Ms'), anchorWhat: 'PageDown p95 once every part is in',
      ratio: med(reads, 'pageDownDuringP95Ms') / med(reads, 'pageDownAfterP95Ms'), reads,
    };
  }
}

// ---- starting on a file: to the text painted; idle; memory ----

const START_TIMEOUT_MS = Number(process.env.MIRN_BENCH_START_TIMEOUT_MS ?? 60000);
const windowTitleOf = (kind, file) => `^${path.basename(file).replace(/[.]/g, '\\.')} - ${windowWord(kind)}$`;

/**
 * Starts `binary file` as a user would and watches the screen until it has
 * settled (the window's text area showing text, still for 1.5 s and its
 * processes under 15 % of a core, or still for 10 s). Gives, from the start: the window's
 * first paint; the text on screen (the first grab whose text area holds at
 * least half the ink of the settled one, however it is styled yet); and the
 * settled look (the first grab from which the area stays as it ends).
 */
async function startToText(kind, binary, file) {
  const watch = new ScreenWatch(screenWatchBin);
  await watch.ready();
  const start = monoMs();
  const app = startPlain(binary, kind === 'plain' ? ['--page', plainDir, file] : [file]);
  let win = null;
  let area = null;
  let timedOut = false;
  const snaps = [app.cpu.snap()];
  for (;;) {
    await sleep(250);
    snaps.push(app.cpu.snap());
    const elapsed = monoMs() - start;
    if (!win) win = windowsNamed(windowTitleOf(kind, file))[0] ?? null;
    if (win && !area) {
      const g = geometry(win);
      // The text area: below the menu and tool bars, above the status bar.
      area = watch.region({ x: g.x, y: g.y + Math.round(g.height * 0.12), width: g.width, height: Math.round(g.height * 0.6) });
    }
    if (area && watch.frames.length > 1) {
      const stillMs = monoMs() - watch.settledFrom(area).from;
      const second = snaps.length > 4 ? Cpu.between(snaps.at(-5), snaps.at(-1)) : null;
      const busy = second ? second.ms / second.wallMs : 1;
      // A text window without text has not settled, however still it is.
      const inked = ScreenWatch.ink(watch.frames.at(-1), area, watch.background(area)) > 0.01;
      if (inked && ((stillMs >= 1500 && busy < 0.15) || stillMs >= 10000)) break;
    }
    if (elapsed > START_TIMEOUT_MS) {
      timedOut = true;
      break;
    }
  }
  watch.stop();
  const settled = area ? watch.settledFrom(area) : null;
  const painted = area ? watch.firstChange(area) : null;
  const shown = painted ? watch.inkedFrom(area, painted) : null;
  if (process.env.MIRN_BENCH_SHOTS && shown) {
    // For checking by eye what the figure stands for: the grab before, the one chosen, the last.
    const dir = process.env.MIRN_BENCH_SHOTS;
    mkdirSync(dir, { recursive: true });
    const at = watch.frames.indexOf(shown);
    const name = `${kind}-${path.basename(file, '.md')}-${Math.round(monoMs())}`;
    for (const [label, frame] of [['before', watch.frames[at - 1]], ['shown', shown], ['settled', settled]])
      if (frame) savePng({ width: frame.w, height: frame.h, pixel: (x, y) => Array(3).fill(frame.grey[y * frame.w + x]) },
        path.join(dir, `${name}-${label}.png`));
  }
  return {
    app,
    win,
    timedOut,
    // Midway through the grab that first showed it, and how far either way it may lie.
    shownMs: shown && !timedOut ? (shown.from + shown.to) / 2 - start : null,
    settledMs: settled && !timedOut ? (settled.from + settled.to) / 2 - start : null,
    grabMs: shown ? shown.to - shown.from : null,
    firstPaintMs: painted ? (painted.from + painted.to) / 2 - start : null,
    grabs: watch.grabs,
  };
}

/** Share of a core, over `ms`, of a window's processes and of the X server; the window focused first. */
async function idleShare(w, ms = 10000) {
  if (xdo('getactivewindow') !== String(w.win)) await focusWindow(w.win);
  // The work after the start ends first: idle is what stays.
  await w.app.cpu.quiet();
  await sleep(1000);
  const a = w.app.cpu.snap();
  const xa = xTicks(xPid);
  await sleep(ms);
  const d = Cpu.between(a, w.app.cpu.snap());
  const xPercent = (100 * (xTicks(xPid) - xa)) / d.wallMs;
  // Then, apart from the figures (grabbing costs the X server), whether the
  // caret still blinks: its window's text area changes now and then.
  // Every pixel: a caret may be one pixel wide.
  const watch = new ScreenWatch(screenWatchBin, { intervalMs: 50, step: 1 });
  await watch.ready();
  const g = geometry(w.win);
  await sleep(3000);
  watch.stop();
  const area = watch.region({ x: g.x, y: g.y, width: g.width, height: g.height });
  let changes = 0;
  for (let i = 1; i < watch.frames.length; i++) if (ScreenWatch.differs(watch.frames[i - 1], watch.frames[i], area) > 0) changes++;
  return { percent: (100 * d.ms) / d.wallMs, xPercent, byProgramMs: d.byName, screenChangesIn3s: changes };
}

async function rowsStart() {
  const sizes = [];
  if (ROWS.has('3') || ROWS.has('6') || ROWS.has('9')) sizes.push(1);
  if (ROWS.has('4')) sizes.push(10, 64);
  const runs = {};
  {
    // The first start in a fresh home fills the font and shader caches: not counted.
    const { file } = doc(MiB, 'open-1mib.md');
    for (const kind of ['mirn', 'bare']) await (await startToText(kind, kind === 'mirn' ? mirnBin : bareBin, file)).app.close();
  }
  for (const mib of sizes) {
    const { file, text } = doc(mib * MiB, `open-${mib}mib.md`);
    runs[mib] = { mirn: [], bare: [], plain: [] };
    // CodeMirror alone stands beside the idle figure only.
    const kinds = mib === 1 && ROWS.has('6') ? ['mirn', 'bare', 'plain'] : ['mirn', 'bare'];
    section(`starting on a ${mib} MiB file: to the text on screen${mib === 1 ? ', then idle and memory' : ''}`);
    for (let rep = 0; rep < REPEATS; rep++) {
      // Alternate which goes first, so that drift in the machine's load falls on both.
      for (const kind of rep % 2 === 0 ? kinds : [...kinds].reverse()) {
        // The text field takes minutes to show 64 MiB, if it does: once is enough to show that.
        if (kind === 'bare' && mib === 64 && rep > 0) continue;
        await attempt(`starting ${kind} on ${mib} MiB, round ${rep + 1}`, async () => {
          const w = await startToText(kind, kind === 'mirn' ? mirnBin : bareBin, file);
          try {
            const run = { shownMs: w.shownMs, settledMs: w.settledMs, firstPaintMs: w.firstPaintMs, grabMs: w.grabMs, grabs: w.grabs, timedOut: w.timedOut };
            if (!w.win) throw new Error(`${kind} showed no window for ${file}`);
            if (kind === 'plain') run.idle = await idleShare(w);
            else if (mib === 1 && (ROWS.has('6') || ROWS.has('9'))) {
              if (rep === 0) log(`  ${kind}'s processes counted: ${w.app.cpu.describe()}`);
              if (ROWS.has('9')) run.pss = pssKiB(w.app.pid);
              if (ROWS.has('6')) run.idle = await idleShare(w);
            }
            runs[mib][kind].push(run);
            log(`  ${kind}: ${run.timedOut ? `no settled text within ${START_TIMEOUT_MS} ms` : `text on screen at ${Math.round(run.shownMs)} ms`}` +
              ` (first paint ${Math.round(run.firstPaintMs)} ms, settled look ${Math.round(run.settledMs)} ms, grabs of ${round(run.grabMs)} ms)` +
              (run.pss ? `; PSS ${Math.round(run.pss.total / 1024)} MiB (${Object.entries(run.pss.by).map(([n, k]) => `${n} ${Math.round(k / 1024)}`).join(', ')}), ` +
                `unique ${Math.round(run.pss.unique / 1024)} MiB` : '') +
              (run.idle ? `; idle ${round(run.idle.percent, 2)} % of a core, X server ${round(run.idle.xPercent, 2)} %, ` +
              `then ${run.idle.screenChangesIn3s} changes on screen in 3 s${run.idle.screenChangesIn3s ? '' : ' (the caret does not blink)'}` : ''));
          } finally {
            await w.app.close();
          }
        });
      }
    }
  }
  const med = (list, get) => median(list.map(get).filter((x) => x !== null && x !== undefined));
  const startRow = (mib) => {
    const r = runs[mib];
    const m = med(r.mirn, (x) => x.shownMs);
    const b = med(r.bare, (x) => x.shownMs);
    return {
      what: `start with a ${mib} MiB file → its text on screen`, unit: 'ms', mirn: m, anchor: b,
      anchorWhat: 'bare window, same text in a <textarea>', ratio: m / b,
      mirnFirstPaintMs: med(r.mirn, (x) => x.firstPaintMs), anchorFirstPaintMs: med(r.bare, (x) => x.firstPaintMs),
      mirnSettledMs: med(r.mirn, (x) => x.settledMs), anchorSettledMs: med(r.bare, (x) => x.settledMs),
      mirnTimedOut: r.mirn.filter((x) => x.timedOut).length, anchorTimedOut: r.bare.filter((x) => x.timedOut).length,
      // A window that never showed the text took at least the time waited.
      anchorAtLeastMs: Number.isFinite(b) ? undefined : START_TIMEOUT_MS,
      ratioAtMost: Number.isFinite(b) ? undefined : m / START_TIMEOUT_MS,
      runs: r,
    };
  };
  if (ROWS.has('3')) results.rows['3'] = startRow(1);
  if (ROWS.has('4')) {
    results.rows['4-10'] = startRow(10);
    results.rows['4-64'] = startRow(64);
  }
  if (ROWS.has('6')) {
    const r = runs[1];
    const m = med(r.mirn, (x) => x.idle.percent);
    const b = med(r.bare, (x) => x.idle.percent);
    results.rows['6'] = {
      what: 'idle, caret blinking, 1 MiB, focused: % of one core over 10 s', unit: '%', mirn: m, anchor: b,
      anchorWhat: 'bare window, focused <textarea>', ratio: m / b,
      xServer: med(r.mirn, (x) => x.idle.xPercent), anchorXServer: med(r.bare, (x) => x.idle.xPercent),
      screenChangesIn3s: med(r.mirn, (x) => x.idle.screenChangesIn3s), anchorScreenChangesIn3s: med(r.bare, (x) => x.idle.screenChangesIn3s),
      plain: med(r.plain, (x) => x.idle.percent), plainWhat: 'CodeMirror alone (bench/plain-editor), focused',
      plainXServer: med(r.plain, (x) => x.idle.xPercent), plainScreenChangesIn3s: med(r.plain, (x) => x.idle.screenChangesIn3s),
      goal: '< 1 %',
    };
  }
  if (ROWS.has('9')) {
    const r = runs[1];
    const m = med(r.mirn, (x) => x.pss.total) / 1024;
    const b = med(r.bare, (x) => x.pss.total) / 1024;
    results.rows['9'] = {
      what: 'memory (PSS, every process), 1 MiB open', unit: 'MiB', mirn: m, anchor: b,
      anchorWhat: 'bare window, same text in a <textarea>', ratio: m / b,
      mirnBy: r.mirn.at(-1)?.pss.by, anchorBy: r.bare.at(-1)?.pss.by,
      uniqueMiB: med(r.mirn, (x) => x.pss.unique) / 1024, anchorUniqueMiB: med(r.bare, (x) => x.pss.unique) / 1024,
    };
  }
}

// ---- the table ----

const f = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : '-');

function summary() {
  const r = results.rows;
  const out = [];
  if (r['1-write']) {
    for (const mode of ['write', 'source']) {
      const x = r[`1-${mode}`];
      out.push([`1 CPU/key, 1 MiB, ${mode === 'write' ? 'Write' : 'Source'}`, `${f(x.mirn, 2)} ms`,
        `${f(x.anchor, 2)} ms CodeMirror alone`, f(x.ratio, 2), x.goal]);
      out.push(['1   against the bare textarea', '', `${f(x.textarea, 2)} ms (4 KiB: ${f(x.floor, 2)})`, f(x.mirn / x.textarea, 2), '']);
    }
  }
  if (r['2']) {
    const x = r['2'];
    out.push(['2 key→frame, 1 MiB, Write (med/p95)', `${f(x.mirn)} / ${f(x.mirnP95)} ms`,
      `${f(x.anchor)} / ${f(x.anchorP95)} ms CodeMirror alone`, f(x.ratio, 2), '']);
    out.push(['2   against the bare textarea', '', `${f(x.textarea)} / ${f(x.textareaP95)} ms (4 KiB: ${f(x.floor)} / ${f(x.floorP95)})`,
      f(x.mirn / x.textarea, 2), '']);
    out.push(['2   CPU/key while timed', `${f(x.cpuPerKeyMs, 2)} ms`, `${f(x.anchorCpuPerKeyMs, 2)} ms`,
      f(x.cpuPerKeyMs / x.anchorCpuPerKeyMs, 2), '< 8 ms']);
  }
  if (r['5']) {
    const x = r['5'];
    out.push(['5 save 64 MiB, Ctrl+S → clean title', `${f(x.mirn, 0)} ms`, `${f(x.anchor, 0)} ms write+fsync`, f(x.ratio, 2), '']);
    out.push(['5   CPU during the save', `${f(x.cpuMs, 0)} ms`, `${f(x.anchorCpuMs, 0)} ms`, f(x.cpuMs / x.anchorCpuMs, 2), '']);
  }
  const startCells = (x) => [`${f(x.mirn, 0)} ms (settled ${f(x.mirnSettledMs, 0)})`,
    x.anchorAtLeastMs ? `> ${x.anchorAtLeastMs} ms (never shown)` : `${f(x.anchor, 0)} ms (settled ${f(x.anchorSettledMs, 0)})`,
    x.ratioAtMost !== undefined ? `< ${f(x.ratioAtMost, 2)}` : f(x.ratio, 2), ''];
  if (r['3']) out.push(['3 start, 1 MiB file → text on screen', ...startCells(r['3'])]);
  for (const k of ['4-10', '4-64']) if (r[k]) out.push([`4 start, ${k.slice(2)} MiB file → text on screen`, ...startCells(r[k])]);
  if (r['6']) {
    out.push(['6 idle, 1 MiB, focused (% of a core)', `${f(r['6'].mirn, 2)} %`, `${f(r['6'].anchor, 2)} % textarea`, f(r['6'].ratio, 2), r['6'].goal]);
    out.push(['6   against CodeMirror alone', '', `${f(r['6'].plain, 2)} %`, f(r['6'].mirn / r['6'].plain, 2), '']);
    out.push(['6   X server meanwhile', `${f(r['6'].xServer, 2)} %`, `${f(r['6'].anchorXServer, 2)} %`, f(r['6'].xServer / r['6'].anchorXServer, 2), '']);
  }
  if (r['7']) {
    const x = r['7'];
    out.push(['7 Read, 10 MiB: Ctrl+2 → first screen', `${f(x.mirn, 0)} ms`, '', '', '']);
    out.push(['7   Ctrl+2 → every part in', `${f(x.allPartsMs, 0)} ms`, '', '', '']);
    out.push(['7   PageDown p95 while rendering', `${f(x.pageDownDuringP95Ms, 0)} ms`, `${f(x.anchor, 0)} ms once rendered`, f(x.ratio, 2), '']);
  }
  if (r['8']) {
    const x = r['8'];
    out.push(['8 PageDown held, Write, 10 MiB: frames', `${f(x.frames, 0)} of ${f(x.expectedFrames, 0)} (${f(x.mirn, 0)} %)`,
      `${f(x.anchor, 0)} % textarea`, f(x.ratio, 2), x.goal]);
    out.push(['8   per PageDown: to its frame, CPU', `${f(x.perPageDownMs)} ms, ${f(x.cpuPerPageDownMs)} ms CPU`,
      `${f(x.anchorPerPageDownMs)} ms, ${f(x.anchorCpuPerPageDownMs)} ms CPU`, f(x.perPageDownMs / x.anchorPerPageDownMs, 2), '']);
  }
  if (r['9']) {
    out.push(['9 memory, PSS of all processes, 1 MiB', `${f(r['9'].mirn, 0)} MiB`, `${f(r['9'].anchor, 0)} MiB`, f(r['9'].ratio, 2), '']);
    out.push(['9   unique to them (USS)', `${f(r['9'].uniqueMiB, 0)} MiB`, `${f(r['9'].anchorUniqueMiB, 0)} MiB`,
      f(r['9'].uniqueMiB / r['9'].anchorUniqueMiB, 2), '']);
  }
  if (r['10']) {
    out.push(['10 CPU/key, 1 MiB, Write, spelling on', `${f(r['10'].mirn, 2)} ms`, `${f(r['10'].anchor, 2)} ms spelling off`, f(r['10'].ratio, 2), '']);
  }
  log(`\nMirn against its anchors (medians of ${REPEATS} rounds; ratio = Mirn / anchor)`);
  table(['row', 'Mirn', 'anchor', 'ratio', 'goal'], out);
  log('The text-field anchors that take minutes (1 MiB typed into, 10 MiB PageDown, 64 MiB start) run in the first round only.');
  for (const x of results.failures ?? []) log(`FAILED ${x.label}: ${x.message}`);
}

// ---- main ----

await startWindowManager();
log(`Mirn: ${mirnBin}, built ${results.build.mirnModified} (checkout ${results.build.head}, ` +
  `${results.build.changedFilesInSrcAndPage} files changed in src/ and page/); X server counted for its own CPU: ${xPid ?? 'not found'}`);
if (ROWS.has('1') || ROWS.has('2')) await rowsTyping();
if (ROWS.has('5')) await rowSave();
if (['3', '4', '6', '9'].some((r) => ROWS.has(r))) await rowsStart();
if (ROWS.has('7') || ROWS.has('8')) await rowsLong();
if (ROWS.has('10')) await rowSpelling();
const after = buildOf(mirnBin);
if (after.mirnModified !== results.build.mirnModified) {
  results.buildAtEnd = after;
  log(`\nNOTE: ${mirnBin} was rebuilt during the run (${results.build.mirnModified} → ${after.mirnModified}); the rows mix two builds.`);
}
section('done');
summary();
if (resultsPath) {
  mkdirSync(path.dirname(resultsPath), { recursive: true });
  writeFileSync(resultsPath, JSON.stringify(results, null, 1));
  log(`\nfigures: ${resultsPath}`);
}
process.exit(0);
