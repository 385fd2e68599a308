// The versions each save keeps, at the desk: real X keys and clicks under a
// window manager, File › Versions… opened from the menu bar, the comparison
// on screen, a restore taken back with Ctrl+Z, a document saved empty by
// mistake brought back, and the copy a disk change kept, all checked in the
// bytes of the file and the data folder.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import { click, deskSession, keys, pointIn, startWindowManager, type, windowsNamed } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const dataFolder = path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows');
const docs = path.join(scratch, 'versions');
mkdirSync(docs, { recursive: true });

const desk = deskSession(binary);
let driver = null;
let window = null;
async function start(file, text) {
  ({ driver, window } = await desk.start(file, text));
  await waitFor('the menu bar above the page', async () => (await pointIn(driver, window, 'body')).above >= 16, 5000);
}

const page = (script, ...args) => driver.execute(script, args);
const bytes = (file) => readFileSync(file);
const state = () => page(`return { raw: window.__mirn.raw(), dirty: document.body.classList.contains('dirty'),
  open: !!document.getElementById('versions')?.open }`);
const CALL = `const [name, args, done] = arguments;
  fetch(window.__mirnBridge.endpoint + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(args),
    headers: { 'content-type': 'application/json' } }).then((r) => r.json()).then(done, (e) => done({ error: String(e) }));`;

/** A real click in the middle of an element of the page. */
async function clickOn(selector) {
  await waitFor(`${selector} on screen`, () => page(`const e = document.querySelector(arguments[0]);
    return !!e && !e.disabled && e.getClientRects().length > 0`, selector), 10000);
  const at = await pointIn(driver, window, selector);
  click(window, at.x, at.y);
}

/** File › Versions… with the keyboard, as the menu bar lists it now. */
async function openVersionsFromTheMenu() {
  const menus = await driver.executeAsync(CALL, ['shell:menu_snapshot', {}]);
  const file = menus[0].items;
  const at = file.findIndex((item) => item.id === 'file.versions');
  assert.ok(at > 0, 'Versions… is in the File menu');
  assert.equal(file[at].text, 'Versions…');
  // The keyboard passes over separators and greyed items.
  const steps = file.slice(0, at).filter((item) => item.kind !== 'separator' && item.enabled !== false).length;
  keys('alt+f');
  await sleep(400);
  for (let i = 0; i < steps; i++) keys('Down');
  keys('Return');
  await waitFor('the versions sheet', async () => (await state()).open, 10000);
  await waitFor('the comparison', () => page(`return !!document.querySelector('#versions table.cmp')`), 15000);
}

const listed = () => page(`return [...document.querySelectorAll('#versions .versions-item')].map((b) => b.textContent)`);
const versionFiles = (file) => {
  const folders = readdirSync(path.join(dataFolder, 'history'));
  return folders.flatMap((key) => {
    const source = path.join(dataFolder, 'history', key, 'source.txt');
    if (!existsSync(source) || readFileSync(source, 'utf8') !== file) return [];
    return readdirSync(path.join(dataFolder, 'history', key)).filter((n) => /^\d{8}-/.test(n));
  });
};

let ok = false;
try {
  await startWindowManager();
  ok = await runChecks([
    ['two saves keep two versions; the older compared, restored as one edit, and taken back with Ctrl+Z', async () => {
      const file = path.join(docs, 'letter.md');
      const first = 'Dear Ana,\n\nThe garden is green.\n';
      await start(file, first);
      keys('ctrl+End');
      type('We planted beans.');
      keys('Return');
      keys('ctrl+s');
      await waitFor('the first save', () => bytes(file).toString() === `${first}We planted beans.\n`, 10000);
      type('And the rain came.');
      keys('Return');
      keys('ctrl+s');
      const saved = `${first}We planted beans.\nAnd the rain came.\n`;
      await waitFor('the second save', () => bytes(file).toString() === saved, 10000);
      assert.equal(versionFiles(file).length, 2);

      await openVersionsFromTheMenu();
      const items = await listed();
      assert.equal(items.length, 2, items.join(' | '));
      for (const item of items) assert.match(item, /^Today, \d\d:\d\d\d+ bytes · \d+ words · \+\d+ −0$/);
      assert.match(items[0], /· \+4 −0$/, 'the newer lacks four words');
      await waitFor('both measured', async () => /\+7 −0$/.test((await listed())[1]), 10000);

      await clickOn('#versions li:nth-child(2) .versions-item');
      await waitFor('the older one beside the text', () => page(`const t = document.querySelector('#versions table.cmp');
        return !!t && [...t.querySelectorAll('ins')].map((i) => i.textContent).join('|')`).then((t) => t === 'We planted beans.\nAnd the rain came.\n'), 10000);
      assert.equal(await page(`return document.querySelectorAll('#versions table.cmp del').length`), 0);

      await clickOn('#versions .versions-restore');
      await waitFor('the sheet closed', async () => !(await state()).open, 5000);
      assert.deepEqual(await state(), { raw: first, dirty: true, open: false });
      assert.equal(bytes(file).toString(), saved, 'nothing is written until the writer saves');
      keys('ctrl+z');
      await waitFor('the restore taken back', async () => (await state()).raw === saved, 5000);
      assert.equal((await state()).dirty, false);
      assert.equal(bytes(file).toString(), saved);
    }],

    ['a document emptied and saved by mistake comes back from Versions… in two clicks, byte for byte', async () => {
      const file = path.join(docs, 'essay.md');
      const lines = ['# An essay\r\n', '\r\n'];
      for (let i = 0; lines.join('').length < 20_000; i++) lines.push(`Paragraph ${i} says something worth keeping, in CRLF lines.\r\n`, '\r\n');
      const original = Buffer.from(lines.join(''));
      await start(file, original);
      keys('ctrl+a');
      keys('BackSpace');
      keys('ctrl+s');
      await waitFor('the empty file', () => bytes(file).length === 0, 10000);

      await openVersionsFromTheMenu();
      await clickOn('#versions li:nth-child(1) .versions-item');
      await clickOn('#versions .versions-restore');
      await waitFor('the text back', async () => (await state()).raw === original.toString(), 5000);
      keys('ctrl+s');
      await waitFor('the saved text', () => bytes(file).equals(original), 10000);
    }],

    ['a version opens as a new untitled document in a window of its own', async () => {
      const file = path.join(docs, 'note.md');
      await start(file, 'Old words.\n');
      keys('ctrl+End');
      type('New words.');
      keys('Return');
      keys('ctrl+s');
      await waitFor('the save', () => bytes(file).toString() === 'Old words.\nNew words.\n', 10000);
      await openVersionsFromTheMenu();
      await clickOn('#versions .versions-open');
      await waitFor('a window with the untitled version', () => windowsNamed('Untitled\\.md').length > 0, 20000).catch(async (err) => {
        const said = await page(`return document.querySelector('#versions [role="status"]').textContent`);
        throw new Error(`${err.message}; the sheet says "${said}"; windows: ${windowsNamed('.').map((w) => w).join(', ')}`);
      });
      const drafts = readdirSync(path.join(dataFolder, 'drafts')).filter((n) => n.startsWith('u-') && n.endsWith('.draft'));
      assert.ok(drafts.some((n) => readFileSync(path.join(dataFolder, 'drafts', n), 'utf8') === 'Old words.\n'), drafts.join(', '));
      // Its draft would come back in a window of its own at the next start.
      await desk.stop();
      for (const name of readdirSync(path.join(dataFolder, 'drafts'))) rmSync(path.join(dataFolder, 'drafts', name));
    }],

    ['the copy a disk change kept opens beside the writer’s text, and Restore puts it in', async () => {
      const file = path.join(docs, 'shared.md');
      await start(file, 'Shared start.\n');
      keys('ctrl+End');
      type('My line.');
      keys('Return');
      await waitFor('unsaved edits', async () => (await state()).dirty, 5000);
      writeFileSync(file, 'Shared start.\nTheir line.\n');
      await waitFor('the disk bar', () => page(`return !!document.querySelector('.page-bar[data-bar="disk"]')`), 15000);
      await page(`const b = [...document.querySelectorAll('.page-bar[data-bar="disk"] button')].find((x) => x.textContent === 'Show the copy');
        b.id = 'show-the-copy';`);
      await clickOn('#show-the-copy');
      await waitFor('the copy beside the text', () => page(`const t = document.querySelector('#versions table.cmp');
        return !!t && [...t.querySelectorAll('th')].map((h) => h.textContent).join('|')`).then((t) => t === 'On disk|Current text'), 10000);
      assert.deepEqual(await page(`return [...document.querySelectorAll('#versions table.cmp del, #versions table.cmp ins')].map((e) => e.tagName + ' ' + e.textContent)`),
        ['DEL Their', 'INS My']);
      await clickOn('#versions .versions-restore');
      await waitFor('the disk text in the editor', async () => (await state()).raw === 'Shared start.\nTheir line.\n', 5000);
      keys('ctrl+z');
      await waitFor('taken back', async () => (await state()).raw === 'Shared start.\nMy line.\n', 5000);
    }],
  ]);
} finally {
  await desk.stop();
}
process.exit(ok ? 0 : 1);
