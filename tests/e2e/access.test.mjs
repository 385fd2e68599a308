// What a screen reader and a keyboard user meet, in browser preview: axe-core
// over every mode and every dialog, and the names and roles they rely on.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { servePage, startChromium } from './chromium.mjs';
import { runChecks } from './webdriver.mjs';

const dist = path.resolve(process.argv[2] ?? 'build/page-dist');
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const { server, origin } = await servePage(dist);
const chromiumRun = await startChromium();
let ok = false;
try {
  const page = await chromiumRun.browser.newPage();
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.goto(origin + '/');
  await page.waitForSelector('#mode-write');
  await page.addScriptTag({ content: axeSource });

  // Serious and critical findings, as "rule: element" lines.
  const violations = () =>
    page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}`));
    });
  const run = (id) => page.evaluate((command) => window.__mirn.run(command), id);
  const closeDialog = async () => {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
  };

  ok = await runChecks([
    ['every mode passes axe with no serious or critical finding', async () => {
      for (const mode of ['write', 'read', 'source']) {
        await run(`view.${mode}`);
        await page.waitForFunction((m) => document.body.dataset.mode === m, mode);
        assert.deepEqual(await violations(), [], `${mode} mode`);
      }
      await run('view.write');
    }],

    ['every dialog is a labelled modal dialog and passes axe', async () => {
      const dialogs = [
        ['help.shortcuts', 'Keyboard Shortcuts'],
        ['help.about', 'Mirn'],
        ['view.writingGoal', null],
        ['insert.link', 'Add link'],
      ];
      for (const [command, title] of dialogs) {
        await run(command);
        await page.waitForSelector('dialog[open]');
        const shape = await page.evaluate(() => {
          const d = document.querySelector('dialog[open]');
          const by = d.getAttribute('aria-labelledby');
          return {
            modal: d.matches(':modal'),
            name: d.getAttribute('aria-label') ?? (by ? document.getElementById(by)?.textContent.trim() : null),
          };
        });
        assert.equal(shape.modal, true, command);
        assert.ok(shape.name, `${command} has a name`);
        if (title) assert.equal(shape.name, title, command);
        assert.deepEqual(await violations(), [], command);
        await closeDialog();
      }
    }],

    ['the settings sheet passes axe on every pane, in a light and the black page; the page popover too', async () => {
      for (const theme of ['paper', 'black']) {
        await run('app.settings');
        await page.waitForSelector('#settings[open]');
        await page.click(`#settings [data-control="page"] .tile:nth-child(${theme === 'black' ? 4 : 1})`);
        await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
        for (const pane of ['appearance', 'writing', 'aids', 'general']) {
          await page.click(`#settings [role="tab"][data-pane="${pane}"]`);
          // Folded sections are opened, so that their rows are checked too.
          await page.evaluate(() => document.querySelectorAll('#settings details').forEach((d) => (d.open = true)));
          assert.deepEqual(await violations(), [], `${theme}, ${pane}`);
        }
        await page.click('#settings [role="tab"][data-pane="appearance"]');
        await closeDialog();
      }
      await page.click('#page-chip');
      await page.waitForSelector('.popover[role="dialog"]');
      assert.deepEqual(await violations(), [], 'the page popover');
      await page.keyboard.press('Escape');
      await page.click('#page-chip');
      await page.click('.pop-swatch[data-page="paper"]');
      await page.keyboard.press('Escape');
    }],

    ['clicking quickly through every control of the sheet leaves no error and a preview that matches', async () => {
      const errors = [];
      const onError = (err) => errors.push(String(err));
      const onConsole = (message) => message.type() === 'error' && errors.push(message.text());
      page.on('pageerror', onError);
      page.on('console', onConsole);
      await run('app.settings');
      await page.waitForSelector('#settings[open]');
      const until = Date.now() + 8000;
      for (let round = 0; Date.now() < until; round++) {
        // One click on a control chosen by the round, then a tab now and then.
        await page.evaluate((n) => {
          const controls = [...document.querySelectorAll('#settings-body button:not(:disabled), #settings .preview-mode')]
            .filter((b) => b.getClientRects().length > 0 && !b.classList.contains('cli-copy'));
          controls[(n * 7919) % controls.length]?.click();
          if (n % 9 === 0) {
            const tabs = document.querySelectorAll('#settings [role="tab"]');
            tabs[(n / 9) % tabs.length].click();
          }
        }, round);
      }
      const state = await page.evaluate(() => {
        document.querySelector('#settings [role="tab"][data-pane="appearance"]').click();
        const preview = document.querySelector('.preview-page');
        const caret = document.querySelector('.preview-caret');
        const stored = JSON.parse(localStorage.getItem('mirn.settings') ?? '{}');
        return {
          previewPage: preview.getAttribute('data-theme'),
          page: document.documentElement.dataset.theme,
          caret: caret ? caret.dataset.shape : 'read',
          shape: stored.caretShape ?? 'line',
          mode: preview.classList.contains('preview-write') ? 'write' : 'read',
        };
      });
      page.off('pageerror', onError);
      page.off('console', onConsole);
      assert.deepEqual(errors, []);
      assert.equal(state.previewPage, state.page);
      assert.equal(state.caret, state.mode === 'write' ? state.shape : 'read');
      await closeDialog();
      // Whatever the clicks switched on goes, for the checks after this one.
      await page.evaluate(() => localStorage.removeItem('mirn.settings'));
      await page.reload();
      await page.waitForSelector('#mode-write');
      await page.addScriptTag({ content: axeSource });
    }],

    ['the editor, the mode switch and the live regions carry their roles and names', async () => {
      const shape = await page.evaluate(() => {
        const content = document.querySelector('.cm-content');
        const modes = document.querySelector('#titlebar .modes');
        const labelOf = (el) => el.getAttribute('aria-label') ?? document.getElementById(el.getAttribute('aria-labelledby') ?? '')?.textContent;
        return {
          editor: [content.getAttribute('role'), content.getAttribute('aria-multiline'), labelOf(content)],
          modes: [modes.getAttribute('role'), labelOf(modes)],
          notice: document.getElementById('notice')?.getAttribute('aria-live') ?? document.getElementById('notice')?.getAttribute('role'),
          saveState: document.getElementById('save-state').getAttribute('role'),
          unnamed: [...document.querySelectorAll('button')]
            .filter((b) => b.getClientRects().length > 0)
            .filter((b) => !(b.getAttribute('aria-label') || b.getAttribute('aria-labelledby') || b.textContent.trim() || b.title))
            .map((b) => b.outerHTML.slice(0, 80)),
        };
      });
      assert.deepEqual(shape.editor, ['textbox', 'true', 'Writing area']);
      assert.deepEqual(shape.modes, ['group', 'View']);
      assert.ok(['polite', 'status', 'alert', 'assertive'].includes(shape.notice), `notice: ${shape.notice}`);
      assert.equal(shape.saveState, 'status');
      assert.deepEqual(shape.unnamed, []);
    }],

    ['the keyboard focus is drawn where it lands', async () => {
      await page.keyboard.press('Escape');
      await page.focus('#mode-read');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const el = document.activeElement;
        const style = getComputedStyle(el);
        return { id: el.id, outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0, shadow: style.boxShadow !== 'none' };
      });
      assert.equal(ring.id, 'mode-read');
      assert.ok(ring.outline || ring.shadow, 'a visible focus ring');
    }],
  ]);
} finally {
  await chromiumRun.close();
  server.close();
}
process.exit(ok ? 0 : 1);
