// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { writeEditor, type WriteEditor } from '../testing/write-fixture';

let open: WriteEditor | null = null;
afterEach(() => {
  open?.destroy();
  open = null;
});

const DOC = [
  '---',
  'title: Teh draft',
  '---',
  '',
  'Prose wrod here with `cde wrod` and <kbd>tag</kbd> and www.exampel.com and <https://exampel.org/pth> too.',
  '',
  'A [link txt](https://exampel.org/lnk) and a ref.',
  '',
  '[ref]: https://exampel.org/rfrnce',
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
].join('\n');

/** The spellcheck values in force over every drawn piece of the needle's text. */
function spellingOf(view: WriteEditor['view'], needle: string): string[] {
  for (const line of view.contentDOM.querySelectorAll('.cm-line')) {
    const at = (line.textContent ?? '').indexOf(needle);
    if (at < 0) continue;
    const values = new Set<string>();
    const walker = line.ownerDocument.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    let offset = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const end = offset + (node.nodeValue ?? '').length;
      if (end > at && offset < at + needle.length) {
        values.add(node.parentElement!.closest('[spellcheck]')?.getAttribute('spellcheck') ?? 'none');
      }
      offset = end;
    }
    return [...values];
  }
  return ['not drawn'];
}

// Text as drawn in Write mode, where link addresses are hidden, and in Source.
const cases: [text: string, write: string, source: string][] = [
  ['title: Teh draft', 'false', 'false'],
  ['Prose wrod here with ', 'true', 'true'],
  ['cde wrod', 'false', 'false'],
  ['<kbd>', 'false', 'false'],
  ['tag', 'true', 'true'],
  ['www.exampel.com', 'false', 'false'],
  ['https://exampel.org/pth', 'false', 'false'],
  ['link txt', 'true', 'true'],
  ['https://exampel.org/lnk', 'not drawn', 'false'],
  ['https://exampel.org/rfrnce', 'false', 'false'],
  ['let wrod = 1', 'false', 'false'],
  ['indentd code', 'false', 'false'],
  ['<div class="wrapr">', 'false', 'false'],
  ['Prose insde', 'true', 'true'],
];

describe('what the spell checker reads', () => {
  it.each(cases)('%j: Write %s, Source %s', (text, write, source) => {
    open = writeEditor(DOC);
    const { editor, view } = open;
    expect(spellingOf(view, text)).toEqual([write]);
    editor.setMode('source');
    expect(spellingOf(view, text)).toEqual([source]);
  });

  it('leaves the whole editor checked as a rule', () => {
    open = writeEditor('Plain prose.');
    expect(open.view.contentDOM.getAttribute('spellcheck')).toBe('true');
    expect(open.view.contentDOM.querySelector('[spellcheck="false"]')).toBeNull();
  });
});
