// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { replacedBreaks, shownLines, writeEditor, type WriteEditor } from '../testing/write-fixture';

let open: WriteEditor | null = null;
afterEach(() => {
  open?.destroy();
  open = null;
});

// What Write mode shows of blocks inside quotes, callouts and list items: the
// container's marks are hidden on every line, as they are around plain text.
const cases: [name: string, doc: string, shown: string[]][] = [
  ['fenced code in a quote', '> ```js\n> let a\n> ```', ['js', 'let a', '']],
  [
    'fenced code in a callout',
    '> [!NOTE] Title\n> ```\n> code\n> ```\n> after',
    ['NoteTitle', '', 'code', '', 'after'],
  ],
  ['fenced code in a nested quote', '> > ```\n> > x\n> > ```', ['', 'x', '']],
  ['fenced code in a quote in a list item', '1. a\n\n   > ```\n   > q\n   > ```', ['1.a', '', '', 'q', '']],
  ['fenced code opening a list item', '- ```\n  code\n  ```', ['•', 'code', '']],
  ['indented code in a quote', '> text\n>\n>     code\n>     more', ['text', '', '    code', '    more']],
  ['an HTML block in a quote', '> <div>\n> hi\n> </div>', ['<div>', 'hi', '</div>']],
  ['headings in list items, closing hashes too', '- # Title\n- ## Two ##', ['•Title', '•Two']],
  ['a heading further into its list item', '-    # Deep', ['•Deep']],
  ['a heading in a quote', '> # Title', ['Title']],
];

describe('blocks inside containers', () => {
  it.each(cases)('%s', (_name, doc, shown) => {
    open = writeEditor(doc);
    expect(shownLines(open.view)).toEqual(shown);
    expect(replacedBreaks(open.view)).toEqual([]);
  });
});
