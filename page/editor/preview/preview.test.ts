import type { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { footnoteIndex, footnoteText, numberFootnotes } from '../footnotes';
import { analyse, frontMatterEnd, type PreviewRecord } from './preview';
import { stateOf } from '../../testing/preview-fixture';

const whole = (doc: string) => {
  const state = stateOf(doc);
  return { state, record: analyse(state, { from: 0, to: state.doc.length }) };
};

// The record in words: hidden text, marked text with classes, line classes by line number.
function described(state: EditorState, record: PreviewRecord) {
  const text = (f: number, t: number) => state.doc.sliceString(f, t);
  return {
    hidden: record.hidden.map((h) =>
      h.widget ? `${text(h.from, h.to)}→${h.widget}:${h.label ?? ''}` : text(h.from, h.to),
    ),
    marks: record.marks.map((m) => `${text(m.from, m.to)}:${m.cls}${m.href !== undefined ? `@${m.href}` : ''}`),
    lines: Object.fromEntries(
      [...record.lines]
        .filter(([, e]) => e.cls.size)
        .map(([start, e]) => [state.doc.lineAt(start).number, [...e.cls].sort().join(' ')]),
    ),
    leads: [...record.leads.values()].map(
      (l) => `${text(l.from, l.to)}|${l.kind}${l.label ? `:${l.label}` : ''}${l.checked ? ':x' : ''}`,
    ),
    spans: record.spans.map((s) => `${s.kind}:${text(s.openTo, s.closeFrom)}`),
    dead: [...record.dead].sort(),
  };
}

describe('the analysis of each construct', () => {
  const cases: [string, string, Partial<ReturnType<typeof described>>][] = [
    [
      'ATX heading with closing hashes',
      '## Title ##',
      {
        hidden: [' ##'],
        lines: { 1: 'cm-h2 cm-heading' },
        leads: ['## |none'],
        marks: [],
      },
    ],
    [
      'Setext heading',
      'Title\n===',
      {
        hidden: ['==='],
        lines: { 1: 'cm-h1 cm-heading', 2: 'cm-setext-under' },
        marks: ['===:cm-syntax'],
        leads: [],
      },
    ],
    [
      'emphasis, strong, strike, highlight and code',
      '*a* **b** ~~c~~ ==d== `e`',
      {
        hidden: ['*', '*', '**', '**', '~~', '~~', '==', '==', '`', '`'],
        marks: ['a:cm-em', 'b:cm-strong', 'c:cm-strike', 'd:cm-mark', 'e:cm-inline-code'],
        spans: ['em:a', 'strong:b', 'strike:c', 'highlight:d', 'code:e'],
      },
    ],
    ['=== is no highlight; a spaced == does not open', '===x=== and == y ==', { hidden: [], spans: [] }],
    [
      'inline link with title, text descended into',
      '[see **this**](https://x.org "T")',
      {
        hidden: ['[', '](https://x.org "T")', '**', '**'],
        marks: ['see **this**:cm-link@https://x.org', 'this:cm-strong'],
        spans: ['link:see **this**', 'strong:this'],
      },
    ],
    [
      'a destination in angle brackets, as the link dialog writes names with blanks, and escapes',
      '[spaced](<other file.md>) [b](a\\_b.md)',
      {
        hidden: ['[', '](<other file.md>)', '[', '](a\\_b.md)'],
        marks: ['spaced:cm-link@other file.md', 'b:cm-link@a_b.md'],
        spans: ['link:spaced', 'link:b'],
      },
    ],
    [
      'full reference link has no href',
      '[text][ref]\n\n[ref]: https://r.org',
      {
        hidden: ['[', '][ref]'],
        marks: ['text:cm-link', '[ref]: https://r.org:cm-syntax'],
        spans: ['link:text'],
      },
    ],
    [
      'bare bracketed word and empty link text are not links',
      '[word] and [](https://x.org)',
      {
        hidden: [],
        marks: [],
        spans: [],
      },
    ],
    [
      'autolink and bare address',
      '<https://a.org> and https://b.org',
      {
        hidden: ['<', '>'],
        marks: ['https://a.org:cm-link@https://a.org', 'https://b.org:cm-link@https://b.org'],
      },
    ],
    ['picture', 'x ![a cat](cat.png "t") y', { hidden: ['![a cat](cat.png "t")→image:a cat'] }],
    [
      'underline tags',
      'an <u>under</u> and <b>b</b>',
      {
        hidden: ['<u>', '</u>'],
        marks: ['under:cm-underline'],
        spans: ['underline:under'],
      },
    ],
    [
      'bullet, ordered and task leads, a task named by its text',
      '- one\n\n3) two\n\n- [x] done **now**\n  more',
      {
        leads: ['- |bullet', '3) |number:3)', '- [x] |task:Task: done now:x', '  |none'],
        lines: { 1: 'cm-li', 3: 'cm-li', 5: 'cm-li cm-task-done', 6: 'cm-li-cont' },
      },
    ],
    [
      'nested list item and depth',
      '- a\n  - b',
      { leads: ['- |bullet', '  - |bullet'], lines: { 1: 'cm-li', 2: 'cm-li' } },
    ],
    [
      'quote, nested quote gets no extra classes',
      '> a\n> > b',
      {
        lines: { 1: 'cm-quote', 2: 'cm-quote' },
        leads: ['> |none', '> > |none'],
      },
    ],
    [
      'callout in capitals',
      '> [!WARNING]+ Mind the gap\n> text',
      {
        hidden: ['[!WARNING]+ →callout:Warning'],
        lines: {
          1: 'cm-callout cm-callout-first cm-callout-warning cm-quote',
          2: 'cm-callout cm-callout-last cm-callout-warning cm-quote',
        },
      },
    ],
    ['rule', 'a\n\n***\n\nb', { hidden: ['***→rule:'], lines: { 3: 'cm-rule-line' }, dead: [3] }],
    [
      'fenced code with label and closing fence',
      '```js extra\nlet a\nlet b\n```',
      {
        hidden: ['```js extra→code-label:js', '```'],
        lines: {
          1: 'cm-fence cm-fence-open',
          2: 'cm-code cm-code-first',
          3: 'cm-code cm-code-last',
          4: 'cm-fence cm-fence-close',
        },
        dead: [1, 4],
      },
    ],
    [
      'unclosed fence: content to the end',
      '~~~\nx',
      {
        hidden: ['~~~→code-label:'],
        lines: { 1: 'cm-fence cm-fence-open', 2: 'cm-code cm-code-first cm-code-last' },
        dead: [1],
      },
    ],
    ['empty fenced block is just code', '```\n```', { hidden: [], lines: { 1: 'cm-code', 2: 'cm-code' }, dead: [] }],
    [
      'fence in a list item keeps the bullet as lead',
      '- x\n\n  ```\n  y\n  ```',
      {
        hidden: ['  ```→code-label:', '  ```'],
        dead: [3, 5],
      },
    ],
    ['indented code', 'p\n\n    code', { lines: { 3: 'cm-code cm-code-indented' } }],
    [
      'table inside a quote',
      '> | a | b |\n> | - | - |\n> | 1 | 2 |',
      {
        lines: { 1: 'cm-quote cm-table', 2: 'cm-quote cm-table', 3: 'cm-quote cm-table' },
      },
    ],
    ['HTML block and comment', '<div>\nx\n</div>', { marks: ['<div>\nx\n</div>:cm-syntax'] }],
  ];
  it.each(cases)('%s', (_name, doc, expected) => {
    const { state, record } = whole(doc);
    const got = described(state, record);
    for (const key of Object.keys(expected) as (keyof typeof got)[]) expect(got[key], key).toEqual(expected[key]);
  });

  it('list depth counts the enclosing lists', () => {
    const { record } = whole('- a\n  - b\n    more');
    expect([...record.lines.values()].map((e) => e.vars['--list-depth'])).toEqual(['1', '2', '2']);
  });

  it('analyses only the lines of the range, and a block begun above still counts', () => {
    const doc = '```\n' + 'x\n'.repeat(50) + '```\n\n**b**';
    const state = stateOf(doc);
    const line = state.doc.line(30);
    const got = described(state, analyse(state, { from: line.from + 1, to: line.from + 1 }));
    expect(got.lines).toEqual({ 30: 'cm-code' });
    expect(got.hidden).toEqual([]);
    const last = state.doc.line(52);
    expect(described(state, analyse(state, { from: last.from, to: last.to })).dead).toEqual([52]);
  });
});

describe('front matter', () => {
  const fm = (closingLine: number) => '---\n' + 'k: v\n'.repeat(closingLine - 2) + '---\n# After';
  it.each([
    [500, 500],
    [501, 0],
  ])('closing on line %i ends it at line %i', (closing, end) => {
    const state = stateOf(fm(closing));
    expect(frontMatterEnd(state.doc)).toBe(end);
    const record = analyse(state, { from: 0, to: state.doc.length });
    const lines = [...record.lines].filter(([, e]) => e.cls.has('cm-frontmatter')).length;
    expect(lines).toBe(end);
    // Inside front matter nothing is read as Markdown: no rule, no Setext heading.
    if (end) expect(record.hidden).toEqual([]);
    expect(record.lines.get(state.doc.line(closing + 1).from)?.cls.has('cm-h1')).toBe(true);
  });
  it('dots close it too; a one-line document has none', () => {
    expect(frontMatterEnd(stateOf('---\na: b\n...\n').doc)).toBe(3);
    expect(frontMatterEnd(stateOf('---').doc)).toBe(0);
    expect(frontMatterEnd(stateOf('x\n---\n---').doc)).toBe(0);
  });
});

describe('footnotes', () => {
  const doc =
    'Text[^b] and[^a], again[^b] and[^none].\n\n[^a]: The a note\n  continued.\n[^b]: Bee.\n[^c]: [^a] unused here';
  it('numbers labels by their first reference; a definition marker does not count', () => {
    const index = numberFootnotes(stateOf(doc).doc);
    expect([...index.numbers]).toEqual([
      ['b', 1],
      ['a', 2],
      ['none', 3],
    ]);
    expect([...index.definitions]).toEqual([
      ['a', 3],
      ['b', 5],
      ['c', 6],
    ]);
  });
  it('draws references as numbered widgets and definitions with a numbered lead', () => {
    const { state, record } = whole(doc);
    const got = described(state, record);
    expect(got.hidden).toEqual([
      '[^b]→footnote:1 b',
      '[^a]→footnote:2 a',
      '[^b]→footnote:1 b',
      '[^none]→footnote:3 none',
      '[^a]→footnote:2 a',
    ]);
    expect(got.leads).toEqual(['[^a]: |footnote:2', '[^b]: |footnote:1', '[^c]: |footnote:c']);
    expect(got.lines[3]).toBe('cm-footnote-def');
  });
  it.each<[string, string, Partial<ReturnType<typeof described>>]>([
    [
      'a one-word first line continued on the next',
      'See[^1].\n\n[^1]: Word\n    continues here.',
      {
        leads: ['[^1]: |footnote:1'],
        marks: [],
        lines: { 3: 'cm-footnote-def', 4: 'cm-footnote-def' },
      },
    ],
    [
      'a one-word definition alone',
      '[^1]: Word',
      { leads: ['[^1]: |footnote:1'], marks: [], lines: { 1: 'cm-footnote-def' } },
    ],
    [
      'a one-word definition under a rule of hyphens',
      '[^1]: Word\n---',
      {
        leads: ['[^1]: |footnote:1'],
        hidden: ['---→rule:'],
        lines: { 1: 'cm-footnote-def', 2: 'cm-rule-line' },
      },
    ],
  ])('a definition, not a link reference: %s', (_case, text, want) => {
    const { state, record } = whole(text);
    const got = described(state, record);
    expect(Object.fromEntries(Object.keys(want).map((k) => [k, got[k as keyof typeof got]]))).toEqual(want);
  });

  it('gives the definition text, or nothing for a missing one', () => {
    const state = stateOf(doc);
    expect(footnoteText(state, 'a')).toBe('The a note continued.');
    expect(footnoteText(state, 'none')).toBe('');
  });
  it('keeps the numbers over unrelated edits and renumbers when a reference changes', () => {
    let state = stateOf(doc);
    const first = footnoteIndex(state);
    state = state.update({ changes: { from: 0, insert: 'More ' } }).state;
    expect(footnoteIndex(state).numbers).toBe(first.numbers);
    expect(footnoteIndex(state).definitions.get('a')).toBe(3);
    state = state.update({ changes: { from: 0, insert: '[^a] ' } }).state;
    expect([...footnoteIndex(state).numbers.keys()]).toEqual(['a', 'b', 'none']);
    const typed = state.update({ changes: { from: 3, insert: 'z' } }).state;
    expect([...footnoteIndex(typed).numbers.keys()]).toEqual(['az', 'b', 'a', 'none']);
  });
  it('labels are limited to 998 characters without blanks or brackets', () => {
    const labels = (text: string) => [...numberFootnotes(stateOf(text).doc).numbers.keys()];
    expect(labels(`a[^${'x'.repeat(998)}] b[^${'y'.repeat(999)}] c[^p q] d[^]`)).toEqual(['x'.repeat(998)]);
    const { record } = whole(`a[^${'y'.repeat(999)}] c[^p q]`);
    expect(record.hidden).toEqual([]);
  });
});
