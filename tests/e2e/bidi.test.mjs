// Arabic, Hebrew and English lines in the real application: each block laid
// out from the side its own words begin, in Write, Source and Read mode and in
// the exported HTML and PDF; Home, End and the arrow keys moving the caret the
// way the line runs; and the file's bytes untouched by all of it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, waitFor } from './webdriver.mjs';
import { click, deskSession, keys, pointIn, startWindowManager, type } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'bidi');
mkdirSync(docs, { recursive: true });
// The save dialog's stand-in: its file holds the answer.
const answerFile = path.join(scratch, 'save-dialog');
process.env.MIRN_TEST_SAVE_DIALOG = answerFile;
const answerDialog = (answer) => {
  writeFileSync(answerFile, answer + '\n');
  rmSync(answerFile + '.asked', { force: true });
};

const TEXT = [
  '# عنوان المقالة',
  '',
  'English paragraph here.',
  '',
  'שלום עולם, זו פסקה בעברית.',
  '',
  '- عنصر في القائمة',
  '- English item',
  '',
  '> اقتباس باللغة العربية',
  '',
  'English first, ثم عربي.',
  '',
].join('\r\n');

// Each probe: a block's first words and the side they must stand on.
const PROBES = [
  ['عنوان', 'right'],
  ['English paragraph', 'left'],
  ['שלום', 'right'],
  ['عنصر', 'right'],
  ['English item', 'left'],
  ['اقتباس', 'right'],
  ['English first', 'left'],
];

// In the page: where the words stand in the block that shows them, against its inner edges.
const SIDES = `
  const [blocks, probes, whole] = arguments;
  const out = {};
  for (const [words] of probes) {
    const block = [...document.querySelectorAll(blocks)].find((el) => el.offsetParent && el.textContent.includes(words));
    if (!block) { out[words] = 'not shown'; continue; }
    const range = document.createRange();
    if (whole) range.selectNodeContents(block);
    else {
      const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = n.data.indexOf(words);
        if (at >= 0) { range.setStart(n, at); range.setEnd(n, at + words.length); break; }
      }
    }
    const w = range.getBoundingClientRect();
    const r = block.getBoundingClientRect();
    const s = getComputedStyle(block);
    const left = w.left - (r.left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft));
    const right = r.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight) - w.right;
    out[words] = right < 3 && left > 100 ? 'right' : left < 3 && right > 100 ? 'left' : 'neither ' + Math.round(left) + '/' + Math.round(right);
  }
  return out;`;

const desk = deskSession(binary);
let driver = null;
let window = null;
const page = (script, ...args) => driver.execute(script, args);
const notice = () => page(`const n = document.getElementById('notice'); return n.hidden ? '' : n.textContent`);
const mode = () => page('return document.body.dataset.mode');
const want = Object.fromEntries(PROBES);

/** The caret as drawn, once it stands where the editor put it: its left edge on screen, and its place in its line. */
const caret = () =>
  waitFor('the caret drawn in its place', () =>
    page(`const view = window.__mirn.editor();
      const drawn = document.querySelector('.cm-cursor-primary')?.getBoundingClientRect();
      const { head, assoc } = view.state.selection.main;
      const place = view.coordsAtPos(head, assoc || 1);
      const line = view.state.doc.lineAt(head);
      if (!drawn || !place || Math.abs(drawn.left - place.left) > 2) return null;
      return { x: Math.round(drawn.left), at: head - line.from, length: line.length };`), 3000);

let ok = false;
try {
  await startWindowManager();
  const file = path.join(docs, 'mixed.md');
  ok = await runChecks([
    ['every block stands on the side its words begin, in Write, Source and Read mode', async () => {
      ({ driver, window } = await desk.start(file, TEXT));
      for (const [name, shortcut, blocks, whole] of [
        ['write', 'ctrl+1', '.cm-line', false],
        ['source', 'ctrl+3', '.cm-line', true],
        ['read', 'ctrl+2', '#reader h1, #reader p, #reader li', false],
      ]) {
        keys(shortcut);
        await waitFor(`${name} mode`, async () => (await mode()) === name, 5000);
        const sides = await waitFor(`the ${name} layout`, async () => {
          const seen = await page(SIDES, blocks, PROBES, whole);
          return Object.values(seen).every((s) => s === 'left' || s === 'right') && seen;
        }, 5000).catch(async () => page(SIDES, blocks, PROBES, whole));
        assert.deepEqual(sides, want, `${name} mode`);
      }
      keys('ctrl+1');
      await waitFor('Write mode', async () => (await mode()) === 'write', 5000);
    }],

    ['Home, End and the arrow keys move the caret the way each line runs', async () => {
      for (const [name, shortcut] of [['write', 'ctrl+1'], ['source', 'ctrl+3']]) {
        keys(shortcut);
        await waitFor(`${name} mode`, async () => (await mode()) === name, 5000);
        for (const words of ['שלום', 'عنصر']) {
          const at = await pointIn(driver, window, '.cm-content', words);
          click(window, at.x, at.y);
          keys('Home');
          const start = await waitFor('the caret at the start', async () => { const c = await caret(); return c.at < 3 && c; }, 3000);
          keys('End');
          const end = await waitFor('the caret at the end', async () => { const c = await caret(); return c.at === c.length && c.x !== start.x && c; }, 3000);
          assert.ok(end.x < start.x - 100, `${name} ${words}: End goes left, from ${start.x} to ${end.x}`);
          keys('Home');
          await waitFor('the caret back at the start', async () => (await caret()).x === start.x, 3000).catch(async () =>
            assert.fail(`${name} ${words}: Home again: ${JSON.stringify([start, end, await caret()])}`));
          keys('Left');
          const left = await waitFor('the caret one step left', async () => { const c = await caret(); return c.x !== start.x && c; }, 3000);
          assert.ok(left.x < start.x && left.at === start.at + 1, `${name} ${words}: Left goes on into the line: ${JSON.stringify([start, left])}`);
        }
        const english = await pointIn(driver, window, '.cm-content', 'English paragraph');
        click(window, english.x, english.y);
        keys('Home');
        const start = await waitFor('the caret at the start', async () => { const c = await caret(); return c.at === 0 && c; }, 3000);
        keys('End');
        const end = await waitFor('the caret at the end', async () => { const c = await caret(); return c.at === c.length && c; }, 3000);
        assert.ok(end.x > start.x + 100, `${name} English: End goes right, from ${start.x} to ${end.x}`);
      }
    }],

    ['words typed at the end of a Hebrew line are saved there, every other byte as it was', async () => {
      keys('ctrl+1');
      await waitFor('Write mode', async () => (await mode()) === 'write', 5000);
      const at = await pointIn(driver, window, '.cm-content', 'שלום');
      click(window, at.x, at.y);
      // End, on the left of the line: the words go after its last one.
      keys('End');
      type(' סוף');
      keys('ctrl+s');
      const saved = TEXT.replace('בעברית.', 'בעברית. סוף');
      await waitFor('the saved words', () => readFileSync(file, 'utf8') === saved, 10000).catch(() =>
        assert.equal(readFileSync(file, 'utf8'), saved));
    }],

    ['the exported HTML and PDF lay out each block the same way', async () => {
      const html = path.join(docs, 'mixed.html');
      answerDialog(html);
      await page(`window.__mirn.run('file.exportHtml')`);
      await waitFor('the HTML export', async () => (await notice()) === 'Exported mixed.html.', 30000);
      const exported = readFileSync(html, 'utf8');
      for (const [tag, words] of [['h1', 'عنوان'], ['p', 'שלום'], ['ul', 'عنصر'], ['blockquote', 'اقتباس']]) {
        assert.match(exported, new RegExp(`<${tag}\\b[^>]*\\bdir="rtl"[^>]*>\\s*(<p[^>]*>|<li[^>]*>)?${words}`), `${tag} of ${words}`);
      }
      assert.match(exported, /<li\b[^>]*\bdir="ltr"[^>]*>English item/);
      assert.match(exported, /<p\b(?![^>]*\bdir=)[^>]*>English paragraph/);
      assert.match(exported, /padding-inline-start/);

      const pdf = path.join(docs, 'mixed.pdf');
      answerDialog(pdf);
      await page(`window.__mirn.run('file.exportPdf')`);
      await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
      keys('Return');
      await waitFor('the PDF export', async () => (await notice()) === 'Exported mixed.pdf.', 60000);
      const xml = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
      const words = [...xml.matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)]
        .map(([, x0, x1, text]) => ({ x0: +x0, x1: +x1, text }));
      const page0 = xml.match(/<page width="([\d.]+)"/);
      const width = Number(page0[1]);
      // A right-to-left word comes out in the order it is drawn, in its shaped letters.
      const logical = (text) => [...text.normalize('NFKC')].reverse().join('');
      const find = (text) => words.find((w) => w.text === text || logical(w.text) === text) ?? assert.fail(`${text} not in the PDF: ${words.map((w) => w.text).join(' ')}`);
      // The right-to-left blocks end at the right margin, the English ones begin at the left.
      const left = Math.min(...words.map((w) => w.x0));
      const right = Math.max(...words.map((w) => w.x1));
      assert.ok(right > width / 2 && left < width / 2, `the text spans the page: ${left}..${right} of ${width}`);
      for (const text of ['שלום', 'عنصر', 'اقتباس']) assert.ok(right - find(text).x1 < 30, `${text} at the right: ${JSON.stringify(find(text))}, margin ${right}`);
      for (const text of ['English', 'paragraph']) assert.ok(find(text).x0 - left < 60, `${text} at the left: ${JSON.stringify(find(text))}, margin ${left}`);
    }],
  ]);
} finally {
  await desk.stop();
}
process.exit(ok ? 0 : 1);
