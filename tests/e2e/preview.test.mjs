// The built page in browser preview: headless Chromium, no host.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { servePage, startChromium } from './chromium.mjs';
import { runChecks } from './webdriver.mjs';

const dist = path.resolve(process.argv[2] ?? 'build/page-dist');
const { server, origin } = await servePage(dist);
const chromiumRun = await startChromium();
const browser = chromiumRun.browser;
let ok = false;
try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  page.on('requestfailed', (r) => problems.push(`${r.url()} ${r.failure()?.errorText}`));

  ok = await runChecks([
    ['the built page loads with its skeleton and no errors', async () => {
      await page.goto(origin + '/');
      await page.waitForSelector('#mode-write');
      // The static title until the script runs, then the first document's.
      assert.match(readFileSync(path.join(dist, 'index.html'), 'utf8'), /<title>Mirn · Windows prototype<\/title>/);
      assert.equal(await page.title(), 'A little room to think.md - Mirn');
      const shape = await page.evaluate(() => ({
        desktop: document.body.classList.contains('desktop'),
        mode: document.body.dataset.mode,
        regions: [...document.getElementById('app').children].map((e) => `${e.tagName.toLowerCase()}#${e.id}`),
        buttons: [...document.querySelectorAll('#titlebar .modes button')].map((b) => [b.id, b.title, b.hidden, b.getAttribute('aria-pressed')]),
        bridge: typeof window.__mirnBridge,
      }));
      assert.equal(shape.desktop, false);
      assert.equal(shape.mode, 'write');
      assert.equal(shape.bridge, 'undefined');
      assert.deepEqual(shape.regions, ['header#titlebar', 'div#slot-below-header', 'main#page',
        'div#slot-above-footer', 'footer#statusbar', 'div#slot-overlay', 'dialog#unsaved', 'input#file-input']);
      assert.deepEqual(shape.buttons, [
        ['mode-write', 'Write (Ctrl+1)', false, 'true'],
        ['mode-read', 'Read (Ctrl+2)', false, 'false'],
        ['mode-source', 'Source (Ctrl+3)', true, 'false'],
      ]);
      assert.deepEqual(problems, []);
    }],
    ['the style sheet lays out the frame', async () => {
      await page.setViewportSize({ width: 1000, height: 700 });
      const box = await page.evaluate(() => {
        const h = (id) => document.getElementById(id).getBoundingClientRect().height;
        return { header: h('titlebar'), footer: h('statusbar'), page: h('page'), bg: getComputedStyle(document.body).backgroundColor };
      });
      assert.equal(box.header, 46);
      assert.equal(box.footer, 28);
      assert.ok(box.page > 500, `page height ${box.page}`);
      assert.equal(box.bg, 'rgb(247, 241, 229)');
    }],
    ['shortcuts, buttons and window.__mirn switch the view mode', async () => {
      const view = () => page.evaluate(() => ({
        mode: document.body.dataset.mode,
        pressed: ['write', 'read', 'source'].map((m) => document.getElementById(`mode-${m}`).getAttribute('aria-pressed')),
        source: !document.getElementById('mode-source').hidden,
        editor: document.getElementById('editor').checkVisibility(),
        reader: document.getElementById('reader').checkVisibility(),
      }));
      const write = { mode: 'write', pressed: ['true', 'false', 'false'], source: false, editor: true, reader: false };
      const read = { mode: 'read', pressed: ['false', 'true', 'false'], source: false, editor: false, reader: true };
      const source = { mode: 'source', pressed: ['false', 'false', 'true'], source: true, editor: true, reader: false };
      assert.deepEqual(await view(), write);
      await page.keyboard.press('Control+2');
      assert.deepEqual(await view(), read);
      await page.keyboard.press('Control+3');
      assert.deepEqual(await view(), source);
      await page.click('#mode-write');
      assert.deepEqual(await view(), write);
      await page.click('#mode-read');
      assert.deepEqual(await view(), read);
      assert.equal(await page.evaluate(() => window.__mirn.run('view.write')), true);
      assert.deepEqual(await view(), write);
      assert.equal(await page.evaluate(() => window.__mirn.run('no.such.command')), false);
      await page.evaluate(() => window.__mirn.setMode('source'));
      assert.deepEqual(await view(), source);
      await page.evaluate(() => window.__mirn.setMode('write'));
      assert.deepEqual(problems, []);
    }],
    ['an open dialog keeps the keys; keys without a command pass', async () => {
      await page.evaluate(() => {
        const dialog = document.createElement('dialog');
        dialog.id = 'probe-dialog';
        dialog.append(Object.assign(document.createElement('input'), { id: 'probe-input' }));
        document.body.append(dialog);
        dialog.showModal();
        document.getElementById('probe-input').focus();
        window.__probeKeys = [];
        window.addEventListener('keydown', (e) => e.key !== 'Control' && window.__probeKeys.push([e.key, e.defaultPrevented]));
      });
      await page.keyboard.press('Control+2');
      assert.equal(await page.evaluate(() => document.body.dataset.mode), 'write');
      await page.evaluate(() => {
        const dialog = document.getElementById('probe-dialog');
        dialog.close();
        dialog.remove();
        document.activeElement?.blur();
      });
      await page.keyboard.press('Escape');
      await page.keyboard.press('Control+2');
      await page.evaluate(() => window.__mirn.setMode('write'));
      // The bubbling listener sees only keys nobody consumed: Ctrl+2 in the dialog and Escape.
      assert.deepEqual(await page.evaluate(() => window.__probeKeys), [['2', false], ['Escape', false]]);
    }],
    ['the frame hides what the welcome screen, focus and fading say', async () => {
      await page.emulateMedia({ reducedMotion: 'reduce' });
      const shown = (ids) => page.evaluate((ids) => ids.map((s) => document.querySelector(s).checkVisibility()), ids);
      const welcomeHidden = ['#editor', '#titlebar .modes', '#focus-button', '#count', '#reading-time', '.footer-dot'];
      await page.evaluate(() => { document.body.dataset.welcome = 'true'; });
      assert.deepEqual(await shown([...welcomeHidden, '#titlebar', '#statusbar', '#filename']), [
        false, false, false, false, false, false, true, true, true]);
      await page.evaluate(() => { document.body.dataset.welcome = 'false'; });
      assert.deepEqual(await shown(welcomeHidden), welcomeHidden.map(() => true));
      await page.evaluate(() => document.body.classList.add('focus'));
      assert.deepEqual(await shown(['#titlebar', '#statusbar', '#slot-above-footer', '#editor']), [false, false, false, true]);
      await page.evaluate(() => document.body.classList.replace('focus', 'chrome-faded'));
      const opacity = await page.evaluate(() => ['titlebar', 'statusbar'].map((id) => getComputedStyle(document.getElementById(id)).opacity));
      assert.deepEqual(opacity, ['0.15', '0.15']);
      await page.evaluate(() => document.body.classList.remove('chrome-faded'));
      await page.emulateMedia({ reducedMotion: null });
    }],
    ['the text column is centred, and narrow windows and print follow their rules', async () => {
      const measure = () => page.evaluate(() => {
        const p = document.getElementById('page');
        const style = getComputedStyle(p);
        const outer = p.getBoundingClientRect();
        const inner = document.getElementById('editor').getBoundingClientRect();
        return {
          pad: [style.paddingTop, style.paddingLeft, style.paddingRight, style.paddingBottom],
          margins: [Math.round(inner.left - outer.left), Math.round(outer.right - inner.right)],
          title: document.querySelector('.title').checkVisibility(),
          readingTime: document.getElementById('reading-time').checkVisibility(),
        };
      });
      await page.setViewportSize({ width: 1400, height: 700 });
      const wide = await measure();
      assert.deepEqual(wide.pad, ['36px', '32px', '32px', '96px']);
      assert.equal(wide.margins[0], wide.margins[1]);
      assert.ok(wide.margins[0] > 32, `margins ${wide.margins}`);
      assert.deepEqual([wide.title, wide.readingTime], [true, true]);
      await page.setViewportSize({ width: 500, height: 700 });
      const narrow = await measure();
      assert.deepEqual(narrow.pad, ['24px', '0px', '0px', '80px']);
      assert.deepEqual(narrow.margins, [0, 0]);
      assert.deepEqual([narrow.title, narrow.readingTime], [false, false]);
      await page.setViewportSize({ width: 1000, height: 700 });
      await page.emulateMedia({ media: 'print' });
      const printed = await page.evaluate(() => ['#titlebar', '#statusbar', '#editor', '#reader']
        .map((s) => getComputedStyle(document.querySelector(s)).display));
      await page.emulateMedia({ media: null });
      assert.deepEqual(printed, ['none', 'none', 'none', 'block']);
      assert.deepEqual(problems, []);
    }],
    ['the file buttons stand first in the header', async () => {
      const buttons = await page.evaluate(() => {
        const first = document.getElementById('slot-header-right').firstElementChild;
        return [first.className, ...[...first.children].map((b) => [b.id, b.textContent, b.title, b.className])];
      });
      assert.deepEqual(buttons, ['file-actions',
        ['view-button', 'View', 'View', ''],
        ['open', 'Open…', 'Open (Ctrl+O)', ''],
        ['save', 'Save', 'Save (Ctrl+S)', 'save'],
        ['save-as', 'Save As…', 'Save As (Ctrl+Shift+S)', '']]);
    }],
    ['an edit and its undo show and clear the unsaved state', async () => {
      const state = () => page.evaluate(() => ({
        title: document.title,
        dirty: document.body.classList.contains('dirty'),
        saveState: document.getElementById('save-state').textContent,
        filename: document.getElementById('filename').textContent,
      }));
      const clean = { title: 'A little room to think.md - Mirn', dirty: false, saveState: 'No unsaved changes',
        filename: 'A little room to think.md' };
      assert.deepEqual(await state(), clean);
      const sample = await page.evaluate(() => window.__mirn.raw());
      assert.match(sample, /^# A little room to think\n\nEvery good idea/);
      assert.match(sample, /\n- \[ \] A clearer view when you read\n\n## The next sentence is yours\n$/);
      await page.click('.cm-content');
      await page.keyboard.press('Control+End');
      await page.keyboard.type('Hello');
      assert.deepEqual(await state(), { ...clean, title: '● A little room to think.md - Mirn', dirty: true,
        saveState: 'Unsaved changes' });
      assert.equal(await page.evaluate(() => window.__mirn.raw()), sample + 'Hello');
      await page.keyboard.press('Control+z');
      assert.equal(await page.evaluate(() => window.__mirn.raw()), sample);
      assert.deepEqual(await state(), clean);
    }],
    ['the unsaved-changes dialog asks before a new document replaces the edits', async () => {
      const dialog = () => page.evaluate(() => {
        const d = document.getElementById('unsaved');
        return { open: d.open, heading: d.querySelector('h2').textContent, raw: window.__mirn.raw(), title: document.title };
      });
      await page.click('.cm-content');
      await page.keyboard.press('Control+End');
      await page.keyboard.type('Keep me');
      await page.keyboard.press('Control+n');
      const asked = await dialog();
      assert.ok(asked.raw.endsWith('yours\nKeep me'), asked.raw);
      assert.deepEqual({ ...asked, raw: undefined }, { open: true, heading: 'Keep your changes to A little room to think.md?',
        raw: undefined, title: '● A little room to think.md - Mirn' });
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#unsaved button')]
        .map((b) => [b.id, b.textContent])), [['cancel', 'Cancel'], ['discard', 'Discard changes'], ['keep', 'Save changes']]);
      await page.click('#cancel');
      assert.equal((await dialog()).open, false);
      await page.keyboard.press('Control+n');
      await page.keyboard.press('Escape');
      const kept = await dialog();
      assert.deepEqual([kept.open, kept.raw.endsWith('Keep me'), kept.title], [false, true, '● A little room to think.md - Mirn']);
      await page.keyboard.press('Control+n');
      await page.click('#discard');
      assert.deepEqual(await dialog(), { open: false, heading: 'Keep your changes to A little room to think.md?',
        raw: '', title: 'Untitled.md - Mirn' });
      assert.deepEqual(problems, []);
    }],
    ['?welcome starts without a document', async () => {
      await page.goto(origin + '/?welcome');
      await page.waitForSelector('#mode-write', { state: 'attached' });
      const shown = await page.evaluate(() => ({ title: document.title, welcome: document.body.dataset.welcome,
        doc: window.__mirn.shell.hasDocument(), editor: document.getElementById('editor').checkVisibility() }));
      assert.deepEqual(shown, { title: 'Mirn', welcome: 'true', doc: false, editor: false });
      const welcome = await page.evaluate(() => ({
        visible: document.getElementById('welcome').checkVisibility(),
        recent: document.getElementById('welcome-recent').checkVisibility(),
        buttons: [...document.querySelectorAll('.welcome-actions button')].map((b) => b.textContent),
        focused: document.activeElement?.id,
      }));
      assert.deepEqual(welcome, { visible: true, recent: false, buttons: ['New DocumentCtrl+N', 'Open…Ctrl+O'], focused: 'welcome-new' });
      await page.click('#welcome-new');
      assert.deepEqual(await page.evaluate(() => [document.title, document.getElementById('welcome').hidden]), ['Untitled.md - Mirn', true]);
      assert.deepEqual(problems, []);
    }],
    ['the View button opens the view menu below itself, and a choice switches the mode', async () => {
      // Tall enough for the whole menu below its button.
      await page.setViewportSize({ width: 1000, height: 900 });
      await page.goto(origin + '/');
      await page.waitForSelector('#view-button');
      await page.click('#view-button');
      const menu = await page.evaluate(() => {
        const box = document.querySelector('.menu');
        const anchor = document.getElementById('view-button').getBoundingClientRect();
        return {
          entries: [...box.querySelectorAll('button')].slice(0, 3).map((b) => [b.getAttribute('role'), b.getAttribute('aria-checked'), b.textContent]),
          below: Math.round(box.getBoundingClientRect().top - anchor.bottom),
          expanded: document.getElementById('view-button').getAttribute('aria-expanded'),
          focused: document.activeElement.textContent,
        };
      });
      assert.deepEqual(menu, {
        entries: [['menuitemradio', 'true', 'WriteCtrl+1'], ['menuitemradio', 'false', 'ReadCtrl+2'], ['menuitemradio', 'false', 'SourceCtrl+3']],
        below: 4, expanded: 'true', focused: 'WriteCtrl+1',
      });
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      assert.deepEqual(await page.evaluate(() => [document.body.dataset.mode, document.querySelector('.menu')]), ['read', null]);
      // The renderer loads on demand and renders the sample document.
      await page.waitForSelector('#reader h1');
      const read = await page.evaluate(() => ({
        h1: document.querySelector('#reader h1').textContent,
        quote: document.querySelector('#reader blockquote')?.textContent.trim(),
        link: document.querySelector('#reader a')?.getAttribute('href'),
        task: !!document.querySelector('#reader input[type=checkbox], #reader .task'),
      }));
      assert.deepEqual(read, { h1: 'A little room to think', quote: 'Keep the thought. Lose the noise.',
        link: 'https://commonmark.org/', task: true });
      assert.deepEqual(problems, []);
    }],
    ['a long document reads from where Write mode stood, its parts following', async () => {
      const state = await page.evaluate(async () => {
        const block = (i) => `## Part ${i}\n\nWords of paragraph ${i}, *some* of them **strong**.\n\n- a\n- b\n\n`;
        const parts = [];
        for (let i = 0; i < 40000; i++) parts.push(block(i));
        window.__mirn.shell.load('long.md', new TextEncoder().encode(parts.join('')), null);
        window.__mirn.setMode('write');
        const v = window.__mirn.editor();
        const line = 60001;
        v.dispatch({ selection: { anchor: v.state.doc.line(line).from } });
        document.getElementById('page').scrollTop = v.lineBlockAt(v.state.doc.line(line).from).top + v.documentTop
          - document.getElementById('page').getBoundingClientRect().top + document.getElementById('page').scrollTop - 8;
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
        const box = document.getElementById('page').getBoundingClientRect();
        const content = v.contentDOM.getBoundingClientRect();
        const writeTop = v.state.doc.lineAt(v.posAtCoords({ x: content.left + 40, y: box.top + 12 }, false)).number;
        const t0 = performance.now();
        window.__mirn.setMode('read');
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const ms = performance.now() - t0;
        // A far line may come after the top: the view goes there once it has.
        const topLine = () => {
          const top = document.getElementById('page').getBoundingClientRect().top;
          const first = [...document.querySelectorAll('#reader [data-line]')].find((e) => e.getBoundingClientRect().bottom > top + 9);
          return Number(first.dataset.line) + 1;
        };
        const until = performance.now() + 20000;
        let still = 0;
        while (performance.now() < until && still < 10) {
          await new Promise((r) => requestAnimationFrame(r));
          still = Math.abs(topLine() - writeTop) <= 6 ? still + 1 : 0;
        }
        return { ms, writeTop, parts: document.querySelectorAll('#reader .read-part').length, line: topLine() };
      });
      // The block at the top of the reading view is the one Write mode showed there.
      assert.ok(state.writeTop > 30000, JSON.stringify(state));
      assert.ok(state.line <= state.writeTop && state.writeTop - state.line <= 6, JSON.stringify(state));
      assert.ok(state.parts > 1, JSON.stringify(state));
      await page.evaluate(() => window.__mirn.setMode('write'));
      assert.deepEqual(problems, []);
    }],
    ['the formatting bar follows the setting and the mode, and Ctrl+/ lists the shortcuts', async () => {
      const bar = () => page.evaluate(() => document.getElementById('format-bar').checkVisibility());
      await page.keyboard.press('Control+1');
      assert.equal(await bar(), true);
      await page.keyboard.press('Control+Shift+B');
      assert.equal(await bar(), false);
      await page.keyboard.press('Control+Shift+B');
      await page.keyboard.press('Control+2');
      assert.equal(await bar(), false);
      await page.keyboard.press('Control+1');
      await page.keyboard.press('Control+/');
      const groups = await page.evaluate(() => [...document.querySelectorAll('#shortcuts-body h3')].map((h) => h.textContent));
      assert.deepEqual(groups.slice(0, 2), ['File', 'Edit']);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'shortcuts-close');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.getElementById('shortcuts').open), false);
      assert.deepEqual(problems, []);
    }],
    ['with Vim keys on, the status row shows the Vim state and follows it', async () => {
      await page.evaluate(() => localStorage.setItem('mirn.settings', JSON.stringify({ ...JSON.parse(localStorage.getItem('mirn.settings') ?? '{}'), vim: true })));
      await page.reload();
      await page.waitForSelector('#vim-mode:not([hidden])', { timeout: 10000 });
      const state = () => page.evaluate(() => {
        const el = document.getElementById('vim-mode');
        return [el.parentElement.id, el.textContent, el.dataset.mode];
      });
      assert.deepEqual(await state(), ['slot-footer-right', 'NORMAL', 'normal']);
      await page.click('.cm-content');
      await page.keyboard.press('i');
      await page.waitForFunction(() => document.getElementById('vim-mode').dataset.mode === 'insert');
      assert.deepEqual(await state(), ['slot-footer-right', 'INSERT', 'insert']);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.getElementById('vim-mode').dataset.mode === 'normal');
      await page.evaluate(() => localStorage.setItem('mirn.settings', JSON.stringify({ ...JSON.parse(localStorage.getItem('mirn.settings')), vim: false })));
      await page.reload();
      await page.waitForSelector('#mode-write');
      assert.equal(await page.evaluate(() => document.getElementById('vim-mode').hidden), true);
    }],
    ['focus mode\'s "Type and page" popover holds the page popover\'s rows above its two switches', async () => {
      await page.click('#focus-button');
      await page.waitForSelector('#focus-bar .focus-aa');
      await page.click('#focus-bar .focus-aa');
      await page.waitForSelector('.popover[aria-label="Type and page"]');
      const rows = await page.evaluate(() => [...document.querySelector('.popover[aria-label="Type and page"]').children].map((c) =>
        c.classList.contains('pop-swatches') ? 'swatches' : c.querySelector('.pop-label')?.textContent ?? c.className));
      assert.deepEqual(rows.slice(0, 3), ['swatches', 'Type size', 'Line width']);
      assert.deepEqual(rows.slice(-2), ['Dim other sentences', 'Typewriter scrolling']);
      await page.click('.popover .pop-swatch[data-page="grey"]');
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'grey');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.body.classList.contains('focus'));
    }],
  ]);
} finally {
  await chromiumRun.close();
  server.close();
}
process.exit(ok ? 0 : 1);
