// Memory of Mirn with 1, 5 and 20 windows, each on a 1 MiB document of its
// own, opened as a user opens them: every file named on one command line, no
// automation. The figure is the PSS of every process of the tree (host, web
// processes below bwrap, network process, D-Bus proxy) once the windows have
// shown their documents and gone quiet; the anchor is bare windows (one
// process each, same text in a <textarea>) started the same way, measured in
// the same run. Run on a private display (see bench/run.sh):
//   node bench/windows.mjs <mirn> <bare-webview> [results.json]
//   MIRN_BENCH_WINDOWS  window counts, e.g. "1,5" (default 1,5,20)
//   MIRN_BENCH_REPEATS  rounds of each count; medians are reported (default 3)
//   MIRN_BENCH_SMAPS    a folder: the largest mappings of each process, per count
// Figures only: nothing here passes or fails on size.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { commandOf, processTree, startWindowManager, windowsNamed } from '../tests/e2e/desktop.mjs';
import { buildOf, Cpu, MiB, markdown, median, pssKiB, round, sleep, startPlain, table, waitFor } from './desk.mjs';

const [mirnBin, bareBin, resultsPath] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!mirnBin || !bareBin) {
  console.error('usage: node bench/windows.mjs <mirn> <bare-webview> [results.json]');
  process.exit(2);
}
const COUNTS = (process.env.MIRN_BENCH_WINDOWS ?? '1,5,20').split(',').map(Number).filter((n) => n > 0);
const REPEATS = Math.max(1, Number(process.env.MIRN_BENCH_REPEATS ?? 3));
const SMAPS = process.env.MIRN_BENCH_SMAPS;
const folder = path.join(process.env.MIRN_E2E_SCRATCH ?? '/tmp', 'windows');
mkdirSync(folder, { recursive: true });
const log = (...a) => console.log(...a);

const text = markdown(MiB);
const files = [];
for (let i = 0; i < Math.max(...COUNTS); i++) {
  // Each window its own document: one file is shown in one window only.
  const file = path.join(folder, `win-${String(i + 1).padStart(2, '0')}.md`);
  writeFileSync(file, `# Window ${i + 1}\n\n${text}`);
  files.push(file);
}
const titleOf = (kind) => (kind === 'mirn' ? /^(● )?win-[0-9][0-9]\.md - Mirn$/ : /^win-[0-9][0-9]\.md - bare$/);

/** The largest mappings of a process by PSS, for finding what it holds. */
function topMappings(pid, n = 25) {
  let smaps;
  try {
    smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return [];
  }
  const out = [];
  let current = null;
  for (const line of smaps.split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      current = { name: head[1] || '[anon]', pss: 0 };
      out.push(current);
    } else if (current && line.startsWith('Pss:')) current.pss = Number(line.split(/\s+/)[1]);
  }
  const by = new Map();
  for (const m of out) by.set(m.name, (by.get(m.name) ?? 0) + m.pss);
  return [...by].sort((a, b) => b[1] - a[1]).slice(0, n);
}

/**
 * `count` windows of `kind`: Mirn once with every file, the bare window once
 * per file (it shows one). Waits for every window, then for the tree to go
 * quiet, then reads the memory.
 */
async function measure(kind, count) {
  const chosen = files.slice(0, count);
  const apps = kind === 'mirn' ? [startPlain(mirnBin, chosen)] : chosen.map((f) => startPlain(bareBin, [f]));
  try {
    const started = performance.now();
    await waitFor(`${count} ${kind} windows`, () => windowsNamed(titleOf(kind).source).length >= count, 300000, 200);
    const shownMs = performance.now() - started;
    for (const app of apps) await app.cpu.quiet({ maxMs: 30000 });
    // What a page frees once it is idle (the JavaScript heap's collection) is given its time.
    await sleep(3000);
    const parts = apps.map((app) => pssKiB(app.pid));
    const pss = { total: 0, unique: 0, by: {} };
    let processes = 0;
    for (const p of parts) {
      pss.total += p.total;
      pss.unique += p.unique;
      for (const [name, kib] of Object.entries(p.by)) pss.by[name] = (pss.by[name] ?? 0) + kib;
    }
    for (const app of apps) processes += processTree(app.pid).length;
    if (SMAPS) {
      mkdirSync(SMAPS, { recursive: true });
      const lines = [];
      for (const app of apps.slice(0, 1))
        for (const pid of processTree(app.pid)) {
          lines.push(`== ${commandOf(pid).join(' ').slice(0, 120)}`);
          for (const [name, kib] of topMappings(pid)) lines.push(`  ${String(kib).padStart(8)} KiB  ${name}`);
        }
      writeFileSync(path.join(SMAPS, `${kind}-${count}.txt`), lines.join('\n') + '\n');
    }
    return { shownMs, processes, pss };
  } finally {
    for (const app of apps) await app.close();
  }
}

await startWindowManager();
const results = { repeats: REPEATS, build: buildOf(mirnBin), counts: {} };
// The first start in a fresh home fills the font and shader caches: not counted.
for (const kind of ['mirn', 'bare']) await measure(kind, 1);

for (const count of COUNTS) {
  const runs = { mirn: [], bare: [] };
  for (let rep = 0; rep < REPEATS; rep++) {
    // Alternate which goes first, so that drift in the machine's load falls on both.
    for (const kind of rep % 2 === 0 ? ['mirn', 'bare'] : ['bare', 'mirn']) {
      const r = await measure(kind, count);
      runs[kind].push(r);
      log(`  ${count} × ${kind}: PSS ${round(r.pss.total / 1024, 1)} MiB in ${r.processes} processes ` +
        `(${Object.entries(r.pss.by).map(([n, k]) => `${n} ${Math.round(k / 1024)}`).join(', ')}), ` +
        `unique ${Math.round(r.pss.unique / 1024)} MiB; windows shown after ${Math.round(r.shownMs)} ms`);
    }
  }
  const med = (list, get) => median(list.map(get));
  results.counts[count] = {
    mirnMiB: med(runs.mirn, (r) => r.pss.total) / 1024,
    bareMiB: med(runs.bare, (r) => r.pss.total) / 1024,
    mirnUniqueMiB: med(runs.mirn, (r) => r.pss.unique) / 1024,
    bareUniqueMiB: med(runs.bare, (r) => r.pss.unique) / 1024,
    mirnBy: runs.mirn.at(-1).pss.by,
    runs,
  };
}

const c = results.counts;
const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');
const rows = [];
for (const count of COUNTS) {
  const x = c[count];
  rows.push([`${count} window${count > 1 ? 's' : ''}, PSS of all processes`, `${f(x.mirnMiB, 0)} MiB`, `${f(x.bareMiB, 0)} MiB`,
    f(x.mirnMiB / x.bareMiB, 2), count === 1 ? '≤ 1.2' : '']);
}
const first = COUNTS[0];
for (const count of COUNTS.slice(1)) {
  const per = (k) => (c[count][k] - c[first][k]) / (count - first);
  results.counts[count].mirnPerExtraMiB = per('mirnMiB');
  results.counts[count].barePerExtraMiB = per('bareMiB');
  rows.push([`  each window past ${first}, up to ${count}`, `${f(per('mirnMiB'), 0)} MiB`, `${f(per('bareMiB'), 0)} MiB`,
    f(per('mirnMiB') / per('bareMiB'), 2), '≤ 60 MiB']);
}
log('');
table(['memory with 1 MiB documents', 'Mirn', 'bare windows', 'ratio', 'goal'], rows, log);
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
process.exit(0);
