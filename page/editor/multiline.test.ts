// @vitest-environment jsdom
import { cursorCharLeft } from '@codemirror/commands';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { registerNodeHandler, registerWidgetDrawer } from './preview/preview';
import { press, replacedBreaks, shownLines, type, writeEditor, type WriteEditor } from '../testing/write-fixture';

let errors: MockInstance<typeof console.error>;
let open: WriteEditor | null = null;
const fresh = (raw = '') => (open = writeEditor(raw));

beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  open?.destroy();
  open = null;
  errors.mockRestore();
});

// Each construct written over two lines, and what Write mode shows of it: a
// mark that would have to hide a line break shows as source, with its partner.
const constructs: [name: string, doc: string, shown: string[]][] = [
  [
    'picture alt over two lines',
    '![a picture of\nthe garden](garden.png) and more',
    ['![a picture of', 'the garden](garden.png) and more'],
  ],
  ['picture of a web address', 'x ![two\nlines](https://x.org/p.png)', ['x ![two', 'lines](https://x.org/p.png)']],
  ['picture title over two lines', '![a](p.png "t\nu") z', ['![a](p.png "t', 'u") z']],
  ['picture address on the next line', '![a](\np.png)', ['![a](', 'p.png)']],
  ['link text over two lines', '[link\ntext](https://x.org) after', ['link', 'text after']],
  ['link title over two lines', '[link](https://x.org "a\ntitle") after', ['[link](https://x.org "a', 'title") after']],
  ['link address on the next line', '[link](\nhttps://x.org) after', ['[link](', 'https://x.org) after']],
  [
    'reference label over two lines',
    '[text][ref\nlabel]\n\n[ref label]: https://r.org',
    ['[text][ref', 'label]', '', '[ref label]: https://r.org'],
  ],
  ['emphasis and strong over two lines', '*one\ntwo* and **three\nfour**', ['one', 'two and three', 'four']],
  ['strike, highlight and code over two lines', '~~a\nb~~ ==c\nd== `e\nf`', ['a', 'b c', 'd e', 'f']],
  ['underline over two lines', '<u>a\nb</u>', ['a', 'b']],
  [
    'footnotes around a link over two lines',
    'Text[^n] and [see[^n]\nthis](u).\n\n[^n]: A note with [a link\nover lines](u "t\nt").',
    ['Text1 and see1', 'this.', '', '1A note with [a link', 'over lines](u "t', 't").'],
  ],
  ['link in a list item, title over two lines', '- [a\n  b](u "t\n  t")', ['•[a', 'b](u "t', 't")']],
  ['link text over two quoted lines', '> [a\n> b](u)', ['a', 'b']],
  ['picture over two lines inside a link', '[![a\nb](p.png)](u)', ['![a', 'b](p.png)']],
];

const ways: [string, (doc: string) => WriteEditor][] = [
  ['the first text', (doc) => fresh(doc)],
  [
    'opened',
    (doc) => {
      const w = fresh('before');
      w.editor.loadText(doc);
      return w;
    },
  ],
  [
    'switched to from Source',
    (doc) => {
      const w = fresh();
      w.editor.setMode('source');
      w.editor.loadText(doc);
      w.editor.setMode('write');
      return w;
    },
  ],
];

describe.each(ways)('a construct over two lines, as %s', (_way, load) => {
  it.each(constructs)('%s', (_name, doc, shown) => {
    const { editor, view } = load(doc);
    expect(view.state.doc.toString()).toBe(doc);
    expect(editor.raw()).toBe(doc);
    expect(replacedBreaks(view)).toEqual([]);
    expect(shownLines(view)).toEqual(shown);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('typing a picture over two lines', () => {
  const typed = '![a picture of\nthe garden](garden.png) and more words\nAnother line.';

  it('keeps every character, on screen and in the text that is saved', () => {
    const { editor, view } = fresh();
    type(view, typed);
    expect(view.state.doc.toString()).toBe(typed);
    expect(editor.raw()).toBe(typed);
    expect(shownLines(view)).toEqual(['![a picture of', 'the garden](garden.png) and more words', 'Another line.']);
    expect(replacedBreaks(view)).toEqual([]);
    expect(errors).not.toHaveBeenCalled();
  });

  it('in a document with Windows line breaks, the saved text has them', () => {
    const { editor, view } = fresh('Start\r\n');
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    type(view, typed);
    expect(editor.raw()).toBe(`Start\r\n${typed.replace(/\n/g, '\r\n')}`);
    expect(errors).not.toHaveBeenCalled();
  });

  it('joining the lines again draws the picture', () => {
    const { view } = fresh('![a\nb](p.png) z');
    view.dispatch({ selection: { anchor: 4 } });
    press(view, 'Backspace');
    expect(view.state.doc.toString()).toBe('![ab](p.png) z');
    expect(shownLines(view)).toEqual(['Picture: ab z']);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('keys and the cursor over source that is shown', () => {
  // `|` marks the caret; the key acts on what the screen shows.
  const cases: [name: string, before: string, key: 'Backspace' | 'Delete' | 'ArrowLeft', after: string][] = [
    ['Backspace after a two-line picture takes one character', '![a\nb](p.png)|', 'Backspace', '![a\nb](p.png|'],
    ['Backspace after a one-line picture still takes it whole', 'see ![a](p.png)|', 'Backspace', 'see |'],
    ['Backspace after a two-line link title', '[a](u "t\nu")|', 'Backspace', '[a](u "t\nu"|'],
    ['Delete before a two-line picture', 'x |![a\nb](p.png)', 'Delete', 'x |[a\nb](p.png)'],
    [
      'Backspace after an underline opened on the line above takes a letter, not the hidden tag',
      '<u>a\nb</u>|',
      'Backspace',
      '<u>a\n|</u>',
    ],
    ['Left from the end of a two-line picture', '![a\nb](p.png)|', 'ArrowLeft', '![a\nb](p.png|)'],
    ['Left from after a two-line link title', '[a](u "t\nu")| z', 'ArrowLeft', '[a](u "t\nu"|) z'],
    ['Left over a one-line link address skips it', '[a](u)| z', 'ArrowLeft', '[a|](u) z'],
  ];
  it.each(cases)('%s', (_name, before, key, after) => {
    const caret = before.indexOf('|');
    const { view } = fresh(before.replace('|', ''));
    view.dispatch({ selection: { anchor: caret } });
    if (key === 'ArrowLeft') cursorCharLeft(view);
    else press(view, key);
    const head = view.state.selection.main.head;
    expect(view.state.doc.sliceString(0, head) + '|' + view.state.doc.sliceString(head)).toBe(after);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('a fault in the drawing', () => {
  const calls = () => errors.mock.calls.map((args) => String(args[0]));

  it('leaves the text undecorated, editable and saved whole, and is told once', () => {
    const off = registerNodeHandler('Emphasis', () => {
      throw new Error('emphasis handler broke');
    });
    try {
      const { editor, view } = fresh('*a* text');
      expect(shownLines(view)).toEqual(['*a* text']);
      view.dispatch({ selection: { anchor: 8 } });
      type(view, ' more\nnext');
      view.dispatch({ selection: { anchor: 3 } });
      // The Backspace rule fails too: the usual Backspace takes one character.
      press(view, 'Backspace');
      expect(view.state.doc.toString()).toBe('*a text more\nnext');
      expect(editor.raw()).toBe('*a text more\nnext');
      expect(shownLines(view)).toEqual(['*a text more', 'next']);
      const told = calls();
      expect(told.length).toBeGreaterThan(0);
      expect(told.every((message) => message.startsWith('Mirn: '))).toBe(true);
      expect(new Set(told).size).toBe(told.length);
      expect(told).toContain('Mirn: the live preview failed; the text is shown without it.');
    } finally {
      off();
    }
    // Once the fault is gone, the next update draws again.
    open!.view.dispatch({ changes: { from: 0, insert: '*b* ' } });
    expect(shownLines(open!.view)[0]).toBe('b *a text more');
  });

  it('a hidden range over a line break from a handler shows as source', () => {
    const off = registerNodeHandler('Paragraph', (_state, _doc, node, record) => {
      record.hidden.push({ from: node.from, to: node.to, widget: 'rule' });
      record.spans.push({ from: node.from, to: node.to, openTo: node.from + 1, closeFrom: node.to - 1, kind: 'em' });
      return 'descend';
    });
    try {
      const { view } = fresh('one\ntwo\n\nthree');
      expect(replacedBreaks(view)).toEqual([]);
      expect(shownLines(view)).toEqual(['one', 'two', '', '']);
      expect([...view.contentDOM.querySelectorAll('.cm-syntax')].map((el) => el.textContent)).toEqual(['one', 'two']);
      expect(errors).not.toHaveBeenCalled();
    } finally {
      off();
    }
  });

  it('a widget that cannot be drawn shows its plain label', () => {
    const offHandler = registerNodeHandler('InlineCode', (_state, _doc, node, record) => {
      record.hidden.push({ from: node.from, to: node.to, widget: 'boom', label: 'code' });
      return 'skip';
    });
    const offDrawer = registerWidgetDrawer('boom', () => {
      throw new Error('boom drawer broke');
    });
    try {
      const { editor, view } = fresh('a `x` b');
      view.dispatch({ selection: { anchor: 7 } });
      type(view, 'c');
      expect(editor.raw()).toBe('a `x` bc');
      expect(shownLines(view)).toEqual(['a code bc']);
      expect(view.contentDOM.querySelector('.cm-widget-boom')).not.toBeNull();
      expect(calls()).toEqual(['Mirn: the boom drawing failed; the text is shown without it.']);
    } finally {
      offDrawer();
      offHandler();
    }
  });
});
