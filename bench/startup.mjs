// Start-up with a document on the command line to the frame after its text
// is shown, Mirn against a bare web view showing the same text in a
// <textarea>; then the command channel's figures, from inside a display
// session (see bench/run.sh). The time the text first reaches the screen, as
// grabbed from it, is row 3 of bench/speed.mjs; this is the page's own view.
//   node bench/startup.mjs <mirn-measure> <bare-webview> [results.json]
// MIRN_BENCH_RUNS (default 7) sets the launches of each, MIRN_BENCH_PARTS
// ("startup,full") what is measured, MIRN_BENCH_STARTUP_MIB (default 1) the
// document's size (0: no document, the start window). Nothing here passes or
// fails on time: a launch that gives no report is the only failure.
import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { markdown } from './desk.mjs';
import os from 'node:os';
import path from 'node:path';

const [measureBin, bareBin, resultsPath] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!measureBin || !bareBin) {
  console.error('usage: node bench/startup.mjs <mirn-measure> <bare-webview> [results.json]');
  process.exit(2);
}
const RUNS = Number(process.env.MIRN_BENCH_RUNS ?? 7);
const PARTS = (process.env.MIRN_BENCH_PARTS ?? 'startup,full').split(',');
const STARTUP_TIMEOUT_MS = Number(process.env.MIRN_BENCH_STARTUP_TIMEOUT_MS ?? 30000);
const FULL_TIMEOUT_MS = Number(process.env.MIRN_BENCH_FULL_TIMEOUT_MS ?? 600000);
const MARK = 'MIRN-BENCH ';
const MiB = 1024 * 1024;
const DOC_MIB = Number(process.env.MIRN_BENCH_STARTUP_MIB ?? 1);
// The document both start with, and the text Mirn's probe waits for: the
// first heading as Write mode shows it, without its marks.
const docFolder = mkdtempSync(path.join(os.tmpdir(), 'mirn-bench-doc-'));
const docFile = DOC_MIB > 0 ? path.join(docFolder, `start-${DOC_MIB}mib.md`) : null;
if (docFile) writeFileSync(docFile, markdown(DOC_MIB * MiB));
process.on('exit', () => rmSync(docFolder, { recursive: true, force: true }));
const FIRST_TEXT = 'Section 0';

// ---- launching ----

const running = new Set();
function killGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    for (const child of running) killGroup(child, 'SIGKILL');
    process.exit(130);
  });
}

// One launch with its own runtime folder, because the application admits one
// instance per runtime folder. Resolves with the report and the spawn time.
function launch(binary, extraEnv, timeoutMs, args = []) {
  const runtimeDir = mkdtempSync(path.join(os.tmpdir(), 'mirn-bench-run-'));
  chmodSync(runtimeDir, 0o700);
  return new Promise((resolve) => {
    let report = null;
    let pending = '';
    let stderr = '';
    let timedOut = false;
    let settled = false;
    const spawnEpochMs = Date.now();
    // Its own process group, so that the web engine's helpers go with it.
    const child = spawn(binary, args, {
      env: { ...process.env, ...extraEnv, XDG_RUNTIME_DIR: runtimeDir },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    running.add(child);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      pending += chunk;
      let nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        if (line.startsWith(MARK) && !report) report = JSON.parse(line.slice(MARK.length));
      }
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      stderr = (stderr + chunk).slice(-4000);
    });
    const timer = setTimeout(() => {
      timedOut = true;
      killGroup(child, 'SIGTERM');
      setTimeout(() => killGroup(child, 'SIGKILL'), 2000).unref();
    }, timeoutMs);
    const done = (exitCode, signal, error) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      running.delete(child);
      // Helpers that outlive the application are stragglers.
      killGroup(child, 'SIGKILL');
      rmSync(runtimeDir, { recursive: true, force: true });
      resolve({ report, spawnEpochMs, exitCode, signal, timedOut, error, stderr, wallMs: Date.now() - spawnEpochMs });
    };
    child.on('error', (err) => done(null, null, String(err)));
    child.on('exit', (code, signal) => done(code, signal));
  });
}

function reportOf(run, name, timeoutMs) {
  if (run.report) return run.report;
  const why = run.error ?? (run.timedOut ? `no report within ${timeoutMs} ms` : `exit ${run.exitCode ?? run.signal}`);
  throw new Error(`${name} gave no report (${why})\n${run.stderr}`);
}

// ---- figures ----

function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const pos = (s.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return s[lo] + (s[hi] - s[lo]) * (pos - lo);
}
const median = (xs) => quantile(xs, 0.5);
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const fmt = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : '-');
const sizeName = (n) => (n >= MiB ? `${n / MiB} MiB` : `${n / 1024} KiB`);

function table(head, rows) {
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) =>
    cells.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  ');
  console.log(line(head));
  console.log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const r of rows) console.log(line(r));
}

// ---- start-up to first frame ----

async function measureStartup() {
  const launchers = docFile
    ? {
        mirn: () => launch(measureBin, { MIRN_MEASURE: 'startup', MIRN_MEASURE_TEXT: FIRST_TEXT }, STARTUP_TIMEOUT_MS, [docFile]),
        bare: () => launch(bareBin, {}, STARTUP_TIMEOUT_MS, ['--once', docFile]),
      }
    : {
        mirn: () => launch(measureBin, { MIRN_MEASURE: 'startup' }, STARTUP_TIMEOUT_MS),
        bare: () => launch(bareBin, {}, STARTUP_TIMEOUT_MS),
      };
  const names = { mirn: 'Mirn (mirn-measure)', bare: docFile ? 'bare web view, <textarea>' : 'bare web view' };
  const firstFrame = (run, which) => {
    const report = reportOf(run, names[which], STARTUP_TIMEOUT_MS);
    if (which === 'mirn' && !report.pageReady) throw new Error('mirn-measure reported a first frame without its page');
    if (docFile && which === 'mirn' && report.shown !== FIRST_TEXT) throw new Error('mirn-measure reported without waiting for the text');
    if (docFile && which === 'bare' && report.length !== DOC_MIB * MiB) throw new Error(`the bare window held ${report.length} characters`);
    return {
      ms: report.firstFrameEpochMs - run.spawnEpochMs,
      toNavigationMs: report.timeOriginEpochMs - run.spawnEpochMs,
    };
  };

  console.log(`start-up to ${docFile ? `the frame after a ${DOC_MIB} MiB document's text is shown` : 'first frame (no document)'}: ` +
    `${RUNS} launches each, interleaved, after one warm-up launch each`);
  // The first launches fill the font and shader caches of the fresh home.
  const warmup = {};
  for (const which of ['mirn', 'bare']) warmup[which] = firstFrame(await launchers[which](), which).ms;

  const runs = { mirn: [], bare: [] };
  for (let i = 0; i < RUNS; i++) {
    // Alternate which goes first so drift in the machine's load falls on both.
    for (const which of i % 2 === 0 ? ['mirn', 'bare'] : ['bare', 'mirn'])
      runs[which].push(firstFrame(await launchers[which](), which));
  }

  const ms = (which) => runs[which].map((r) => r.ms);
  const ratio = median(ms('mirn')) / median(ms('bare'));
  console.log();
  table(
    ['', 'median ms', 'min ms', 'max ms', 'spawn→navigation ms', 'warm-up ms', 'every run ms'],
    ['mirn', 'bare'].map((w) => [
      names[w],
      fmt(median(ms(w))),
      fmt(Math.min(...ms(w))),
      fmt(Math.max(...ms(w))),
      fmt(median(runs[w].map((r) => r.toNavigationMs))),
      fmt(warmup[w]),
      ms(w).map((x) => fmt(x, 0)).join(' '),
    ]),
  );
  console.log(`ratio Mirn / bare web view (medians): ${fmt(ratio, 2)}`);
  return { runs, warmup, ratio };
}

// ---- the command channel ----

async function measureChannel() {
  console.log('\ncommand channel: one launch of mirn-measure with MIRN_MEASURE=full');
  const run = await launch(measureBin, { MIRN_MEASURE: 'full' }, FULL_TIMEOUT_MS);
  const full = reportOf(run, 'mirn-measure (full)', FULL_TIMEOUT_MS);
  if (full.error) throw new Error(`the probe stopped: ${full.error}`);

  const rt = full.roundTripMs;
  console.log();
  table(
    ['round trips (bench_echo)', 'count', 'median ms', 'p95 ms', 'p99 ms', 'mean ms', 'min ms', 'max ms'],
    [['JSON call through fetch', rt.length, fmt(median(rt), 3), fmt(quantile(rt, 0.95), 3),
      fmt(quantile(rt, 0.99), 3), fmt(mean(rt), 3), fmt(Math.min(...rt), 3), fmt(Math.max(...rt), 3)]],
  );
  console.log(`back to back, ${rt.length} calls: mean ${fmt(full.roundTripBackToBackMeanMs, 3)} ms ` +
    "(the per-call figures place each call's end within the engine's 1 ms clock tick by spinning)");

  const rows = (items, direction) => items.map((t) => [
    `${direction} ${sizeName(t.size)}`,
    t.slice === t.size ? 'one call' : `${sizeName(t.slice)} calls`,
    t.path ?? 'request body',
    t.ms.length,
    fmt(median(t.ms)),
    fmt(Math.min(...t.ms)),
    fmt(Math.max(...t.ms)),
    fmt(t.size / MiB / (median(t.ms) / 1000), 0),
  ]);
  console.log();
  table(
    ['transfer', 'cut into', 'path', 'runs', 'median ms', 'min ms', 'max ms', 'MiB/s'],
    [...rows(full.pageToHost, 'page→host'), ...rows(full.hostToPage, 'host→page')],
  );
  const split = full.hostToPage.filter((t) => t.split);
  if (split.length) {
    console.log('\nbulk answers, where the time goes (medians; summed over the calls of a cut transfer)');
    table(
      ['host→page', 'cut into', 'host work + transport to page ms', 'page decode ms', 'answer after decode ms'],
      split.map((t) => [
        sizeName(t.size),
        t.slice === t.size ? 'one call' : `${sizeName(t.slice)} calls`,
        fmt(median(t.split.toPageMs)),
        fmt(median(t.split.decodeMs)),
        fmt(median(t.split.answerMs)),
      ]),
    );
  } else if (!full.bulkWatched) {
    console.log('(window.__mirnBulk could not be wrapped, so bulk answers are not split)');
  }
  const dec = full.pageDecode;
  console.log(`page-side base64 decode of ${sizeName(dec.size)} ` +
    `(${dec.native ? 'Uint8Array.fromBase64' : 'atob and a byte loop'}, as the page's host module does): ${fmt(dec.ms)} ms`);

  const whole = (items) => items.find((t) => t.size === 64 * MiB && t.slice === t.size);
  return {
    full,
    roundTrip: { medianMs: median(rt), p95Ms: quantile(rt, 0.95) },
    pageToHost64MiBMs: median(whole(full.pageToHost).ms),
    hostToPage64MiBMs: median(whole(full.hostToPage).ms),
    hostToPage64MiBPath: whole(full.hostToPage).path,
  };
}

// ---- main ----

const results = { runs: RUNS };
if (PARTS.includes('startup')) results.startup = await measureStartup();
if (PARTS.includes('full')) results.channel = await measureChannel();

console.log('\nsummary');
const summary = [];
if (results.startup) {
  const s = results.startup;
  summary.push([`start-up to ${docFile ? 'text shown' : 'first frame'}, Mirn (median)`, `${fmt(median(s.runs.mirn.map((r) => r.ms)))} ms`]);
  summary.push([`start-up to ${docFile ? 'text shown' : 'first frame'}, bare web view (median)`, `${fmt(median(s.runs.bare.map((r) => r.ms)))} ms`]);
  summary.push(['ratio Mirn / bare', fmt(s.ratio, 2)]);
}
if (results.channel) {
  const c = results.channel;
  summary.push(['round trip median / p95', `${fmt(c.roundTrip.medianMs, 3)} / ${fmt(c.roundTrip.p95Ms, 3)} ms`]);
  summary.push(['64 MiB page→host, one call (median)', `${fmt(c.pageToHost64MiBMs)} ms`]);
  summary.push([`64 MiB host→page, one call (median, ${c.hostToPage64MiBPath} path)`, `${fmt(c.hostToPage64MiBMs)} ms`]);
}
table(['figure', 'value'], summary);

if (resultsPath) {
  writeFileSync(resultsPath, JSON.stringify(results, null, 1));
  console.log(`\nraw figures: ${resultsPath}`);
}
