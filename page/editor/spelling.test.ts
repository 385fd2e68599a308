// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { Text } from '@codemirror/state';
import type { Command } from '../base/shortcuts';
import { installSpelling, languageCommandId, type Spelling, type SpellingHost } from './spelling';
import { mathSyntax } from './math-syntax';
import { dictionaryFor, frontMatterLanguage, languageName, proseWords } from './spelling-words';
import { type as typeText, writeEditor, type WriteEditor } from '../testing/write-fixture';

let open: WriteEditor | null = null;
let spelling: Spelling | null = null;
afterEach(() => {
  spelling?.destroy();
  spelling = null;
  open?.destroy();
  open = null;
});

const DOC = [
  '---',
  'title: Teh draft',
  '---',
  '',
  '# Hedding wrd',
  '',
  'Prose wrod here with `cde wrod` and <kbd>tag</kbd> and www.exampel.com and <https://exampel.org/pth> too.',
  '',
  'Some *emphsis*, **strng** and _undr_ and ~~strk~~ words.',
  '',
  'A [link txt](https://exampel.org/lnk "Lnk ttle") and a [ref][lbl] and me@exampel.com.',
  '',
  '[lbl]: https://exampel.org/rfrnce',
  '',
  '```js',
  'let wrod = 1',
  '```',
  '',
  '    indentd code',
  '',
  '<div class="wrapr">',
  'Prose insde',
  '</div>',
  '',
  '- [x] done tsk',
  '',
  "Names: notes.md, snake_case, C:\\tmp, path/to/file, @handle, #tag, 3rd, mp3, NASA, it's, don’t, x.",
  '',
  'Sums $e = mc^2$ and &amp; fine.',
  '',
  '$$',
  '\\frac{ab}{cd}',
  '$$',
  '',
  '<!-- hidden cmmnt -->',
].join('\n');

// Every word the check reads in DOC, in order: prose only, in Write and in Source mode.
const PROSE = [
  'Hedding',
  'wrd',
  'Prose',
  'wrod',
  'here',
  'with',
  'and',
  'tag',
  'and',
  'and',
  'too',
  'Some',
  'emphsis',
  'strng',
  'and',
  'undr',
  'and',
  'strk',
  'words',
  'link',
  'txt',
  'Lnk',
  'ttle',
  'and',
  'ref',
  'and',
  'Prose',
  'insde',
  'done',
  'tsk',
  'Names',
  "it's",
  'don’t',
  'Sums',
  'and',
  'fine',
];

describe('the words the spelling check reads', () => {
  it.each(['write', 'source'] as const)(
    'reads only prose in %s mode: no code, addresses, tags, labels, formulas or front matter',
    (mode) => {
      open = writeEditor(DOC);
      // As the drawings module adds it in the app.
      open.editor.setMarkdownExtension('maths', mathSyntax);
      open.editor.setMode(mode);
      const { state } = open.view;
      const words = proseWords(state, 0, state.doc.length);
      expect(words.map((w) => w.text)).toEqual(PROSE);
      for (const w of words) expect(state.sliceDoc(w.from, w.to)).toBe(w.text);
    },
  );

  it('reads only the range asked for, and no word cut by its ends', () => {
    open = writeEditor('alpha bravo charlie\ndelta echo foxtrot\n');
    const { state } = open.view;
    const from = state.doc.toString().indexOf('ravo');
    const to = state.doc.toString().indexOf('cho') + 1;
    expect(proseWords(state, from, to).map((w) => w.text)).toEqual(['charlie', 'delta']);
  });
});

describe("the document's language", () => {
  const cases: [text: string, language: string | null][] = [
    ['---\nlang: de\n---\nText', 'de'],
    ['---\ntitle: A\nlanguage: "en-GB"\n---\n', 'en-GB'],
    ["---\nlang: 'fr_FR'\n---\n", 'fr_FR'],
    ['---\nlang: de\n', null],
    ['Text\n---\nlang: de\n---\n', null],
    ['---\n---\nlang: de\n', null],
    ['---\nlang: not a language\n---\n', null],
  ];
  it.each(cases)('%j names %j', (text, language) => {
    expect(frontMatterLanguage(Text.of(text.split('\n')))).toBe(language);
  });

  const installed = ['de_AT', 'de_DE', 'en_GB', 'en_US'];
  const dictionaries: [wanted: string, preferred: string | null, tag: string | null][] = [
    ['de-AT', null, 'de_AT'],
    ['EN_us', null, 'en_US'],
    ['de', null, 'de_DE'],
    ['de-CH', null, 'de_DE'],
    ['en', 'en_US', 'en_US'],
    ['en', 'de_AT', 'en_GB'],
    ['fr', 'en_US', null],
  ];
  it.each(dictionaries)('%s (the desktop in %s) is served by %s', (wanted, preferred, tag) => {
    expect(dictionaryFor(wanted, installed, preferred)).toBe(tag);
  });

  it('names dictionaries in the menu by their language and region', () => {
    expect(languageName('en_US')).toBe('English (United States)');
    expect(languageName('de_DE')).toBe('German (Germany)');
    expect(languageCommandId('en_US')).toBe('view.spelling.enUs');
    expect(languageCommandId('sr_Latn_RS')).toBe('view.spelling.srLatnRs');
  });
});

// A host with a small dictionary per language, noting every word it is asked about.
function fakeHost(right: Record<string, string[]>, failing = new Set<string>()) {
  const asked: [language: string, words: string[]][] = [];
  const added: [string, string][] = [];
  const host: SpellingHost = {
    languages: async () => ({ languages: Object.keys(right), desktop: 'en_US' }),
    check: async (language, words) => {
      asked.push([language, words]);
      if (failing.has(language)) throw new Error('Mirn could not check the spelling.');
      return words.filter((w) => !right[language].includes(w));
    },
    suggest: async () => [],
    add: async (language, word) => {
      added.push([language, word]);
      right[language].push(word);
    },
    popupMenu: async () => null,
  };
  return { host, asked, added };
}

async function until(what: string, test: () => boolean): Promise<void> {
  for (let i = 0; i < 200; i++) {
    if (test()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never: ${what}`);
}

const ENGLISH = ['The', 'world', 'turns', 'colour', 'and', 'again', 'Some', 'here'];
const GERMAN = ['Die', 'Welt', 'dreht', 'sich'];

function checked(text: string, name = 'notes.md', failing?: Set<string>) {
  open = writeEditor(text);
  const { host, asked, added } = fakeHost({ en_US: [...ENGLISH], de_DE: [...GERMAN] }, failing);
  const commands = new Map<string, Command>();
  spelling = installSpelling(open.editor, {
    host,
    settings: open.settings,
    fileName: () => name,
    showNotice: () => {},
    registerCommands: (...list) => list.forEach((c) => commands.set(c.id, c)),
    refreshCommands: () => {},
  });
  const view = open.view;
  const marked = () => [...view.contentDOM.querySelectorAll('.cm-misspelt')].map((e) => e.textContent);
  return { view, asked, added, commands, marked, settings: open.settings };
}

describe('marks on misspelt words', () => {
  it('marks the misspelt prose on opening, asking about each word once', async () => {
    const s = checked('The wrold turns and turns.\n\nThe `wrold` again and agian.\n');
    await until('the marks', () => s.marked().length === 2);
    expect(s.marked()).toEqual(['wrold', 'agian']);
    expect(s.asked).toEqual([['en_US', ['The', 'wrold', 'turns', 'and', 'again', 'agian']]]);
    s.view.dispatch({ selection: { anchor: 3 } });
    s.view.dispatch({ changes: { from: s.view.state.doc.length, insert: 'The world.' } });
    await until('the new word asked about', () => s.asked.length === 2);
    expect(s.asked[1]).toEqual(['en_US', ['world']]);
  });

  it('takes a word being typed out of its mark until the writer pauses', async () => {
    const s = checked('Some wrold here.\n');
    await until('the mark', () => s.marked().length === 1);
    const at = s.view.state.doc.toString().indexOf('wrold') + 2;
    s.view.dispatch({ selection: { anchor: at } });
    typeText(s.view, 'x');
    expect(s.marked()).toEqual([]);
    await until('the mark again', () => s.marked().length === 1);
    expect(s.marked()).toEqual(['wrxold']);
  });

  it('checks in the front matter language, else the one chosen for the document, else the desktop one', async () => {
    const s = checked('Die wrold dreht sich.\n');
    await until('English marks', () => s.marked().length === 4);
    expect(s.marked()).toEqual(['Die', 'wrold', 'dreht', 'sich']);
    await spelling!.ready;
    const german = s.commands.get('view.spelling.deDe')!;
    const english = s.commands.get('view.spelling.enUs')!;
    expect([german.checked!(), english.checked!()]).toEqual([false, true]);
    german.run();
    await until('German marks', () => s.marked().length === 1);
    expect(s.marked()).toEqual(['wrold']);
    expect(s.settings.spellingLanguages.get()).toEqual({ 'notes.md': 'de_DE' });
    expect([german.checked!(), english.checked!(), german.enabled!()]).toEqual([true, false, true]);
    // The front matter wins over the choice, and the menu cannot overrule it.
    s.view.dispatch({ changes: { from: 0, insert: '---\nlang: en-US\n---\n' } });
    await until('English again', () => s.marked().length === 4);
    expect([german.checked!(), english.checked!(), german.enabled!()]).toEqual([false, true, false]);
  });

  it('leaves the words a failing dictionary could not judge unmarked, and does not ask about them again', async () => {
    const s = checked('Some wrold here.\n', 'notes.md', new Set(['en_US']));
    await until('the question', () => s.asked.length === 1);
    s.view.dispatch({ changes: { from: s.view.state.doc.length, insert: 'Mroe.' } });
    await until('the next question', () => s.asked.length === 2);
    expect(s.asked[1]).toEqual(['en_US', ['Mroe']]);
    expect(s.marked()).toEqual([]);
  });

  it('leaves everything unmarked and unasked while spelling is off', async () => {
    const s = checked('Some wrold here.\n');
    await until('the mark', () => s.marked().length === 1);
    s.settings.spellCheck.set(false);
    expect(s.marked()).toEqual([]);
    s.view.dispatch({ changes: { from: 0, insert: 'Mroe ' } });
    await new Promise((r) => setTimeout(r, 600));
    expect(s.asked.length).toBe(1);
    expect(s.marked()).toEqual([]);
    s.settings.spellCheck.set(true);
    await until('the marks back', () => s.marked().length === 2);
  });
});
