// What people expect of a program on their desktop: the command line's
// answers, the desktop's recent files, a quit that can be called off, the
// menu's words and keys, and file names with a line break. Real X keys under
// a window manager, the bytes in the files, the process's own output.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Driver, runChecks, sleep, waitFor } from './webdriver.mjs';
import { endMirn, focusWindow, keys, mirnPid, startWindowManager, type, windowNamed, windowsNamed } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'conventions');
mkdirSync(docs, { recursive: true });
const xbel = path.join(process.env.XDG_DATA_HOME, 'recently-used.xbel');

// The save dialog's stand-in: its first line is the writer's answer.
const saveAnswer = path.join(scratch, 'save-answer.txt');
process.env.MIRN_TEST_SAVE_DIALOG = saveAnswer;

const CALL = `const [name, args, done] = arguments;
  fetch(window.__mirnBridge.endpoint + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(args),
    headers: { 'content-type': 'application/json' } })
    .then(async (r) => done({ status: r.status, json: r.status === 200 ? await r.json() : await r.text() }))
    .catch((e) => done({ error: String(e) }));`;

let driver = null;
const call = async (name, args = {}) => {
  const r = await driver.executeAsync(CALL, [name, args]);
  if (r.status !== 200) throw new Error(`${name}: ${r.status} ${r.json ?? r.error}`);
  return r.json;
};
const page = (script, ...args) => driver.execute(script, args);
const state = () =>
  page(`return { raw: window.__mirn.raw(), path: window.__mirn.shell.docPath(), dirty: document.body.classList.contains('dirty'),
    notice: document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent }`);

async function stop() {
  const ending = driver;
  driver = null;
  await endMirn(ending, binary);
}

/** Mirn on these files under WebDriver, the page booted; gives nothing. */
async function start(files) {
  await stop();
  driver = await Driver.start();
  await driver.launch(binary, files);
  await waitFor('the booted page', () => page(`return document.body.dataset.ready === 'true'`), 20000);
}

/** Switches WebDriver to the window whose page shows this file. */
async function pageOf(file) {
  return waitFor(`the page of ${path.basename(file)}`, async () => {
    for (const handle of await driver.windowHandles()) {
      await driver.switchTo(handle);
      if ((await page(`return document.body.dataset.ready === 'true' && window.__mirn.shell.docPath()`)) === file) return handle;
    }
    return null;
  }, 20000);
}

/** Runs the binary as a terminal does and gives its exit code and output. */
function run(args, { cwd = docs, until = null } = {}) {
  return new Promise((resolve) => {
    const child = spawn(binary, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => {
      stderr += d;
      // A Mirn that keeps running is ended once it has said what the check waits for.
      if (until && until(stderr)) child.kill();
    });
    child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

const menuItem = (items, id) => {
  for (const item of items) {
    if (item.id === id) return item;
    const inner = item.items && menuItem(item.items, id);
    if (inner) return inner;
  }
  return null;
};
const menuBar = () => waitFor('the native menu', async () => {
  const menus = await call('shell:menu_snapshot');
  return menus.length > 0 && menus;
});

const typeSize = () => page(`return JSON.parse(localStorage.getItem('mirn.settings') || '{}').typeSize ?? 15`);
const editorFontSize = () => page(`return parseFloat(getComputedStyle(document.querySelector('.cm-content')).fontSize)`);

let ok = false;
try {
  await startWindowManager();
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['--help and --version answer on standard output and end at once, even while Mirn runs', async () => {
      const file = path.join(docs, 'running.md');
      writeFileSync(file, 'Running.\n');
      await start([file]);
      const windowsBefore = (await driver.windowHandles()).length;
      const help = await run(['--help']);
      assert.equal(help.code, 0);
      assert.match(help.stdout, /^Usage: mirn \[FILE\.\.\.\]\n/);
      assert.match(help.stdout, /--version/);
      assert.equal(help.stderr, '');
      // Beside a file, too: the file is not handed over.
      const version = await run(['--version', file]);
      assert.deepEqual([version.code, version.stdout, version.stderr], [0, 'Mirn 0.1.0\n', '']);
      await sleep(800);
      assert.equal((await driver.windowHandles()).length, windowsBefore);
    }],

    ['a file named on the command line that cannot be opened says why on standard error, and in its window', async () => {
      await stop();
      const cases = [
        ['gone.md', 'gone.md could not be found.'],
        ['.', 'conventions is a folder, not a document.'],
        ['https://example.org/a.md', 'Mirn opens only files on this computer, not https://example.org/a.md.'],
        ['line\nbreak.md', 'line\\nbreak.md could not be found.'],
      ];
      for (const [arg, sentence] of cases) {
        const got = await run([arg], { until: (err) => err.includes(sentence) });
        const lines = got.stderr.split('\n');
        assert.ok(lines.includes(sentence), `${JSON.stringify(arg)}: standard error was ${JSON.stringify(got.stderr)}`);
        assert.equal(got.signal, 'SIGTERM', `${JSON.stringify(arg)}: Mirn kept its window open until it was ended`);
      }
      // The window still tells it, as a launcher's user sees it.
      await start([path.join(docs, 'gone.md')]);
      assert.equal((await state()).notice, 'gone.md could not be found.');
    }],

    ['files opened and saved join the desktop\'s recent files as well as Mirn\'s own list', async () => {
      const opened = path.join(docs, 'recent-opened.md');
      const saved = path.join(docs, 'recent-saved.md');
      writeFileSync(opened, 'Opened.\n');
      await start([opened]);
      const listed = (file) => existsSync(xbel) && readFileSync(xbel, 'utf8').includes(`href="${pathToFileURL(file).href}"`);
      await waitFor('the opened file in recently-used.xbel', () => listed(opened), 5000);
      const window = await windowNamed('recent-opened\\.md');
      await focusWindow(window);
      writeFileSync(saveAnswer, `${saved}\n`);
      keys('ctrl+shift+s');
      await waitFor('the saved file', () => existsSync(saved) && readFileSync(saved, 'utf8') === 'Opened.\n', 5000);
      await waitFor('the saved file in recently-used.xbel', () => listed(saved), 5000);
      const entry = readFileSync(xbel, 'utf8').split('<bookmark ').find((b) => b.includes(pathToFileURL(saved).href));
      assert.match(entry, /mime-type type="text\/markdown"/);
      assert.match(entry, /name="Mirn"/);
      const own = JSON.parse(readFileSync(path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows', 'recent.json'), 'utf8'));
      assert.deepEqual(own.slice(0, 2), [saved, opened]);
    }],

    ['a quit the writer cancels closes no window; answered, it closes them all with the edits saved', async () => {
      const clean = path.join(docs, 'quit-clean.md');
      const edited = path.join(docs, 'quit-edited.md');
      writeFileSync(clean, 'Clean.\n');
      writeFileSync(edited, 'Edited.\n');
      await start([clean, edited]);
      const cleanWindow = await windowNamed('quit-clean\\.md');
      const editedWindow = await windowNamed('quit-edited\\.md');
      await focusWindow(editedWindow);
      keys('ctrl+End');
      type(' More.');
      await pageOf(edited);
      await waitFor('the edit in the page', async () => (await state()).dirty, 5000);
      // Quit from the clean window: the edited one is asked, and nothing closes first.
      await focusWindow(cleanWindow);
      keys('ctrl+q');
      await waitFor('the question', () => page(`return document.getElementById('unsaved').open`), 10000);
      await sleep(500);
      assert.ok(windowsNamed('quit-clean\\.md').length === 1, 'the clean window stayed while the question was open');
      await focusWindow(editedWindow);
      keys('Escape');
      await waitFor('the question to close', async () => !(await page(`return document.getElementById('unsaved').open`)), 5000);
      await sleep(800);
      assert.equal(windowsNamed('quit-clean\\.md').length, 1, 'Cancel kept the clean window');
      assert.equal(windowsNamed('quit-edited\\.md').length, 1, 'Cancel kept the edited window');
      assert.equal((await driver.windowHandles()).length, 2);
      assert.equal(readFileSync(edited, 'utf8'), 'Edited.\n');
      // Asked again, with Save chosen: every window closes and Mirn ends, the edit on disk.
      await focusWindow(cleanWindow);
      keys('ctrl+q');
      await waitFor('the question again', () => page(`return document.getElementById('unsaved').open`), 10000);
      await focusWindow(editedWindow);
      keys('Tab', 'Tab', 'Return');
      await waitFor('Mirn to end', () => !mirnPid(binary), 15000);
      assert.equal(readFileSync(edited, 'utf8'), 'Edited.\n More.');
      assert.equal(readFileSync(clean, 'utf8'), 'Clean.\n');
      assert.deepEqual(windowsNamed('quit-'), []);
    }],

    ['the menu says Quit, shows the modes as a choice, and Ctrl+plus, Ctrl+minus and Ctrl+0 step the type size', async () => {
      const file = path.join(docs, 'menu.md');
      writeFileSync(file, '# Menu\n\nSome words.\n');
      await start([file]);
      const menus = await menuBar();
      const fileMenu = menus.find((m) => m.text === '_File').items.filter((i) => i.kind !== 'separator');
      assert.equal(fileMenu.at(-1).text, 'Quit');
      assert.equal(fileMenu.at(-1).accel, 'Ctrl+Q');
      assert.ok(!JSON.stringify(menus).includes('"Exit"'));
      const modes = () => ['view.write', 'view.read', 'view.source'].map((id) => menuItem(menus, id));
      assert.deepEqual(modes().map((m) => [m.kind, m.checked]), [['radio', true], ['radio', false], ['radio', false]]);
      // What the menu tells the page: the mode chosen, not the one it leaves as well.
      await page(`const receive = window.__mirnReceive; Object.defineProperty(window, '__mirnReceive', { configurable: true,
        value: (event, payload) => { if (event === 'menu') (window.__menus ||= []).push(payload.id); return receive(event, payload); } });`);
      await call('shell:activate_menu_item', { id: 'view.read' });
      await waitFor('Read mode', () => page(`return document.body.dataset.mode === 'read'`));
      await sleep(300);
      assert.deepEqual(await page(`return window.__menus`), ['view.read']);
      const after = await call('shell:menu_snapshot');
      assert.deepEqual(['view.write', 'view.read', 'view.source'].map((id) => menuItem(after, id).checked), [false, true, false]);
      await call('shell:activate_menu_item', { id: 'view.write' });
      await waitFor('Write mode', () => page(`return document.body.dataset.mode === 'write'`));

      const window = await windowNamed('menu\\.md');
      await focusWindow(window);
      assert.equal(await typeSize(), 15);
      const base = await editorFontSize();
      // The stepper's own steps: 15, 16, 17, back to 16, then the default.
      keys('ctrl+plus');
      await waitFor('one step larger', async () => (await typeSize()) === 16, 3000);
      keys('ctrl+equal');
      await waitFor('another step larger', async () => (await typeSize()) === 17, 3000);
      assert.ok((await editorFontSize()) > base, 'the text grew on screen');
      keys('ctrl+minus');
      await waitFor('one step smaller', async () => (await typeSize()) === 16, 3000);
      keys('ctrl+0');
      await waitFor('the default size', async () => (await typeSize()) === 15, 3000);
      assert.equal(await editorFontSize(), base);
      // The keys reached no text.
      assert.equal((await state()).raw, '# Menu\n\nSome words.\n');
      const view = menus.find((m) => m.text === '_View').items;
      assert.deepEqual(
        view.filter((i) => ['view.typeLarger', 'view.typeSmaller', 'view.typeDefault'].includes(i.id)).map((i) => [i.text, i.accel]),
        [['Larger Type', 'Ctrl++'], ['Smaller Type', 'Ctrl+-'], ['Default Type Size', 'Ctrl+0']],
      );
    }],

    ['a file whose name holds a line break opens from the command line, a second launch and the open dialog, and saves', async () => {
      const folder = path.join(docs, 'breaks');
      mkdirSync(folder, { recursive: true });
      const odd = path.join(folder, 'a\nb.md');
      const other = path.join(folder, 'start.md');
      writeFileSync(odd, 'Two lines\nin a name.\n');
      writeFileSync(other, 'Start.\n');
      // The command line, relative to the folder Mirn starts in.
      await start([odd]);
      await pageOf(odd);
      assert.deepEqual(await state(), { raw: 'Two lines\nin a name.\n', path: odd, dirty: false, notice: '' });
      const window = await windowNamed('^a.b\\.md');
      await focusWindow(window);
      keys('ctrl+End');
      type('Saved.');
      keys('ctrl+s');
      await waitFor('the save', () => readFileSync(odd, 'utf8') === 'Two lines\nin a name.\nSaved.', 5000);
      assert.equal((await state()).notice, '');

      // A second launch hands the name over through the single-instance socket.
      await start([other]);
      const second = await run(['a\nb.md'], { cwd: folder });
      assert.equal(second.code, 0);
      await pageOf(odd);
      assert.equal((await state()).raw, 'Two lines\nin a name.\nSaved.');
      await stop();

      // The open dialog, from the window of the other file in that folder: the
      // first file in the list is the odd one.
      await start([other]);
      const startWindow = await windowNamed('start\\.md');
      await focusWindow(startWindow);
      keys('ctrl+o');
      const chooser = await windowNamed('^Open$');
      await focusWindow(chooser);
      await sleep(500);
      keys('Home', 'Return');
      await pageOf(odd);
      assert.equal((await state()).raw, 'Two lines\nin a name.\nSaved.');
    }],
  ]));
} finally {
  await stop().catch(() => {});
}

process.exit(ok ? 0 : 1);
