// Write mode's live preview in the built page (browser preview, headless
// Chromium): what needs layout, keys and real styles.
//   node tests/e2e/write.test.mjs [page-dist] — screenshots go to a temporary folder.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { servePage, startChromium } from './chromium.mjs';
import { runChecks } from './webdriver.mjs';

const dist = path.resolve(process.argv[2] ?? 'build/page-dist');
const { server, origin } = await servePage(dist);
const shots = mkdtempSync(path.join(os.tmpdir(), 'mirn-write-shots-'));
const chromiumRun = await startChromium({ viewport: { width: 1100, height: 900 } });
const browser = chromiumRun.browser;

// The theme's colours as the browser computes them, for comparing with styles.
function themeColours() {
  const probe = document.createElement('span');
  document.body.append(probe);
  const colour = (v, prop = 'color') => {
    probe.style[prop] = `var(${v})`;
    return getComputedStyle(probe)[prop];
  };
  const want = {
    ink: colour('--ink'), accent: colour('--accent'), muted: colour('--muted'),
    page: colour('--page', 'backgroundColor'), surface: colour('--surface', 'backgroundColor'), mark: colour('--mark', 'backgroundColor'),
  };
  probe.remove();
  return want;
}

const RICH = [
  '# A rich page',
  '',
  'Some **strong** and *soft* words, ~~gone~~, ==marked==, `code`, <u>under</u> and a [link](https://example.org).',
  'A note[^n] sits here.',
  '',
  '## Lists',
  '',
  '- one',
  '  - nested',
  '1. first',
  '- [ ] open task',
  '- [x] done task',
  '',
  '> A quiet quote',
  '> over two lines',
  '',
  '> [!WARNING] Mind the gap',
  '> Between train and platform.',
  '',
  '```js',
  'const answer = 42; // the answer',
  'function f() { return "x"; }',
  '```',
  '',
  '***',
  '',
  '![a cat](pics/cat.png)',
  '',
  '[^n]: The note text.',
  '',
].join('\n');

let ok = false;
try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));

  await page.goto(origin + '/');
  await page.waitForSelector('.cm-editor.mode-write');

  // Replaces the document and puts the cursor at `at` (an offset, or the end of a line by text).
  const setDoc = (text, at = 0) => page.evaluate(([t, a]) => {
    const view = window.__mirn.editor();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t } });
    view.dispatch({ selection: { anchor: a } });
    view.focus();
  }, [text, at]);
  const raw = () => page.evaluate(() => window.__mirn.editor().state.doc.toString());
  const head = () => page.evaluate(() => {
    const s = window.__mirn.editor().state;
    const h = s.selection.main.head;
    return { line: s.doc.lineAt(h).number, col: h - s.doc.lineAt(h).from };
  });
  const shownText = () => page.evaluate(() => document.querySelector('.cm-content').innerText);
  const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

  ok = await runChecks([
    ['Backspace deletes letters, never hidden marks, and one-letter spans go whole', async () => {
      await setDoc('Some **bold**', 13);
      await page.keyboard.press('Backspace');
      assert.equal(await raw(), 'Some **bol**');
      await page.keyboard.press('Backspace');
      assert.equal(await raw(), 'Some **bo**');
      await setDoc('x *a* y', 5);
      await page.keyboard.press('Backspace');
      assert.equal(await raw(), 'x  y');
      await setDoc('- [ ] task', 6);
      await page.keyboard.press('Backspace');
      assert.equal(await raw(), 'task');
      // Moving left over a hidden closing mark takes one key press.
      await setDoc('a **b** c', 9);
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.type('Z');
      assert.equal(await raw(), 'a **bZ** c');
    }],
    ['Down through a fenced block never rests on a fence; a final fence gets a line below', async () => {
      await setDoc('before\n```js\nlet a = 1;\nlet b = 2;\n```\nafter', 0);
      const lines = [];
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('ArrowDown');
        lines.push((await head()).line);
      }
      assert.deepEqual(lines, [3, 4, 6, 6]);
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
      assert.equal((await head()).line, 1);
      await setDoc('```\ncode\n```', 8);
      await page.keyboard.press('ArrowDown');
      assert.equal(await raw(), '```\ncode\n```\n');
      assert.deepEqual(await head(), { line: 4, col: 0 });
      await setDoc('```\ncode\n\n```', 9);
      await page.keyboard.press('Enter');
      assert.equal(await raw(), '```\ncode\n```\n');
      assert.deepEqual(await head(), { line: 4, col: 0 });
    }],
    ['Ctrl+Alt+E shows the syntax dimmed and hides it again; pictures stay pictures', async () => {
      await setDoc('# Title with **bold**\n\n![cat](pics/cat.png) and [a](https://x.org)', 0);
      await frame();
      const hiddenText = await shownText();
      assert.ok(!hiddenText.includes('**') && !hiddenText.includes('#') && !hiddenText.includes('https'), hiddenText);
      assert.equal(await page.locator('.cm-widget-image').textContent(), 'Picture: cat');
      await page.keyboard.press('Control+Alt+e');
      await frame();
      assert.equal(await page.evaluate(() => document.body.dataset.syntax), 'true');
      const shown = await shownText();
      assert.ok(shown.includes('# Title with **bold**') && shown.includes('](https://x.org)'), shown);
      assert.ok(!shown.includes('![cat]'), shown);
      assert.equal(await page.locator('.cm-widget-image').count(), 1);
      const dim = await page.evaluate(() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--tertiary)';
        document.body.append(probe);
        const want = getComputedStyle(probe).color;
        probe.remove();
        return [...document.querySelectorAll('.cm-syntax')].map((e) => getComputedStyle(e).color === want);
      });
      assert.ok(dim.length >= 3 && dim.every(Boolean), JSON.stringify(dim));
      // With the syntax shown the cursor may stand before the heading marks.
      await page.keyboard.press('Control+Home');
      assert.deepEqual(await head(), { line: 1, col: 0 });
      await page.keyboard.press('Control+Alt+e');
      await frame();
      assert.equal(await shownText(), hiddenText);
    }],
    ['a task box toggles its marker and a footnote shows its note on hover', async () => {
      await setDoc('- [ ] buy milk\n\nText[^1].\n\n[^1]: The note.', 0);
      await frame();
      const box = page.locator('.cm-task-box');
      assert.equal(await box.getAttribute('aria-checked'), 'false');
      assert.equal(await box.getAttribute('title'), 'Mark as done (Ctrl+Enter)');
      await box.click();
      assert.ok((await raw()).startsWith('- [x] buy milk'));
      assert.equal(await page.locator('.cm-task-box').getAttribute('aria-checked'), 'true');
      const ref = page.locator('.cm-footnote-ref');
      assert.equal(await ref.textContent(), '1');
      await ref.hover();
      const tip = await page.evaluate(() => {
        const t = document.querySelector('.footnote-tip');
        const r = document.querySelector('.cm-footnote-ref').getBoundingClientRect();
        return t && { text: t.textContent, role: t.getAttribute('role'), above: t.getBoundingClientRect().bottom <= r.top };
      });
      assert.deepEqual(tip, { text: 'The note.', role: 'tooltip', above: true });
      await page.mouse.move(5, 5);
      assert.equal(await page.locator('.footnote-tip').count(), 0);
    }],
    ['a rich document looks right in every theme', async () => {
      await setDoc(RICH, 0);
      // Code colours arrive once the language list and the language have loaded.
      await page.waitForSelector('.cm-code .tok-keyword', { timeout: 15000 });
      for (const theme of ['paper', 'white', 'grey', 'black']) {
        await page.evaluate((t) => { document.documentElement.dataset.theme = t; }, theme);
        await frame();
        const want = await page.evaluate(themeColours);
        const looks = await page.evaluate((want) => {
          const style = (sel) => getComputedStyle(document.querySelector(sel));
          const body = parseFloat(getComputedStyle(document.querySelector('.cm-content')).fontSize);
          const quote = style('.cm-quote:not(.cm-callout)');
          const warning = style('.cm-callout-warning');
          return {
            h1: +(parseFloat(style('.cm-h1').fontSize) / body).toFixed(2),
            h1Weight: style('.cm-h1').fontWeight,
            strong: style('.cm-strong').fontWeight,
            em: style('.cm-em').fontStyle,
            strike: [style('.cm-strike').textDecorationLine, style('.cm-strike').color === want.muted],
            mark: style('.cm-mark').backgroundColor === want.mark,
            link: [style('.cm-link').color === want.accent, document.querySelector('.cm-link').dataset.href],
            quote: [quote.borderLeftWidth, quote.borderLeftColor === want.accent, quote.fontStyle, quote.color === want.muted],
            callout: [warning.borderLeftColor, warning.fontStyle, document.querySelector('.cm-widget-callout').textContent],
            code: [style('.cm-code').backgroundColor === want.surface, style('.cm-code').fontSize !== style('.cm-content').fontSize],
            fence: Math.round(document.querySelector('.cm-fence-open').getBoundingClientRect().height),
            label: document.querySelector('.cm-widget-code-label').textContent,
            rule: Math.round(document.querySelector('.cm-widget-rule').getBoundingClientRect().height),
            leads: [...document.querySelectorAll('.cm-lead')].map((e) => e.textContent || e.firstElementChild?.className),
            footnote: [document.querySelector('.cm-footnote-ref').textContent, style('.cm-footnote-ref').color === want.accent],
            picture: document.querySelector('.cm-widget-image').textContent,
          };
        }, want);
        assert.deepEqual(looks, {
          h1: 1.73, h1Weight: '650', strong: '700', em: 'italic', strike: ['line-through', true], mark: true,
          link: [true, 'https://example.org'],
          quote: ['2px', true, 'italic', true],
          callout: ['rgb(181, 83, 47)', 'normal', 'Warning'],
          code: [true, true], fence: 10, label: 'js', rule: 1,
          leads: ['•', '•', '1.', 'cm-task-box', 'cm-task-box checked', '1'],
          footnote: ['1', true], picture: 'Picture: a cat',
        }, theme);
        const text = await shownText();
        for (const mark of ['**', '~~', '==', '](', '```', '[^n]', '> ', '[!WARNING]', '![']) {
          assert.ok(!text.includes(mark), `${theme}: ${mark} shown`);
        }
        await page.screenshot({ path: path.join(shots, `write-${theme}.png`), fullPage: true });
      }
      console.log(`     screenshots in ${shots}`);
      assert.deepEqual(problems, []);
    }],
    ['the same document in Read mode looks right in every theme', async () => {
      await setDoc(RICH, 0);
      await page.evaluate(() => window.__mirn.setMode('read'));
      // The renderer and the code colours load on demand.
      await page.waitForSelector('#reader h1');
      await page.waitForSelector('#reader pre [class*="tok-"]', { timeout: 15000 });
      for (const theme of ['paper', 'white', 'grey', 'black']) {
        await page.evaluate((t) => { document.documentElement.dataset.theme = t; }, theme);
        await frame();
        const want = await page.evaluate(themeColours);
        const looks = await page.evaluate((want) => {
          const reader = document.getElementById('reader');
          const style = (sel) => getComputedStyle(reader.querySelector(sel));
          return {
            ink: getComputedStyle(reader).color === want.ink,
            page: getComputedStyle(document.body).backgroundColor === want.page,
            h1: [reader.querySelector('h1').textContent, parseFloat(style('h1').fontSize) > parseFloat(style('p').fontSize) * 1.8],
            strong: style('strong').fontWeight,
            em: style('em').fontStyle,
            mark: style('mark').backgroundColor === want.mark,
            link: [style('a[href]').color === want.accent, reader.querySelector('a[href]').getAttribute('href')],
            quote: style('blockquote:not(.callout)').borderLeftStyle,
            callout: !!reader.querySelector('blockquote.callout'),
            code: [style('pre').backgroundColor === want.surface, !!reader.querySelector('pre .tok-keyword')],
            rule: !!reader.querySelector('hr'),
            tasks: reader.querySelectorAll('li.task').length,
            footnote: !!reader.querySelector('.footnote-ref, sup a[href^="#"]'),
            marks: ['**', '~~', '==', '```', '[^n]', '[!WARNING]'].filter((m) => reader.textContent.includes(m)),
          };
        }, want);
        assert.deepEqual(looks, {
          ink: true, page: true, h1: ['A rich page', true], strong: '700', em: 'italic', mark: true,
          link: [true, 'https://example.org'], quote: 'solid', callout: true, code: [true, true], rule: true,
          tasks: 2, footnote: true, marks: [],
        }, theme);
        await page.screenshot({ path: path.join(shots, `read-${theme}.png`), fullPage: true });
      }
      await page.evaluate(() => window.__mirn.setMode('write'));
      assert.deepEqual(problems, []);
    }],
  ]);
} finally {
  await chromiumRun.close();
  server.close();
}
process.exit(ok ? 0 : 1);
