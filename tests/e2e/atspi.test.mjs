// What a screen reader finds in the real application, read over AT-SPI the
// way Orca reads it: the window, its menu bar, the editor's text, the mode
// buttons, a notice in a live region, and buttons named by their labels.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runChecks, waitFor } from './webdriver.mjs';
import { windowNamed } from './desktop.mjs';

const binary = path.resolve(process.argv[2]);
const scratch = process.env.MIRN_E2E_SCRATCH;
const here = path.dirname(fileURLToPath(import.meta.url));

const file = path.join(scratch, 'spoken.md');
writeFileSync(file, '# Heard\n\nEvery word.\n');
// The display wrapper turns the accessibility bridge off for the other checks.
const env = { ...process.env, NO_AT_BRIDGE: '0' };
delete env.GTK_A11Y;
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
  await windowNamed('^spoken\\.md - Mirn$', 60000);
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
  ]);
} finally {
  app.kill('SIGTERM');
}
process.exit(ok ? 0 : 1);
