import { mulberry32 } from '../testing/random';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  applyChangesToText,
  applyEditorChanges,
  changesOf,
  editorBodyOf,
  editorLinesOf,
  editorTextOf,
  invertRawEdit,
  lineBreakStyle,
  normalizeLineBreaks,
  toRawOffset,
  updateRaw,
  type EditorChange,
  type LineBreak,
} from './rawtext';

const show = (s: string) => JSON.stringify(s);
const change = (from: number, to: number, insert = ''): EditorChange => ({ from, to, insert });
// The editor holds inserted text with LF breaks only, whatever was typed or pasted.
const asEditorHolds = (changes: EditorChange[]) =>
  changes.map((c) => ({ ...c, insert: c.insert.replace(/\r\n?/g, '\n') }));

describe('editor text and line-break style', () => {
  const cases: [string, string, LineBreak][] = [
    ['', '', '\n'],
    ['no breaks', 'no breaks', '\n'],
    ['a\nb', 'a\nb', '\n'],
    ['a\r\nb\r\n', 'a\nb\n', '\r\n'],
    ['a\rb\r', 'a\nb\n', '\r'],
    ['\ufeffa\r\nb', 'a\nb', '\r\n'],
    ['\ufeff\ufeffa', '\ufeffa', '\n'],
    ['a\ufeff', 'a\ufeff', '\n'],
    ['a\r\nb\rc\nd', 'a\nb\nc\nd', '\r\n'],
    ['a\rb\r\nc', 'a\nb\nc', '\r'],
    ['a\nb\r\nc', 'a\nb\nc', '\n'],
    ['\r\r\n\n', '\n\n\n', '\r'],
    ['x\r', 'x\n', '\r'],
  ];
  it.each(cases)('%j', (raw, text, style) => {
    expect(editorTextOf(raw)).toBe(text);
    expect(editorLinesOf(raw)).toEqual(text.split('\n'));
    expect(lineBreakStyle(raw)).toBe(style);
  });

  it('finds the same lines as the editor state on random breaks', () => {
    const random = mulberry32(7);
    const alphabet = ['a', 'b', '\r', '\n', '\r\n', '\ufeff'];
    for (let round = 0; round < 300; round++) {
      let raw = '';
      const length = Math.floor(random() * 20);
      for (let i = 0; i < length; i++) raw += alphabet[Math.floor(random() * alphabet.length)];
      const doc = EditorState.create({ doc: editorBodyOf(raw) }).doc;
      expect(editorLinesOf(raw), show(raw)).toEqual(doc.toJSON());
    }
  });

  it('writes every kind of break in the given style', () => {
    expect(normalizeLineBreaks('a\r\nb\rc\nd\n\r', '\r\n')).toBe('a\r\nb\r\nc\r\nd\r\n\r\n');
    expect(normalizeLineBreaks('a\r\nb\rc\nd', '\r')).toBe('a\rb\rc\rd');
    expect(normalizeLineBreaks('a\r\nb\rc\nd', '\n')).toBe('a\nb\nc\nd');
  });
});

describe('toRawOffset', () => {
  // Each row: raw text, then the raw offset of every editor offset from 0 to the end.
  const cases: [string, string, number[]][] = [
    ['CRLF', 'a\r\nb\r\nc', [0, 1, 3, 4, 6, 7]],
    ['lone CR', 'a\rb\r', [0, 1, 2, 3, 4]],
    ['LF', 'a\nb', [0, 1, 2, 3]],
    ['mark and CRLF', '\ufeffa\r\nb', [1, 2, 4, 5]],
    ['mark only', '\ufeff', [1]],
    ['mixed breaks', 'a\r\nb\rc\nd\r\n', [0, 1, 3, 4, 5, 6, 7, 8, 10]],
    ['break first', '\r\n\r\nx', [0, 2, 4, 5]],
    ['CR CRLF', '\r\r\n', [0, 1, 3]],
  ];
  it.each(cases)('%s', (_name, raw, expected) => {
    const text = editorTextOf(raw);
    expect(expected).toHaveLength(text.length + 1);
    expect(expected.map((_, offset) => toRawOffset(raw, offset))).toEqual(expected);
  });

  it.each([
    ['a\r\nb', -1],
    ['a\r\nb', 4],
    ['\ufeffab', 3],
    ['', 1],
    ['ab', Number.NaN],
  ])('refuses offset %#', (raw, offset) => {
    expect(() => toRawOffset(raw, offset)).toThrow('Invalid edit range');
  });
});

describe('applyEditorChanges', () => {
  const cases: [string, string, EditorChange[], string][] = [
    ['a new line in a CRLF file with a mark', '\ufeffa\r\nb', [change(1, 1, '\n')], '\ufeffa\r\n\r\nb'],
    ['typing at the start keeps the mark first', '\ufeffab', [change(0, 0, 'X')], '\ufeffXab'],
    [
      'pasted breaks of every kind take the CRLF style',
      'ab\r\n',
      [change(1, 1, 'x\ny\rz\r\n')],
      'ax\r\ny\r\nz\r\nb\r\n',
    ],
    ['lone CR style', 'a\rb', [change(3, 3, '1\n2')], 'a\rb1\r2'],
    ['LF when the file has no break', 'ab', [change(1, 1, '\r\n')], 'a\nb'],
    ['mixed, CRLF first: new breaks are CRLF, old ones stay', 'a\r\nb\rc', [change(5, 5, '\nd')], 'a\r\nb\rc\r\nd'],
    ['mixed, lone CR first: new breaks are CR', 'a\rb\r\nc', [change(5, 5, '\nd')], 'a\rb\r\nc\rd'],
    ['delete across a CRLF', 'ab\r\ncd', [change(1, 4)], 'ad'],
    ['delete a CRLF alone', 'ab\r\ncd', [change(2, 3)], 'abcd'],
    ['delete a lone CR alone', 'ab\rcd', [change(2, 3)], 'abcd'],
    ['replace across two breaks', 'a\r\nb\r\nc', [change(1, 4, 'X\nY')], 'aX\r\nYc'],
    ['replace the first break keeps the style for later edits', 'a\r\nb', [change(1, 2, '-')], 'a-b'],
    ['delete everything keeps the mark', '\ufeffa\r\nb', [change(0, 3)], '\ufeff'],
    ['delete the first character after the mark', '\ufeffab', [change(0, 1)], '\ufeffb'],
    ['an empty change set', 'a\rb', [], 'a\rb'],
    ['an empty change', 'a\r\nb', [change(2, 2)], 'a\r\nb'],
    [
      'several changes, offsets of the text before',
      'a\r\nb\r\nc',
      [change(0, 0, 'X'), change(2, 3, 'Y\nZ'), change(5, 5, '!')],
      'Xa\r\nY\r\nZ\r\nc!',
    ],
    ['touching changes', 'ab\r\ncd', [change(1, 2, '1'), change(2, 3, '2\n')], 'a12\r\ncd'],
    ['astral characters count as two', '😀\r\nx', [change(2, 3, '\n\n')], '😀\r\n\r\nx'],
    // A lone CR followed by an LF would fuse into one CRLF: the new break is written as CRLF.
    ['new LF right after a lone CR', 'a\nb\rc', [change(4, 4, '\nd')], 'a\nb\r\r\ndc'],
    ['new CR right before a lone LF', 'a\rb\nc', [change(3, 3, 'd\n')], 'a\rbd\r\n\nc'],
    ['deletion bringing a lone CR and LF together', 'a\rx\nb', [change(2, 3)], 'a\r\r\nb'],
    ['a break replacing text between a lone CR and an LF', 'a\rx\ny', [change(2, 3, '\n')], 'a\r\r\n\ny'],
    // A leading U+FEFF in a file without a mark is text, so it gets a mark before it.
    ['typing U+FEFF first in a file without a mark', 'ab', [change(0, 0, '\ufeffX')], '\ufeff\ufeffXab'],
    ['deleting up to a U+FEFF in a file without a mark', 'a\ufeffb', [change(0, 1)], '\ufeff\ufeffb'],
    ['typing U+FEFF first in a file with a mark', '\ufeffab', [change(0, 0, '\ufeff')], '\ufeff\ufeffab'],
  ];
  it.each(cases)('%s', (_name, raw, changes, expected) => {
    const result = applyEditorChanges(raw, changes);
    expect(show(result)).toBe(show(expected));
    // The raw text must always hold what the editor shows.
    expect(editorTextOf(result)).toBe(applyChangesToText(editorTextOf(raw), asEditorHolds(changes)));
  });

  const refused: [string, string, EditorChange[]][] = [
    ['negative from', 'abc', [change(-1, 1)]],
    ['from after to', 'abc', [change(2, 1, 'x')]],
    ['end past the text', 'a\r\nb', [change(0, 4)]],
    ['insert past the text', '\ufeffab', [change(3, 3, 'x')]],
    ['overlapping changes', 'abcdef', [change(0, 3), change(2, 4)]],
    ['changes out of order', 'abcdef', [change(4, 5), change(0, 1)]],
    ['a later change past the text', 'ab', [change(0, 1, 'x'), change(3, 3, 'y')]],
  ];
  it.each(refused)('fails on %s', (_name, raw, changes) => {
    expect(() => applyEditorChanges(raw, changes)).toThrow('Invalid edit range');
    expect(() => updateRaw(raw, { changes })).toThrow('Invalid edit range');
  });
});

describe('undo', () => {
  const cases: [string, string, EditorChange[]][] = [
    ['typing a new line in a CRLF file with a mark', '\ufeffa\r\nb', [change(1, 1, '\n')]],
    ['deleting a lone CR in a CRLF file', 'a\r\nb\rc', [change(3, 4)]],
    ['deleting a CRLF in a lone-CR file', 'a\rb\r\nc', [change(3, 4)]],
    ['deleting across mixed breaks', '\ufeffa\r\nb\rc\nd', [change(0, 7, 'x\ny')]],
    ['the seam rule', 'a\rx\nb', [change(2, 3)]],
    ['a U+FEFF brought to the front', 'a\ufeffb', [change(0, 1)]],
    ['several changes', 'a\r\nb\rc\nd', [change(0, 1, 'A\n'), change(3, 4), change(6, 7, '')]],
  ];
  it.each(cases)('restores the raw text byte for byte after %s', (_name, raw, changes) => {
    const textBefore = editorTextOf(raw);
    const after = updateRaw(raw, { changes });
    const textAfter = applyChangesToText(textBefore, changes);
    const undo = invertRawEdit(raw, textBefore, changes);
    expect(show(updateRaw(after, undo))).toBe(show(raw));
    expect(applyChangesToText(textAfter, undo.changes)).toBe(textBefore);
    // Redo carries the raw text after the edit the same way.
    const redo = invertRawEdit(after, textAfter, undo.changes);
    expect(show(updateRaw(raw, redo))).toBe(show(after));
    expect(applyChangesToText(textBefore, redo.changes)).toBe(textAfter);
  });

  it('needs the set-raw value: mapping the inverse alone writes the break in the file style', () => {
    const raw = 'a\r\nb\rc';
    const changes = [change(3, 4)];
    const after = updateRaw(raw, { changes });
    const undo = invertRawEdit(raw, editorTextOf(raw), changes);
    expect(show(updateRaw(after, { changes: undo.changes }))).toBe(show('a\r\nb\r\nc'));
    expect(show(updateRaw(after, undo))).toBe(show(raw));
  });
});

describe('changesOf', () => {
  it('reads offsets of the old text and the inserted text from a change set', () => {
    const set = {
      iterChanges(
        f: (fromA: number, toA: number, fromB: number, toB: number, inserted: { toString(): string }) => void,
      ) {
        f(0, 0, 0, 2, { toString: () => 'a\nb' });
        f(4, 6, 7, 7, { toString: () => '' });
      },
    };
    expect(changesOf(set)).toEqual([change(0, 0, 'a\nb'), change(4, 6)]);
  });
});

// ---- random documents and edits ----

const PIECES = ['a', 'b', 'é', '😀', '\ufeff', ' ', '\r', '\n', '\r\n'];

function randomText(rng: () => number, max: number, pieces = PIECES): string {
  let s = '';
  const n = Math.floor(rng() * (max + 1));
  for (let i = 0; i < n; i++) s += pieces[Math.floor(rng() * pieces.length)];
  return s;
}

function randomChanges(rng: () => number, length: number): EditorChange[] {
  const cuts = Array.from({ length: Math.floor(rng() * 4) * 2 }, () => Math.floor(rng() * (length + 1))).sort(
    (x, y) => x - y,
  );
  const changes: EditorChange[] = [];
  for (let i = 0; i < cuts.length; i += 2) changes.push(change(cuts[i], cuts[i + 1], randomText(rng, 3)));
  return changes;
}

// Applies changes last to first, independently of the module's own helper.
function applyBackwards(text: string, changes: readonly EditorChange[]): string {
  let out = text;
  for (let i = changes.length - 1; i >= 0; i--) {
    const { from, to, insert } = changes[i];
    out = out.slice(0, from) + insert + out.slice(to);
  }
  return out;
}

describe('random edits', () => {
  it('keep the raw text equal to the editor text and undo to the exact bytes', () => {
    const rng = mulberry32(1234);
    for (let n = 0; n < 5000; n++) {
      const raw = (rng() < 0.3 ? '\ufeff' : '') + randomText(rng, 12);
      const textBefore = editorTextOf(raw);
      const changes = randomChanges(rng, textBefore.length);
      const after = applyEditorChanges(raw, changes);
      const held = asEditorHolds(changes);
      const textAfter = applyBackwards(textBefore, held);
      const where = `case ${n}: ${show(raw)} ${JSON.stringify(changes)} gave ${show(after)}`;
      if (editorTextOf(after) !== textAfter) expect.fail(where);
      // Bytes before the first change are untouched.
      if (changes.length > 0) {
        const keep = toRawOffset(raw, changes[0].from);
        if (after.slice(0, keep) !== raw.slice(0, keep)) expect.fail(`prefix changed in ${where}`);
      }
      const undo = invertRawEdit(raw, textBefore, held);
      if (updateRaw(after, undo) !== raw) expect.fail(`undo failed in ${where}`);
      if (applyBackwards(textAfter, undo.changes) !== textBefore) expect.fail(`undo of the text failed in ${where}`);
    }
  });

  it('write a file of one break style wholly in that style', () => {
    const rng = mulberry32(99);
    for (const style of ['\r\n', '\r', '\n'] as const) {
      for (let n = 0; n < 1500; n++) {
        const mark = rng() < 0.5 ? '\ufeff' : '';
        // One break first fixes the style; no U+FEFF so the mark stays the only one.
        const body = randomText(rng, 10, ['a', 'é', '😀', '\n']).replace(/\n/g, style);
        const raw = mark + style + body;
        const textBefore = editorTextOf(raw);
        const changes = randomChanges(rng, textBefore.length).map((c) => ({
          ...c,
          insert: c.insert.replace(/\ufeff/g, ''),
        }));
        const after = applyEditorChanges(raw, changes);
        const expected = mark + applyBackwards(textBefore, asEditorHolds(changes)).replace(/\n/g, style);
        if (after !== expected)
          expect.fail(`${show(raw)} ${JSON.stringify(changes)}: ${show(after)} != ${show(expected)}`);
      }
    }
  });
});

describe('editorBodyOf', () => {
  it.each([
    ['plain', 'a\nb'],
    ['CRLF', 'a\r\nb\r\n'],
    ['lone CR', 'a\rb\r'],
    ['mixed, with CR CR LF', 'a\r\r\nb\n\rc\r\n\n'],
    ['byte-order mark', '\ufeffa\r\nb'],
    ['only breaks', '\r\n\r\r\n\n'],
    ['empty', ''],
  ])('%s: a new state holds the same lines as the editor text', (_, raw) => {
    expect(EditorState.create({ doc: editorBodyOf(raw) }).doc.toString()).toBe(editorTextOf(raw));
  });
});
