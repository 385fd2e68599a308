// A formatting command in a 10 MiB document (Bold on a selected word, and
// Heading 2 on its line, each with every command's state read again as the
// menus do) beside a typed letter there, and folding a 1 MiB section (with the
// text parsed there, and at once after loading), in headless Chromium:
// command to painted frame; and the conversion of 5 MiB of copied HTML for
// Paste as Markdown. Reports figures only.
//   node bench/format.mjs [results.json]
// MIRN_BENCH_TIMES (runs of each command, default 40).
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveBuilt } from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TIMES = Number(process.env.MIRN_BENCH_TIMES ?? 40);
const resultsPath = process.argv[2];

const work = mkdtempSync(path.join(os.tmpdir(), 'mirn-format-bench-'));
const outDir = path.join(work, 'dist');
await build({ configFile: path.join(here, 'format-harness/vite.config.mjs'), build: { outDir } });
const { url, close: stopServing } = await serveBuilt(outDir);
const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
  viewport: { width: 1200, height: 900 },
});

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const figures = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return { median: +quantile(sorted, 0.5).toFixed(2), p95: +quantile(sorted, 0.95).toFixed(2) };
};
const results = {};
try {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => 'bench' in window);
  const loaded = await page.evaluate(() => window.bench.load(10, 1));
  await page.waitForTimeout(1500);
  for (const id of ['format.strong', 'format.h2']) {
    results[id] = figures(await page.evaluate(([c, n]) => window.bench.command(c, n), [id, TIMES]));
    console.log(`${id} in ${(loaded.length / 1048576).toFixed(1)} MiB: median ${results[id].median} ms, p95 ${results[id].p95} ms`);
  }
  results.typing = figures(await page.evaluate((n) => window.bench.typing(n), TIMES));
  console.log(`beside it, a letter typed and removed: median ${results.typing.median} ms, p95 ${results.typing.p95} ms`);
  for (const [name, settled] of [['fold1MiB', true], ['fold1MiBUnparsed', false]]) {
    const folds = [];
    for (let i = 0; i < 5; i++) {
      const p = await context.newPage();
      await p.goto(url);
      await p.waitForFunction(() => 'bench' in window);
      await p.evaluate(() => window.bench.load(3, 1));
      await p.waitForTimeout(500);
      folds.push(await p.evaluate((s) => window.bench.fold(s), settled));
      await p.close();
    }
    results[name] = { ...figures(folds.map((f) => f.foldMs)), unfold: figures(folds.map((f) => f.unfoldMs)), folded: folds.every((f) => f.folded) };
    console.log(`fold the middle 1 MiB section of 3 MiB${settled ? '' : ', text not yet parsed there'}: median ${results[name].median} ms, ` +
      `p95 ${results[name].p95} ms; unfold median ${results[name].unfold.median} ms; folded: ${results[name].folded}`);
  }
  await page.close();
  const convertPage = await context.newPage();
  await convertPage.goto(url);
  await convertPage.waitForFunction(() => 'bench' in window);
  results.pasteAsMarkdown5MiB = await convertPage.evaluate(() => window.bench.convert(5));
  console.log(`Paste as Markdown of 5 MiB of HTML: conversion ${Math.round(results.pasteAsMarkdown5MiB.ms)} ms, ` +
    `the longest stretch without a pause ${Math.round(results.pasteAsMarkdown5MiB.longestPieceMs)} ms`);
  await convertPage.close();
} finally {
  await context.close();
  stopServing();
  rmSync(work, { recursive: true, force: true });
}
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
