// Reading-view figures in headless Chromium, for a generated 10 MiB Markdown
// document (headings, lists, links, emphasis, code): the real editor, its
// background parse done, switches to Read mode from the top and from the
// middle of the text. Reported: the first frame and the first screen (the
// visible area covered by rendered text at the wanted line), where the view
// settles, the total time until every part is in, the longest main-thread
// task up to the first screen (thread time) and after it (wall and thread
// time, from a trace) with how many took over 8 ms, gaps between frames, and
// key (PageDown) and wheel latency while the parts come (event to painted
// frame). Figures only; it fails only when the harness cannot run.
//   node bench/reader.mjs [results.json]
// MIRN_BENCH_MIB (default 10), MIRN_BENCH_INPUTS (PageDowns and wheel turns each, default 15).
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const MIB = Number(process.env.MIRN_BENCH_MIB ?? 10);
const INPUTS = Number(process.env.MIRN_BENCH_INPUTS ?? 15);
const resultsPath = process.argv[2];

const work = mkdtempSync(path.join(os.tmpdir(), 'mirn-reader-bench-'));
const harness = path.join(work, 'harness');
const outDir = path.join(work, 'dist');
mkdirSync(harness);
const page = (file) => JSON.stringify(path.join(root, 'page', file));

writeFileSync(path.join(harness, 'index.html'), `<!doctype html>
<html lang="en">
  <head><meta charset="utf-8" /><title>Reader bench</title><script type="module" src="./main.ts"></script></head>
  <body data-mode="write">
    <div id="app"><main id="page"><div id="editor"></div><article id="reader" tabindex="0" hidden></article></main></div>
    <span id="vim-mode" hidden></span>
  </body>
</html>
`);

// The page: the real editor, reading view and enhancement, wired as page/main.ts wires them.
writeFileSync(path.join(harness, 'main.ts'), `
import { forceParsing } from ${JSON.stringify(path.join(root, 'node_modules/@codemirror/language/dist/index.js'))};
import { createEditor } from ${page('editor/setup')};
import { needsEnhance, renderMarkdown } from ${page('render/markdown')};
import { progressiveReader } from ${page('render/reader')};
import { enhance } from ${page('render/enhance')};
import ${page('style.css')};
import ${page('render/themes.css')};
import ${page('render/doc.css')};

const editor = createEditor(document.getElementById('editor')!, '');
const enhanceReader = (root: HTMLElement) => {
  if (needsEnhance(root)) void enhance(root, { documentName: 'bench.md' });
};
const writer = progressiveReader({ onPart: enhanceReader });
editor.setReaderRenderer((text) => renderMarkdown(text));
editor.setReaderWriter(writer);
editor.onReaderRendered(enhanceReader);

const afterFrame = () =>
  new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

function markdown(bytes: number): string {
  const blocks: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      (i % 10 === 0 ? \`# Chapter \${i / 10}\\n\\n\` : '') +
      \`## Section \${i % 25}\\n\\n\` +
      \`Some *emphasis* and **strong** words, a [link](https://example.org/\${i}) and \\\`code\\\` in paragraph \${i}. \` +
      \`The quick brown fox jumps over the lazy dog, see www.example.com/\${i} for more.\\n\` +
      \`A second line with _more_ words, ~~struck~~ text and a [section link](#section-\${i % 25}).\\n\\n\` +
      \`- item one\\n- item two with **more** words\\n  - nested *item*\\n- [ ] a task\\n\\n\` +
      \`1. first\\n2. second\\n\\n\` +
      (i % 3 === 0 ? '\`\`\`js\\nconst x = ' + i + ';\\nfunction f(a) {\\n  return a * 2;\\n}\\n\`\`\`\\n\\n' : '') +
      (i % 5 === 0 ? \`> A quote \${i}\\n> over two lines\\n\\n\` : '') +
      (i % 7 === 0 ? \`| a | b |\\n|---|:-:|\\n| \${i} | x |\\n\\n\` : '');
    blocks.push(block);
    size += block.length;
  }
  return blocks.join('');
}

const latencies: { key: number[]; wheel: number[] } = { key: [], wheel: [] };
const timed = (list: number[]) => (event: Event) => {
  const start = event.timeStamp;
  afterFrame().then((end) => list.push(end - start));
};
addEventListener('keydown', timed(latencies.key), { capture: true });
addEventListener('wheel', timed(latencies.wheel), { capture: true, passive: true });

let readStart = 0;
// Gaps between frames while the parts come: how long the page could not draw.
const gaps: number[] = [];
let framing = false;
function frames(last = performance.now()) {
  if (!framing) return;
  requestAnimationFrame((now) => {
    gaps.push(now - last);
    frames(now);
  });
}
const pageArea = () => document.getElementById('page')!;

// Whether rendered text covers the top, middle and bottom of the visible area.
function covered(): boolean {
  const area = pageArea().getBoundingClientRect();
  const x = document.getElementById('reader')!.getBoundingClientRect().left + 48;
  return [area.top + 40, (area.top + area.bottom) / 2, area.bottom - 40].every((y) => {
    const hit = document.elementFromPoint(x, y);
    const part = hit?.closest('#reader .read-part');
    return part ? part.firstElementChild !== null : hit?.closest('#reader') !== null && hit?.closest('#reader')?.firstElementChild !== null;
  });
}

// The document line (1-based) of the first block near the top of the visible area.
function lineAtTop(): number | null {
  const area = pageArea().getBoundingClientRect();
  const x = document.getElementById('reader')!.getBoundingClientRect().left + 48;
  for (let y = area.top + 4; y < area.top + 200; y += 8) {
    const el = document.elementFromPoint(x, y)?.closest<HTMLElement>('#reader [data-line]');
    if (el) return Number(el.dataset.line) + 1;
  }
  return null;
}

Object.assign(window, {
  bench: {
    async load(mib: number, at: 'top' | 'middle') {
      const text = markdown(mib * 1024 * 1024);
      editor.loadText(text);
      await afterFrame();
      const v = editor.view;
      if (at === 'middle') {
        const line = v.state.doc.line(Math.floor(v.state.doc.lines / 2));
        v.dispatch({ selection: { anchor: line.from } });
        const area = pageArea();
        area.scrollTop = v.lineBlockAt(line.from).top + v.documentTop - area.getBoundingClientRect().top + area.scrollTop - 8;
      }
      // Write mode's parser is done first, so that its background work does not count here.
      forceParsing(v, v.state.doc.length, 600000);
      await afterFrame();
      await afterFrame();
      return { bytes: text.length, lines: v.state.doc.lines, wanted: editor.topLine() };
    },
    // Switches to Read mode; gives the time to the first frame whose visible
    // area is covered at the wanted line (within a screen's worth of lines).
    async read(wanted: number) {
      const start = (readStart = performance.now());
      editor.setMode('read');
      framing = true;
      gaps.length = 0;
      const firstFrame = (await afterFrame()) - start;
      let firstScreen = -1;
      for (let frame = firstFrame; performance.now() - start < 120000; frame = (await afterFrame()) - start) {
        const top = lineAtTop();
        if (covered() && top !== null && Math.abs(top - wanted) <= 40) {
          firstScreen = frame;
          break;
        }
      }
      performance.mark('mirn-first-screen');
      gaps.length = 0;
      frames();
      return { firstFrame, firstScreen, start, covered: covered(), top: lineAtTop() };
    },
    latencies: () => ({ key: latencies.key.splice(0), wheel: latencies.wheel.splice(0) }),
    pending: () => (writer as { pending(): boolean }).pending(),
    elapsed: () => performance.now() - readStart,
    gaps: () => {
      framing = false;
      return gaps.splice(0);
    },
    lineAtTop,
    parts: () => document.querySelectorAll('#reader .read-part').length,
  },
});
`);

await build({
  configFile: false,
  root: harness,
  base: './',
  publicDir: false,
  logLevel: 'warn',
  build: { outDir, emptyOutDir: true, target: 'es2022' },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const file = path.join(outDir, path.normalize(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html');
  try {
    const body = readFileSync(file === outDir ? path.join(outDir, 'index.html') : file);
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : null);
const round = (n) => (n === null ? null : +n.toFixed(1));

// The renderer's main-thread tasks in a trace, and the moment of a mark.
function tasksOf(trace) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const mark = events.find((e) => e.name === 'mirn-first-screen' && e.pid === main?.pid);
  const tasks = events.filter((e) => e.ph === 'X' && e.pid === main?.pid && e.tid === main?.tid && e.cat === 'toplevel' && e.dur);
  return { tasks, markTs: mark?.ts ?? null };
}

const results = [];
try {
  for (const at of ['top', 'middle']) {
    const tab = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    await tab.goto(url);
    await tab.waitForFunction(() => 'bench' in window);
    const loaded = await tab.evaluate(([m, where]) => window.bench.load(m, where), [MIB, at]);
    await browser.startTracing(tab, { categories: ['toplevel', 'blink.user_timing'] });
    const read = await tab.evaluate((wanted) => window.bench.read(wanted), loaded.wanted);
    // Where the view stands once it has put the wanted line in place.
    await tab.waitForTimeout(300);
    const settledLine = await tab.evaluate(() => window.bench.lineAtTop());
    await tab.evaluate(() => window.bench.latencies());
    await tab.mouse.move(600, 450);
    for (let i = 0; i < INPUTS; i++) {
      await tab.keyboard.press('PageDown');
      await tab.waitForTimeout(150);
    }
    for (let i = 0; i < INPUTS; i++) {
      await tab.mouse.wheel(0, i % 2 ? -500 : 700);
      await tab.waitForTimeout(150);
    }
    await tab.waitForTimeout(300);
    const lat = await tab.evaluate(() => window.bench.latencies());
    const stillRendering = await tab.evaluate(() => window.bench.pending());
    const deadline = Date.now() + 600000;
    while ((await tab.evaluate(() => window.bench.pending())) && Date.now() < deadline) await tab.waitForTimeout(100);
    const totalMs = Math.round(await tab.evaluate(() => window.bench.elapsed()));
    const gaps = (await tab.evaluate(() => window.bench.gaps())).sort((a, b) => a - b);
    const { tasks, markTs } = tasksOf(await browser.stopTracing());
    const later = tasks.filter((t) => markTs !== null && t.ts >= markTs);
    const after = later.map((t) => t.dur / 1000).sort((a, b) => a - b);
    // Thread time as well: on a busy machine a task's wall time also holds time it was not running.
    const afterCpu = later.map((t) => (t.tdur ?? t.dur) / 1000).sort((a, b) => a - b);
    const all = tasks.map((t) => t.dur / 1000).sort((a, b) => a - b);
    const firstCpu = tasks.filter((t) => markTs === null || t.ts < markTs).map((t) => (t.tdur ?? t.dur) / 1000).sort((a, b) => a - b);
    const key = lat.key.sort((a, b) => a - b);
    const wheel = lat.wheel.sort((a, b) => a - b);
    const row = {
      size: `${MIB} MiB`, from: at, lines: loaded.lines, parts: await tab.evaluate(() => window.bench.parts()),
      firstFrameMs: round(read.firstFrame), firstScreenMs: round(read.firstScreen), totalMs,
      longestTaskMs: round(all.at(-1) ?? null), longestTaskBeforeFirstScreenCpuMs: round(firstCpu.at(-1) ?? null),
      longestTaskAfterFirstScreenMs: round(after.at(-1) ?? null),
      tasksOver8Ms: after.filter((d) => d > 8).length, tasksOver50Ms: after.filter((d) => d > 50).length,
      longestTaskCpuMs: round(afterCpu.at(-1) ?? null), tasksOver8MsCpu: afterCpu.filter((d) => d > 8).length,
      keyMedianMs: round(quantile(key, 0.5)), keyP95Ms: round(quantile(key, 0.95)), keyMaxMs: round(key.at(-1) ?? null),
      wheelMedianMs: round(quantile(wheel, 0.5)), wheelP95Ms: round(quantile(wheel, 0.95)), wheelMaxMs: round(wheel.at(-1) ?? null),
      frameGapP95Ms: round(quantile(gaps, 0.95)), frameGapMaxMs: round(gaps.at(-1) ?? null),
      inputsWhileRendering: stillRendering, wantedLine: loaded.wanted, lineAtTopOnceSettled: settledLine,
    };
    results.push(row);
    console.log(JSON.stringify(row));
    await tab.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
console.table(results);
if (resultsPath) writeFileSync(resultsPath, JSON.stringify(results, null, 2));
