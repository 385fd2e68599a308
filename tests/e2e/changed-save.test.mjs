// Saves that carry only the edits, at the desk: documents large enough to be
// saved that way in UTF-8, UTF-8 with a mark and CRLF, and UTF-16 either way
// round, edited by a seeded writer (real keys, undo, and edits anywhere in the
// text), saved with Ctrl+S and read back from the disk byte for byte after
// every save; then Mirn killed at moments through such a save, leaving the old
// bytes or the new, never anything between.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import { deskSession, keys, mirnPid, startWindowManager, type } from './desktop.mjs';
import { mulberry32 } from './wander-model.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const docs = path.join(process.env.MIRN_E2E_SCRATCH, 'changed-save');
mkdirSync(docs, { recursive: true });

const desk = deskSession(binary);
let driver = null;
const page = (script, ...args) => driver.execute(script, args);

const swapped = (bytes) => {
  const out = Buffer.from(bytes);
  for (let i = 0; i + 1 < out.length; i += 2) [out[i], out[i + 1]] = [out[i + 1], out[i]];
  return out;
};
// The bytes of a raw text as the document's encoding writes them; a lone
// surrogate becomes U+FFFD in each.
const ENCODE = {
  'utf-8': (text) => Buffer.from(text, 'utf8'),
  'utf-16le': (text) => Buffer.from(text.replace(/\p{Surrogate}/gu, '\ufffd'), 'utf16le'),
  'utf-16be': (text) => swapped(Buffer.from(text.replace(/\p{Surrogate}/gu, '\ufffd'), 'utf16le')),
};

function random(seed) {
  const next = mulberry32(seed);
  return { next, int: (n) => Math.floor(next() * n), pick: (xs) => xs[Math.floor(next() * xs.length)] };
}

/** About `units` of prose with headings, in the given line break, with characters of every length. */
function prose(units, lineBreak) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < units; i++) {
    const block = `## Part ${i}${lineBreak}${lineBreak}Grüße, 日本 and 😀 in paragraph ${i}; the quick brown fox.${lineBreak}${lineBreak}`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}

const SAVED_CHANGES = `return performance.getEntriesByName('mirn:saved-changes').length`;

// Edits the editor text between whole characters, as a paste or a command would.
const EDIT = `const [where, span, insert] = arguments;
  const view = window.__mirn.editor();
  const doc = view.state.doc;
  const whole = (at) => {
    at = Math.max(0, Math.min(doc.length, at));
    const unit = doc.sliceString(at - 1, at).charCodeAt(0);
    return unit >= 0xd800 && unit <= 0xdbff ? at - 1 : at;
  };
  const from = whole(Math.floor(where * doc.length));
  const to = whole(from + span);
  const changes = view.state.changes({ from, to, insert });
  view.dispatch({ changes, selection: { anchor: changes.mapPos(from, 1) }, userEvent: 'input.paste' });
  view.focus();`;

async function saveAndWait() {
  keys('ctrl+s');
  await waitFor('the save', () => page(`return !document.body.classList.contains('dirty')`), 30000);
}

async function start(file, bytes) {
  writeFileSync(file, bytes);
  ({ driver } = await desk.start(file));
  await waitFor('the document', () => page(`return window.__mirn.raw().length > 0`), 30000);
}

let ok = false;
try {
  await startWindowManager();
  const fixtures = [
    ['utf-8', 'plain.md', '', '\n'],
    ['utf-8', 'marked-crlf.md', '\ufeff', '\r\n'],
    ['utf-16le', 'utf16le.md', '\ufeff', '\r\n'],
    ['utf-16be', 'utf16be.md', '\ufeff', '\n'],
  ];
  ok = await runChecks([
    ...fixtures.map(([encoding, name, mark, lineBreak], n) => [
      `a seeded writer's saves of ${name} (${encoding}) reach the disk byte for byte, each sent as its edits`,
      async () => {
        const file = path.join(docs, name);
        const text = mark + prose(1_200_000, lineBreak);
        await start(file, ENCODE[encoding](text));
        const r = random(20270103 + n);
        const INSERTS = ['x', 'new words ', '\n', '\r\n', '😀', 'é', '日本語', '- item\n- item\n'];
        let saves = 0;
        for (let step = 0; step < 14; step++) {
          const choice = r.next();
          if (choice < 0.3) {
            // Real keys where the caret was put.
            await page(EDIT, r.next(), 0, '');
            type(r.pick(['abc', 'Hello there', 'ü']));
            if (r.next() < 0.5) keys('Return');
            if (r.next() < 0.3) keys('BackSpace');
          } else if (choice < 0.4) {
            keys('ctrl+z');
          } else {
            // A long cut now and then: it crosses many of the pieces the text is kept in.
            const span = r.next() < 0.2 ? r.int(60_000) : r.int(12);
            await page(EDIT, r.next(), span, r.next() < 0.3 ? '' : r.pick(INSERTS));
          }
          await sleep(60);
          if (step % 3 !== 2) continue;
          const before = await page(SAVED_CHANGES);
          // An undo may have brought back the saved text, and Ctrl+S then writes nothing.
          const dirty = await page(`return document.body.classList.contains('dirty')`);
          await saveAndWait();
          saves++;
          const raw = await page(`return window.__mirn.raw()`);
          const onDisk = readFileSync(file);
          const expected = ENCODE[encoding](raw);
          assert.equal(onDisk.length, expected.length, `save ${saves}: the file's length`);
          assert.ok(onDisk.equals(expected), `save ${saves}: the file holds the text's bytes`);
          if (dirty) assert.equal(await page(SAVED_CHANGES), before + 1, `save ${saves} went as its edits`);
        }
      },
    ]),

    ['Mirn killed at moments through a save leaves the old bytes or the new, and a save left alone completes', async () => {
      const file = path.join(docs, 'killed.md');
      const old = ENCODE['utf-8'](prose(48_000_000, '\n'));
      const outcomes = [];
      for (const delay of [0, 10, 20, 30, 45, 60, 80, 110, 150, 200, 4000]) {
        await start(file, old);
        await page(EDIT, 0.5, 3, `killed after ${delay} ms`);
        const raw = await page(`return window.__mirn.raw()`);
        const expected = ENCODE['utf-8'](raw);
        keys('ctrl+s');
        await sleep(delay);
        const pid = mirnPid(binary);
        if (pid) process.kill(pid, 'SIGKILL');
        await waitFor('Mirn to end', () => !mirnPid(binary), 10000);
        const onDisk = readFileSync(file);
        const which = onDisk.equals(old) ? 'old' : onDisk.equals(expected) ? 'new' : 'neither';
        outcomes.push(`${delay} ms: ${which}`);
        assert.notEqual(which, 'neither', `killed ${delay} ms into the save, the file holds ${onDisk.length} bytes of neither text`);
        await desk.stop();
      }
      console.log(`     killed: ${outcomes.join(', ')}`);
      assert.match(outcomes.at(-1), /new$/, `a save given four seconds completes (${outcomes.join(', ')})`);
    }],
  ]);
} finally {
  await desk.stop();
}
process.exit(ok ? 0 : 1);
