// Tables in the real application: a table typed with the picker, filled with
// Tab, a row added by Tab at the end, a column aligned from the Format menu,
// and the saved file compared byte for byte; on screen a grid without pipes,
// whose rows scroll sideways together. Real X keys and mouse under a window
// manager; the page is read through WebDriver only to see what the user sees.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import { click, deskSession, differingPixels, hex, keys, pointIn, savePng, screenshot, startWindowManager, type, xdo } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'tables');
mkdirSync(docs, { recursive: true });

const desk = deskSession(binary);
let driver = null;
let window = null;

async function start(file, text) {
  ({ driver, window } = await desk.start(file, text));
}

const page = (script, ...args) => driver.execute(script, args);
const bytes = (file) => readFileSync(file, 'utf8');

const CALL = `const [name, args, done] = arguments;
  fetch(window.__mirnBridge.endpoint + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(args),
    headers: { 'content-type': 'application/json' } }).then((r) => r.json()).then(done, () => done([]));`;

/** The Format menu as the menu bar holds it now. */
async function formatMenu() {
  const menus = await driver.executeAsync(CALL, ['shell:menu_snapshot', {}]);
  return menus.find((m) => m.text === 'F_ormat')?.items ?? [];
}

// Keyboard navigation passes over separators and disabled items.
const selectable = (items) => items.filter((i) => i.kind !== 'separator' && i.enabled);

let ok = false;
try {
  await startWindowManager();
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['a table typed with the picker, filled with Tab, aligned from the menu, saved byte for byte and drawn as a grid', async () => {
      const file = path.join(docs, 'stock.md');
      await start(file, 'Stock\n');
      keys('ctrl+End');
      type('/table');
      await waitFor('the block menu', () => page(`return !!document.querySelector('.slash-menu')`), 5000);
      keys('Return');
      await waitFor('the picker', () => page(`return document.activeElement?.closest('#table-picker') !== null && !!document.activeElement`), 5000);
      assert.equal(await page(`return document.querySelector('#table-picker [aria-live]').textContent`), '3 rows by 3 columns');
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'tables-picker.png'));
      keys('Left');
      assert.equal(await page(`return document.querySelector('#table-picker [aria-live]').textContent`), '3 rows by 2 columns');
      keys('Return');
      await waitFor('the table inserted', () => page(`return !document.querySelector('#table-picker') && window.__mirn.raw().includes('| --- |')`), 5000);
      type('Item');
      keys('Tab');
      type('Qty');
      keys('Tab');
      type('mug');
      keys('Tab');
      type('12');
      keys('Tab');
      type('pen');
      keys('Tab');
      type('3');
      // Past the last cell a new row.
      keys('Tab');
      type('ink');
      keys('Tab');
      type('40');
      await waitFor('the cells typed', () => page(`return window.__mirn.raw().includes('| ink | 40 |')`), 5000);
      // Format > Table > Align Column Right, with the keys, as the menu bar offers them now. The menus
      // are read again when the caret moves: End (where the caret already is) once the table is parsed.
      await sleep(300);
      keys('End');
      let table = null;
      await waitFor('the Table submenu enabled', async () => {
        const menu = await formatMenu();
        table = menu.find((i) => i.text === 'Table');
        // As the caret in the last row makes them: the menu is brought up to date a moment after the caret moves.
        const enabled = (id) => !!table?.items.find((i) => i.id === id)?.enabled;
        return !!table?.enabled && enabled('format.table.alignRight') && enabled('format.table.rowUp') && !enabled('format.table.rowDown') &&
          selectable(menu).at(-1)?.text === 'Table';
      }, 5000).catch(async (err) => {
        throw new Error(`${err.message}; the Format menu: ${JSON.stringify(await formatMenu())}`);
      });
      // Table is the Format menu's last item the keys can reach, Align Column Right its own last:
      // Up from the first item wraps round to it, whether or not the menu opened with one chosen.
      const items = selectable(await formatMenu());
      assert.equal(items[items.length - 1].text, 'Table', JSON.stringify(items.map((i) => i.text)));
      const inner = selectable(table.items);
      assert.equal(inner[inner.length - 1].id, 'format.table.alignRight');
      keys('alt+o');
      await sleep(400);
      keys('Up');
      await sleep(200);
      keys('Right');
      await sleep(400);
      keys('Up');
      await sleep(200);
      keys('Return');
      await waitFor('the column aligned', () => page(`return window.__mirn.raw().includes('| --- | ---: |')`), 5000).catch(async (err) => {
        if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'tables-menu.png'));
        throw new Error(`${err.message}; the text: ${JSON.stringify(await page('return window.__mirn.raw()'))}`);
      });
      keys('ctrl+s');
      const expected = 'Stock\n\n| Item | Qty |\n| --- | ---: |\n| mug | 12 |\n| pen | 3 |\n| ink | 40 |\n';
      await waitFor('the file saved', () => bytes(file) === expected, 5000).catch(() => assert.equal(bytes(file), expected));

      // On screen: no pipe in any row, and the grid's rules where the cells meet.
      const rows = await page(`return [...document.querySelectorAll('.cm-table-row')].map((r) => r.textContent)`);
      assert.deepEqual(rows, ['Item Qty', '', 'mug 12', 'pen 3', 'ink 40']);
      await sleep(300);
      const shot = screenshot(window);
      if (process.env.MIRN_SHOTS) savePng(shot, path.join(process.env.MIRN_SHOTS, 'tables-grid.png'));
      const above = (await pointIn(driver, window, 'body')).above;
      const grid = await page(`const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };
        return { cells: [...document.querySelectorAll('.cm-table-row .cm-cell')].map(box),
          page: getComputedStyle(document.querySelector('.cm-editor')).backgroundColor }`);
      const pageColour = await page(`const c = document.createElement('canvas').getContext('2d');
        c.fillStyle = getComputedStyle(document.body).backgroundColor; c.fillRect(0, 0, 1, 1); return [...c.getImageData(0, 0, 1, 1).data.slice(0, 3)];`);
      const background = hex(pageColour);
      // The left rule of the second column runs down each row; the header's rule under it.
      const second = grid.cells[1];
      const ruleX = Math.round(second.x);
      const ruleOf = (cell) => differingPixels(shot, { x: ruleX - 1, y: Math.round(cell.y + above + 3), width: 3, height: Math.round(cell.h) - 6 }, background, 12);
      for (const cell of grid.cells.filter((_, i) => i % 2 === 1)) assert.ok(ruleOf(cell) >= Math.round(cell.h) - 8, `no rule at x ${ruleX} in ${JSON.stringify(cell)}`);
      const header = grid.cells[0];
      const under = differingPixels(shot, { x: Math.round(header.x + 2), y: Math.round(header.y + header.h + above - 2), width: Math.round(header.w) - 4, height: 3 }, background, 12);
      assert.ok(under >= header.w - 6, `no rule under the header: ${under}`);
    }],

    ['the rows of a wide table scroll sideways together under the mouse wheel', async () => {
      const file = path.join(docs, 'wide.md');
      const cells = (row) => Array.from({ length: 14 }, (_, i) => `${row} cell ${i} with words`).join(' | ');
      const text = `Wide\n\n| ${cells('head')} |\n|${' --- |'.repeat(14)}\n${Array.from({ length: 6 }, (_, r) => `| ${cells(`r${r}`)} |`).join('\n')}\n`;
      await start(file, text);
      await waitFor('the grid drawn', () => page(`return document.querySelectorAll('.cm-table-row').length === 8`), 5000);
      const widths = await page(`const r = document.querySelector('.cm-table-last'); return [r.scrollWidth, r.clientWidth]`);
      assert.ok(widths[0] > widths[1] + 200, `the table is not wider than the window: ${widths}`);
      const at = await pointIn(driver, window, '.cm-table-last');
      xdo('mousemove', '--window', window, at.x, at.y);
      // Shift with the wheel scrolls sideways; the hidden delimiter row has nothing to scroll.
      xdo('keydown', 'shift');
      for (let i = 0; i < 5; i++) xdo('click', '5');
      xdo('keyup', 'shift');
      let offsets = [];
      await waitFor('every row scrolled alike', async () => {
        offsets = await page(`return [...document.querySelectorAll('.cm-table-row:not(.cm-table-delim)')].map((r) => r.scrollLeft)`);
        return offsets[0] > 0 && offsets.every((o) => o === offsets[0]);
      }, 5000).catch(() => assert.fail(`offsets ${offsets}`));
      // Typing in a cell keeps the table where it was.
      const before = offsets[0];
      const cell = await pointIn(driver, window, '.cm-table-last .cm-cell:nth-of-type(8)');
      click(window, cell.x, cell.y);
      type('x');
      await sleep(300);
      offsets = await page(`return [...document.querySelectorAll('.cm-table-row:not(.cm-table-delim)')].map((r) => r.scrollLeft)`);
      assert.ok(offsets.every((o) => o === offsets[0]) && offsets[0] > 0, `offsets after typing ${offsets} (before ${before})`);
      // End goes to the row's last cell: the row follows the caret, and the others with it.
      keys('End');
      await waitFor('the rows scrolled to the last cell', async () => {
        offsets = await page(`return [...document.querySelectorAll('.cm-table-row:not(.cm-table-delim)')].map((r) => r.scrollLeft)`);
        return offsets[0] > before && offsets.every((o) => o === offsets[0]);
      }, 5000).catch(() => assert.fail(`offsets after End ${offsets} (before ${before})`));
      // The caret as drawn, inside the row, and the text itself not scrolled sideways.
      let drawn = null;
      await waitFor('the caret drawn in the row', async () => {
        drawn = await page(`const row = document.querySelector('.cm-table-last').getBoundingClientRect();
          const caret = document.querySelector('.cm-cursor-primary')?.getBoundingClientRect();
          const at = window.__mirn.editor().coordsAtPos(window.__mirn.editor().state.selection.main.head);
          return { row: [row.left, row.right], caret: caret ? [caret.left, caret.right] : null, text: at ? [at.left, at.right] : null,
            rowScroll: document.querySelector('.cm-table-last').scrollLeft, scroll: document.querySelector('.cm-scroller').scrollLeft }`);
        return drawn.caret && drawn.caret[0] >= drawn.row[0] && drawn.caret[1] <= drawn.row[1] && drawn.scroll === 0;
      }, 3000).catch(() => assert.fail(`the caret as drawn: ${JSON.stringify(drawn)}`));
      const caretInside = await page(`const row = document.querySelector('.cm-table-last').getBoundingClientRect();
        const caret = window.__mirn.editor().coordsAtPos(window.__mirn.editor().state.selection.main.head);
        return { caret: [caret.left, caret.right], row: [row.left, row.right], scroll: document.querySelector('.cm-table-last').scrollLeft,
          width: document.querySelector('.cm-table-last').scrollWidth, client: document.querySelector('.cm-table-last').clientWidth }`);
      // At the far end the row cannot scroll further: there the end of its text is in sight.
      const atEnd = caretInside.scroll >= caretInside.width - caretInside.client - 1;
      assert.ok(caretInside.caret[0] >= caretInside.row[0] + 39 && (caretInside.caret[1] <= caretInside.row[1] - 39 || (atEnd && caretInside.caret[1] <= caretInside.row[1])),
        `the caret is not kept 40 px inside the row: ${JSON.stringify(caretInside)}`);
      if (process.env.MIRN_SHOTS) savePng(screenshot(window), path.join(process.env.MIRN_SHOTS, 'tables-wide.png'));
      keys('Home');
      await waitFor('the rows back at their start', async () => {
        offsets = await page(`return [...document.querySelectorAll('.cm-table-row:not(.cm-table-delim)')].map((r) => r.scrollLeft)`);
        return offsets.every((o) => o === 0);
      }, 5000).catch(() => assert.fail(`offsets after Home ${offsets}`));
      assert.equal(bytes(file), text, 'nothing saved yet');
    }],
  ]));
} finally {
  await desk.stop().catch(() => {});
}
process.exit(ok ? 0 : 1);
