// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { installTyping } from './typing';
import { press, type, writeEditor, type WriteEditor } from '../testing/write-fixture';

// "|" marks the caret in documents; typed keys are characters, with "⌫" for Backspace.
let open: WriteEditor | null = null;
afterEach(() => {
  open?.destroy();
  open = null;
});

interface Setup {
  mode?: 'write' | 'source';
  crlf?: boolean;
  off?: ('pairMarks' | 'smartQuotes' | 'smartDashes')[];
}

function editorAt(text: string, setup: Setup = {}): WriteEditor {
  const caret = text.indexOf('|');
  const doc = text.slice(0, caret) + text.slice(caret + 1);
  const before = text.slice(0, caret);
  const raw = setup.crlf ? doc.replace(/\n/g, '\r\n') : doc;
  const ed = writeEditor(raw);
  open = ed;
  for (const key of setup.off ?? []) ed.settings[key].set(false);
  installTyping(ed.editor, ed.settings);
  if (setup.mode === 'source') ed.editor.setMode('source');
  ed.view.dispatch({ selection: EditorSelection.cursor(before.length) });
  return ed;
}

function keys(ed: WriteEditor, typed: string): void {
  for (const ch of typed) {
    if (ch === '⌫') press(ed.view, 'Backspace');
    else type(ed.view, ch);
  }
}

const shown = (ed: WriteEditor) => {
  const { state } = ed.view;
  const head = state.selection.main.head;
  return state.doc.sliceString(0, head) + '|' + state.doc.sliceString(head);
};

function run(text: string, typed: string, setup: Setup = {}): [after: string, undone: string] {
  const ed = editorAt(text, setup);
  keys(ed, typed);
  const after = shown(ed);
  undo(ed.view);
  return [after, shown(ed)];
}

describe('typing in Write mode', () => {
  it.each([
    // name, document, typed, after, after one undo
    ['a double quote at a line start pairs curly', '|', '"', '“|”', '"|'],
    ['typing text and the quote again steps over the closing one', '|', '"hi"', '“hi”|', '“|”'],
    ['an apostrophe after a letter', '|', "don't", 'don’t|', 'don’|'],
    ['Undo right after the apostrophe gives the straight one', 'don|', "'", 'don’|', "don'|"],
    ['a single quote after a space opens and pairs', 'say |', "'", 'say ‘|’', "say '|"],
    ['a closing quote after a word with text following', 'a| b', '"', 'a”| b', 'a"| b'],
    ['a quote after an em dash opens', 'wait—|', '"', 'wait—“|”', 'wait—"|'],
    ['two hyphens after a word', 'word |', '--', 'word –|', 'word --|'],
    ['a third hyphen makes an em dash', 'word |', '---', 'word —|', 'word –-|'],
    ['two hyphens at a list line start stay', '|', '--', '--|', '|'],
    ['hyphens after list markup stay', '- |', '--', '- --|', '- |'],
    ['the start of an HTML comment stays', 'x <!|', '--', 'x <!--|', 'x <!|'],
    ['three dots', 'so|', '...', 'so…|', 'so...|'],
    ['a fourth dot stays a dot', 'so|', '....', 'so….|', 'so…|'],
    ['hyphens not typed in one run stay', 'a -|', '-', 'a --|', 'a -|'],
    ['a bracket pairs', 'f|', ' (', 'f (|)', 'f|'],
    ['typing over the closing bracket', '|', '(x)', '(x)|', '|'],
    ['a bracket before a word does not pair', '|word', '[', '[|word', '|word'],
    ['a picture bracket does not pair', 'see |', '![', 'see ![|', 'see |'],
    ['a star pairs after a space', 'a |', '*', 'a *|*', 'a |'],
    ['a space in an empty star pair drops the partner', 'a |', '* ', 'a * |', 'a |'],
    ['a star as a list bullet does not pair', '|', '*', '*|', '|'],
    ['an underscore inside a word does not pair', 'snake|', '_', 'snake_|', 'snake|'],
    ['Backspace in an empty pair removes both', 'x (|)', '⌫', 'x |', 'x (|)'],
    ['Backspace between curly quotes removes both', 'x “|”', '⌫', 'x |', 'x “|”'],
    ['Backspace between unlike marks deletes one', 'x (|]', '⌫', 'x |]', 'x (|]'],
  ])('%s', (_name, doc, typed, after, undone) => {
    expect(run(doc, typed)).toEqual([after, undone]);
  });

  it('Undo after a dash takes back the conversion, a second the hyphens', () => {
    const ed = editorAt('a |');
    keys(ed, '--');
    undo(ed.view);
    undo(ed.view);
    expect(shown(ed)).toBe('a |');
  });

  it('an en dash first on the line does not become an em dash', () => {
    expect(run('–|', '-')).toEqual(['–-|', '–|']);
  });
});

describe('code contexts', () => {
  it.each([
    ['inside inline code a quote stays straight', 'a `x |` b', '"', 'a `x "|` b'],
    ['inside inline code a bracket still pairs', 'a `x | y` b', '(', 'a `x (|) y` b'],
    ['in a fenced block dashes stay hyphens', '```\nx |\n```', '--', '```\nx --|\n```'],
    ['in a fenced block the ellipsis stays dots', '```\nx|\n```', '...', '```\nx...|\n```'],
    ['in front matter quotes stay straight', '---\ntitle: |\n---\ntext', '"', '---\ntitle: "|\n---\ntext'],
    ['in an address quotes stay straight', 'see https://x.org/|', "'", "see https://x.org/'|"],
  ])('%s', (_name, doc, typed, after) => {
    expect(run(doc, typed)[0]).toBe(after);
  });

  it('a backtick pairs inside inline code', () => {
    expect(run('a `x | y` b', '`')[0]).toBe('a `x `|` y` b');
  });
});

describe('Source mode: only the pairing', () => {
  it.each([
    ['quotes stay straight but pair', '|', '"', '"|"'],
    ['an apostrophe stays straight', '|', "don't", "don't|"],
    ['dashes stay hyphens', 'a |', '--', 'a --|'],
    ['dots stay dots', 'a|', '...', 'a...|'],
    ['a bracket pairs', 'f|', '(', 'f(|)'],
  ])('%s', (_name, doc, typed, after) => {
    expect(run(doc, typed, { mode: 'source' })[0]).toBe(after);
  });
});

describe('settings turn each part off', () => {
  it.each([
    ['no pairing: a bracket alone', 'f |', '(', ['pairMarks'], 'f (|'],
    ['no pairing: a curly quote alone', '|', '"', ['pairMarks'], '“|'],
    ['no pairing: Backspace deletes one', 'f (|)', '⌫', ['pairMarks'], 'f |)'],
    ['no smart quotes: a straight pair', '|', '"', ['smartQuotes'], '"|"'],
    ['no smart quotes: dashes still work', 'a |', '--', ['smartQuotes'], 'a –|'],
    ['no smart dashes: hyphens stay', 'a |', '--', ['smartDashes'], 'a --|'],
    ['no smart dashes: dots stay', 'a|', '...', ['smartDashes'], 'a...|'],
  ] as const)('%s', (_name, doc, typed, off, after) => {
    expect(run(doc, typed, { off: [...off] })[0]).toBe(after);
  });
});

describe('selections', () => {
  it.each([
    ['a bracket wraps the selection', '(', '(', ')'],
    ['a straight quote wraps in curly quotes', '"', '“', '”'],
    ['a star wraps', '*', '*', '*'],
  ])('%s', (_name, typed, open, close) => {
    const ed = editorAt('say |hello now');
    ed.view.dispatch({ selection: EditorSelection.single(4, 9) });
    keys(ed, typed);
    expect(ed.view.state.doc.toString()).toBe(`say ${open}hello${close} now`);
    expect(ed.view.state.sliceDoc(ed.view.state.selection.main.from, ed.view.state.selection.main.to)).toBe('hello');
  });

  it('a selection over two lines is replaced, not wrapped', () => {
    const ed = editorAt('|ab\ncd');
    ed.view.dispatch({ selection: EditorSelection.single(1, 4) });
    keys(ed, '(');
    expect(ed.view.state.doc.toString()).toBe('a(d');
  });
});

describe('raw text in a CRLF document', () => {
  it('conversions on the second line keep the CRLF breaks and map onto the raw text', () => {
    const ed = editorAt('first\n|\nlast', { crlf: true });
    keys(ed, `Don't say "hi" -- ok...`);
    expect(ed.editor.raw()).toBe('first\r\nDon’t say “hi” – ok…\r\nlast');
    undo(ed.view);
    expect(ed.editor.raw()).toBe('first\r\nDon’t say “hi” – ok...\r\nlast');
  });
});

describe('typing a construct over two lines', () => {
  it('a picture whose text runs onto the next line is saved as typed', () => {
    const ed = editorAt('Start.\n|');
    keys(ed, '![a picture of\nthe garden](garden.png) and more words\nAnother line.');
    expect(ed.editor.raw()).toBe('Start.\n![a picture of\nthe garden](garden.png) and more words\nAnother line.');
  });
});
