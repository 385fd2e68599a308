import { foldedRanges } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  blockKindAt,
  codeBlock,
  hardWrap,
  insertBlock,
  insertCallout,
  insertDate,
  lineStart,
  longDate,
  setBlockKind,
  toggleTask,
  type BlockKind,
} from './blocks';
import { applied, marked, rawOf, shown } from '../testing/edit-fixture';
import { footnoteCommand } from './footnote-edit';
import { foldChipText, foldSection, hasSectionAt, sectionAt, unfoldAll, unfoldSection } from './fold';

describe('the block kind of a line', () => {
  const cases: [string, BlockKind][] = [
    ['text', 'paragraph'],
    ['## Title', 'h2'],
    ['#', 'h1'],
    ['#tag', 'paragraph'],
    ['####### seven', 'paragraph'],
    ['- item', 'bullet'],
    ['  * item', 'bullet'],
    ['---', 'paragraph'],
    ['**bold**', 'paragraph'],
    ['12) twelve', 'number'],
    ['- [x] done', 'task'],
    ['+ [ ]', 'task'],
    ['> quoted', 'quote'],
    ['> > - in a quote', 'bullet'],
    ['>## heading in a quote', 'h2'],
  ];
  it.each(cases)('%j is %s', (text, kind) => {
    expect(lineStart(text).kind).toBe(kind);
  });
});

describe('setting a block kind', () => {
  const set = (text: string, kind: BlockKind) => shown(applied(marked(text), setBlockKind(marked(text), kind)));
  const cases: [string, string, BlockKind, string][] = [
    ['heading 2 on three list lines', '«- a\n- b\n- c»', 'h2', '«## a\n## b\n## c»'],
    ['heading 2 again turns them into paragraphs', '«## a\n## b\n## c»', 'h2', '«a\nb\nc»'],
    ['a numbered list counts over the lines', '«a\nb\nc»', 'number', '1. «a\n2. b\n3. c»'],
    ['numbers renumbered when not all numbered', '«1. a\nb\n7. c»', 'number', '«1. a\n2. b\n3. c»'],
    ['task on bullets keeps indentation', '- a\n  - b‸', 'task', '- a\n  - [ ] b‸'],
    ['bullet inside a quote keeps the quote marks', '> a‸', 'bullet', '> - a‸'],
    ['paragraph removes markers', '«# a\n- [x] b\n3. c»', 'paragraph', '«a\nb\nc»'],
    ['heading level changes', '### T‸', 'h1', '# T‸'],
    ['quote puts "> " in front', '«a\n- b»', 'quote', '> «a\n> - b»'],
    ['quote removes one level when all are quoted', '«> a\n> > b»', 'quote', '«a\n> b»'],
    ['code lines are skipped', '«a\n```\ncode\n```\nb»', 'bullet', '- «a\n```\ncode\n```\n- b»'],
    ['indented code and rules are skipped', '«a\n\n    code\n\n***»', 'h1', '# «a\n\n    code\n\n***»'],
    ['blank lines between selected paragraphs stay blank', '«a\n\nb»', 'bullet', '- «a\n\n- b»'],
    ['a blank cursor line gets the marker', 'a\n‸', 'bullet', 'a\n- ‸'],
    ['a quote keeps blank lines inside it', '«a\n\nb»', 'quote', '> «a\n> \n> b»'],
    ['front matter is skipped', '«---\ntitle: x\n---\nbody»', 'h3', '«---\ntitle: x\n---\n### body»'],
    ['only code selected: nothing', 'x\n```\nc«o»de\n```', 'h1', 'x\n```\nc«o»de\n```'],
  ];
  it.each(cases)('%s', (_name, input, kind, expected) => {
    expect(set(input, kind)).toBe(expected);
  });

  it('reports the cursor line kind for ticks', () => {
    expect(blockKindAt(marked('a\n- [ ] t‸'))).toBe('task');
    expect(blockKindAt(marked('‸> q'))).toBe('quote');
  });

  it('keeps CRLF breaks and the mark', () => {
    const state = marked('«a\nb»\n', { crlf: true, bom: true });
    expect(rawOf(applied(state, setBlockKind(state, 'bullet')))).toBe('\uFEFF- a\r\n- b\r\n');
  });
});

describe('inserting blocks', () => {
  const insert = (text: string, block: string, offset: number) =>
    shown(applied(marked(text), insertBlock(marked(text), block, offset)));
  const cases: [string, string, string][] = [
    ['at the end of a text line, blank line before', 'para‸', 'para\n\n---‸\n'],
    ['between two paragraphs, on a text line', 'one‸\ntwo', 'one\n\n---‸\n\ntwo'],
    ['on a blank line under text', 'one\n‸', 'one\n\n---‸\n'],
    ['on a blank line under a blank line', 'one\n\n  ‸', 'one\n\n---‸\n'],
    ['in an empty document', '‸', '---‸\n'],
    ['on a blank line above text', '‸\ntwo', '---‸\n\ntwo'],
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    expect(insert(input, '---', 3)).toBe(expected);
  });

  it('callouts leave the cursor after the quote mark', () => {
    const state = marked('‸');
    expect(shown(applied(state, insertCallout(state, 'warning')))).toBe('> [!WARNING]\n> ‸\n');
  });

  it('writes new line breaks in the document style', () => {
    const state = marked('one‸\r\ntwo'.replace('\r', ''), { crlf: true });
    expect(rawOf(applied(state, insertCallout(state, 'note')))).toBe('one\r\n\r\n> [!NOTE]\r\n> \r\n\r\ntwo');
  });

  it('code blocks fence the touched lines or make an empty block', () => {
    const fence = (text: string) => shown(applied(marked(text), codeBlock(marked(text))));
    expect(fence('a\nb«c\nd»e\nf')).toBe('a\n```\n‸bc\nde\n```\nf');
    expect(fence('a\nb«c»')).toBe('a\n```\n‸bc\n```\n');
    expect(fence('text‸')).toBe('text\n\n```\n‸\n```\n');
  });

  it('dates are British long form and replace the selection', () => {
    expect(longDate(new Date(2025, 2, 5))).toBe('5 March 2025');
    expect(longDate(new Date(2024, 11, 31))).toBe('31 December 2024');
    const state = marked('on «x» we');
    expect(shown(applied(state, insertDate(state, new Date(2025, 0, 1))))).toBe('on 1 January 2025‸ we');
  });
});

describe('task toggle', () => {
  const cases: [string, string | null][] = [
    ['- [ ] open‸', '- [x] open‸'],
    ['- [X] done‸', '- [ ] done‸'],
    ['> - [x] in quote‸', '> - [ ] in quote‸'],
    ['- not a task‸', null],
    ['[ ] plain‸', null],
  ];
  it.each(cases)('%j', (input, expected) => {
    const edit = toggleTask(marked(input));
    if (expected === null) expect(edit).toBeNull();
    else expect(shown(applied(marked(input), edit))).toBe(expected);
  });
});

describe('hard wrap', () => {
  const wrap = (text: string) => {
    const state = marked(text);
    const edit = hardWrap(state);
    return edit ? applied(state, edit).doc.toString() : null;
  };
  const words = (n: number, w = 'word') => Array.from({ length: n }, () => w).join(' ');

  it('fills greedily to 80 columns', () => {
    // 16 words of 4 letters: 79 columns fit, the 17th goes on.
    const out = wrap(`‸${words(20)}`)!;
    expect(out.split('\n').map((l) => l.length)).toEqual([79, 19]);
  });

  it('joins short lines and counts code points', () => {
    expect(wrap('a‸\nb\nc')).toBe('a b c');
    const emoji = words(15, '😀😀😀😀');
    expect(wrap(`‸${emoji}\nx`)).toBe(`${emoji} x`);
  });

  it('keeps hard breaks: two spaces or a backslash', () => {
    expect(wrap('a  \nb\nc‸')).toBe('a  \nb c');
    expect(wrap('a\\\nb\nc‸')).toBe('a\\\nb c');
  });

  it('does nothing outside a top-level paragraph or when nothing changes', () => {
    expect(wrap('- a\n  b‸')).toBeNull();
    expect(wrap('> a\n> b‸')).toBeNull();
    expect(wrap('# a‸')).toBeNull();
    expect(wrap('short line‸')).toBeNull();
  });

  it('writes the new breaks in the document style', () => {
    const state = marked(`‸${words(20)}\n\nnext`, { crlf: true });
    const raw = rawOf(applied(state, hardWrap(state)));
    expect(raw).toBe(`${words(16)}\r\n${words(4)}\r\n\r\nnext`);
  });
});

describe('footnotes', () => {
  const note = (text: string) => shown(applied(marked(text), footnoteCommand(marked(text))));
  const cases: [string, string, string][] = [
    ['a new reference takes the next number and its definition is appended', 'See‸ this.', 'See[^1] this.\n\n[^1]: ‸'],
    [
      'references 1 and 3 give 4',
      'a[^1] b[^3] c‸\n\n[^1]: x\n[^3]: y',
      'a[^1] b[^3] c[^4]\n\n[^1]: x\n[^3]: y\n[^4]: ‸',
    ],
    ['named labels do not count', 'a[^note] b‸', 'a[^note] b[^1]\n\n[^1]: ‸'],
    ['at a reference: to its definition', 'a[^x‸] b\n\n[^x]: the note', 'a[^x] b\n\n[^x]: the note‸'],
    ['at the edge of a reference without definition: one is made', 'a‸[^x] b\n\n\n', 'a[^x] b\n\n[^x]: ‸\n\n\n'],
    ['on a definition: to the first reference', 'a[^x] b[^x]\n\n[^x]:‸ note', 'a[^x]‸ b[^x]\n\n[^x]: note'],
    ['after a selection', '«word» more', 'word[^1] more\n\n[^1]: ‸'],
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    expect(note(input)).toBe(expected);
  });

  it('a blank document gets the definition at its start', () => {
    expect(note('‸  ')).toBe('[^1]  \n\n[^1]: ‸');
  });

  it('keeps CRLF breaks', () => {
    const state = marked('x‸\ny', { crlf: true });
    expect(rawOf(applied(state, footnoteCommand(state)))).toBe('x[^1]\r\ny\r\n\r\n[^1]: ');
  });
});

describe('folding sections', () => {
  const doc = '# A\ntext\n\n## B\nb text\n\n\n# C\nc\n';
  const section = (state: EditorState, pos: number) => {
    const s = sectionAt(state, pos);
    return s ? state.doc.sliceString(s.from, s.to) : null;
  };

  it('a section runs to the next heading of the same or a higher level, blank lines left out', () => {
    const state = marked(doc);
    expect(section(state, 1)).toBe('\ntext\n\n## B\nb text');
    expect(section(state, doc.indexOf('b text'))).toBe('\nb text');
    expect(section(state, doc.indexOf('c\n'))).toBe('\nc');
  });

  it('no heading above, an empty section, headings in front matter: nothing', () => {
    const cases: [string, number][] = [
      ['text\n# A\nx', 0],
      ['# A\n\n# B', 0],
      ['# A\n\n', 0],
      ['---\ntitle\n---\nbody', 12],
    ];
    for (const [text, pos] of cases) {
      expect(section(marked(text), pos)).toBeNull();
      expect(hasSectionAt(marked(text), pos)).toBe(false);
    }
    // A deeper heading right below is content; one of the same level is not.
    expect(hasSectionAt(marked('# A\n## B'), 0)).toBe(true);
    expect(hasSectionAt(marked('## A\n# B\ntext'), 0)).toBe(false);
    expect(hasSectionAt(marked('# A\n\ntext'), 0)).toBe(true);
  });

  it('setext headings start their section after the underline', () => {
    const state = marked('Title\n=====\nbody\n');
    expect(section(state, 0)).toBe('\nbody');
  });

  it('folds, moves the cursor to the heading line, then unfolds', () => {
    let state = marked(`# A\ntext‸\n\n# C\nc`);
    state = applied(state, foldSection(state));
    const folds: string[] = [];
    foldedRanges(state).between(0, state.doc.length, (a, b) => void folds.push(state.doc.sliceString(a, b)));
    expect(folds).toEqual(['\ntext']);
    expect(state.selection.main.head).toBe(3);
    expect(foldSection(state)).toBeNull();
    expect(unfoldAll(state)).not.toBeNull();
    state = applied(state, unfoldSection(state));
    expect(foldedRanges(state).size).toBe(0);
    expect(unfoldSection(state)).toBeNull();
  });

  it('the chip counts the folded lines', () => {
    expect(foldChipText(0)).toEqual({ text: '…', label: 'Folded section. Unfold' });
    expect(foldChipText(1)).toEqual({ text: '1 line', label: 'Folded section, 1 lines. Unfold' });
    expect(foldChipText(12).text).toBe('12 lines');
  });
});
