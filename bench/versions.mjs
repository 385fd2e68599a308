// Versions in the real application, in its own web view on a private display
// (see bench/run.sh):
// - a 64 MiB save as the writer waits for it (the save command to the
//   title's mark gone), with keeping on and with it turned off in Settings;
// - File › Versions… on a 10 MiB document whose 10 MiB version differs in
//   scattered places: the command to the comparison on screen, and the
//   longest stretch in which the page gave no other work a turn.
// Reports figures only; it fails only when the application cannot be driven.
//   node bench/versions.mjs <mirn> [results.json]
// MIRN_BENCH_REPEATS (rounds of each, default 5).
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, waitFor } from '../tests/e2e/webdriver.mjs';
import { processTree } from '../tests/e2e/desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const resultsPath = process.argv[3];
const REPEATS = Number(process.env.MIRN_BENCH_REPEATS ?? 5);
const folder = path.join(process.env.MIRN_E2E_SCRATCH, 'versions-bench');
const dataFolder = path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows');
mkdirSync(folder, { recursive: true });

function markdown(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = `## Section ${i}\n\nSome *emphasis* and **strong** words in paragraph ${i}. ` +
      'The quick brown fox jumps over the lazy dog again and again.\n\n- item one\n- item two with more words\n\n';
    parts.push(block);
    size += block.length;
  }
  return parts.join('').slice(0, bytes);
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ready = (driver) => waitFor('the page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 120000, 50);

async function withMirn(file, work) {
  rmSync(path.join(dataFolder, 'drafts'), { recursive: true, force: true });
  const driver = await Driver.start();
  try {
    await driver.launch(binary, [file]);
    await ready(driver);
    await waitFor('the document', () => driver.execute('return window.__mirn.shell.docPath() !== null'), 120000, 100);
    return await work(driver);
  } finally {
    // The Mirn this driver started (its child): other Mirns may run with the same command line.
    const ours = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
      try {
        const argv = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
        const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
        const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        return argv[0] === binary && parent === driver.proc.pid;
      } catch {
        return false;
      }
    });
    const tree = ours.flatMap((p) => processTree(Number(p)));
    await driver.quit();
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

// The setting turned as the writer turns it: its switch in Settings › General.
async function setKeeping(driver, on) {
  const state = await driver.executeAsync(`const [on, done] = arguments;
    window.__mirn.openSettings().then(() => {
      document.querySelector('#settings [data-pane="general"]').click();
      const toggle = () => document.querySelector('#settings [data-control="keepVersions"] button.switch');
      if ((toggle().getAttribute('aria-checked') === 'true') !== on) toggle().click();
      const now = toggle().getAttribute('aria-checked');
      document.querySelector('#settings .set-close').click();
      done(now);
    });`, [on]);
  if (state !== String(on)) throw new Error(`the switch stayed at ${state}`);
}

// One letter typed at the end, then Save, to the title's mark gone. A large
// save outlasts a script's time limit, so the page notes the figure and the
// script asks for it.
const SAVE = `window.__saved = null;
  const v = window.__mirn.editor();
  v.dispatch({ changes: { from: v.state.doc.length, insert: 'x' } });
  setTimeout(() => {
    const start = performance.now();
    const seen = new MutationObserver(() => {
      if (document.body.classList.contains('dirty')) return;
      seen.disconnect();
      window.__saved = { ms: performance.now() - start, notice: document.getElementById('notice').textContent };
    });
    seen.observe(document.body, { attributes: true, attributeFilter: ['class'] });
    window.__mirn.run('file.save');
  }, 500);`;
async function save(driver) {
  await driver.execute(SAVE);
  let saved = null;
  await waitFor('the save', async () => (saved = await driver.execute('return window.__saved')) !== null, 180000, 200);
  return saved;
}

const results = {};
{
  const file = path.join(folder, 'large.md');
  writeFileSync(file, markdown((64 << 20) - 4096));
  const figures = await withMirn(file, async (driver) => {
    const out = { on: [], off: [] };
    for (const mode of ['on', 'off', 'on', 'off']) {
      await setKeeping(driver, mode === 'on');
      for (let i = 0; i < Math.ceil(REPEATS / 2); i++) {
        const r = await save(driver);
        if (r.notice) throw new Error(`the save said: ${r.notice}`);
        out[mode].push(r.ms);
      }
    }
    return out;
  });
  const on = median(figures.on);
  const off = median(figures.off);
  results.save64MiB = { keepingOnMs: Math.round(on), keepingOffMs: Math.round(off), ratio: +(on / off).toFixed(2) };
  console.log(`64 MiB save, command to saved: keeping on ${Math.round(on)} ms, off ${Math.round(off)} ms, ratio ${results.save64MiB.ratio} (goal ≤ 1.1)`);
  rmSync(path.join(dataFolder, 'history'), { recursive: true, force: true });
}

{
  const file = path.join(folder, 'ten.md');
  writeFileSync(file, markdown(10 << 20));
  const figures = await withMirn(file, async (driver) => {
    // The last rounds above turned keeping off.
    await setKeeping(driver, true);
    // Scattered edits, then a save: the 10 MiB original becomes the version.
    await driver.execute(`const v = window.__mirn.editor();
      const changes = [];
      for (let i = 1; i <= 60; i++) changes.push({ from: Math.floor((v.state.doc.length * i) / 61), insert: ' changed words here ' });
      v.dispatch({ changes });`);
    await waitFor('the edit', () => driver.execute(`return document.body.classList.contains('dirty')`), 10000);
    await driver.execute(`window.__mirn.run('file.save')`);
    await waitFor('the save', async () => !(await driver.execute(`return document.body.classList.contains('dirty')`)), 120000, 200);
    const out = [];
    for (let i = 0; i < REPEATS; i++) {
      // A script waiting on the page does not see the sheet's modal turns: the page notes the figure.
      await driver.execute(`window.__compared = null;
        let last = performance.now(), longest = 0;
        const tick = setInterval(() => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; }, 4);
        const start = performance.now();
        window.__mirn.run('file.versions');
        const look = () => {
          const table = document.querySelector('#versions table.cmp');
          if (!table) return void setTimeout(look, 2);
          requestAnimationFrame(() => setTimeout(() => {
            clearInterval(tick);
            const ms = performance.now() - start;
            const changes = table.querySelectorAll('tr.cmp-change').length;
            document.getElementById('versions').close();
            window.__compared = { ms, longest, changes };
          }, 0));
        };
        look();`);
      let compared = null;
      await waitFor('the comparison', async () => (compared = await driver.execute('return window.__compared')) !== null, 60000, 50).catch(
        async (err) => {
          const sheet = await driver.execute(`const d = document.getElementById('versions'); return d ? d.open + ' ' + d.innerText.slice(0, 200) : 'no sheet'`);
          throw new Error(`${err.message}; the sheet: ${sheet}`);
        },
      );
      out.push(compared);
    }
    return out;
  });
  results.compare10MiB = {
    shownMs: Math.round(median(figures.map((f) => f.ms))),
    longestPauseMs: Math.round(median(figures.map((f) => f.longest))),
    changes: figures[0].changes,
  };
  console.log(`File › Versions… on 10 MiB against its 10 MiB version (${results.compare10MiB.changes} changes): shown in ` +
    `${results.compare10MiB.shownMs} ms (goal ≤ 1000), the longest pause ${results.compare10MiB.longestPauseMs} ms`);
}
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
