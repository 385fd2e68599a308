// Spelling at the desk: the desktop's dictionaries (hunspell en_US, en_GB,
// de_DE) through the real Mirn, marks on the words of a file as it opens and
// as it scrolls, the language chosen from the View menu with real keys, and
// the right click's suggestions, Ignore and Add to Dictionary, to the bytes
// saved and the user's own word list.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import { click, deskSession, keys, pointIn, startWindowManager } from './desktop.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'spelling');
mkdirSync(docs, { recursive: true });
// Where Enchant keeps the user's words: the test's own configuration folder.
const ownWords = path.join(process.env.XDG_CONFIG_HOME, 'enchant', 'en_US.dic');

const desk = deskSession(binary);
let driver = null;
let window = null;
async function start(file, text) {
  ({ driver, window } = await desk.start(file, text));
  // The menu bar comes a moment after the window and moves the page down: points are taken after it.
  await waitFor('the menu bar above the page', async () => (await pointIn(driver, window, 'body')).above >= 16, 5000);
}

const page = (script, ...args) => driver.execute(script, args);
const bytes = (file) => readFileSync(file, 'utf8');
const call = (name, args = {}) =>
  driver.executeAsync(
    `const [name, args, done] = arguments;
     fetch(window.__mirnBridge.endpoint + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(args),
       headers: { 'content-type': 'application/json' } }).then((r) => r.json()).then(done, () => done(null));`,
    [name, args],
  );

/** The words underlined on screen, in order. */
const marked = () => page(`return [...document.querySelectorAll('.cm-content .cm-misspelt')].map((e) => e.textContent)`);
const marksBecome = (words, what = `the marks ${words.join(', ')}`) =>
  waitFor(what, async () => JSON.stringify(await marked()) === JSON.stringify(words), 10000).catch(async (err) => {
    throw new Error(`${err.message}; marked: ${JSON.stringify(await marked())}`);
  });

const selectable = (item) => item.kind !== 'separator' && item.enabled !== false && item.text !== '-';
/** Down presses from a menu's first item to the one wanted, skipping what the keys skip. */
function downsTo(items, test) {
  const usable = items.filter(selectable);
  const at = usable.findIndex(test);
  assert.ok(at >= 0, `not in the menu: ${JSON.stringify(items.map((i) => i.text ?? i))}`);
  return at;
}
const plain = (text) => String(text).replaceAll('_', '').split('\t')[0];

async function viewMenu() {
  const menus = await waitFor('the menu bar', async () => {
    const m = await call('shell:menu_snapshot');
    return Array.isArray(m) && m.length > 0 && m;
  });
  return menus.find((m) => plain(m.text) === 'View').items;
}

/** Chooses a language in View › Spelling Language with the keyboard, as a writer does. */
async function chooseLanguage(name) {
  const view = await viewMenu();
  const down = downsTo(view, (i) => plain(i.text) === 'Spelling Language');
  const submenu = view.filter(selectable)[down].items;
  const inner = downsTo(submenu, (i) => plain(i.text) === name);
  keys('alt+v');
  await sleep(400);
  if (down) keys(...Array(down).fill('Down'));
  keys('Right');
  await sleep(300);
  if (inner) keys(...Array(inner).fill('Down'));
  keys('Return');
}

const languageItems = async () => {
  const view = await viewMenu();
  return view.find((i) => plain(i.text) === 'Spelling Language').items.filter((i) => i.kind === 'radio');
};

/** A right click on a word; gives the menu that comes up, as shown. */
async function rightClick(word) {
  const at = await pointIn(driver, window, '.cm-content', word);
  click(window, at.x, at.y, 3);
  let items = [];
  await waitFor(`the menu of ${word}`, async () => {
    items = (await call('shell:context_menu_snapshot')) ?? [];
    return items.includes('Ignore');
  }, 5000).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(items)}`); });
  await sleep(300);
  return items;
}
/** Picks an item of the open context menu with the keys; none is selected at first. */
function pick(items, text) {
  const down = downsTo(items.map((t) => ({ text: t, kind: t === '-' ? 'separator' : 'item', enabled: t !== 'No Suggestions' })), (i) => plain(i.text) === text);
  keys(...Array(down + 1).fill('Down'));
  keys('Return');
}

const TWO_LANGUAGES = '# Spelling\n\nThe wrold turns slowly.\n\nDie Welt dreht sich langsam.\n';
const ENGLISH_MARKS = ['wrold', 'dreht', 'sich', 'langsam'];
const GERMAN_MARKS = ['Spelling', 'The', 'wrold', 'turns', 'slowly'];

let ok = false;
try {
  await startWindowManager();
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['a file opens with its misspelt words marked, and View › Spelling Language switches and remembers the language', async () => {
      const file = path.join(docs, 'two.md');
      await start(file, TWO_LANGUAGES);
      // Nothing typed: the words already in the file are checked.
      await marksBecome(ENGLISH_MARKS, 'the English marks on opening');
      const before = await languageItems();
      assert.deepEqual(before.filter((i) => i.checked).map((i) => plain(i.text)), ['English (United States)']);
      await chooseLanguage('German (Germany)');
      await marksBecome(GERMAN_MARKS, 'the German marks');
      assert.deepEqual((await languageItems()).filter((i) => i.checked).map((i) => plain(i.text)), ['German (Germany)']);
      // The document keeps its language when it is opened again.
      await start(file);
      await marksBecome(GERMAN_MARKS, 'the German marks after a restart');
      assert.equal(bytes(file), TWO_LANGUAGES);
    }],

    ['a front matter lang: wins over the menu, which shows it chosen and cannot change it', async () => {
      const file = path.join(docs, 'british.md');
      await start(file, '---\nlang: en-GB\n---\n\nThe colour and the color are grey.\n');
      await marksBecome(['color'], 'the British marks');
      const items = await languageItems();
      assert.deepEqual(items.filter((i) => i.checked).map((i) => plain(i.text)), ['English (United Kingdom)']);
      assert.ok(items.every((i) => i.enabled === false), JSON.stringify(items));
      // Spelling off and on again from the same menu.
      const view = await viewMenu();
      const check = view.find((i) => plain(i.text) === 'Spelling Language').items.find((i) => plain(i.text) === 'Check Spelling');
      assert.equal(check.checked, true);
      await chooseLanguage('Check Spelling');
      await marksBecome([], 'no marks with spelling off');
      await chooseLanguage('Check Spelling');
      await marksBecome(['color'], 'the marks back');
    }],

    ['far into a long file the words are checked as they scroll into view, not before', async () => {
      const file = path.join(docs, 'long.md');
      const filler = 'Plain words fill this paragraph, line after line, and nothing in it is wrong at all.\n\n';
      const text = `Frobnicatee opens the text.\n\n${filler.repeat(20000)}Glorpwise ends it.\n`;
      await start(file, text);
      await marksBecome(['Frobnicatee'], 'the mark on the first screen');
      // Every word the page asks about from here on.
      await page(`window.__asked = [];
        const fetchNow = window.fetch;
        window.fetch = function (url, init) {
          if (String(url).endsWith('spelling_check')) window.__asked.push(...JSON.parse(init.body).words);
          return fetchNow.apply(this, arguments);
        };`);
      await sleep(500);
      assert.ok(!(await page(`return window.__asked.includes('Glorpwise')`)), 'the last word was asked about before it came near the screen');
      keys('ctrl+End');
      await marksBecome(['Glorpwise'], 'the mark at the end');
      assert.ok(await page(`return window.__asked.includes('Glorpwise')`), 'the last word was never asked about');
    }],

    ['a right click on a misspelt word offers suggestions, and the one picked is what is saved', async () => {
      const file = path.join(docs, 'pick.md');
      await start(file, 'A wrold apart.\n');
      await marksBecome(['wrold']);
      const items = await rightClick('wrold');
      assert.ok(items.map(plain).includes('world'), JSON.stringify(items));
      for (const want of ['Ignore', 'Add to Dictionary']) assert.ok(items.includes(want), JSON.stringify(items));
      assert.ok(items.some((t) => /copy/i.test(t)) && items.some((t) => /paste/i.test(t)), JSON.stringify(items));
      pick(items, 'world');
      await waitFor('the suggestion in the text', () => page(`return window.__mirn.raw()`).then((t) => t === 'A world apart.\n'), 5000);
      await marksBecome([], 'no mark on the right word');
      keys('ctrl+s');
      await waitFor('the suggestion saved', () => bytes(file) === 'A world apart.\n', 5000);
    }],

    ['Ignore unmarks a word in this document for now; Add to Dictionary unmarks it for good in the user\'s word list', async () => {
      const file = path.join(docs, 'own.md');
      const text = 'Mirnwise words and Zorbish words.\n\nMirnwise again, Zorbish again.\n';
      await start(file, text);
      await marksBecome(['Mirnwise', 'Zorbish', 'Mirnwise', 'Zorbish']);
      pick(await rightClick('Zorbish'), 'Ignore');
      await marksBecome(['Mirnwise', 'Mirnwise'], 'every Zorbish ignored');
      assert.ok(!existsSync(ownWords) || !bytes(ownWords).includes('Zorbish'), 'an ignored word went into the word list');
      pick(await rightClick('Mirnwise'), 'Add to Dictionary');
      await marksBecome([], 'Mirnwise added');
      await waitFor('the word in the user\'s list', () => existsSync(ownWords) && bytes(ownWords).split('\n').includes('Mirnwise'), 5000);
      assert.equal(bytes(file), text);
      // Ignoring lasted until Mirn ended; the word list stays.
      await start(file);
      await marksBecome(['Zorbish', 'Zorbish'], 'Zorbish marked again after a restart');
    }],
  ]));
} finally {
  await desk.stop();
}
process.exit(ok ? 0 : 1);
