// Tables in Write mode in headless Chromium, on the editor bench's page:
// keystroke latency (key press to painted frame) typing in a cell in the
// middle of a 2,000-row, 30-column table, and sideways steps of a 200-row
// table (offset set to painted frame, every drawn row following). Reports
// figures only; it fails only when the harness cannot run.
//   node bench/tables.mjs [results.json]
// MIRN_BENCH_KEYS (default 60).
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openHarness } from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const KEYS = Number(process.env.MIRN_BENCH_KEYS ?? 60);
const resultsPath = process.argv[2];

// The editor bench's page, which installs the table keys beside the live preview.
const { url, context, close } = await openHarness(path.join(here, 'editor-harness/vite.config.mjs'), 'mirn-tables-bench-');

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const figures = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return { median: +quantile(sorted, 0.5).toFixed(2), p95: +quantile(sorted, 0.95).toFixed(2), max: +sorted[sorted.length - 1].toFixed(2) };
};
const results = {};
try {
  for (const [rows, columns] of [[2000, 30], [200, 30]]) {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => 'bench' in window);
    const loaded = await page.evaluate(([r, c]) => window.bench.loadTable(r, c), [rows, columns]);
    await page.evaluate(() => window.bench.latencies());
    for (let i = 0; i < KEYS; i++) {
      await page.keyboard.press(i % 10 === 9 ? 'Backspace' : 'KeyA');
      await page.waitForTimeout(30);
    }
    await page.waitForTimeout(200);
    const keys = figures(await page.evaluate(() => window.bench.latencies()));
    const scroll = await page.evaluate((n) => window.bench.scrollTable(n), 60);
    const row = { table: `${rows} x ${columns}`, bytes: loaded.length, keystroke: keys, sidewaysStep: figures(scroll.times), rowsInStep: scroll.rowsInStep };
    results[row.table] = row;
    console.log(JSON.stringify(row));
    await page.close();
  }
} finally {
  await close();
}
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
