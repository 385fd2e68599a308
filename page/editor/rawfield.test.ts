import { history, insertNewlineAndIndent, isolateHistory, redo, undo } from '@codemirror/commands';
import { EditorState, type Transaction } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { RawText, rawTextExtension, rawTextField, setRawEffect } from './rawfield';
import { applyEditorChanges, editorTextOf, INVALID_EDIT_RANGE, type EditorChange } from './rawtext';

function stateOf(raw: string, pieceSize?: number): EditorState {
  return EditorState.create({ doc: editorTextOf(raw), extensions: [rawTextExtension(raw, pieceSize), history()] });
}

const rawOf = (state: EditorState) => state.field(rawTextField).toString();

// Runs a command from @codemirror/commands on a state, giving the new state.
function run(
  state: EditorState,
  command: (target: { state: EditorState; dispatch: (tr: Transaction) => void }) => boolean,
) {
  let next = state;
  const done = command({ state, dispatch: (tr) => (next = tr.state) });
  return { done, state: next };
}

describe('raw text through editor transactions', () => {
  // [what, raw, changes in editor offsets, raw text expected after]
  const cases: [string, string, EditorChange[], string][] = [
    [
      'new line in a CRLF document with a mark',
      '\ufeffab\r\ncd',
      [{ from: 1, to: 1, insert: '\n' }],
      '\ufeffa\r\nb\r\ncd',
    ],
    [
      'paste of LF text into a CRLF document',
      'one\r\ntwo',
      [{ from: 3, to: 3, insert: 'x\ny\nz' }],
      'onex\r\ny\r\nz\r\ntwo',
    ],
    ['paste of CRLF text into an LF document', 'one\ntwo', [{ from: 3, to: 3, insert: 'x\r\ny' }], 'onex\ny\ntwo'],
    ['lone-CR document', 'a\rb\rc', [{ from: 3, to: 4, insert: 'X\nY' }], 'a\rbX\rYc'],
    ['mixed CRLF first, lone CR kept', 'a\r\nb\rc\nd', [{ from: 6, to: 6, insert: '\n' }], 'a\r\nb\rc\n\r\nd'],
    ['mixed lone CR first', 'a\rb\r\nc', [{ from: 4, to: 4, insert: '1\n2' }], 'a\rb\r\n1\r2c'],
    ['change after a CRLF maps past the pair', 'ab\r\ncd', [{ from: 3, to: 4, insert: 'X' }], 'ab\r\nXd'],
    ['deleting a CRLF removes both bytes', 'ab\r\ncd', [{ from: 2, to: 3, insert: '' }], 'abcd'],
    [
      'two changes in one transaction',
      'a\r\nb\r\nc',
      [
        { from: 0, to: 1, insert: 'A' },
        { from: 4, to: 5, insert: 'C\n' },
      ],
      'A\r\nb\r\nC\r\n',
    ],
    ['mark kept when the first character is replaced', '\ufeffabc', [{ from: 0, to: 1, insert: 'Z' }], '\ufeffZbc'],
    [
      'typed U+FEFF at the start gets a mark before it',
      'abc',
      [{ from: 0, to: 0, insert: '\ufeff' }],
      '\ufeff\ufeffabc',
    ],
    [
      'inserted LF after a lone CR in an LF document does not fuse',
      'x\ny\r',
      [{ from: 4, to: 4, insert: '\n' }],
      'x\ny\r\r\n',
    ],
    ['deletion between lone CR and LF does not fuse', 'x\ny\rQ\nz', [{ from: 4, to: 5, insert: '' }], 'x\ny\r\r\nz'],
  ];

  it.each(cases)('%s', (_what, raw, changes, expected) => {
    for (const pieceSize of [undefined, 1, 2, 3]) {
      const state = stateOf(raw, pieceSize);
      const next = state.update({ changes }).state;
      expect(rawOf(next)).toBe(expected);
      expect(rawOf(next)).toBe(applyEditorChanges(raw, changes));
      expect(editorTextOf(rawOf(next))).toBe(next.doc.toString());
    }
  });

  it.each([
    ['CRLF with a mark', '\ufeffHeading\r\n\r\nText', '\r\n'],
    ['lone CR', 'Heading\r\rText', '\r'],
    ['LF', 'Heading\n\nText', '\n'],
  ])('Enter in a %s document inserts the document line break', (_what, raw, style) => {
    let state = stateOf(raw);
    const end = state.doc.line(1).to;
    state = state.update({ selection: { anchor: end } }).state;
    const result = run(state, insertNewlineAndIndent);
    expect(result.done).toBe(true);
    expect(rawOf(result.state)).toBe(raw.replace('Heading', 'Heading' + style));
  });

  it.each([
    ['CRLF with a mark, typing and Enter', '\ufeffa\r\nb\r\n'],
    ['mixed breaks, a deletion across all kinds', 'a\r\nb\rc\nd\r\ne'],
    ['lone CR', 'one\rtwo\r'],
  ])('undo and redo restore the bytes exactly: %s', (_what, raw) => {
    let state = stateOf(raw, 2);
    // Several transactions the history joins into one step, then a deletion
    // across breaks of every kind, which mapping alone would rewrite.
    for (const ch of ['x', 'y', '\n', 'z']) {
      const at = state.selection.main.head;
      state = state.update({
        changes: { from: at, insert: ch },
        selection: { anchor: at + 1 },
        userEvent: 'input.type',
      }).state;
    }
    const afterTyping = rawOf(state);
    state = state.update({
      changes: { from: 0, to: state.doc.length - 1 },
      userEvent: 'delete',
      annotations: isolateHistory.of('before'),
    }).state;
    const afterDelete = rawOf(state);
    expect(afterDelete).not.toBe(afterTyping);

    state = run(state, undo).state;
    expect(rawOf(state)).toBe(afterTyping);
    state = run(state, undo).state;
    expect(rawOf(state)).toBe(raw);
    expect(state.doc.toString()).toBe(editorTextOf(raw));
    state = run(state, redo).state;
    expect(rawOf(state)).toBe(afterTyping);
    state = run(state, redo).state;
    expect(rawOf(state)).toBe(afterDelete);
  });

  it('fails with "Invalid edit range" and keeps the state when the raw text cannot hold the change', () => {
    const state = stateOf('abcdef');
    // A raw text shorter than the editor text, as a faulty loader could set.
    const broken = state.update({ effects: setRawEffect.of(RawText.of('ab')) }).state;
    expect(() => broken.update({ changes: { from: 5, insert: 'x' } }).state).toThrow(INVALID_EDIT_RANGE);
    expect(rawOf(broken)).toBe('ab');
    expect(broken.doc.toString()).toBe('abcdef');
  });

  it('a set-raw effect replaces the raw text and is undone with the change it came with', () => {
    let state = stateOf('a\nb');
    state = state.update({
      changes: { from: 0, to: 3, insert: 'c\nd' },
      effects: setRawEffect.of(RawText.of('c\r\nd')),
    }).state;
    expect(rawOf(state)).toBe('c\r\nd');
    state = run(state, undo).state;
    expect(rawOf(state)).toBe('a\nb');
  });
});

describe('RawText against applyEditorChanges', () => {
  // A small deterministic generator, so a failure can be replayed.
  function generator(seed: number) {
    let s = seed >>> 0;
    return () => {
      s = (s * 1664525 + 1013904223) >>> 0;
      return s / 2 ** 32;
    };
  }
  const alphabet = ['a', 'b', '\r', '\n', '\r\n', '\ufeff', 'é'];

  it('gives the same raw text for random documents, edits and piece sizes', () => {
    const random = generator(7);
    const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    const text = (max: number) => Array.from({ length: Math.floor(random() * max) }, () => pick(alphabet)).join('');
    for (let round = 0; round < 400; round++) {
      let raw = (random() < 0.3 ? '\ufeff' : '') + text(40);
      let model = RawText.of(raw, pick([1, 2, 3, 5, 8, 64]));
      for (let step = 0; step < 8; step++) {
        const length = editorTextOf(raw).length;
        expect(model.editorLength).toBe(length);
        const changes: EditorChange[] = [];
        let at = 0;
        while (at <= length && random() < 0.7) {
          const from = at + Math.floor(random() * (length - at + 1) * 0.5);
          const to = from + Math.floor(random() * (length - from + 1) * 0.3);
          changes.push({ from, to, insert: text(4) });
          at = to + (random() < 0.3 ? 0 : 1);
        }
        const expected = applyEditorChanges(raw, changes);
        model = model.apply(changes);
        expect(JSON.stringify(model.toString())).toBe(JSON.stringify(expected));
        expect(model.length).toBe(expected.length);
        raw = expected;
      }
    }
  });

  it.each([
    ['negative from', [{ from: -1, to: 0, insert: 'x' }]],
    ['from after to', [{ from: 2, to: 1, insert: 'x' }]],
    ['end beyond the text', [{ from: 0, to: 5, insert: '' }]],
    [
      'overlapping changes',
      [
        { from: 0, to: 2, insert: '' },
        { from: 1, to: 2, insert: '' },
      ],
    ],
  ])('rejects %s as rawtext.ts does', (_what, changes) => {
    expect(() => applyEditorChanges('a\r\nb', changes)).toThrow(INVALID_EDIT_RANGE);
    expect(() => RawText.of('a\r\nb', 1).apply(changes)).toThrow(INVALID_EDIT_RANGE);
  });

  it('keeps untouched pieces and a bounded piece count over many keystrokes', () => {
    const line = 'Some words of text.\r\n';
    let model = RawText.of(line.repeat(2000), 256);
    const pieces = model.pieceCount;
    let editorOffset = Math.floor(model.editorLength / 2);
    for (let i = 0; i < 3000; i++) {
      model = model.apply([{ from: editorOffset, to: editorOffset, insert: i % 10 === 9 ? '\n' : 'k' }]);
      editorOffset++;
    }
    for (let i = 0; i < 3000; i++) model = model.apply([{ from: editorOffset - 1, to: editorOffset--, insert: '' }]);
    expect(model.toString()).toBe(line.repeat(2000));
    // Deletions merge small pieces back, so the list does not fill with crumbs.
    expect(model.pieceCount).toBeLessThanOrEqual(pieces + 2);
  });
});
