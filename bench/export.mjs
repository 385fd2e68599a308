// Export figures in the real application: HTML export of a 1 MiB document,
// PDF export of a 100-page document (A4), and the same two for 10 MiB. Each
// is timed from the command to its "Exported" notice; the longest stall of
// the window meanwhile is the largest gap between timer ticks in the page.
// The save dialog is answered by the automation stand-in. Figures only.
//   tests/e2e/with-display.sh node bench/export.mjs build/mirn [results.json]
// MIRN_BENCH_BIG=0 leaves out the 10 MiB runs; MIRN_BENCH_EXPORTS=html-1mib,html-10mib runs only
// those; MIRN_BENCH_KEEP=<folder> keeps the exported files there.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, waitFor } from '../tests/e2e/webdriver.mjs';
import { endMirn, focusWindow, keys, startWindowManager, windowNamed } from '../tests/e2e/desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const resultsPath = process.argv[3];
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'export-bench');
mkdirSync(docs, { recursive: true });
const answerFile = path.join(scratch, 'save-dialog');
process.env.MIRN_TEST_SAVE_DIALOG = answerFile;

/** Markdown of about `bytes`: headings, paragraphs with emphasis and links, lists, code, a table. */
function documentOf(bytes) {
  const section = (i) => [
    `## Section ${i}`,
    '',
    `Paragraph ${i} has *emphasis*, **strong words**, \`code\` and [a link](https://example.com/${i}). `.repeat(4),
    '',
    '- one item',
    '- two items',
    '  - nested',
    '',
    '```js',
    `function f${i}(x) {`,
    '  return x * 2; // doubled',
    '}',
    '```',
    '',
    '| a | b |',
    '|---|---|',
    `| ${i} | ${i * 2} |`,
    '',
  ].join('\n');
  const parts = ['# Benchmark\n'];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const s = section(i);
    parts.push(s);
    size += s.length;
  }
  return parts.join('\n');
}

let driver = null;
async function open(file, text) {
  await endMirn(driver, binary);
  writeFileSync(file, text);
  driver = await Driver.start();
  await driver.launch(binary, [file]);
  await waitFor('the booted page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 60000);
  await focusWindow(await windowNamed(path.basename(file)));
  // The longest gap between timer ticks: how long the window could not respond.
  await driver.execute(`window.__stall = { last: performance.now(), max: 0 };
    setInterval(() => { const now = performance.now(); window.__stall.max = Math.max(window.__stall.max, now - window.__stall.last); window.__stall.last = now; }, 20);`);
}

const notice = () => driver.execute(`const n = document.getElementById('notice'); return n.hidden ? '' : n.textContent`);

async function timed(command, out, paperKey) {
  writeFileSync(answerFile, out + '\n');
  rmSync(out, { force: true });
  await driver.execute(`window.__stall.max = 0; window.__stall.last = performance.now()`);
  const started = Date.now();
  await driver.execute(`window.__mirn.run(arguments[0])`, [command]);
  if (paperKey) {
    await waitFor('the paper sheet', () => driver.execute(`return document.getElementById('pdf-sheet')?.open === true`), 30000);
    keys('Return');
  }
  let said = '';
  await waitFor('the export', async () => {
    said = await notice();
    return said.startsWith('Exported') || (said !== '' && !said.startsWith('Exported'));
  }, 200000, 50);
  const ms = Date.now() - started;
  const stall = Math.round(await driver.execute(`return window.__stall.max`));
  return { ms, stall, said, size: statSync(out, { throwIfNoEntry: false })?.size ?? 0 };
}

const results = {};
try {
  await startWindowManager();
  const runs = [
    ['html-1mib', 1 << 20, 'file.exportHtml', 'html'],
    ["pdf-100-pages", 100 * 1200, 'file.exportPdf', 'pdf'],
  ];
  if (process.env.MIRN_BENCH_BIG !== '0') {
    runs.push(['html-10mib', 10 << 20, 'file.exportHtml', 'html'], ['pdf-10mib', 10 << 20, 'file.exportPdf', 'pdf']);
  }
  const only = process.env.MIRN_BENCH_EXPORTS?.split(',');
  for (const [name, bytes, command, ext] of runs) {
    if (only && !only.includes(name)) continue;
    const file = path.join(docs, `${name}.md`);
    console.log(`${name}: opening`);
    await open(file, documentOf(bytes));
    const out = path.join(docs, `${name}.${ext}`);
    const r = await timed(command, out, ext === 'pdf');
    let pages = '';
    if (ext === 'pdf' && r.size) pages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [out], { encoding: 'utf8' }))?.[1] ?? '';
    if (process.env.MIRN_BENCH_KEEP) {
      mkdirSync(process.env.MIRN_BENCH_KEEP, { recursive: true });
      if (r.size) copyFileSync(out, path.join(process.env.MIRN_BENCH_KEEP, path.basename(out)));
    }
    results[name] = { ...r, pages: pages ? Number(pages) : undefined, sourceBytes: bytes };
    console.log(`${name.padEnd(14)} ${String(r.ms).padStart(7)} ms   longest stall ${String(r.stall).padStart(5)} ms   ` +
      `${(r.size / 1048576).toFixed(1)} MiB${pages ? `, ${pages} pages` : ''}   "${r.said}"`);
  }
} finally {
  await endMirn(driver, binary);
}
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
// The window manager started here would keep the run alive.
process.exit(0);
