// @vitest-environment jsdom
import { ensureSyntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import { EditorSelection } from '@codemirror/state';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { mulberry32 } from '../testing/random';
import { analyse, analyseLine, crossesLineBreak, type PreviewRecord } from './preview/preview';
import { stateOf } from '../testing/preview-fixture';
import { press, replacedBreaks, shownLines, type, writeEditor, type WriteEditor } from '../testing/write-fixture';

// Links, pictures, emphasis, inline code, fenced code, footnotes and a table,
// close together, so that random edits keep breaking and joining them.
const BASE = [
  '# Notes',
  '',
  'Some *emphasis* and **strong** text with `code` and a [link](https://x.org "title").',
  'A picture ![alt text](pic.png "t") and a note[^1] here, ~~gone~~ ==marked== <u>under</u>.',
  '',
  '- item with [ref link][r] and ![remote](https://x.org/a.png)',
  '- [ ] task with *a*',
  '',
  '| a | b |',
  '| - | - |',
  '| `x` | [y](u) |',
  '',
  '```js',
  'let a = `b`;',
  '```',
  '',
  '> quote with ![p](q.png) and [^1]',
  '',
  '[^1]: The note [with](u).',
  '[r]: https://r.org',
].join('\n');

const MARKUP = '[]()!*`^|=~"<>#-:_';
const TYPED = 'ab ' + MARKUP;

let errors: MockInstance<typeof console.error>;
let open: WriteEditor | null = null;
beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  open?.destroy();
  open = null;
  errors.mockRestore();
});

// Mostly next to a mark, where constructs start, end and cross lines.
function position(rng: () => number, text: string): number {
  if (rng() < 0.6) {
    const near: number[] = [];
    for (let i = 0; i < text.length; i++) if (MARKUP.includes(text[i])) near.push(i, i + 1);
    if (near.length) return near[Math.floor(rng() * near.length)];
  }
  return Math.floor(rng() * (text.length + 1));
}

const pick = (rng: () => number, from: string) => from[Math.floor(rng() * from.length)];

// What is wrong after a step, or null: the screen and the saved text must follow the document.
function fault(w: WriteEditor, lineBreak: string, model?: string): string | null {
  const doc = w.view.state.doc.toString();
  if (model !== undefined && doc !== model) return `document ${JSON.stringify(doc)} is not ${JSON.stringify(model)}`;
  if (w.editor.raw() !== doc.replace(/\n/g, lineBreak)) return `saved text ${JSON.stringify(w.editor.raw())}`;
  const breaks = replacedBreaks(w.view);
  if (breaks.length) return `line breaks hidden: ${breaks.join(', ')}`;
  const lines = shownLines(w.view).length;
  if (lines !== w.view.state.doc.lines) return `${lines} lines drawn for ${w.view.state.doc.lines}`;
  if (errors.mock.calls.length) return `told: ${errors.mock.calls.map((c) => String(c[0])).join(' / ')}`;
  return null;
}

describe('random editing in Write mode', () => {
  // A real view costs some milliseconds an edit in jsdom: few rounds here, many on the analysis below.
  it('Enter, Backspace and typing anywhere keep the text equal to the same edits on a plain string', () => {
    const rng = mulberry32(20240611);
    for (let round = 0; round < 6; round++) {
      const lineBreak = round % 3 === 0 ? '\r\n' : '\n';
      open?.destroy();
      const w = (open = writeEditor(BASE.replace(/\n/g, lineBreak)));
      let model = BASE;
      for (let step = 0; step < 40; step++) {
        const { change, userEvent } = randomEdit(rng, model);
        const caret = change.from + (change.insert?.length ?? 0);
        model = model.slice(0, change.from) + (change.insert ?? '') + model.slice(change.to ?? change.from);
        w.view.dispatch({ changes: change, selection: EditorSelection.cursor(caret), userEvent });
        // A mode switch builds every drawing afresh from the text as it is.
        if (step === 39) {
          w.editor.setMode('source');
          w.editor.setMode('write');
        }
        const wrong = fault(w, lineBreak, model);
        if (wrong) expect.fail(`round ${round}, step ${step} (${JSON.stringify(change)}): ${wrong}`);
      }
    }
  }, 30_000);

  it('real key presses at random places leave the saved text the document, drawn line for line', () => {
    const rng = mulberry32(77);
    for (let round = 0; round < 5; round++) {
      const lineBreak = round % 2 ? '\r\n' : '\n';
      open?.destroy();
      const w = (open = writeEditor(BASE.replace(/\n/g, lineBreak)));
      for (let step = 0; step < 30; step++) {
        w.view.dispatch({ selection: EditorSelection.cursor(position(rng, w.view.state.doc.toString())) });
        const roll = rng();
        const before = w.view.state.doc.toString();
        let did: string;
        if (roll < 0.3) press(w.view, (did = 'Enter'));
        else if (roll < 0.6) press(w.view, (did = 'Backspace'));
        else type(w.view, (did = pick(rng, TYPED) + pick(rng, TYPED)));
        const wrong = fault(w, lineBreak);
        if (wrong)
          expect.fail(`round ${round}, step ${step}, ${JSON.stringify(did)} in ${JSON.stringify(before)}: ${wrong}`);
      }
    }
  }, 30_000);

  // What the keys read of one line must be what is drawn there, and nothing
  // drawn as hidden may take in a line break.
  it('the analysis never hides a line break, and a line on its own reads as it is drawn', () => {
    const rng = mulberry32(5150);
    const within = (r: { from: number; to: number }, from: number, to: number) => r.from >= from && r.to <= to;
    const hiddenOn = (record: PreviewRecord, from: number, to: number) =>
      [
        ...new Set(
          record.hidden
            .filter((h) => h.to > h.from && within(h, from, to))
            .map((h) => `${h.from}-${h.to}:${h.widget ?? ''}`),
        ),
      ].sort();
    for (let round = 0; round < 20; round++) {
      let state = stateOf(BASE);
      for (let step = 0; step < 150; step++) {
        const { change } = randomEdit(rng, state.doc.toString());
        state = state.update({ changes: change }).state;
        // The tree as the editor has it after the edit, reused parts and all, made whole.
        if (!syntaxTreeAvailable(state)) {
          ensureSyntaxTree(state, state.doc.length, 5000);
          state = state.update({}).state;
        }
        expect(syntaxTreeAvailable(state)).toBe(true);
        const doc = state.doc;
        const where = () => `round ${round}, step ${step} in ${JSON.stringify(doc.toString())}`;
        const drawn = analyse(state, { from: 0, to: doc.length });
        for (const range of [...drawn.hidden, ...drawn.tails.values(), ...drawn.leads.values()]) {
          if (crossesLineBreak(doc, range.from, range.to))
            expect.fail(`${where()}: hides ${JSON.stringify(doc.sliceString(range.from, range.to))}`);
        }
        const edited = doc.lineAt(Math.min(change.from, doc.length)).number;
        for (let n = Math.max(1, edited - 1); n <= Math.min(doc.lines, edited + 1); n++) {
          const line = doc.line(n);
          const alone = analyseLine(state, n);
          expect(hiddenOn(alone, line.from, line.to), `${where()}, line ${n}`).toEqual(
            hiddenOn(drawn, line.from, line.to),
          );
          // Footnote numbers are only counted for drawing; the keys need none.
          const lead = (record: PreviewRecord) => {
            const l = record.leads.get(line.from);
            return l && { from: l.from, to: l.to, kind: l.kind, checked: l.checked, taskFrom: l.taskFrom };
          };
          expect(lead(alone), `${where()}, lead of line ${n}`).toEqual(lead(drawn));
          expect(alone.dead.has(n), `${where()}, line ${n} dead`).toBe(drawn.dead.has(n));
        }
      }
    }
  }, 30_000);
});

function randomEdit(
  rng: () => number,
  text: string,
): { change: { from: number; to?: number; insert?: string }; userEvent: string } {
  const pos = position(rng, text);
  const roll = rng();
  if (roll < 0.3) return { change: { from: pos, insert: '\n' }, userEvent: 'input' };
  if (roll < 0.6 && pos > 0) return { change: { from: pos - 1, to: pos }, userEvent: 'delete.backward' };
  let insert = '';
  for (let n = 1 + Math.floor(rng() * 3); n > 0; n--) insert += pick(rng, TYPED);
  return { change: { from: pos, insert }, userEvent: 'input.type' };
}
