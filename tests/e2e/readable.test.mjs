// The native parts of the window read at the desk in every pairing of the
// four page colours with a light and a dark desktop: the menu bar, an opened
// menu, the right-click menu, and the open and print dialogs, measured from
// the screen's pixels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import {
  click,
  deskSession,
  focusWindow,
  geometry,
  keys,
  pointIn,
  savePng,
  screenshot,
  startWindowManager,
  textContrast,
  windowNamed,
  windowsNamed,
  xdo,
} from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'readable');
const shots = process.env.MIRN_SHOTS ?? path.join(scratch, 'shots');
mkdirSync(docs, { recursive: true });
mkdirSync(shots, { recursive: true });
for (const name of ['notes.md', 'plans.md', 'letters.md', 'recipes.md', 'travel.md']) writeFileSync(path.join(docs, name), 'Words.\n');

const PAGES = ['paper', 'white', 'grey', 'black'];
const DESKTOPS = ['prefer-light', 'prefer-dark'];
const LEAST = 4.5;

const desk = deskSession(binary);
let driver = null;
let window = null;
const page = (script, ...args) => driver.execute(script, args);

async function chooseDesktop(scheme) {
  // GNOME's own setting, in this test's session bus; the engine's colour scheme follows GTK's.
  execFileSync('gsettings', ['set', 'org.gnome.desktop.interface', 'color-scheme', scheme]);
  const dark = scheme === 'prefer-dark';
  await waitFor(`the desktop ${scheme}`, async () => (await page(`return matchMedia('(prefers-color-scheme: dark)').matches`)) === dark, 10000);
}

async function choosePage(colour) {
  const chip = await pointIn(driver, window, '#page-chip');
  click(window, chip.x, chip.y);
  await waitFor('the page popover', () => page(`return !!document.querySelector('.popover[aria-label="Page"]')`), 3000);
  const swatch = await pointIn(driver, window, `.pop-swatch[data-page="${colour}"]`);
  click(window, swatch.x, swatch.y);
  keys('Escape');
  await waitFor(`the ${colour} page`, async () =>
    (await page(`return document.documentElement.dataset.theme`)) === colour && !(await page(`return !!document.querySelector('.popover')`)), 3000);
  await focusWindow(window);
  // The pointer rests on the page, away from the bar, so nothing in it is lit.
  xdo('mousemove', '--window', window, 400, 300);
  await sleep(300);
}

/** The menu that is open on screen: an unmanaged window of Mirn's own, not one of its 10×10 leaders. */
function openMenu() {
  const lines = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).split('\n');
  for (const line of lines) {
    const m = line.match(/^\s*(0x[0-9a-f]+) .*\("com\.vaun\.mirn".*\)\s+(\d+)x(\d+)\+/);
    if (!m || Number(m[2]) < 50 || Number(m[3]) < 50) continue;
    const info = execFileSync('xwininfo', ['-id', m[1]], { encoding: 'utf8' });
    if (info.includes('IsViewable')) return parseInt(m[1], 16);
  }
  return null;
}

/** Each box measured in a shot; the weak ones are given back, with the shot kept for a look. */
function weakest(shot, boxes, where) {
  const weak = [];
  for (const [name, box] of Object.entries(boxes)) {
    const seen = textContrast(shot, box);
    if (seen.ratio < LEAST) weak.push(`${where} ${name}: ${seen.ink} on ${seen.background} (${seen.ratio.toFixed(2)}:1)`);
  }
  if (weak.length || process.env.MIRN_SHOTS) savePng(shot, path.join(shots, `${where.replaceAll(/[^a-z-]+/g, '-')}.png`));
  return weak;
}

async function eachPairing(look) {
  const weak = [];
  for (const desktop of DESKTOPS) {
    await chooseDesktop(desktop);
    for (const colour of PAGES) {
      await choosePage(colour);
      weak.push(...(await look(`${colour} page, ${desktop.slice(7)} desktop`)));
    }
  }
  assert.deepEqual(weak, [], `below ${LEAST}:1`);
}

let ok = false;
try {
  await startWindowManager();
  ({ driver, window } = await desk.start(path.join(docs, 'notes.md')));
  await waitFor('the menu bar', async () => geometry(window).height - (await page('return innerHeight')) > 10, 5000);
  const above = () => page('return innerHeight').then((inner) => geometry(window).height - inner);

  ok = await runChecks([
    ['the menu bar, an opened menu and the right-click menu are readable on every page, on a light and a dark desktop', async () => {
      await eachPairing(async (where) => {
        const bar = await above();
        // The titles' row, short of the bar's bottom edge.
        const weak = weakest(screenshot(window), { 'menu bar': { x: 0, y: 0, width: 320, height: bar - 2 } }, `${where} bar`);
        click(window, 18, Math.round(bar / 2));
        const menu = await waitFor('the File menu on screen', openMenu, 5000);
        await sleep(300);
        const shot = screenshot(menu);
        weak.push(...weakest(shot, { 'File menu': { x: 2, y: 2, width: shot.width - 4, height: shot.height - 4 } }, `${where} menu`));
        keys('Escape');
        await waitFor('the menu closed', () => !openMenu(), 5000);
        // The right-click menu over the text is a native menu too.
        const words = await pointIn(driver, window, '.cm-content', 'Words');
        click(window, words.x, words.y, 3);
        const context = await waitFor('the context menu on screen', openMenu, 5000);
        await sleep(300);
        const contextShot = screenshot(context);
        weak.push(...weakest(contextShot, { 'context menu': { x: 2, y: 2, width: contextShot.width - 4, height: contextShot.height - 4 } }, `${where} context`));
        keys('Escape');
        await waitFor('the context menu closed', () => !openMenu(), 5000);
        return weak;
      });
    }],

    ['the open and print dialogs are readable on every page, on a light and a dark desktop', async () => {
      await eachPairing(async (where) => {
        keys('ctrl+o');
        const open = await windowNamed('^Open$', 10000);
        await sleep(500);
        let shot = screenshot(open);
        const weak = weakest(shot, {
          places: { x: 8, y: 8, width: 140, height: 200 },
          // Below the first row, which may be the selected one.
          files: { x: 165, y: 96, width: 300, height: 110 },
          buttons: { x: shot.width - 190, y: shot.height - 46, width: 186, height: 42 },
        }, `${where} open`);
        keys('Escape');
        await waitFor('the open dialog gone', () => windowsNamed('^Open$').length === 0, 10000);
        await focusWindow(window);

        keys('ctrl+p');
        const print = await windowNamed('^Print$', 20000);
        await sleep(800);
        shot = screenshot(print);
        weak.push(...weakest(shot, {
          printers: { x: 14, y: 52, width: 300, height: 70 },
          range: { x: 8, y: 330, width: 320, height: 110 },
          buttons: { x: shot.width - 200, y: shot.height - 50, width: 196, height: 46 },
        }, `${where} print`));
        keys('Escape');
        await waitFor('the print dialog gone', () => windowsNamed('^Print$').length === 0, 10000);
        await focusWindow(window);
        return weak;
      });
    }],
  ]);
} finally {
  await desk.stop();
}
process.exit(ok ? 0 : 1);
