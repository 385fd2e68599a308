// The first day at the desk: real X key and mouse events under a window
// manager, what the screen shows, and the bytes that reach the file. The page
// is read through WebDriver only to see what the user sees.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, runChecks, sleep, waitFor } from './webdriver.mjs';
import {
  callHost,
  click,
  commandOf,
  cpuShare,
  differingPixels,
  focusWindow,
  geometry,
  keys,
  processTree,
  savePng,
  screenshot,
  startWindowManager,
  type,
  windowNamed,
  xdo,
  windowsNamed,
  windowTitle,
  endMirn,
  mirnPid,
  pointIn,
} from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const peer = path.join(path.dirname(binary), 'tests', 'desktop_peer');
const scratch = process.env.MIRN_E2E_SCRATCH;
const dataFolder = path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows');
const docs = path.join(scratch, 'desk');
mkdirSync(docs, { recursive: true });

const appPid = () => mirnPid(binary);

let driver = null;
let window = null;


// The desktop's opener, as Mirn started by tests calls it: a stand-in that
// writes down each address, so that no browser is ever started.
const opened = path.join(scratch, 'opened.txt');
const opener = path.join(scratch, 'opener.sh');
writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
process.env.MIRN_TEST_URL_OPENER = opener;
const openedAddresses = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

async function stop() {
  const ending = driver;
  driver = null;
  await endMirn(ending, binary);
}

async function start(file, text) {
  await stop();
  if (text !== undefined) writeFileSync(file, text);
  driver = await Driver.start();
  await driver.launch(binary, [file]);
  await waitFor('the booted page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 20000);
  window = await windowNamed(path.basename(file));
  await focusWindow(window);
}

const page = (script, ...args) => driver.execute(script, args);
const bytes = (file) => readFileSync(file, 'utf8');

const pointOf = (selector, textInside = '') => pointIn(driver, window, selector, textInside);

/** Waits for the menu bar, which comes a moment after the window and moves the page down. */
const menuBarShown = () => waitFor('the menu bar above the page', async () => (await pointOf('body')).above >= 16, 5000);

let ok = false;
try {
  await startWindowManager();
  // MIRN_ONLY picks the checks whose names contain it, for a run by hand.
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['one press of Shift, Ctrl or Escape reaches the page once and leaves Mirn idle', async () => {
      const file = path.join(docs, 'keys.md');
      await start(file, '# Keys\n\nA line.\n');
      await page(`window.__downs = []; addEventListener('keydown', (e) => window.__downs.push(e.key), true);`);
      keys('Shift_L');
      keys('Control_L');
      keys('Escape');
      await sleep(800);
      assert.deepEqual(await page(`return window.__downs`), ['Shift', 'Control', 'Escape']);
      const share = await cpuShare(appPid(), 2000);
      assert.ok(share < 0.5, `Mirn kept ${Math.round(share * 100)} % of a core busy after three key presses`);
      // Typed letters arrive once each and the file gets exactly them.
      keys('ctrl+End');
      type('abc');
      keys('ctrl+s');
      await waitFor('the save', () => bytes(file) === '# Keys\n\nA line.\nabc', 5000);
    }],

    ['a picture typed over two lines in Write mode is saved exactly as typed', async () => {
      const file = path.join(docs, 'picture.md');
      await start(file, 'Start.\n');
      keys('ctrl+End');
      type('![a picture of');
      keys('Return');
      type('the garden](garden.png) and more words');
      keys('Return');
      type('Another line.');
      keys('ctrl+s');
      await waitFor('the typed text on disk', () =>
        bytes(file) === 'Start.\n![a picture of\nthe garden](garden.png) and more words\nAnother line.', 5000);
      assert.equal(await page(`return window.__mirn.raw()`), bytes(file));
    }],

    ['a file of one very long line opens under its own name, never as an empty Untitled, and comes back whole', async () => {
      await stop();
      const file = path.join(docs, 'one line.md');
      const text = 'word '.repeat((24 << 20) / 5);
      writeFileSync(file, text);
      // Every title the window takes, from the moment it exists until its page answers.
      const titles = [];
      let watching = true;
      const watch = (async () => {
        while (watching) {
          for (const id of windowsNamed('.')) {
            let title = '';
            try {
              title = windowTitle(id);
            } catch {}
            if (title && titles.at(-1) !== title) titles.push(title);
          }
          await sleep(30);
        }
      })();
      driver = await Driver.start();
      await driver.launch(binary, [file]);
      await waitFor('the booted page', () => page(`return document.body.dataset.ready === 'true'`), 60000);
      watching = false;
      await watch;
      assert.deepEqual(titles.filter((t) => t.endsWith('- Mirn')), ['one line.md - Mirn'], titles.join(' | '));
      assert.equal(await page(`return window.__mirn.editor().state.doc.length`), text.length);
      window = await windowNamed('one line.md');
      await focusWindow(window);
      keys('ctrl+End');
      type('!');
      keys('ctrl+s');
      await waitFor('the saved line', () => readFileSync(file, 'latin1').length === text.length + 1, 20000);
      assert.ok(bytes(file) === text + '!', 'the line, and the one letter typed at its end');
    }],

    ['the web view\'s hidden caret rests while the editor has the keyboard, and blinks again in the find field and behind a dialog', async () => {
      const file = path.join(docs, 'caret.md');
      await start(file, 'Some words to find.\n');
      const resting = async () => (await callHost(driver, 'shell:caret_snapshot'))?.nativeCaretResting ?? null;
      await waitFor('the caret resting in the editor', async () => (await resting()) === true, 5000);
      keys('ctrl+f');
      await waitFor('the find field with the keyboard', () => page(`return !!document.activeElement?.closest('.cm-find, .cm-search')`), 5000);
      await waitFor('the caret blinking in the find field', async () => (await resting()) === false, 5000);
      type('words');
      keys('Escape');
      await waitFor('the caret resting again', async () => (await resting()) === true, 5000);
      keys('ctrl+o');
      await waitFor('the Open dialog', () => windowsNamed('Open').length > 0, 10000);
      await waitFor('the caret blinking behind the dialog', async () => (await resting()) === false, 5000);
      keys('Escape');
      await waitFor('the Open dialog gone', () => windowsNamed('Open').length === 0, 10000);
      await waitFor('the caret resting once the window has the keyboard back', async () => (await resting()) === true, 5000);
      type('Still ');
      keys('ctrl+s');
      await waitFor('the saved text', () => bytes(file).includes('Still '), 10000);
    }],

    ['letters, a word and a space typed into a very long line, as keys, reach the saved file in order', async () => {
      const file = path.join(docs, 'long line.md');
      // Markdown marks in it stay as typed: the line is too long for its Markdown to be read.
      const text = 'some *words* and [links](x) '.repeat((8 << 20) / 28);
      await start(file, text);
      keys('ctrl+End');
      type('ab cd.');
      keys('ctrl+Home');
      type('Z');
      keys('ctrl+s');
      await waitFor('the typed keys on disk', () => readFileSync(file, 'latin1').length === text.length + 7, 60000);
      assert.ok(bytes(file) === 'Z' + text + 'ab cd.', 'the line with the letter at its start and the keys at its end');
      keys('BackSpace');
      type('Y');
      keys('ctrl+s');
      await waitFor('the changed first letter on disk', () => readFileSync(file, 'latin1').startsWith('Y'), 60000);
      assert.ok(bytes(file) === 'Y' + text + 'ab cd.', 'the first letter replaced, the rest as it was');
    }],

    ['the first letters typed after a file opens go into it', async () => {
      const file = path.join(docs, 'first.md');
      await start(file, 'Rest of the text.\n');
      type('Typed first. ');
      keys('ctrl+s');
      await waitFor('the typed letters on disk', () => bytes(file) === 'Typed first. Rest of the text.\n', 5000);
    }],

    ['straight quotes, hyphens and dots typed in Write mode are saved curly, as a dash and an ellipsis', async () => {
      const file = path.join(docs, 'smart.md');
      await start(file, 'Start.\r\n');
      keys('ctrl+End');
      type('Don\'t say "hi" -- ok...');
      keys('ctrl+s');
      await waitFor('the improved text on disk', () => bytes(file) === 'Start.\r\nDon\u2019t say \u201chi\u201d \u2013 ok\u2026', 5000);
      // One Undo brings back the three dots as typed.
      keys('ctrl+z');
      keys('ctrl+s');
      await waitFor('the dots back on disk', () => bytes(file) === 'Start.\r\nDon\u2019t say \u201chi\u201d \u2013 ok...', 5000);
    }],

    ['a slash after a word and a space opens the block menu on screen, and h2 with Enter makes the line a heading', async () => {
      const file = path.join(docs, 'slash.md');
      await start(file, 'Intro.\n\n');
      keys('ctrl+End');
      type('Plans /h2');
      await waitFor('the menu on screen', () => page(`const m = document.querySelector('.slash-menu');
        if (!m) return false; const r = m.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= innerHeight && m.querySelector('.slash-item.on')?.textContent.startsWith('Heading 2');`), 3000);
      keys('Return');
      keys('ctrl+s');
      await waitFor('the heading on disk', () => bytes(file) === 'Intro.\n\n## Plans ', 5000);
      assert.equal(await page(`return document.querySelector('.slash-menu')`), null);
    }],

    ['the menu bar is on screen and its menus open and run with the keyboard', async () => {
      const file = path.join(docs, 'menu.md');
      await start(file, 'Menus.\n');
      // The bar comes with the page's menu, a moment after the window shows.
      let above = 0;
      await waitFor('the menu bar above the page', async () => (above = (await pointOf('body')).above) >= 16, 5000).catch(
        () => assert.fail(`the page fills the window: ${above} px above it`),
      );
      const shot = screenshot(window);
      const colour = await page(`return getComputedStyle(document.body).backgroundColor`);
      assert.ok(differingPixels(shot, { x: 0, y: 0, width: 200, height: above }, '#f7f1e5') > 20,
        `nothing drawn in the menu bar's place (page ${colour})`);
      keys('alt+h');
      await sleep(400);
      keys('Return');
      await waitFor('the shortcuts dialog', () => page(`return document.getElementById('shortcuts').open`), 5000);
      keys('Escape');
      await waitFor('the dialog closed', async () => !(await page(`return document.getElementById('shortcuts').open`)), 5000);
    }],

    ['a right click offers spelling suggestions and the clipboard, never navigation; a suggestion replaces the word', async () => {
      const file = path.join(docs, 'spell.md');
      await start(file, 'Words.\n');
      keys('ctrl+End');
      type('A wrold apart. ');
      // Marked once the writer pauses.
      await waitFor('the misspelt word marked', () => page(`return [...document.querySelectorAll('.cm-misspelt')].map((e) => e.textContent).join()`).then((t) => t === 'wrold'), 5000);
      const at = await pointOf('.cm-misspelt');
      click(window, at.x, at.y, 3);
      let items = [];
      await waitFor('the context menu', async () => {
        items = await driver.executeAsync(`const done = arguments[0];
          fetch(window.__mirnBridge.endpoint + 'shell%3Acontext_menu_snapshot', { method: 'POST', body: '{}',
            headers: { 'content-type': 'application/json' } }).then((r) => r.json()).then(done, () => done([]));`);
        return items.includes('Ignore');
      }, 5000);
      for (const gone of ['_Back', '_Forward', '_Stop', '_Reload', 'Back', 'Forward', 'Stop', 'Reload'])
        assert.ok(!items.includes(gone), `${gone} in ${JSON.stringify(items)}`);
      assert.ok(items.includes('Add to Dictionary'), JSON.stringify(items));
      assert.ok(items.some((t) => /copy/i.test(t)) && items.some((t) => /paste/i.test(t)), JSON.stringify(items));
      const suggestion = items[0].replaceAll('_', '');
      assert.ok(/^[a-z]+$/i.test(suggestion) && suggestion !== 'wrold', `first item ${items[0]}`);
      keys('Down');
      keys('Return');
      // The word on screen is replaced first; only then is the file saved.
      await waitFor('the suggestion on screen', () => page(`return document.querySelector('.cm-content').textContent`).then((t) => t.includes(`A ${suggestion} apart.`)), 5000);
      keys('ctrl+s');
      await waitFor('the suggestion saved', () => bytes(file) === `Words.\nA ${suggestion} apart. `, 5000);
    }],

    ['a click on a relative link in Read mode leaves the window and its document as they were', async () => {
      const file = path.join(docs, 'links.md');
      const text = '# Links\n\n[Other](other.md) and [Root](/) and [Up](../../etc/passwd)\n';
      await start(file, text);
      await menuBarShown();
      await page(`window.__stillHere = true`);
      const read = await pointOf('#mode-read');
      click(window, read.x, read.y);
      // The renderer loads on first use.
      await waitFor('Read mode', () => page(`return !!document.querySelector('#reader a[href="other.md"]')`), 15000);
      for (const href of ['other.md', '/', '../../etc/passwd']) {
        const link = await pointOf(`#reader a[href="${href}"]`);
        click(window, link.x, link.y);
        click(window, link.x, link.y, 2);
        await sleep(400);
        assert.equal(await page(`return window.__stillHere === true && location.pathname`), '/index.html', href);
      }
      assert.equal(await page(`return window.__mirn.shell.docPath()`), file);
      assert.equal(bytes(file), text);
    }],

    ['a Ctrl+click on a link in Write mode opens a Markdown file in its own window and a web address with the desktop', async () => {
      const file = path.join(docs, 'follow.md');
      writeFileSync(path.join(docs, 'other.md'), '# Other\n');
      writeFileSync(path.join(docs, 'other file.md'), '# Spaced\n');
      await start(file, '# Follow\n\n[Other](other.md) or [Web](https://example.org/page) or [Mail](ftp://example.org/f)\n\n[Spaced](<other file.md>)\n');
      // The link as Write mode draws it: its text, the address hidden.
      await menuBarShown();
      const ctrlClick = async (href) => {
        const mark = `.cm-content [data-href="${href}"]`;
        await waitFor(`the drawn link to ${href}`, () => page(`return !!document.querySelector(arguments[0])`, mark), 10000);
        const at = await pointOf(mark);
        xdo('mousemove', '--window', window, at.x, at.y);
        xdo('keydown', 'ctrl');
        xdo('click', 1);
        xdo('keyup', 'ctrl');
      };
      await ctrlClick('other.md');
      await windowNamed('^other\\.md - Mirn$', 20000).catch(async (err) => {
        const notice = await page(`return document.getElementById('notice').textContent`);
        throw new Error(`${err.message}; the notice: "${notice}"; windows: ${xdo('search', '--name', 'Mirn')}`);
      });
      await focusWindow(window);
      await ctrlClick('https://example.org/page');
      await waitFor('the address at the opener', () => openedAddresses().includes('https://example.org/page'), 10000);
      await ctrlClick('ftp://example.org/f');
      await waitFor('the refusal', () => page(`return document.getElementById('notice').textContent`).then((t) => t === 'Only web and email links open from Mirn.'), 5000);
      assert.deepEqual(openedAddresses(), ['https://example.org/page']);
      // The form the link dialog writes for a name with blanks.
      await ctrlClick('other file.md');
      await windowNamed('^other file\\.md - Mirn$', 20000).catch(async (err) => {
        throw new Error(`${err.message}; the notice: "${await page(`return document.getElementById('notice').textContent`)}"`);
      });
      await focusWindow(window);
    }],

    ['a click on a web link in Read mode goes to the desktop opener, and the page stays', async () => {
      const file = path.join(docs, 'readlinks.md');
      await start(file, '# Read links\n\nSee [the site](https://example.org/read) and [mail](mailto:me@example.org).\n');
      await menuBarShown();
      const read = await pointOf('#mode-read');
      click(window, read.x, read.y);
      await waitFor('Read mode', () => page(`return !!document.querySelector('#reader a[href="https://example.org/read"]')`), 15000).catch(async (err) => {
        throw new Error(`${err.message}; mode ${await page('return document.body.dataset.mode')}; active ${xdo('getactivewindow')} (${windowTitle(xdo('getactivewindow'))}), ours ${window}; windows ${xdo('search', '--name', 'Mirn')}; at ${JSON.stringify(read)} ${JSON.stringify(geometry(window))}`);
      });
      await page(`window.__stillHere = true`);
      for (const href of ['https://example.org/read', 'mailto:me@example.org']) {
        const link = await pointOf(`#reader a[href="${href}"]`);
        click(window, link.x, link.y);
        await waitFor(`${href} at the opener`, () => openedAddresses().includes(href), 10000);
      }
      assert.equal(await page(`return window.__stillHere === true && location.pathname`), '/index.html');
    }],

    ['a crashed page comes back with its file and offers the unsaved edits back', async () => {
      const file = path.join(docs, 'crash.md');
      await start(file, 'Kept on disk.\n');
      keys('ctrl+End');
      type('Not yet saved.');
      const drafts = path.join(dataFolder, 'drafts');
      await waitFor('the draft', () => existsSync(drafts) &&
        readdirSync(drafts).some((n) => n.endsWith('.draft') && bytes(path.join(drafts, n)).includes('Not yet saved.')), 12000);
      // The web process itself, below the sandbox's own processes. WebDriver's session
      // ends with it, so from here on only the screen, the keys and the files tell.
      const web = processTree(appPid()).filter((pid) => (commandOf(pid)[0] ?? '').endsWith('WebKitWebProcess'));
      assert.ok(web.length > 0, 'no web process found');
      assert.equal(windowTitle(window), '● crash.md - Mirn');
      for (const pid of web) process.kill(pid, 'SIGKILL');
      await waitFor('the page back with its document', () => windowTitle(window) === 'crash.md - Mirn', 20000);
      await sleep(500);
      const drafted = readdirSync(drafts).filter((n) => n.endsWith('.draft')).map((n) => bytes(path.join(drafts, n)));
      assert.ok(drafted.some((d) => d.includes('Not yet saved.')), 'the draft went with the page');
      // A save now writes the document the window shows, never an empty one; the
      // unsaved edits wait in their draft for the restore offer.
      type('New ');
      keys('ctrl+s');
      await waitFor('the save', () => bytes(file) === 'New Kept on disk.\n', 5000);
      await waitFor('the window clean', () => windowTitle(window) === 'crash.md - Mirn', 5000);
    }],

    ['a page asking for a window larger than the screen gets the work area at most', async () => {
      const file = path.join(docs, 'size.md');
      await start(file, 'Size.\n');
      const answer = await driver.executeAsync(`const done = arguments[0];
        fetch(window.__mirnBridge.endpoint + 'shell%3Aset_size', { method: 'POST', body: JSON.stringify({ width: 16000, height: 16000 }),
          headers: { 'content-type': 'application/json' } }).then((r) => done(r.status), (e) => done(String(e)));`);
      assert.equal(answer, 200);
      await sleep(800);
      const g = geometry(window);
      assert.ok(g.width <= 1280 && g.height <= 800, `the window is ${g.width} x ${g.height} on a 1280 x 800 screen`);
    }],

    ['a file whose name is not UTF-8 opens, saves and is handed over without harm; an oversized draft is refused', async () => {
      // "café.md" in Latin-1: the name is bytes, not text.
      const latin = Buffer.concat([Buffer.from(docs + '/caf'), Buffer.from([0xe9]), Buffer.from('.md')]);
      writeFileSync(latin, 'Bonjour.\n');
      await start(path.join(docs, 'plain.md'), 'Plain.\n');
      // A second launch hands the Latin-1 name to the running Mirn, which opens it.
      // (Through the shell: Node would turn a Buffer argument into UTF-8 text.)
      execFileSync('sh', ['-c', 'exec "$0" "$(printf "%s/caf\\351.md" "$1")"', binary, docs], { env: process.env, timeout: 15000 });
      const id = await windowNamed('caf', 15000);
      await focusWindow(id);
      keys('ctrl+End');
      type('Salut.');
      keys('ctrl+s');
      await waitFor('the Latin-1 file saved', () => readFileSync(latin, 'utf8') === 'Bonjour.\nSalut.', 5000);
      assert.ok(appPid(), 'Mirn ended');
      await focusWindow(window);
      const answer = await driver.executeAsync(`const done = arguments[0];
        fetch(window.__mirnBridge.endpoint + 'draft_save', { method: 'POST', body: new Uint8Array(80 * 1024 * 1024),
          headers: { 'content-type': 'application/octet-stream', 'x-name': 'plain.md' } })
          .then(async (r) => done([r.status, await r.text()]), (e) => done(String(e)));`);
      assert.deepEqual(answer, [422, 'Mirn keeps drafts of files up to 64 MB.']);
    }],

    ["one window's Save As dialog leaves the other windows usable", async () => {
      const a = path.join(docs, 'dialog-a.md');
      const b = path.join(docs, 'dialog-b.md');
      writeFileSync(b, 'B.\n');
      await start(a, 'A.\n');
      const windowA = window;
      // A second launch hands its file to the running Mirn, which opens a window for it.
      execFileSync(binary, [b], { env: process.env, timeout: 15000 });
      const windowB = await windowNamed('dialog-b.md');
      await focusWindow(windowA);
      keys('ctrl+shift+s');
      const dialog = await windowNamed('^Save As$', 10000);
      await focusWindow(windowB);
      keys('ctrl+End');
      type('typed in B');
      keys('ctrl+s');
      await waitFor("B's own file saved", () => bytes(b) === 'B.\ntyped in B', 5000);
      await focusWindow(dialog);
      keys('Escape');
      await waitFor('the dialog gone', () => windowsNamed('^Save As$').length === 0, 5000);
      assert.equal(bytes(a), 'A.\n');
    }],

    ['the chosen page colour is there at the next start, from the first frame', async () => {
      const file = path.join(docs, 'colour.md');
      await start(file, 'Dark.\n');
      await page(`window.__mirn.run('view.page.black')`);
      await waitFor('the colour remembered', () => existsSync(path.join(dataFolder, 'page-colour')) &&
        bytes(path.join(dataFolder, 'page-colour')) === '#000000', 5000);
      await stop();
      driver = await Driver.start();
      const launched = driver.launch(binary, [file]);
      // The first frame on screen: whatever the window shows the moment it is mapped.
      const id = await windowNamed('Mirn|colour', 20000);
      const first = screenshot(id);
      const g = geometry(id);
      const box = { x: 10, y: Math.round(g.height / 2), width: g.width - 20, height: 40 };
      if (differingPixels(first, box, '#000000') > 0) savePng(first, path.join(scratch, 'first-frame.png'));
      assert.equal(differingPixels(first, box, '#000000'), 0, 'the first frame is not in the page colour');
      await launched;
      await waitFor('the booted page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 20000);
      assert.equal(await page(`return document.documentElement.dataset.theme`), 'black');
      window = id;
      await sleep(300);
      const shot = screenshot(id);
      assert.equal(differingPixels(shot, box, '#000000', 24) < box.width * box.height * 0.2, true, 'the page is not black');
      await page(`window.__mirn.run('view.page.paper')`);
    }],

    ['a word selected and made bold with Ctrl+B is saved with its marks, in the file\'s own line breaks', async () => {
      const file = path.join(docs, 'bold.md');
      await start(file, 'One line.\r\nMake this word strong.\r\n');
      await menuBarShown();
      // A click into the word, then the keys that select it.
      const at = await pointOf('.cm-content', 'word');
      click(window, at.x, at.y);
      await waitFor('the caret in the word', () => page(`const s = window.__mirn.editor().state.selection.main; return s.empty && s.head > 20 && s.head < 24`), 5000);
      keys('ctrl+Left');
      keys('ctrl+shift+Right');
      await waitFor('the word selected', () => page(`const s = window.__mirn.editor().state; return s.sliceDoc(s.selection.main.from, s.selection.main.to) === 'word'`), 5000);
      keys('ctrl+b');
      keys('ctrl+s');
      await waitFor('the bold word on disk', () => bytes(file) === 'One line.\r\nMake this **word** strong.\r\n', 5000);
      // Ctrl+B again at once removes the marks; nothing else changes.
      keys('ctrl+b');
      keys('ctrl+s');
      await waitFor('the marks gone on disk', () => bytes(file) === 'One line.\r\nMake this word strong.\r\n', 5000);
    }],

    ['the floating bar comes over a mouse selection and its Bold button formats it', async () => {
      const file = path.join(docs, 'floating.md');
      await start(file, 'Pick these words here.\n');
      await menuBarShown();
      const from = await pointOf('.cm-content', 'these');
      const to = await pointOf('.cm-content', 'words');
      const half = async (word) => (await page(`const r = document.createRange(); const t = [...document.querySelectorAll('.cm-line')][0].firstChild;
        const at = t.data.indexOf(arguments[0]); r.setStart(t, at); r.setEnd(t, at + arguments[0].length); return r.getBoundingClientRect().width / 2;`, word));
      // Just inside the first and last letters, so the selection ends on the letter edges.
      const left = Math.round(from.x - (await half('these'))) + 1;
      const right = Math.round(to.x + (await half('words'))) - 1;
      xdo('mousemove', '--window', window, left, from.y);
      xdo('mousedown', 1);
      for (const x of [left + 20, left + 60, right - 10, right]) {
        xdo('mousemove', '--window', window, x, to.y);
        await sleep(50);
      }
      xdo('mouseup', 1);
      await waitFor('the floating bar', () => page(`const bar = document.getElementById('floating-bar'); return !!bar && !bar.hidden`), 5000);
      const state = await page(`const s = window.__mirn.editor().state; return s.sliceDoc(s.selection.main.from, s.selection.main.to)`);
      assert.equal(state, 'these words');
      const bold = await pointOf('#floating-bar [aria-label="Bold"]');
      const barTop = await page(`return document.getElementById('floating-bar').getBoundingClientRect().bottom`);
      assert.ok(barTop + bold.above <= from.y, 'the bar stands above the selection');
      click(window, bold.x, bold.y);
      await waitFor('the bold on screen', () => page(`return document.querySelector('#floating-bar [aria-label="Bold"]').getAttribute('aria-pressed') === 'true'`), 5000);
      keys('ctrl+s');
      await waitFor('the bold words on disk', () => bytes(file) === 'Pick **these words** here.\n', 5000);
      // A key press hides the bar.
      keys('Right');
      await waitFor('the bar hidden', () => page(`return document.getElementById('floating-bar').hidden`), 5000);
    }],

    ['Ctrl+Alt+[ folds the heading section at the caret; a click on its chip unfolds it; the file is untouched', async () => {
      const file = path.join(docs, 'fold.md');
      const text = '# One\nfirst\nsecond\n\n# Two\nthird\n';
      await start(file, text);
      await menuBarShown();
      keys('ctrl+Home');
      keys('ctrl+alt+bracketleft');
      await waitFor('the fold chip', () => page(`return document.querySelector('.fold-chip')?.textContent === '2 lines'`), 5000);
      assert.equal(await page(`return document.querySelector('.cm-content').textContent.includes('first')`), false);
      const chip = await pointOf('.fold-chip');
      click(window, chip.x, chip.y);
      await waitFor('the section shown again', () => page(`return !document.querySelector('.fold-chip') && document.querySelector('.cm-content').textContent.includes('second')`), 5000);
      keys('ctrl+s');
      await sleep(500);
      assert.equal(bytes(file), text);
    }],

    ['Ctrl+K over a selection asks for the address and writes the link, in angle brackets for an address with a space', async () => {
      const file = path.join(docs, 'link.md');
      await start(file, 'Read the notes.\n');
      await menuBarShown();
      keys('ctrl+End');
      keys('Up');
      keys('End');
      keys('Left');
      keys('ctrl+shift+Left');
      keys('ctrl+k');
      await waitFor('the link dialog', () => page(`const d = document.getElementById('link-dialog'); return d.open && document.activeElement.id === 'link-address'`), 5000);
      assert.equal(await page(`return [document.getElementById('link-title').textContent, document.getElementById('link-text').value].join('|')`), 'Add link|notes');
      type('my notes.md');
      keys('Return');
      await waitFor('the dialog closed', async () => !(await page(`return document.getElementById('link-dialog').open`)), 5000);
      keys('ctrl+s');
      await waitFor('the link on disk', () => bytes(file) === 'Read the [notes](<my notes.md>).\n', 5000);
    }],

    ['Copy as Markdown puts the selected Markdown on the clipboard, and Ctrl+V pastes it back', async () => {
      const file = path.join(docs, 'copy.md');
      await start(file, 'Some **bold** words.\n');
      await menuBarShown();
      keys('ctrl+Home');
      keys('shift+End');
      keys('ctrl+shift+c');
      await sleep(300);
      keys('ctrl+End');
      keys('ctrl+v');
      keys('ctrl+s');
      await waitFor('the copy on disk', () => bytes(file) === 'Some **bold** words.\nSome **bold** words.', 5000);
    }],

    ['Paste as Markdown turns copied HTML into Markdown in the file', async () => {
      const file = path.join(docs, 'paste.md');
      await start(file, 'Steps:\n');
      // The clipboard gets HTML the way a browser copies it: a real Ctrl+C whose copy event the test fills.
      await page(`document.addEventListener('copy', (e) => {
        e.clipboardData.setData('text/html', '<html><body><!--StartFragment--><ol start="3"><li>first <b>bold</b></li><li>second<o:p></o:p></li></ol><script>window.__ran = true</script><!--EndFragment--></body></html>');
        e.clipboardData.setData('text/plain', 'first bold second');
        e.preventDefault();
      }, { capture: true, once: true });`);
      keys('ctrl+a');
      keys('ctrl+c');
      keys('ctrl+End');
      keys('ctrl+shift+v');
      await waitFor('the list in the text', () => page(`return window.__mirn.raw().includes('4. second')`), 5000);
      keys('ctrl+s');
      await waitFor('the save', () => bytes(file) !== 'Steps:\n', 5000);
      // WebKit's clipboard keeps the space before the bold tag as a no-break space.
      assert.equal(bytes(file), 'Steps:\n\n3. first\u00a0**bold**\n4. second\n');
      assert.equal(await page(`return window.__ran === undefined`), true, 'a pasted script ran');
    }],

    ['Paste as Markdown reads what another program copied: HTML first, else plain text', async () => {
      const file = path.join(docs, 'paste-other.md');
      await start(file, 'From elsewhere:\n');
      // xclip owns the clipboard as a browser would, until the next copy takes it.
      const offer = (type, text) => {
        const source = path.join(docs, 'clip.txt');
        writeFileSync(source, text);
        execFileSync('xclip', ['-selection', 'clipboard', ...(type ? ['-t', type] : []), '-i', source], { stdio: 'ignore' });
      };
      offer('text/html', '<meta charset="utf-8"><h2>Café notes</h2><p>One <em>fine</em> line.</p>');
      keys('ctrl+End');
      keys('ctrl+shift+v');
      await waitFor('the converted HTML', () => page(`return window.__mirn.raw()`).then((t) => t.includes('## Café notes') && t.includes('One *fine* line.')), 5000)
        .catch(async (err) => { throw new Error(`${err.message}: ${JSON.stringify(await page('return window.__mirn.raw()'))}, notice "${await page(`return document.getElementById('notice').textContent`)}"`); });
      offer(null, 'Only plain words');
      keys('ctrl+End');
      keys('ctrl+shift+v');
      await waitFor('the plain text', () => page(`return window.__mirn.raw()`).then((t) => t.includes('Only plain words')), 5000);
      keys('ctrl+s');
      await waitFor('the save', () => bytes(file).includes('Only plain words'), 5000);
      assert.match(bytes(file), /^From elsewhere:\n[\s\S]*## Café notes\n\nOne \*fine\* line\.[\s\S]*Only plain words/);
    }],

    ['pictures dropped from the desktop are kept beside the document and linked where they fell; a document dropped gets the hint', async () => {
      const file = path.join(docs, 'drop.md');
      await start(file, 'Before.\n\nAfter.\n');
      const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201d0e4f1e80000000049454e44ae426082', 'hex');
      const picture = path.join(docs, 'garden photo.png');
      writeFileSync(picture, png);
      const notes = path.join(docs, 'notes.md');
      writeFileSync(notes, '# Notes\n');
      // The drop goes through the host as the GTK drop target hands it on: the files read there,
      // the page given an ordinary drop at the pointer.
      const drop = (paths, selector, text) =>
        page(`const [paths, selector, text] = arguments;
          const t = [...document.querySelectorAll(selector)].find((l) => l.textContent === text).firstChild;
          const r = document.createRange(); r.setStart(t, text.length); r.setEnd(t, text.length);
          const b = r.getBoundingClientRect();
          return fetch(window.__mirnBridge.endpoint + 'shell%3Atest_drop', { method: 'POST',
            body: JSON.stringify({ paths, x: b.left + 1, y: b.top + b.height / 2 }), headers: { 'content-type': 'application/json' } }).then((r) => r.status);`,
          paths, selector, text);
      assert.equal(await drop([picture, path.join(docs, 'gone.png')], '.cm-line', 'Before.'), 200);
      await waitFor('the picture linked', () => page(`return window.__mirn.raw().includes('](')`), 10000);
      assert.ok(existsSync(path.join(docs, 'drop.assets', 'garden photo.png')), readdirSync(docs).join(', '));
      assert.deepEqual(readFileSync(path.join(docs, 'drop.assets', 'garden photo.png')), png);
      assert.match(await page(`return document.getElementById('notice').textContent`), /gone\.png could not be read/);
      keys('ctrl+s');
      let saved = '';
      await waitFor('the link on disk', () => (saved = bytes(file)) !== 'Before.\n\nAfter.\n', 5000);
      assert.match(saved, /^Before\.!\[\]\(drop\.assets\/garden(%20| )photo\.png\)\n\nAfter\.\n$/);
      await drop([notes], '.cm-line', 'After.');
      await waitFor('the hint', () => page(`return document.getElementById('notice').textContent`).then((t) =>
        t === 'To open notes.md, use File > Open (Ctrl+O) or open it from your file manager.'), 5000);
      await drop([docs], '.cm-line', 'After.');
      await waitFor('the folder notice', () => page(`return document.getElementById('notice').textContent`).then((t) =>
        t === 'Pictures can be dropped onto the page; other files are not added.'), 5000);
      assert.equal(readdirSync(path.join(docs, 'drop.assets')).length, 1);
    }],

    ['a screenshot pasted with Ctrl+V is kept beside the document as pasted-(date).png', async () => {
      const file = path.join(docs, 'shot.md');
      await start(file, 'Shot:\n');
      const source = spawn(peer, ['--image'], { stdio: ['ignore', 'pipe', 'ignore'] });
      try {
        await new Promise((resolve) => source.stdout.once('data', resolve));
        keys('ctrl+End');
        keys('ctrl+v');
        const d = new Date();
        const name = `pasted-${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}.png`;
        await waitFor('the picture linked', () => page(`return window.__mirn.raw()`).then((t) => t === `Shot:\n![](shot.assets/${name})`), 10000);
        const png = readFileSync(path.join(docs, 'shot.assets', name));
        assert.equal(png.subarray(1, 4).toString(), 'PNG');
      } finally {
        source.kill();
      }
    }],

    ['a picture dragged from another program with the mouse lands beside the document', async () => {
      const file = path.join(docs, 'dragged.md');
      await start(file, 'Text.\n');
      await menuBarShown();
      const picture = path.join(docs, 'dragged.gif');
      const gif = Buffer.from('474946383961010001000000002c00000000010001000002003b', 'hex');
      writeFileSync(picture, gif);
      const source = spawn(peer, [picture], { stdio: 'ignore' });
      try {
        const from = await windowNamed('Drag source');
        xdo('windowmove', '--sync', from, 1000, 600);
        const a = geometry(from);
        const at = await pointOf('.cm-content', 'Text.');
        const w = geometry(window);
        const target = { x: w.x + at.x + 20, y: w.y + at.y };
        xdo('mousemove', a.x + 100, a.y + 60);
        xdo('mousedown', 1);
        // Past the drag threshold first, then across to the text.
        for (let i = 1; i <= 20; i++) {
          const t = i / 20;
          xdo('mousemove', Math.round(a.x + 100 + (target.x - a.x - 100) * t), Math.round(a.y + 60 + (target.y - a.y - 60) * t));
          await sleep(40);
        }
        await sleep(300);
        xdo('mouseup', 1);
        await waitFor('the picture linked', () => page(`return window.__mirn.raw().includes('![](dragged.assets/dragged.gif)')`), 10000);
        assert.deepEqual(readFileSync(path.join(docs, 'dragged.assets', 'dragged.gif')), gif);
      } finally {
        source.kill();
      }
    }],

    ['Ctrl+Shift+F narrows the window to the text, F11 makes it full screen, and Escape puts both back', async () => {
      const file = path.join(docs, 'focus.md');
      await start(file, '# Focus\n\nA line to write on.\n');
      await menuBarShown();
      xdo('windowsize', '--sync', window, 1200, 700);
      await waitFor('the window at 1200 px', () => geometry(window).width === 1200, 5000);
      const measure = await page(`const p = document.createElement('div');
        p.style.cssText = 'position:absolute;width:var(--measure)';
        document.getElementById('editor').append(p);
        const w = p.getBoundingClientRect().width; p.remove(); return w;`);
      const narrowed = Math.max(620, Math.ceil(measure + 176));
      assert.ok(narrowed < 1200, `a measure of ${measure} px`);
      // Outside focus mode F11 does nothing.
      keys('F11');
      await sleep(600);
      let still;
      try {
        still = geometry(window);
      } catch (err) {
        throw new Error(`${err.message} ${err.stderr}; windows named focus.md: ${windowsNamed('focus.md')}, ours ${window}`);
      }
      assert.deepEqual([still.width, still.height], [1200, 700]);
      await page(`window.__focusTimes = {};
        addEventListener('keydown', (e) => { if (e.key === 'F' || e.key === 'Escape') window.__focusTimes.key = performance.now(); }, true);
        addEventListener('resize', () => { window.__focusTimes.resized ??= performance.now() - window.__focusTimes.key; });`);
      const started = Date.now();
      keys('ctrl+shift+f');
      await waitFor(`the window at ${narrowed} px`, () => geometry(window).width === narrowed, 5000).catch((err) => {
        throw new Error(`${err.message}; it is ${geometry(window).width} px`);
      });
      const entered = Date.now() - started;
      const enteredInPage = await page(`return window.__focusTimes.resized`);
      assert.equal(geometry(window).height, 700);
      assert.equal(await page(`return document.body.classList.contains('focus') && getComputedStyle(document.getElementById('titlebar')).display`), 'none');
      // Focus mode dims the other sentences unless told not to.
      await waitFor('the other lines dimmed', () => page(`return document.querySelectorAll('.cm-dim-line').length > 0`), 5000);
      keys('F11');
      await waitFor('full screen', () => geometry(window).width === 1280 && geometry(window).height === 800, 5000);
      keys('Escape');
      await waitFor('the window back at 1200 px', () => {
        const g = geometry(window);
        return g.width === 1200 && g.height === 700;
      }, 5000).catch((err) => {
        throw new Error(`${err.message}; it is ${JSON.stringify(geometry(window))}`);
      });
      assert.equal(await page(`return document.body.classList.contains('focus')`), false);
      // Typing after the round trip still reaches the file.
      keys('ctrl+End');
      type('Done.');
      keys('ctrl+s');
      await waitFor('the save', () => bytes(file) === '# Focus\n\nA line to write on.\nDone.', 5000).catch(async (err) => {
        throw new Error(`${err.message}; file ${JSON.stringify(bytes(file))}, page ${JSON.stringify(await page('return window.__mirn.raw()'))}, active ${xdo('getactivewindow')} ours ${window}, focus in ${await page('return document.activeElement?.className')}`);
      });
      console.log(`    focus entered: the page saw the narrower window ${Math.round(enteredInPage)} ms after the key (${entered} ms as polled from outside)`);
    }],

    ['the outline opens with Ctrl+Shift+O, filters as typed and puts the caret at the chosen heading', async () => {
      const file = path.join(docs, 'outline.md');
      const text = '---\ntitle: x\n...\n# One\n\nText.\n\n## Two\n\n```\n# Not a heading\n```\n\nThird part\n===\n\nEnd.\n';
      await start(file, text);
      keys('ctrl+shift+o');
      await waitFor('the outline', () => page(`return document.activeElement?.className === 'outline-filter'`), 5000);
      assert.deepEqual(await page(`return [...document.querySelectorAll('.outline-item')].map((n) => [n.textContent, getComputedStyle(n).fontWeight, getComputedStyle(n).paddingLeft])`), [
        ['One', '600', '12px'], ['Two', '400', '28px'], ['Third part', '600', '12px'],
      ]);
      type('thi');
      await waitFor('the filtered list', () => page(`return [...document.querySelectorAll('.outline-item')].map((n) => n.textContent).join()`).then((t) => t === 'Third part'), 5000);
      keys('Return');
      await waitFor('the outline closed', () => page(`return !document.querySelector('.outline')`), 5000);
      type(' here');
      keys('ctrl+s');
      await waitFor('the words after the heading', () => bytes(file) === text.replace('Third part\n', 'Third part here\n'), 5000);
      // Escape closes it again without leaving anything behind.
      keys('ctrl+shift+o');
      await waitFor('the outline again', () => page(`return !!document.querySelector('.outline')`), 5000);
      keys('Escape');
      await waitFor('the outline closed by Escape', () => page(`return !document.querySelector('.outline') && document.activeElement?.classList.contains('cm-content')`), 5000);
    }],

    ['typing in a 1 MiB document with dimming and typewriter scrolling keeps up', async () => {
      const file = path.join(docs, 'long-writing.md');
      const para = 'A sentence that goes on for a while. Another one follows it here. And a third to end it.\n\n';
      await start(file, '# Long\n\n' + para.repeat(Math.ceil((1 << 20) / para.length)));
      // Keydown to the end of the next frame's work, for each typed key.
      const timeTyping = async (text) => {
        await page(`window.__times = [];
          window.__timer ??= addEventListener('keydown', () => { const t = performance.now();
            requestAnimationFrame(() => setTimeout(() => window.__times.push(performance.now() - t))); }, true) ?? true;`);
        type(text);
        await waitFor('every key timed', () => page(`return window.__times.length >= arguments[0]`, text.length), 15000);
        const times = (await page(`return window.__times`)).sort((a, b) => a - b);
        return { p95: times[Math.floor(times.length * 0.95)], median: times[times.length >> 1] };
      };
      await page(`window.__mirn.editor().dispatch({ selection: { anchor: 400000 }, scrollIntoView: true })`);
      const plain = await timeTyping('plain words typed here ');
      await page(`window.__mirn.run('view.dim'); window.__mirn.run('view.typewriter')`);
      await waitFor('dimming', () => page(`return document.querySelectorAll('.cm-dim-line').length > 0 && document.body.classList.contains('typewriter')`), 5000);
      const dimmed = await timeTyping('dimmed words typed here ');
      console.log(`    keystroke to next frame, 1 MiB: p95 ${dimmed.p95.toFixed(1)} ms (median ${dimmed.median.toFixed(1)}) with dimming and typewriter; p95 ${plain.p95.toFixed(1)} ms (median ${plain.median.toFixed(1)}) without`);
      // The caret's line stays in the middle of the page area.
      const offset = await page(`const page = document.getElementById('page').getBoundingClientRect();
        const caret = window.__mirn.editor().coordsAtPos(window.__mirn.editor().state.selection.main.head);
        return Math.abs((caret.top + caret.bottom) / 2 - (page.top + page.height / 2));`);
      assert.ok(offset < 24, `the caret is ${offset} px from the middle`);
      await page(`window.__mirn.run('view.dim'); window.__mirn.run('view.typewriter')`);
    }],

    ['the outline of 50 000 headings opens at once and keeps every typed key', async () => {
      const file = path.join(docs, 'many-headings.md');
      const text = Array.from({ length: 50000 }, (_, i) => `## Part ${i}\n\nText.\n`).join('\n');
      await start(file, text);
      await page(`window.__outline = {};
        addEventListener('keydown', (e) => { if (e.key === 'O') window.__outline.key = performance.now(); }, true);
        new MutationObserver(() => { if (document.querySelector('.outline') && !window.__outline.shown)
          requestAnimationFrame(() => { window.__outline.shown = performance.now() - window.__outline.key; }); })
          .observe(document.getElementById('app'), { childList: true });`);
      keys('ctrl+shift+o');
      await waitFor('the outline', () => page(`return window.__outline.shown !== undefined`), 10000);
      const opened = await page(`return window.__outline.shown`);
      // Only the rows near the visible part are in the page, not 50 000.
      const rows = await page(`return document.querySelectorAll('.outline-item').length`);
      assert.ok(rows > 0 && rows < 200, `${rows} outline rows in the page`);
      type('part 4999');
      await waitFor('the filtered list', () => page(`return document.querySelector('.outline-filter').value`).then((v) => v === 'part 4999'), 5000);
      await waitFor('the matches', () => page(`return [...document.querySelectorAll('.outline-item')].slice(0, 2).map((n) => n.textContent).join()`)
        .then((t) => t === 'Part 4999,Part 49990'), 5000);
      keys('Down');
      keys('Return');
      await waitFor('the caret at Part 49990', () => page(`const v = window.__mirn.editor(); return v.state.doc.lineAt(v.state.selection.main.head).text`)
        .then((t) => t === '## Part 49990'), 5000);
      // The chosen heading stands at the top of the page, 8 px down, once drawn.
      const offset = () => page(`const v = window.__mirn.editor(); const pos = v.state.doc.lineAt(v.state.selection.main.head).from;
        const line = v.domAtPos(pos).node; const el = line.nodeType === 1 ? line.closest('.cm-line') : line.parentElement.closest('.cm-line');
        return el ? Math.round(el.getBoundingClientRect().top - document.getElementById('page').getBoundingClientRect().top) : null`);
      await waitFor('the heading at the top of the page', async () => Math.abs((await offset()) - 8) <= 3, 5000)
        .catch(async (err) => { throw new Error(`${err.message}: the heading is ${await offset()} px below the top`); });
      console.log(`    outline of 50 000 headings on screen ${Math.round(opened)} ms after the key, ${rows} rows in the page`);
    }],

    ['the outline jump far into a long document of wrapping paragraphs puts the heading at the top', async () => {
      const file = path.join(docs, 'sections.md');
      const text = Array.from({ length: 5000 }, (_, i) => `## Heading ${i}\n\n${'Words that wrap over the line. '.repeat((i % 7) * 6 + 1)}\n`).join('\n');
      await start(file, text);
      keys('ctrl+shift+o');
      await waitFor('the outline', () => page(`return document.activeElement?.className === 'outline-filter'`), 10000);
      type('Heading 2500');
      await waitFor('the match', () => page(`return document.querySelector('.outline-item[aria-selected="true"]')?.textContent`).then((t) => t === 'Heading 2500'), 5000);
      keys('Return');
      const offset = () => page(`const v = window.__mirn.editor(); const head = v.state.selection.main.head;
        if (v.state.doc.lineAt(head).text !== '## Heading 2500') return 'caret elsewhere';
        const found = v.domAtPos(v.state.doc.lineAt(head).from).node; const el = (found.nodeType === 1 ? found : found.parentElement).closest('.cm-line');
        return el ? Math.round(el.getBoundingClientRect().top - document.getElementById('page').getBoundingClientRect().top) : 'not drawn'`);
      await waitFor('the heading 8 px below the top of the page', async () => Math.abs((await offset()) - 8) <= 3, 5000)
        .catch(async (err) => { throw new Error(`${err.message}: ${await offset()}`); });
    }],

    ['book paragraphs indent a paragraph that follows another, in Write and in Read mode', async () => {
      const file = path.join(docs, 'book.md');
      await start(file, '# Book\n\nFirst paragraph.\n\nSecond paragraph.\n\n***\n\nAfter the break.\n');
      await page(`window.__mirn.run('view.book')`);
      const indents = () => page(`return [...document.querySelectorAll('.cm-line')].map((l) => getComputedStyle(l).textIndent)`);
      await waitFor('the indented paragraph', async () => (await indents())[4] !== '0px', 5000);
      const write = await indents();
      // Not the paragraph after the heading, nor the one after the break.
      assert.deepEqual(write.map((t, i) => (t !== '0px' ? i : -1)).filter((i) => i >= 0), [4], JSON.stringify(write));
      assert.equal(await page(`return getComputedStyle(document.querySelector('.cm-widget-rule'), '::after').content`), '"* * *"');
      keys('ctrl+2');
      await waitFor('the reading view', () => page(`return document.querySelectorAll('#reader p').length === 3`), 15000);
      const read = await page(`return [...document.querySelectorAll('#reader p')].map((p) => [getComputedStyle(p).textIndent !== '0px', getComputedStyle(p).marginBottom])`);
      assert.deepEqual(read, [[false, '0px'], [true, '0px'], [false, '0px']]);
      assert.equal(await page(`return getComputedStyle(document.querySelector('#reader hr'), '::after').content`), '"* * *"');
      keys('ctrl+1');
      await page(`window.__mirn.run('view.book')`);
    }],

    ['typing fades the header and status bar, a shortcut does not, and moving the mouse brings them back', async () => {
      const file = path.join(docs, 'fade.md');
      await start(file, 'Fade.\n');
      await menuBarShown();
      const opacity = () => page(`return getComputedStyle(document.getElementById('titlebar')).opacity`);
      await page(`window.__moves = []; document.addEventListener('pointermove', (e) => window.__moves.push([e.clientX, e.clientY]), true)`);
      const at = await pointOf('#statusbar');
      xdo('mousemove', '--window', window, at.x, at.y);
      await sleep(300);
      keys('ctrl+s');
      await sleep(500);
      assert.equal(await opacity(), '1');
      keys('ctrl+End');
      type('x');
      await waitFor('the faded header', () => opacity().then((o) => o === '0.15'), 5000);
      xdo('mousemove', '--window', window, at.x + 1, at.y + 1);
      await sleep(500);
      assert.equal(await opacity(), '0.15');
      // 4 px on from the last place.
      xdo('mousemove', '--window', window, at.x + 5, at.y + 1);
      await waitFor('the header back', () => opacity().then((o) => o === '1'), 5000).catch(async (err) => {
        throw new Error(`${err.message}; moves seen ${JSON.stringify(await page('return window.__moves'))}`);
      });
    }],
  ]));
} finally {
  await driver?.quit().catch(() => {});
  void windowsNamed;
}
process.exit(ok ? 0 : 1);
