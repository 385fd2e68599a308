// Figures of the real application in its own web view, driven through
// WebKitWebDriver on a private display (see bench/run.sh):
// - the editor with generated Markdown of 1, 10 and 64 MiB: open to first
//   frame, keystroke to painted frame in the middle of the document, and the
//   memory of all its processes after the load (PSS);
// - outside changes: from another program's write to the page showing it,
//   for a clean window (silent reload) and a dirty one (the bar).
// Reports figures only; it fails only when the application cannot be driven.
//   node bench/app.mjs <mirn> [results.json]
// MIRN_BENCH_SIZES (MiB, default "1,10,64"), MIRN_BENCH_KEYS (default 40), MIRN_BENCH_WRITES (default 10).
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, sleep, waitFor } from '../tests/e2e/webdriver.mjs';
import { processTree } from '../tests/e2e/desktop.mjs';
import { pssKiB } from './desk.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const resultsPath = process.argv[3];
const SIZES = (process.env.MIRN_BENCH_SIZES ?? '1,10,64').split(',').map(Number);
const KEYS = Number(process.env.MIRN_BENCH_KEYS ?? 40);
const WRITES = Number(process.env.MIRN_BENCH_WRITES ?? 10);
const scratch = process.env.MIRN_E2E_SCRATCH;
const folder = path.join(scratch, 'bench');
mkdirSync(folder, { recursive: true });

function markdown(bytes) {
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

// The Mirn this script's WebKitWebDriver started (its child): other Mirns may
// run on the machine with the same command line.
function appPid(driver) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const argv = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (argv[0] === binary && argv.includes('--automation') && parent === driver.proc.pid) return Number(d);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}
// Memory of every process of the application: the host, and below it the
// network process and, through the sandbox, the web process; proportional
// set size, so that pages they share are counted once.
const pssMiB = (pid) => +(pssKiB(pid).total / 1024).toFixed(0);

// Typed-into documents of an earlier round leave drafts, which would open windows of their own.
const forgetDrafts = () =>
  rmSync(path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows', 'drafts'), { recursive: true, force: true });

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const ready = (driver) => waitFor('the page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 120000, 50);

// Timings taken inside the page: a key's time stamp to the frame after it.
const PROBE = `
  window.__keys = [];
  addEventListener('keydown', (e) => { const t = e.timeStamp;
    requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - t), 0)); }, true);`;

const results = { editor: [], disk: {} };
for (const mib of SIZES) {
  const file = path.join(folder, `doc-${mib}.md`);
  writeFileSync(file, markdown(mib * 1024 * 1024));
  forgetDrafts();
  const driver = await Driver.start();
  try {
    await driver.launch(binary, []);
    await ready(driver);
    // Open through the page, timed from the call to the frame that shows the text.
    const load = await driver.executeAsync(`const [file, done] = arguments;
      const start = performance.now();
      window.__mirn.shell.openPath(file).then(() => requestAnimationFrame(() => setTimeout(() =>
        done({ ms: performance.now() - start, length: window.__mirn.editor().state.doc.length,
          notice: document.getElementById('notice').textContent }), 0)));`, [file]);
    if (load.length < mib * 1024 * 1024 * 0.9) throw new Error(`the document did not open: ${load.notice}`);
    // The page's own part: bytes already in the page, from load to the frame that shows them.
    const pageLoad = await driver.executeAsync(`const [mib, done] = arguments;
      const block = (i) => '## Section ' + i + '\\n\\nSome *emphasis* and **strong** words, a [link](https://example.org/' + i + ') and \\u0060code\\u0060 in paragraph ' + i + '. The quick brown fox jumps over the lazy dog again and again.\\n\\n- item one\\n- item two with more words\\n- [ ] a task\\n\\n';
      const parts = []; let size = 0;
      for (let i = 0; size < mib * 1048576; i++) { const b = block(i); parts.push(b); size += b.length; }
      const bytes = new TextEncoder().encode(parts.join('').slice(0, mib * 1048576));
      requestAnimationFrame(() => setTimeout(() => {
        const start = performance.now();
        window.__mirn.shell.load('generated.md', bytes, null);
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
      }, 0));`, [mib]);
    await driver.execute(`const v = window.__mirn.editor(); v.focus();
      v.dispatch({ selection: { anchor: Math.floor(v.state.doc.length / 2) }, scrollIntoView: true }); ${PROBE}`);
    await sleep(500);
    const content = await driver.find('.cm-content');
    for (let i = 0; i < KEYS; i++) {
      await driver.sendKeys(content, i % 20 === 19 ? '\uE007' : 'a');
      await sleep(30);
    }
    await sleep(300);
    const keys = (await driver.execute('return window.__keys')).sort((a, b) => a - b);
    const row = {
      size: `${mib} MiB`, openToFirstFrameMs: Math.round(load.ms), loadToFirstFrameMs: Math.round(pageLoad), keyMedianMs: +quantile(keys, 0.5).toFixed(1),
      keyP95Ms: +quantile(keys, 0.95).toFixed(1), keys: keys.length, pssMiB: pssMiB(appPid(driver)),
    };
    results.editor.push(row);
    console.log(JSON.stringify(row));
  } finally {
    // Taken first: once the driver ends, Mirn is no longer its child.
    const pid = appPid(driver);
    const tree = pid ? processTree(pid) : [];
    await driver.quit();
    // Typed-into documents ask before closing: nothing here needs keeping.
    await waitFor('Mirn to end', () => !tree.some((p) => existsSync(`/proc/${p}`)), 5000).catch(() => {});
    for (const p of tree) {
      try {
        process.kill(p, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }
  }
}

// Outside changes: a small file, rewritten by another program.
{
  const file = path.join(folder, 'watched.md');
  writeFileSync(file, 'first\n');
  forgetDrafts();
  const driver = await Driver.start();
  try {
    await driver.launch(binary, [file]);
    await ready(driver);
    const clean = [];
    for (let i = 0; i < WRITES; i++) {
      const text = `version ${i}\n`;
      await driver.execute(`const want = arguments[0]; window.__seen = 0;
        const look = () => window.__mirn.raw() === want ? (window.__seen = Date.now()) : requestAnimationFrame(look); look();`, [text]);
      const wrote = Date.now();
      writeFileSync(file, text);
      const seen = await waitFor('the reload', () => driver.execute('return window.__seen'), 10000, 20);
      clean.push(seen - wrote);
      await sleep(300);
    }
    await driver.execute(`const v = window.__mirn.editor(); v.dispatch({ changes: { from: 0, insert: 'mine ' } });`);
    const dirty = [];
    for (let i = 0; i < WRITES; i++) {
      // The bar of the last round goes first, so that the next one is this write's.
      await driver.execute(`window.__seen = 0; document.querySelector('#bars [data-bar="disk"]')?.remove();
        const look = () => document.querySelector('#bars [data-bar="disk"]') ? (window.__seen = Date.now())
          : requestAnimationFrame(look); look();`);
      const wrote = Date.now();
      writeFileSync(file, `theirs ${i}\n`);
      const seen = await waitFor('the bar', () => driver.execute('return window.__seen'), 10000, 20);
      dirty.push(seen - wrote);
      await sleep(300);
    }
    clean.sort((a, b) => a - b);
    dirty.sort((a, b) => a - b);
    results.disk = {
      cleanReloadMedianMs: quantile(clean, 0.5), cleanReloadMaxMs: clean.at(-1),
      dirtyBarMedianMs: quantile(dirty, 0.5), dirtyBarMaxMs: dirty.at(-1), writes: WRITES,
    };
    console.log(JSON.stringify(results.disk));
  } finally {
    await driver.quit();
  }
}
console.table(results.editor);
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
