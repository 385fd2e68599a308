// What a screen reader finds in the real application, read over AT-SPI the
// way Orca reads it: the window, its menu bar, the editor's text, the mode
// buttons, a notice in a live region, buttons named by their labels, task
// boxes named by their tasks, and the settings sheet's steppers.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runChecks, waitFor } from './webdriver.mjs';
import { focusWindow, keys, startWindowManager, windowNamed } from './desktop.mjs';

const binary = path.resolve(process.argv[2]);
const scratch = process.env.MIRN_E2E_SCRATCH;
const here = path.dirname(fileURLToPath(import.meta.url));

const file = path.join(scratch, 'spoken.md');
writeFileSync(file, '# Heard\n\nEvery word.\n\n- [ ] a map\n- [x] a **key**\n');
// The display wrapper turns the accessibility bridge off for the other checks.
const env = { ...process.env, NO_AT_BRIDGE: '0' };
delete env.GTK_A11Y;
// Keys reach the window that has the focus, as on a desktop.
await startWindowManager();
// A file and an address of no local file: the second window says why in its notice.
const app = spawn(binary, [file, 'https://example.org/far.md'], { env, stdio: ['ignore', 'ignore', 'ignore'] });
process.on('exit', () => app.kill('SIGKILL'));

const tree = () => {
  const out = execFileSync('/usr/bin/python3', [path.join(here, 'atspi_tree.py'), 'com.vaun.mirn', '30'], {
    encoding: 'utf8',
    env,
    timeout: 120000,
  });
  const parsed = JSON.parse(out);
  if (parsed.error) throw new Error(`${parsed.error}; seen: ${parsed.seen}`);
  return parsed.tree;
};

let ok = false;
try {
  const window = await windowNamed('^spoken\\.md - Mirn$', 60000);
  // The page's part of the tree comes once the page has drawn, the menus once
  // the page has sent their model.
  const objects = await waitFor(
    'the editor and the menus in the accessibility tree',
    () => {
      const t = tree();
      return t.some((o) => o.role === 'entry' && o.name === 'Writing area') &&
        t.some((o) => (o.text ?? '').startsWith('Mirn opens only files')) &&
        t.some((o) => o.role === 'menu' && o.name === 'Help') && t;
    },
    90000,
    1000,
  );
  const named = (role, name) => objects.filter((o) => o.role === role && o.name === name);

  ok = await runChecks([
    ['the window and its menu bar are reachable by name', async () => {
      assert.equal(named('frame', 'spoken.md - Mirn').length, 1);
      assert.ok(objects.some((o) => o.role === 'menu bar'));
      for (const menu of ['File', 'Edit', 'Format', 'Insert', 'View', 'Help']) assert.ok(named('menu', menu).length >= 1, menu);
    }],
    ['the editor is a named, editable, multi-line text with the document in it', async () => {
      const [editor] = named('entry', 'Writing area');
      assert.equal(editor.multiLine, true);
      assert.equal(editor.editable, true);
      assert.match(editor.text, /Heard[\s\S]*Every word\./);
    }],
    ['the mode buttons and the formatting buttons are named by what they do', async () => {
      for (const name of ['Write', 'Read', 'Bold', 'Italic', 'Numbered list']) {
        assert.equal(named('toggle button', name).length >= 1, true, name);
      }
    }],
    ['a notice is a live region that holds its sentence', async () => {
      const notice = objects.find((o) => (o.text ?? '').startsWith('Mirn opens only files'));
      assert.equal(notice.text, 'Mirn opens only files on this computer, not https://example.org/far.md.');
      assert.equal(notice.live, 'polite');
    }],
    ['the start screen buttons are named by their labels, their keys told apart', async () => {
      assert.equal(named('push button', 'New Document').length, 1);
      assert.equal(named('push button', 'Open…').length, 1);
    }],
    ['each task box is named by its task and says whether it is done, in Write and in Read mode', async () => {
      const boxes = (t) => t.filter((o) => o.role === 'check box').map((o) => [o.name, o.checked]);
      const want = [['Task: a map', false], ['Task: a key', true]];
      assert.deepEqual(boxes(objects), want);
      await focusWindow(window);
      keys('ctrl+2');
      await waitFor('the reading view\'s boxes', () => {
        const t = tree();
        return t.some((o) => o.role === 'toggle button' && o.name === 'Read' && (o.pressed || o.checked)) && JSON.stringify(boxes(t)) === JSON.stringify(want);
      }, 60000, 1000);
      keys('ctrl+1');
    }],
    ['the settings sheet\'s steppers tell their values, and no heading is read out in capitals', async () => {
      await focusWindow(window);
      keys('ctrl+comma');
      const sheet = await waitFor('the settings sheet', () => {
        const t = tree();
        return t.some((o) => o.role === 'dialog' && o.name === 'Settings') && t.some((o) => o.role === 'spin button') && t;
      }, 60000, 1000);
      const spins = sheet.filter((o) => o.role === 'spin button').map((o) => [o.name, o.valueText, o.focusable]);
      assert.deepEqual(spins, [['Type size', '15 px', true], ['Line width', 'Normal', true], ['Reading speed', '238 words a minute', true]]);
      assert.equal(sheet.find((o) => o.name === 'Type size').value, 15);
      const start = sheet.findIndex((o) => o.role === 'dialog' && o.name === 'Settings');
      const end = sheet.findIndex((o, i) => i > start && o.depth <= sheet[start].depth);
      const inSheet = sheet.slice(start, end < 0 ? sheet.length : end);
      assert.deepEqual(inSheet.filter((o) => /^[A-Z]{3,}$/.test(o.name) || /^[A-Z]{3,}$/.test(o.text ?? '')), []);
      assert.deepEqual(inSheet.filter((o) => o.role === 'unknown'), []);
      const caret = inSheet.find((o) => o.role === 'push button' && o.name === 'Caret');
      assert.ok(caret, 'the folded Caret section opens from a button named Caret');
      assert.deepEqual([caret.expandable, caret.expanded], [true, false]);
      assert.deepEqual(inSheet.filter((o) => o.role === 'heading').map((o) => o.name), ['Page', 'Text', 'Writing font', 'Reading font']);
    }],
  ]);
} finally {
  app.kill('SIGTERM');
}
process.exit(ok ? 0 : 1);
