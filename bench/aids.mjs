// Keystroke cost of the status-bar counts in a 64 MiB document and of the
// writing aids in a 1 MiB document, in headless Chromium: key press to
// painted frame, each beside the same editor without them. Keys come 125 ms
// apart so that each recount (120 ms after a change) runs between them.
// Reports figures only.
//   node bench/aids.mjs [results.json]
// MIRN_BENCH_KEYS (default 60), MIRN_BENCH_REPEATS (rounds, default 3), MIRN_BENCH_ONLY (counts or aids).
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveBuilt } from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const KEYS = Number(process.env.MIRN_BENCH_KEYS ?? 60);
const REPEATS = Number(process.env.MIRN_BENCH_REPEATS ?? 3);
const resultsPath = process.argv[2];

const work = mkdtempSync(path.join(os.tmpdir(), 'mirn-aids-bench-'));
const outDir = path.join(work, 'dist');
await build({ configFile: path.join(here, 'aids-harness/vite.config.mjs'), build: { outDir } });

const { url, close: stopServing } = await serveBuilt(outDir);

const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
  viewport: { width: 1200, height: 900 },
});

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const results = [];
async function measure(query, mib) {
  const page = await context.newPage();
  await page.goto(url + query);
  await page.waitForFunction(() => 'bench' in window);
  const load = await page.evaluate((m) => window.bench.load(m), mib);
  await page.waitForTimeout(1000);
  await page.evaluate(() => window.bench.latencies());
  const settles = [];
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.press(i % 20 === 19 ? 'Enter' : 'KeyA');
    await page.waitForTimeout(125);
    if (i % 10 === 9) settles.push(await page.evaluate(() => window.bench.countSettled()));
  }
  const countRight = await page.evaluate(() => window.bench.countRight());
  await page.waitForTimeout(400);
  const lat = (await page.evaluate(() => window.bench.latencies())).sort((a, b) => a - b);
  const marks = await page.evaluate(() => window.bench.marks());
  // Typing stops: the aids check once more, and scrolling checks what comes into view.
  await page.mouse.wheel(0, 3000);
  await page.waitForTimeout(500);
  const checks = await page.evaluate(() => window.bench.checks());
  if (process.env.MIRN_BENCH_VERBOSE) console.log('checks', JSON.stringify(checks.all), JSON.stringify(checks.find));
  if (process.env.MIRN_BENCH_VERBOSE) console.log(query, mib, JSON.stringify(lat.map((x) => Math.round(x))));
  await page.close();
  return {
    median: +quantile(lat, 0.5).toFixed(2),
    p95: +quantile(lat, 0.95).toFixed(2),
    firstCountMs: Math.round(load.firstCountMs),
    countShownAfterLastKeyMs: Math.round(Math.max(...settles)),
    countRight,
    marks,
    aidsChecks: checks.runs,
    aidsLongestCheckMs: +checks.longestMs.toFixed(1),
  };
}
// Rounds alternate without and with, and the medians of their figures are
// reported, so that a busy machine's bursts fall on both sides.
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
async function compare(part, mib, query) {
  const off = [];
  const on = [];
  for (let round = 0; round < REPEATS; round++) {
    off.push(await measure('', mib));
    on.push(await measure(query, mib));
  }
  const summary = (runs) => ({
    median: median(runs.map((r) => r.median)),
    p95: median(runs.map((r) => r.p95)),
    p95s: runs.map((r) => r.p95),
    ...Object.fromEntries(
      ['firstCountMs', 'countShownAfterLastKeyMs', 'marks', 'aidsChecks', 'aidsLongestCheckMs'].map((k) => [k, Math.max(...runs.map((r) => r[k]))]),
    ),
    countRight: runs.every((r) => r.countRight),
  });
  const row = { part, size: `${mib} MiB`, off: summary(off), on: summary(on) };
  row.p95Ratio = +(row.on.p95 / row.off.p95).toFixed(2);
  console.log(JSON.stringify(row));
  results.push(row);
}
try {
  const only = process.env.MIRN_BENCH_ONLY ?? '';
  if (only !== 'aids') await compare('status-bar counts', 64, '?counts=1');
  if (only !== 'counts') await compare('writing aids', 1, '?aids=1');
} finally {
  await context.close();
  stopServing();
  rmSync(work, { recursive: true, force: true });
}
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
