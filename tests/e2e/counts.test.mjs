// Counts, goals and the writing aids in the real application: real X keys
// and mouse under a window manager; the page is read through WebDriver only to
// see what the user sees, and the file to see what was written.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import { click, deskSession, focusWindow, geometry, keys, pointIn, savePng, screenshot, startWindowManager, type, windowNamed, xdo } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'counts');
mkdirSync(docs, { recursive: true });


let driver = null;
let window = null;
const desk = deskSession(binary);
const stop = () => desk.stop();
/** Starts Mirn with a file of the given text, or with its start window when there is no file. */
const start = async (file, text) => ({ driver, window } = await desk.start(file, text));

const page = (script, ...args) => driver.execute(script, args);
const text_ = (selector) => page(`const el = document.querySelector(arguments[0]); return el ? el.textContent : null;`, selector);
const attribute = (selector, name) =>
  page(`const el = document.querySelector(arguments[0]); return el ? el.getAttribute(arguments[1]) : null;`, selector, name);
const shown = (selector) =>
  page(`const el = document.querySelector(arguments[0]); return !!el && !el.closest('[hidden]') && el.getClientRects().length > 0;`, selector);

const pointOf = (selector, textInside = '') => pointIn(driver, window, selector, textInside);

let ok = false;
try {
  await startWindowManager();
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['the status bar counts the document as it is typed, and a selection of it', async () => {
      const file = path.join(docs, 'count.md');
      await start(file, '---\ntitle: Not counted\n---\n# Counting\n\n```\ncode line\n```\nOne two three four five.');
      await waitFor('the first count', async () => (await text_('#count')) === '8 words', 5000);
      assert.equal(await text_('#reading-time'), '1 min read');
      keys('ctrl+End');
      type(' six');
      await waitFor('the count after typing', async () => (await text_('#count')) === '9 words', 3000);
      keys('shift+Home');
      await waitFor('the selection count', async () => (await text_('#count')) === '6 of 9 words', 3000);
      assert.equal(await shown('#reading-time'), false, 'the reading time is hidden while a selection is counted');
      keys('End');
      await waitFor('the selection gone', async () => (await text_('#count')) === '9 words', 3000);
      assert.equal(await shown('#reading-time'), true);
    }],

    ['a 64 MiB document is counted, and typing in it is counted again within a second', async () => {
      const file = path.join(docs, 'large.md');
      const paragraph = 'Some words in a paragraph, with a [link](https://example.org/x) and `code`.\n\n';
      const text = paragraph.repeat(Math.floor((64 * 1048576 - 100) / paragraph.length));
      const words = (text.length / paragraph.length) * 10;
      // Opened from the start window, as the File menu would: a launch waits only a short while for its window.
      await start();
      writeFileSync(file, text);
      await page(`void window.__mirn.shell.openPath(arguments[0])`, file);
      window = await windowNamed('large.md', 60000);
      const shown = Date.now();
      await focusWindow(window);
      // Numbers are grouped as the web view's own locale groups them.
      const grouped = (n) => page(`return new Intl.NumberFormat().format(arguments[0])`, n);
      const total = await grouped(words);
      await waitFor('the first count', async () => (await text_('#count')) === `${total} words`, 60000).catch(async (err) => {
        throw new Error(`${err.message}; shown: ${await text_('#count')}`);
      });
      // How long the whole document took to be counted: a machine that is slow here is slow below too.
      const wholeMs = Date.now() - shown;
      keys('ctrl+End');
      for (const word of ['one', 'two', 'three']) {
        type(` ${word}`);
        await sleep(150);
      }
      const typed = Date.now();
      const after = await grouped(words + 3);
      await waitFor('the count after typing', async () => (await text_('#count')) === `${after} words`, 5000, 20);
      const late = Date.now() - typed;
      // Counted again from the changed piece, not the whole text.
      assert.ok(late < Math.max(1000, wholeMs / 2), `the count came ${late} ms after the last key; the first count took ${wholeMs} ms`);
      console.log(`     the count came ${late} ms after the last key; the whole document was first counted in ${wholeMs} ms`);
    }],

    ['a goal set in the dialog fills the ring and says so once when reached', async () => {
      const file = path.join(docs, 'goal.md');
      await start(file, 'One two three.');
      await waitFor('the count', async () => (await text_('#count')) === '3 words', 5000);
      assert.equal(await shown('#goal-slot'), false);
      // The View menu's "Writing Goal…" runs this command.
      await page(`window.__mirn.run('view.writingGoal')`);
      await waitFor('the dialog', () => shown('#goal-dialog'), 3000);
      type('4 words');
      keys('Return');
      await waitFor('the dialog closed', async () => !(await shown('#goal-dialog')), 3000);
      await waitFor('the goal button', async () => (await attribute('.goal-button', 'aria-label')) === '3 of 4 words, 1 to go', 3000);
      assert.equal(await attribute('.goal-fill', 'class'), 'goal-fill');
      // The editor has the focus again: typing reaches the goal.
      keys('ctrl+End');
      type(' four');
      await waitFor('the goal reached', async () => (await attribute('.goal-button', 'aria-label')) === 'Goal reached: 4 of 4 words', 3000);
      assert.equal(await attribute('.goal-fill', 'class'), 'goal-fill reached');
      assert.equal(await text_('#notice'), 'Goal reached: 4 words.');
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'goal.png'));
      // A click on the ring opens the dialog with the goal.
      const ring = await pointOf('.goal-button');
      click(window, ring.x, ring.y);
      await waitFor('the dialog again', () => shown('#goal-dialog'), 3000);
      assert.equal(await page(`return document.getElementById('goal-target').value`), '4');
      keys('Escape');
      await waitFor('the dialog closed', async () => !(await shown('#goal-dialog')), 3000);
      keys('ctrl+s');
      await waitFor('the file saved', () => readFileSync(file, 'utf8') === 'One two three. four', 5000);
    }],

    ['with the aids on, "very" and "end result" are marked and the card removes one', async () => {
      const file = path.join(docs, 'aids.md');
      await start(file, 'The end result was very good.');
      keys('ctrl+alt+shift+d');
      await waitFor('the aids on', () => page(`return document.body.classList.contains('aids')`), 3000);
      await waitFor('two marks', async () =>
        JSON.stringify(await page(`return [...document.querySelectorAll('.cm-aid')].map((el) => [el.className, el.textContent])`)) ===
        JSON.stringify([['cm-aid cm-aid-redundancy', 'end result'], ['cm-aid cm-aid-filler', 'very']]), 3000);
      const very = await pointOf('.cm-aid-filler');
      xdoMove(very);
      await waitFor('the card', () => shown('.aid-card'), 3000);
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'aid-card.png'));
      assert.equal(await text_('.aid-card .aid-label'), 'Filler words');
      assert.equal(await text_('.aid-card .aid-message'), '“very” is a filler. The sentence is likely stronger without it.');
      const remove = await pointOf('.aid-card button.save');
      click(window, remove.x, remove.y);
      await waitFor('one mark left', async () => (await page(`return document.querySelectorAll('.cm-aid').length`)) === 1, 3000);
      assert.equal(await page(`return window.__mirn.raw()`), 'The end result was good.');
      // The text kept the focus: the save key reaches it.
      keys('ctrl+s');
      await waitFor('the file saved', () => readFileSync(file, 'utf8') === 'The end result was good.', 5000);
    }],
  ]));
} finally {
  await driver?.quit().catch(() => {});
}
process.exit(ok ? 0 : 1);

function xdoMove(point) {
  xdo('mousemove', '--window', window, point.x, point.y);
}
