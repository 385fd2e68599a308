// A document of one huge line (minified text, a pasted blob) in the real
// application, beside ordinary Markdown of the same size opened and typed
// into the same way in the same run: launch to the whole text in the editor,
// each real X key at the end of the line to the editor's state holding it,
// and Ctrl+S after the keys to the title without its mark. Run on a private
// display (see bench/run.sh):
//   node bench/long-line.mjs <mirn> [results.json]
//   MIRN_BENCH_LONG_SIZES  MiB, default "24,64"
//   MIRN_BENCH_REPEATS     rounds of each figure; medians are reported (default 3)
//   MIRN_BENCH_LONG_KEYS   keys typed one at a time per round (default 5; the first is reported apart)
// Nothing here passes or fails on time; a key that does not reach the text,
// or a save that does not reach the disk, stops the run.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startWindowManager } from '../tests/e2e/desktop.mjs';
import { buildOf, markdown, median, MiB, monoMs, openWindow, round, sleep, table, waitFor, watchTitle } from './desk.mjs';

const [mirnBin, resultsPath] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!mirnBin) {
  console.error('usage: node bench/long-line.mjs <mirn> [results.json]');
  process.exit(2);
}
const SIZES = (process.env.MIRN_BENCH_LONG_SIZES ?? '24,64').split(',').map(Number);
const REPEATS = Math.max(1, Number(process.env.MIRN_BENCH_REPEATS ?? 3));
const KEYS = Math.max(2, Number(process.env.MIRN_BENCH_LONG_KEYS ?? 5));
const folder = path.join(process.env.MIRN_E2E_SCRATCH ?? '/tmp', 'long-line');
mkdirSync(folder, { recursive: true });
const log = (...a) => console.log(...a);

/** Keys one at a time at the end of the text: each from the key sent to the editor's state holding it. */
async function typeAtEnd(w, length) {
  await w.page(`const v = window.__mirn.editor(); v.focus();
    v.dispatch({ selection: { anchor: v.state.doc.length }, scrollIntoView: true });`);
  await sleep(500);
  const ms = [];
  for (let i = 0; i < KEYS; i++) {
    const start = monoMs();
    execFileSync('xdotool', ['key', '--clearmodifiers', 'x']);
    await waitFor('the key in the text', async () => (await w.length()) === length + i + 1, 120000, 10);
    ms.push(monoMs() - start);
  }
  return ms;
}

/** Ctrl+S to the title without its mark, then the bytes on disk checked. */
async function save(w, file, expected) {
  const title = watchTitle(w.win);
  try {
    const start = performance.now();
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+s']);
    // The title's changes are stamped on the same clock as they arrive.
    const ms = (await title.until((t) => !t.startsWith('● '), 0, 180000)).at - start;
    if (readFileSync(file, 'latin1') !== expected) throw new Error(`${path.basename(file)}: the saved bytes differ`);
    return ms;
  } finally {
    title.stop();
  }
}

const rows = [];
const results = { repeats: REPEATS, keys: KEYS, build: buildOf(mirnBin), sizes: {} };
await startWindowManager();
for (const mib of SIZES) {
  // Mirn saves up to 64 MiB: the typed keys have to fit.
  const bytes = mib * MiB - 64;
  const kinds = [
    ['one line', 'word '.repeat(Math.floor(bytes / 5))],
    ['ordinary Markdown', markdown(bytes).replace(/\n$/, '') + ' end'],
  ];
  const figures = {};
  for (const [kind, text] of kinds) {
    const file = path.join(folder, `${kind.replace(/ /g, '-')}-${mib}mib.md`);
    const list = { openMs: [], firstKeyMs: [], keyMs: [], saveMs: [] };
    for (let rep = 0; rep < REPEATS; rep++) {
      writeFileSync(file, text);
      log(`${mib} MiB, ${kind}, round ${rep + 1} of ${REPEATS}`);
      const w = await openWindow('mirn', mirnBin, file, text.length);
      try {
        list.openMs.push(w.loadedMs);
        const keys = await typeAtEnd(w, text.length);
        list.firstKeyMs.push(keys[0]);
        list.keyMs.push(...keys.slice(1));
        list.saveMs.push(await save(w, file, text + 'x'.repeat(KEYS)));
        log(`  open ${Math.round(w.loadedMs)} ms; keys ${keys.map((k) => Math.round(k)).join(', ')} ms; saved ${Math.round(list.saveMs.at(-1))} ms`);
      } finally {
        await w.close();
      }
    }
    figures[kind] = { ...Object.fromEntries(Object.entries(list).map(([k, v]) => [k, median(v)])), rounds: list };
    rmSync(file, { force: true });
  }
  results.sizes[mib] = figures;
  const line = figures['one line'];
  const anchor = figures['ordinary Markdown'];
  for (const [what, key] of [['open (launch → whole text)', 'openMs'], ['first key at the end → in the text', 'firstKeyMs'], ['each later key → in the text', 'keyMs'], ['Ctrl+S → saved', 'saveMs']])
    rows.push([`${mib} MiB, ${what}`, round(line[key]), round(anchor[key]), round(line[key] / anchor[key], 2)]);
}
log('');
table(['figure (medians)', 'one line ms', 'ordinary Markdown ms (anchor)', 'ratio'], rows, log);
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
