// Diagrams and formulas in the real application: drawn in Write mode and in
// Read mode, hostile sources that run nothing, and the source popover driven
// with real X keys and mouse, down to the bytes of the saved file.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, waitFor } from './webdriver.mjs';
import { click, deskSession, geometry, keys, savePng, screenshot, startWindowManager, type } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'drawings');
mkdirSync(docs, { recursive: true });


let driver = null;
let window = null;
const desk = deskSession(binary);
const stop = () => desk.stop();
/** Starts Mirn with a file of the given text, or with its start window when there is no file. */
const start = async (file, text) => ({ driver, window } = await desk.start(file, text));

const page = (script, ...args) => driver.execute(script, args);
const count = (selector) => page(`return document.querySelectorAll(arguments[0]).length`, selector);

/** An element's middle in the window's own coordinates. */
async function pointOf(selector, index = 0) {
  const r = await page(
    `const rect = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();
     return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, inner: window.innerHeight };`,
    selector,
    index,
  );
  const above = geometry(window).height - r.inner;
  return { x: Math.round(r.x), y: Math.round(r.y + above) };
}

/** The middle of an element once it is inside the window and has stopped moving. */
async function steadyPoint(selector, bringIntoView) {
  let last = null;
  let point = null;
  await waitFor(`${selector} in view and still`, async () => {
    // Drawings above may still grow and push it down.
    await page(bringIntoView);
    point = await pointOf(selector);
    const inView = await page(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight`, selector);
    const still = last !== null && last.x === point.x && last.y === point.y;
    last = point;
    return inView && still;
  }, 5000);
  return point;
}

// Nothing active may reach the page from a drawing.
const ACTIVE = `
  const root = document.querySelector(arguments[0]);
  const bad = [];
  for (const el of root.querySelectorAll('.diagram *, .math *, .cm-drawing *')) {
    const tag = el.localName;
    if (['script', 'iframe', 'object', 'embed', 'img', 'image', 'a', 'use'].includes(tag)) bad.push(el.outerHTML.slice(0, 120));
    for (const a of el.attributes) {
      if (/^on/i.test(a.name) || /javascript:/i.test(a.value) || (/href$/i.test(a.name) && !a.value.startsWith('#'))) {
        bad.push(tag + '[' + a.name + '=' + a.value + ']');
      }
    }
  }
  return bad;`;

const DOCUMENT = [
  '# Drawings',
  '',
  'Energy is $E = mc^2$ here.',
  '',
  '```mermaid',
  'graph TD',
  '  A[Start] --> B{Choice}',
  '  B --> C[One]',
  '  B --> D[Two]',
  '```',
  '',
  '```mermaid',
  'sequenceDiagram',
  '  Alice->>Bob: Hello',
  '  Bob-->>Alice: Hi',
  '```',
  '',
  '$$',
  '\\int_0^1 x^2 \\, dx = \\frac{1}{3}',
  '$$',
  '',
  'The end.',
  '',
].join('\n');

let ok = false;
try {
  await startWindowManager();
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['a flowchart, a sequence diagram and two formulas are drawn in Write mode and in Read mode', async () => {
      const file = path.join(docs, 'drawn.md');
      await start(file, DOCUMENT);
      const shown = Date.now();
      await waitFor('two diagrams drawn in Write mode', async () => (await count('.cm-drawing-diagram svg')) === 2, 10000);
      const firstDiagramMs = Date.now() - shown;
      await waitFor('two formulas typeset in Write mode', async () => (await count('.cm-drawing-math .katex')) === 2, 5000);
      const write = await page(`
        const d = [...document.querySelectorAll('.cm-drawing')];
        return d.map((el) => [el.tagName, el.className, el.getAttribute('role'), el.getAttribute('aria-label'),
          el.querySelector('svg')?.getAttribute('aria-roledescription') ?? null]);`);
      assert.deepEqual(write, [
        ['SPAN', 'cm-drawing cm-drawing-math cm-drawing-inline', 'img', 'Equation E = mc^2', null],
        ['DIV', 'cm-drawing cm-drawing-diagram cm-drawing-block', 'img', 'Diagram', 'flowchart-v2'],
        ['DIV', 'cm-drawing cm-drawing-diagram cm-drawing-block', 'img', 'Diagram', 'sequence'],
        ['DIV', 'cm-drawing cm-drawing-math cm-drawing-block', 'img', 'Equation \\int_0^1 x^2 \\, dx = \\frac{1}{3}', null],
      ]);
      // Labels are SVG text, not HTML; the drawing has a real size.
      const flow = await page(`
        const svg = document.querySelector('.cm-drawing-diagram svg');
        const r = svg.getBoundingClientRect();
        return { texts: [...svg.querySelectorAll('text')].map((t) => t.textContent.trim()).filter(Boolean),
          html: svg.querySelectorAll('foreignObject').length, width: r.width, height: r.height };`);
      assert.deepEqual(flow.texts.sort(), ['Choice', 'One', 'Start', 'Two']);
      assert.equal(flow.html, 0);
      assert.ok(flow.width > 50 && flow.height > 50, JSON.stringify(flow));
      assert.deepEqual(await page(ACTIVE, '#editor'), []);
      // KaTeX's faces come from the application itself, as woff2.
      await waitFor('KaTeX_Main loaded', () => page(`return [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'KaTeX_Main' && f.status === 'loaded')`), 5000);
      const faces = await page(`return [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
        .filter((rule) => rule instanceof CSSFontFaceRule && rule.style.getPropertyValue('font-family').includes('KaTeX'))
        .map((rule) => rule.style.getPropertyValue('src'))`);
      assert.equal(faces.length, 20);
      for (const src of faces) assert.match(src, /^url\("?(mirn:\/\/app)?\/assets\/KaTeX_[\w-]+\.woff2"?\) format\("woff2"\)$/);
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'drawings-write-paper.png'));

      keys('ctrl+2');
      const switched = Date.now();
      await waitFor('two diagrams drawn in Read mode', async () => (await count('#reader .diagram.drawn .diagram-drawing svg')) === 2, 5000);
      const readMs = Date.now() - switched;
      await waitFor('three formulas drawn', async () => (await count('#reader .math.drawn .katex')) === 2, 5000);
      assert.equal(await count('#reader .math-display.drawn .katex-display'), 1);
      assert.deepEqual(await page(ACTIVE, '#reader'), []);
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'drawings-read-paper.png'));

      // Another page colour: the reading view is drawn again in its colours.
      const paperFill = await page(`return getComputedStyle(document.querySelector('#reader .diagram svg .node rect, #reader .diagram svg .node polygon')).fill`);
      await page(`window.__mirn.run('view.page.black')`);
      await waitFor('drawn again in black', async () =>
        (await count('#reader .diagram.drawn svg')) === 2 &&
        (await page(`return getComputedStyle(document.querySelector('#reader .diagram svg .node rect, #reader .diagram svg .node polygon')).fill`)) !== paperFill, 5000);
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'drawings-read-black.png'));
      keys('ctrl+1');
      await waitFor('Write mode drawn in black', async () => (await count('.cm-drawing-diagram svg')) === 2, 5000);
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'drawings-write-black.png'));
      // Back to paper: the first drawings come from the cache.
      const before = Date.now();
      await page(`window.__mirn.run('view.page.paper')`);
      await waitFor('redrawn in paper', async () =>
        (await page(`return getComputedStyle(document.querySelector('.cm-drawing-diagram svg .node rect, .cm-drawing-diagram svg .node polygon')).fill`)) === paperFill, 5000);
      const cachedMs = Date.now() - before;
      assert.equal(await page(`return window.__mirn.raw()`), DOCUMENT);
      console.log(`  first diagram after the page showed: ${firstDiagramMs} ms; Read mode drawn: ${readMs} ms; cached redraw in Write mode: ${cachedMs} ms`);
    }],

    ['Down over a drawn diagram lands on the line after it, Up on the line before', async () => {
      const file = path.join(docs, 'cursor.md');
      await start(file, 'above\n```mermaid\ngraph TD\n  A --> B\n```\nbelow');
      await waitFor('the diagram drawn', async () => (await count('.cm-drawing-diagram svg')) === 1, 10000);
      keys('ctrl+Home');
      keys('Down');
      const line = () => page(`const s = window.__mirn.editor().state; return s.doc.lineAt(s.selection.main.head).number`);
      await waitFor('on the line after the diagram', async () => (await line()) === 6, 3000);
      keys('Up');
      await waitFor('back on the line before it', async () => (await line()) === 1, 3000);
    }],

    ['hostile diagrams and formulas are drawn or refused, run nothing and load nothing', async () => {
      const file = path.join(docs, 'hostile.md');
      const fence = (body) => '```mermaid\n' + body + '\n```\n\n';
      const text =
        fence('graph TD\n  A-->B\n  click A callback "tip"\n  click B "javascript:window.__pwned=1"') +
        fence('%%{init: {"securityLevel":"loose", "htmlLabels": true}}%%\ngraph TD\n  A["<img src=x onerror=window.__pwned=2>"]-->B["<script>window.__pwned=3</script>"]') +
        fence('graph TD\n  A["<a href=\'javascript:window.__pwned=4\'>x</a>"]-->B') +
        fence('graph TD\n' + 'A-->B\n'.repeat(17000)) +
        fence('graph TD\n' + Array.from({ length: 60 }, (_, i) => `subgraph s${i}\n`).join('') + 'a-->b\n' + 'end\n'.repeat(60)) +
        fence('graph LR\n' + Array.from({ length: 150 }, (_, i) => `n${i}-->n${i + 1}`).join('\n')) +
        '$\\href{javascript:window.__pwned=5}{x}$ $\\url{https://example.com/}$ $\\htmlData{a=b}{x}$ ' +
        '$\\includegraphics{https://example.com/a.png}$ $\\def\\a{\\a\\a}\\a$\n\n' +
        '$$' + 'x+'.repeat(50000) + 'x$$\n\n' +
        '$$' + 'x+'.repeat(1499) + 'xy$$\n';
      await start(file, text);
      // The longest time the page could not answer a timer: how long the window froze.
      await page(`let t = performance.now(); window.__longest = 0;
        setInterval(() => { const n = performance.now(); window.__longest = Math.max(window.__longest, n - t); t = n; }, 20);`);
      const opened = Date.now();
      keys('ctrl+2');
      await waitFor('the six diagrams drawn or refused', async () =>
        (await count('#reader .diagram.drawn, #reader .diagram .diagram-error')) === 6, 30000);
      await waitFor('the seven formulas drawn or refused', async () =>
        (await count('#reader .math.drawn, #reader .math.math-error')) === 7, 30000);
      const tookMs = Date.now() - opened;
      const outcome = await page(`return [...document.querySelectorAll('#reader .diagram, #reader .math')].map((el) =>
        el.classList.contains('drawn') ? 'drawn' : 'error: ' + (el.querySelector('.diagram-error')?.textContent ?? el.title).slice(0, 200))`);
      console.log('  ' + outcome.map((o) => o.slice(0, 90)).join('\n  ') + `\n  all settled in ${tookMs} ms; the longest freeze ${Math.round(await page('return window.__longest'))} ms`);
      assert.equal(await page(`return window.__pwned ?? null`), null);
      assert.deepEqual(await page(ACTIVE, '#reader'), []);
      assert.equal(outcome[3], 'error: This diagram could not be drawn. This diagram is longer than 20000 characters.');
      assert.match(outcome[5], /^error: This diagram could not be drawn\. Edge limit exceeded\. 100 edges found/);
      // Each drawing has a task of its own: no one of them held the window for
      // most of the time they took together. A ratio, so a loaded machine that
      // slows every drawing alike does not fail it.
      const longest = await page('return window.__longest');
      assert.ok(longest < 0.6 * tookMs, `the longest freeze ${Math.round(longest)} ms of ${tookMs} ms`);
      assert.match(outcome[10], /^error: Not drawn: Too many expansions/);
      assert.equal(outcome[11], 'error: Not drawn: This formula is longer than 3000 characters.');
      assert.equal(outcome[12], 'drawn');
      assert.equal(outcome.length, 13);
      keys('ctrl+1');
      await waitFor('Write mode again', async () => (await count('.cm-drawing-diagram svg')) >= 3, 5000);
      assert.deepEqual(await page(ACTIVE, '#editor'), []);
      assert.equal(await page(`return window.__mirn.raw()`), text);
    }],

    ['the popover edits a formula with a live preview, applies it, and the file holds exactly the new source', async () => {
      const file = path.join(docs, 'popover.md');
      await start(file, DOCUMENT);
      await waitFor('the formulas typeset', async () => (await count('.cm-drawing-math .katex')) === 2, 10000);
      await waitFor('the diagrams drawn', async () => (await count('.cm-drawing-diagram svg')) === 2, 10000);
      // The cursor on the line after the formula brings it into view.
      const block = await steadyPoint('.cm-drawing-math.cm-drawing-block',
        `const v = window.__mirn.editor(); v.dispatch({ selection: { anchor: v.state.doc.toString().indexOf('The end.') }, scrollIntoView: true })`);
      click(window, block.x, block.y);
      await waitFor('the popover', async () => (await count('dialog.drawing-popover[open]')) === 1, 3000);
      assert.equal(await page(`return document.querySelector('.drawing-popover textarea').value`), '\\int_0^1 x^2 \\, dx = \\frac{1}{3}');
      assert.equal(await page(`return document.activeElement?.className`), 'drawing-popover-source');
      // The native menu's Ctrl+A would select the document as well: the text is selected as by a triple click.
      await page(`document.querySelector('.drawing-popover textarea').select()`);
      type('\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}');
      await waitFor('the preview follows', () => page(`
        const ann = document.querySelector('.drawing-popover-preview annotation');
        return !!document.querySelector('.drawing-popover-preview .katex') && document.querySelector('.drawing-popover-preview').textContent.includes('∑')`), 3000);
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'drawings-popover.png'));
      // Placed under or over the drawing, inside the window.
      const placed = await page(`const p = document.querySelector('dialog.drawing-popover').getBoundingClientRect();
        const d = document.querySelector('.cm-drawing-math.cm-drawing-block').getBoundingClientRect();
        return { inside: p.top >= 8 && p.bottom <= window.innerHeight - 7.5 && p.left >= 12 && p.right <= window.innerWidth - 12,
          clear: p.top >= d.bottom + 7 || p.bottom <= d.top - 7, width: p.width, wanted: Math.min(560, window.innerWidth - 24) }`);
      assert.deepEqual(placed, { inside: true, clear: true, width: placed.wanted, wanted: placed.wanted });
      keys('ctrl+Return');
      await waitFor('the popover closed', async () => (await count('dialog.drawing-popover')) === 0, 3000);
      const expected = DOCUMENT.replace('\\int_0^1 x^2 \\, dx = \\frac{1}{3}', '\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}');
      assert.equal(await page(`return window.__mirn.raw()`), expected);
      await waitFor('the new formula drawn', async () => (await page(`return document.querySelector('.cm-drawing-math.cm-drawing-block')?.getAttribute('aria-label')`)) === 'Equation \\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}', 3000);
      // The inline one: Escape closes without a change.
      const inline = await steadyPoint('.cm-drawing-math.cm-drawing-inline',
        `window.__mirn.editor().dispatch({ selection: { anchor: 0 }, scrollIntoView: true })`);
      click(window, inline.x, inline.y);
      await waitFor('the inline popover', async () => (await count('dialog.drawing-popover[open]')) === 1, 3000);
      type('+1');
      keys('Escape');
      await waitFor('closed again', async () => (await count('dialog.drawing-popover')) === 0, 3000);
      assert.equal(await page(`return window.__mirn.raw()`), expected);
      // The editor has the focus back: the save key reaches the page.
      keys('ctrl+s');
      await waitFor('the file saved', () => readFileSync(file, 'utf8') === expected, 5000);
    }],
  ]));
} finally {
  await driver?.quit().catch(() => {});
}
process.exit(ok ? 0 : 1);
