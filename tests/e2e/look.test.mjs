// The desktop's own settings reach the page: its interface face, its text
// scaling and its wish for less motion, at start and when they change. The
// settings come the way a desktop sends them, through an XSETTINGS daemon.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, runChecks, sleep, waitFor } from './webdriver.mjs';
import { geometry, windowNamed } from './desktop.mjs';

const binary = path.resolve(process.argv[2]);
const scratch = process.env.MIRN_E2E_SCRATCH;
const conf = path.join(scratch, 'xsettingsd.conf');

function desktop({ dpi, font, animations }) {
  writeFileSync(conf, `Xft/DPI ${Math.round(dpi * 1024)}\nGtk/FontName "${font}"\nGtk/EnableAnimations ${animations ? 1 : 0}\n`);
}

desktop({ dpi: 144, font: 'DejaVu Serif 11', animations: false });
const daemon = spawn('xsettingsd', ['-c', conf], { stdio: 'ignore' });
process.on('exit', () => daemon.kill());
await sleep(500);

const file = path.join(scratch, 'look.md');
writeFileSync(file, '# Look\n\nWords.\n');
const driver = await Driver.start();
let ok = false;
try {
  await driver.launch(binary, [file]);
  await waitFor('the page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 60000);
  const win = await windowNamed('^look\\.md - Mirn$');

  // What the page sees: CSS pixels per window pixel, reduced motion, and
  // whether the generic sans-serif family is the desktop's face.
  const seen = () =>
    driver.execute(`
      const width = (family) => { const c = document.createElement('canvas').getContext('2d'); c.font = '20px ' + family; return c.measureText('The quick brown fox 0123456789').width; };
      return {
        cssWidth: document.documentElement.clientWidth,
        reduce: document.documentElement.dataset.motion === 'reduce' || matchMedia('(prefers-reduced-motion: reduce)').matches,
        sansIsSerif: width('sans-serif') === width('"DejaVu Serif"') && width('"DejaVu Serif"') !== width('"DejaVu Sans"'),
        uiIsSerif: width('system-ui') === width('"DejaVu Serif"'),
        titlebarTransition: getComputedStyle(document.getElementById('titlebar')).transitionDuration,
      };`);

  ok = await runChecks([
    ['text scaling, the interface face and less motion are followed from the start', async () => {
      const width = geometry(win).width;
      const s = await seen();
      // 144 dpi is 1.5 times the usual 96: the page is drawn 1.5 times larger.
      assert.ok(Math.abs(s.cssWidth * 1.5 - width) <= 3, `${s.cssWidth} CSS px in a ${width} px window`);
      assert.equal(s.sansIsSerif, true, 'sans-serif is the desktop face');
      assert.equal(s.uiIsSerif, true, 'system-ui is the desktop face');
      assert.equal(s.reduce, true);
      assert.equal(s.titlebarTransition, '0s');
    }],
    ['a change on the desktop reaches the open window without a restart', async () => {
      desktop({ dpi: 96, font: 'DejaVu Sans 11', animations: true });
      daemon.kill('SIGHUP');
      const width = geometry(win).width;
      const s = await waitFor('the page at its usual size', async () => {
        const now = await seen();
        return Math.abs(now.cssWidth - width) <= 3 && !now.reduce && now;
      }, 10000);
      assert.equal(s.sansIsSerif, false);
    }],
    ['the dark preference of the desktop reaches the page, and leaving it too, without a restart', async () => {
      // GNOME's own setting, in this test's session bus (dconf).
      const scheme = (value) => execFileSync('gsettings', ['set', 'org.gnome.desktop.interface', 'color-scheme', value]);
      const dark = () => driver.execute(`return matchMedia('(prefers-color-scheme: dark)').matches`);
      assert.equal(await dark(), false);
      // Following the system, chosen in the settings sheet.
      await driver.execute(`return window.__mirn.openSettings()`);
      await driver.execute(`document.querySelector('[data-control="matchSystem"] [role="switch"]').click(); document.querySelector('.set-close').click();`);
      const pageShown = () => driver.execute(`return [document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor]`);
      const [lightPage, lightColour] = await pageShown();
      assert.equal(lightPage, 'paper');
      scheme('prefer-dark');
      await waitFor('the page told of the dark preference', dark, 10000);
      const [darkPage, darkColour] = await waitFor('the black page', async () => {
        const now = await pageShown();
        return now[0] === 'black' && now;
      }, 5000);
      assert.notEqual(darkColour, lightColour, `${darkPage} is painted`);
      scheme('default');
      await waitFor('the page told of no preference', async () => !(await dark()), 10000);
      await waitFor('the light page again', async () => (await pageShown())[0] === 'paper', 5000);
    }],
  ]);
} finally {
  await driver.quit?.();
}
process.exit(ok ? 0 : 1);
