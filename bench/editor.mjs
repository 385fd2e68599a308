// Editor figures in headless Chromium: load of generated Markdown to first
// frame, keystroke latency (key press to painted frame) in the middle of the
// document, and script memory after load. Keys are timed twice: at once
// after the caret moved (the background parser still working towards it) and
// again once the text up to the caret is parsed ("settled"). Reports figures only; it fails only
// when the harness cannot run.
//   node bench/editor.mjs [results.json]
// MIRN_BENCH_SIZES (MiB, default "0,1,10,64"; 0 is an empty document, the floor), MIRN_BENCH_KEYS (default 60).
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveBuilt } from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SIZES = (process.env.MIRN_BENCH_SIZES ?? '0,1,10,64').split(',').map(Number);
const KEYS = Number(process.env.MIRN_BENCH_KEYS ?? 60);
const resultsPath = process.argv[2];

const work = mkdtempSync(path.join(os.tmpdir(), 'mirn-editor-bench-'));
const outDir = path.join(work, 'dist');
await build({ configFile: path.join(here, 'editor-harness/vite.config.mjs'), build: { outDir } });

const { url, close: stopServing } = await serveBuilt(outDir);

const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--enable-precise-memory-info'],
  viewport: { width: 1200, height: 900 },
});

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const results = [];
try {
  for (const mib of SIZES) {
    // An empty document has no break to follow: it takes LF, so CRLF is measured from 1 MiB on.
    for (const [name, lineBreak] of mib === 0 ? [['LF', '\n']] : [['LF', '\n'], ['CRLF', '\r\n']]) {
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => 'bench' in window);
      const load = await page.evaluate(([m, lb]) => window.bench.load(m, lb), [mib, lineBreak]);
      const cdp = await context.newCDPSession(page);
      await cdp.send('HeapProfiler.collectGarbage');
      const { usedSize } = await cdp.send('Runtime.getHeapUsage');
      const typeKeys = async () => {
        await page.evaluate(() => window.bench.latencies());
        for (let i = 0; i < KEYS; i++) {
          await page.keyboard.press(i % 20 === 19 ? 'Enter' : 'KeyA');
          await page.waitForTimeout(30);
        }
        await page.waitForTimeout(200);
        return (await page.evaluate(() => window.bench.latencies())).sort((a, b) => a - b);
      };
      const lat = await typeKeys();
      const settleMs = await page.evaluate(() => window.bench.settle());
      const settled = await typeKeys();
      const consistent = await page.evaluate((lb) => window.bench.rawMatchesBreaks(lb), lineBreak);
      const row = {
        size: `${mib} MiB`, lineBreak: name, lines: load.lines,
        loadToFirstFrameMs: +load.loadToFrameMs.toFixed(1),
        keyMedianMs: +quantile(lat, 0.5).toFixed(2), keyP95Ms: +quantile(lat, 0.95).toFixed(2), keys: lat.length,
        parseToCaretMs: +settleMs.toFixed(0),
        settledMedianMs: +quantile(settled, 0.5).toFixed(2), settledP95Ms: +quantile(settled, 0.95).toFixed(2),
        heapAfterLoadMiB: +(usedSize / 1048576).toFixed(1),
        // After typing, every break of the raw text is still the document's.
        rawBreaksKept: consistent,
      };
      results.push(row);
      console.log(JSON.stringify(row));
      await cdp.detach();
      await page.close();
    }
  }
  // The live preview's share of a keystroke, and the reading view.
  const keysAt = async (query) => {
    const page = await context.newPage();
    await page.goto(url + query);
    await page.waitForFunction(() => 'bench' in window);
    await page.evaluate(() => window.bench.load(1, '\n'));
    await page.evaluate(() => window.bench.settle());
    await page.evaluate(() => window.bench.latencies());
    for (let i = 0; i < KEYS; i++) {
      await page.keyboard.press('KeyA');
      await page.waitForTimeout(30);
    }
    await page.waitForTimeout(200);
    const lat = (await page.evaluate(() => window.bench.latencies())).sort((a, b) => a - b);
    await page.close();
    return { median: +quantile(lat, 0.5).toFixed(2), p95: +quantile(lat, 0.95).toFixed(2) };
  };
  const withPreview = await keysAt('');
  const without = await keysAt('?preview=0');
  const preview = { size: '1 MiB', withPreview, withoutPreview: without, p95Ratio: +(withPreview.p95 / without.p95).toFixed(2) };
  console.log(JSON.stringify(preview));
  results.push(preview);
  for (const mib of [1, 10]) {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((m) => window.bench.reading(m), mib);
    const row = { size: `${mib} MiB`, markdownAndSanitiseMs: Math.round(r.renderMs), readModeTopMs: Math.round(r.topMs) };
    console.log(JSON.stringify(row));
    results.push(row);
    await page.close();
  }
} finally {
  await context.close();
  stopServing();
  rmSync(work, { recursive: true, force: true });
}
console.table(results);
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
