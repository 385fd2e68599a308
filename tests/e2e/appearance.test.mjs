// The page's look at the desk: the page chip's popover and the settings sheet
// driven with real X keys and mouse under a window manager; what the screen
// shows, and what a restart keeps.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, waitFor } from './webdriver.mjs';
import { click, deskSession, differingPixels, geometry, keys, pointIn, savePng, screenshot, startWindowManager, type } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'appearance');
const shots = path.join(process.env.MIRN_E2E_SHOTS ?? path.join(scratch, 'shots'));
mkdirSync(docs, { recursive: true });
mkdirSync(shots, { recursive: true });

let driver = null;
let window = null;
const desk = deskSession(binary);
const stop = () => desk.stop();

async function start(file) {
  ({ driver, window } = await desk.start(file));
  // Clicks go to computed places: wait until the menu bar has taken its room.
  await waitFor('the menu bar', async () => geometry(window).height - (await page('return innerHeight')) > 10, 5000);
}

const page = (script, ...args) => driver.execute(script, args);
async function clickOn(selector, textInside = '') {
  const at = await pointIn(driver, window, selector, textInside);
  click(window, at.x, at.y);
}

/** The page's colour and what the editor shows, read from the screen and the styles. */
async function shownLook() {
  const look = await page(`
    const content = document.querySelector('.cm-content');
    const box = document.getElementById('page').getBoundingClientRect();
    return {
      theme: document.documentElement.dataset.theme,
      measure: document.documentElement.dataset.measure,
      pageColour: getComputedStyle(document.body).getPropertyValue('--page').trim(),
      fontSize: getComputedStyle(content).fontSize,
      width: document.getElementById('editor').getBoundingClientRect().width,
      corner: { x: Math.round(box.left + 4), y: Math.round(box.bottom - 30) },
      inner: innerHeight,
    };`);
  const above = geometry(window).height - look.inner;
  const shot = screenshot(window);
  look.cornerPixels = shot.pixel(look.corner.x, look.corner.y + above);
  look.shot = shot;
  return look;
}

const sameColour = (rgb, hexColour) => differingPixels({ pixel: () => rgb }, { x: 0, y: 0, width: 1, height: 1 }, hexColour.length === 4 ? '#' + [...hexColour.slice(1)].map((c) => c + c).join('') : hexColour) === 0;

let ok = false;
try {
  await startWindowManager();
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['the page chip changes the page colour, type size and line width, and a restart keeps them', async () => {
      const file = path.join(docs, 'chip.md');
      writeFileSync(file, '# Chip\n\nA few words to look at.\n');
      await start(file);
      const before = await shownLook();
      assert.equal(before.theme, 'paper');
      assert.ok(sameColour(before.cornerPixels, before.pageColour), `paper on screen: ${before.cornerPixels} vs ${before.pageColour}`);
      await clickOn('#page-chip');
      await waitFor('the popover', () => page(`return !!document.querySelector('.popover[aria-label="Page"]')`), 3000);
      await clickOn('.pop-swatch[data-page="black"]');
      await clickOn('.pop-step[aria-label="Larger type size"]');
      await clickOn('.pop-step[aria-label="Larger line width"]');
      keys('Escape');
      await waitFor('the popover closed', async () => !(await page(`return !!document.querySelector('.popover')`)), 3000);
      assert.equal(await page(`return document.activeElement.classList.contains('cm-content')`), true, 'Escape gives the keyboard back to the writing');
      const after = await shownLook();
      assert.deepEqual([after.theme, after.fontSize, after.measure], ['black', '16px', 'wide']);
      assert.ok(after.width > before.width, `the column widened: ${before.width} → ${after.width}`);
      assert.ok(sameColour(after.cornerPixels, after.pageColour), `black on screen: ${after.cornerPixels} vs ${after.pageColour}`);
      assert.equal(await page(`return document.querySelector('#page-chip').getAttribute('aria-label')`), 'Page: Black');

      await start(file);
      const again = await shownLook();
      assert.deepEqual([again.theme, again.fontSize, again.measure], ['black', '16px', 'wide']);
      assert.ok(sameColour(again.cornerPixels, again.pageColour), `black after the restart: ${again.cornerPixels}`);
    }],

    ['Ctrl+, opens the settings sheet, every pane lays out in a light and the black page, and Ctrl+, closes it', async () => {
      const file = path.join(docs, 'sheet.md');
      writeFileSync(file, 'Words\n');
      await start(file);
      for (const pageColour of ['black', 'white']) {
        keys('ctrl+comma');
        await waitFor('the sheet', () => page(`return document.getElementById('settings')?.open === true`), 5000);
        assert.equal(await page(`return document.activeElement.getAttribute('role')`), 'tab');
        await clickOn('[role="tab"][data-pane="appearance"]');
        await clickOn('[data-control="page"] .tiles', pageColour === 'black' ? 'Black' : 'White');
        await waitFor('the page chosen', async () => (await page(`return document.documentElement.dataset.theme`)) === pageColour, 3000);
        for (const pane of ['appearance', 'writing', 'aids', 'general']) {
          await clickOn(`[role="tab"][data-pane="${pane}"]`);
          const laid = await waitFor(`the ${pane} pane`, () =>
            page(`
              const body = document.getElementById('settings-body');
              const sheet = document.getElementById('settings').getBoundingClientRect();
              if (document.querySelector('[role="tab"][aria-selected="true"]').dataset.pane !== arguments[0]) return null;
              const rows = [...body.querySelectorAll('.set-row')].filter((r) => !r.hidden);
              const outside = rows.filter((r) => { const b = r.getBoundingClientRect(); return b.width === 0 || b.right > body.getBoundingClientRect().right + 1; });
              return { rows: rows.length, outside: outside.map((r) => r.dataset.control), sideways: body.scrollWidth - body.clientWidth,
                inWindow: sheet.left >= 0 && sheet.top >= 0 && sheet.right <= innerWidth && sheet.bottom <= innerHeight,
                preview: !document.querySelector('.set-preview').hidden };`, pane), 3000);
          assert.ok(laid.rows > 0, `${pane}: rows`);
          assert.deepEqual(laid.outside, [], `${pane}: rows inside the pane`);
          assert.ok(laid.sideways <= 1, `${pane}: no sideways scrolling (${laid.sideways})`);
          assert.equal(laid.inWindow, true, `${pane}: the sheet inside the window`);
          assert.equal(laid.preview, pane === 'appearance' || pane === 'writing', `${pane}: preview`);
          savePng(screenshot(window), path.join(shots, `settings-${pageColour}-${pane}.png`));
        }
        keys('ctrl+comma');
        await waitFor('the sheet closed', async () => !(await page(`return document.getElementById('settings').open`)), 3000);
      }
      // The focus is back in the text: typing lands in the document.
      keys('ctrl+End');
      type('!');
      await waitFor('the typed mark', async () => (await page(`return window.__mirn.raw()`)).startsWith('Words\n!'), 3000);
    }],
  ]));
} finally {
  await stop();
}
process.exit(ok ? 0 : 1);
