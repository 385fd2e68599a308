// Write mode's keys: hidden marks behave as units under Backspace, Delete,
// Enter and Down, and typing a closing mark's character steps over it. Each
// rule looks only at the cursor's line and its neighbours.

import { EditorSelection, findClusterBreak, type EditorState, type TransactionSpec } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { Prec, type Extension } from '@codemirror/state';
import { analyseLine, reportPreviewFault, type HiddenRange, type PreviewRecord } from './preview';
import { showSyntaxFacet } from '../facets';

const HEADING_LINE = /^\s{0,3}#{1,6}(\s|$)/;
const QUOTE_LINE = /^\s*>/;

/** A key rule: the change for the state, or null to let the next handler act. */
export type KeyRule = (state: EditorState) => TransactionSpec | null;

function cursor(state: EditorState): number | null {
  const sel = state.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty || state.facet(showSyntaxFacet)) return null;
  return sel.main.head;
}

const NOTHING: TransactionSpec = {};

function spanContent(
  record: PreviewRecord,
  at: number,
  before: boolean,
  state: EditorState,
): { from: number; to: number } | null {
  // The span whose whole content is the one character next to `at`.
  for (const span of record.spans) {
    const edge = before ? span.closeFrom : span.openTo;
    if (edge !== at) continue;
    const text = state.doc.sliceString(span.openTo, span.closeFrom);
    if (text && findClusterBreak(text, 0) === text.length) return span;
  }
  return null;
}

export const backspaceRule: KeyRule = (state) => {
  const pos = cursor(state);
  if (pos === null) return null;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  const record = analyseLine(state, line.number);
  const lead = record.leads.get(line.from);
  if (
    lead &&
    lead.to > lead.from &&
    pos === lead.to &&
    (lead.kind !== 'none' || HEADING_LINE.test(line.text) || QUOTE_LINE.test(line.text))
  ) {
    return {
      changes: { from: lead.from, to: lead.to },
      selection: { anchor: lead.from },
      userEvent: 'delete.backward',
    };
  }
  if (pos === line.from && line.number > 1) {
    const prev = doc.line(line.number - 1);
    const prevRecord = analyseLine(state, prev.number);
    if (prevRecord.dead.has(prev.number)) {
      if (prevRecord.lines.get(prev.from)?.cls.has('cm-rule-line')) {
        return { changes: { from: prev.from, to: line.from }, userEvent: 'delete.backward' };
      }
      return prev.number > 1 ? { selection: { anchor: doc.line(prev.number - 1).to } } : NOTHING;
    }
  }
  if (record.cells.some((cell) => cell.from === pos)) return NOTHING;
  let at = pos;
  for (let step: HiddenRange | undefined; (step = record.hidden.find((h) => h.to === at && h.from < at && !h.widget));)
    at = step.from;
  const widget = record.hidden.find((h) => h.to === at && h.from < at && h.widget);
  if (widget) return { changes: { from: widget.from, to: widget.to }, userEvent: 'delete.backward' };
  if (at === pos) return null;
  if (at <= line.from || (lead && at <= lead.to)) return { selection: { anchor: at } };
  const span = spanContent(record, at, true, state);
  if (span)
    return {
      changes: { from: span.from, to: span.to },
      selection: { anchor: span.from },
      userEvent: 'delete.backward',
    };
  const start = line.from + findClusterBreak(line.text, at - line.from, false);
  return { changes: { from: start, to: at }, selection: { anchor: start }, userEvent: 'delete.backward' };
};

export const deleteRule: KeyRule = (state) => {
  const pos = cursor(state);
  if (pos === null) return null;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  if (pos === line.to && line.number < doc.lines) {
    const next = doc.line(line.number + 1);
    const nextRecord = analyseLine(state, next.number);
    if (nextRecord.dead.has(next.number)) return NOTHING;
    const lead = nextRecord.leads.get(next.from);
    if (lead && lead.to > lead.from) return { changes: { from: line.to, to: lead.to }, userEvent: 'delete.forward' };
    return null;
  }
  const record = analyseLine(state, line.number);
  if (record.cells.some((cell) => cell.to === pos)) return NOTHING;
  let at = pos;
  for (let step: HiddenRange | undefined; (step = record.hidden.find((h) => h.from === at && h.to > at && !h.widget));)
    at = step.to;
  const widget = record.hidden.find((h) => h.from === at && h.to > at && h.widget);
  if (widget) return { changes: { from: widget.from, to: widget.to }, userEvent: 'delete.forward' };
  if (at === pos) return null;
  if (at >= line.to) return NOTHING;
  const span = spanContent(record, at, false, state);
  if (span)
    return { changes: { from: span.from, to: span.to }, selection: { anchor: span.from }, userEvent: 'delete.forward' };
  const end = line.from + findClusterBreak(line.text, at - line.from, true);
  return { changes: { from: at, to: end }, selection: { anchor: at }, userEvent: 'delete.forward' };
};

const hasClass = (record: PreviewRecord, lineFrom: number, cls: string) =>
  record.lines.get(lineFrom)?.cls.has(cls) ?? false;

/** Down from the last code line onto a closing fence that ends the document: a new line below. */
export const downRule: KeyRule = (state) => {
  const pos = cursor(state);
  if (pos === null) return null;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  if (line.number + 1 !== doc.lines) return null;
  if (!hasClass(analyseLine(state, line.number), line.from, 'cm-code-last')) return null;
  const fence = doc.line(line.number + 1);
  if (!hasClass(analyseLine(state, fence.number), fence.from, 'cm-fence-close')) return null;
  return { changes: { from: fence.to, insert: '\n' }, selection: { anchor: fence.to + 1 }, userEvent: 'input' };
};

export const enterRule: KeyRule = (state) => {
  const pos = cursor(state);
  if (pos === null) return null;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  if (/^\s*$/.test(line.text) && line.number >= 3 && line.number < doc.lines) {
    const prev = doc.line(line.number - 1);
    const fence = doc.line(line.number + 1);
    if (
      hasClass(analyseLine(state, prev.number), prev.from, 'cm-code') &&
      hasClass(analyseLine(state, fence.number), fence.from, 'cm-fence-close')
    ) {
      const removed = line.to - prev.to;
      const fenceEnd = fence.to - removed;
      const changes: { from: number; to: number; insert?: string }[] = [{ from: prev.to, to: line.to }];
      if (fence.number === doc.lines) changes.push({ from: fence.to, to: fence.to, insert: '\n' });
      return { changes, selection: { anchor: fenceEnd + 1 }, userEvent: 'input' };
    }
  }
  if (HEADING_LINE.test(line.text)) {
    const lead = analyseLine(state, line.number).leads.get(line.from);
    if (lead && pos === lead.to && lead.to < line.to) {
      return { changes: { from: line.from, insert: '\n' }, selection: { anchor: pos + 1 }, userEvent: 'input' };
    }
  }
  return null;
};

/** Typing the character that follows right where a span's content ends: step over the closing mark. */
export function typeOverRule(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  const pos = cursor(state);
  if (pos === null || from !== pos || to !== pos || [...text].length !== 1) return null;
  if (state.doc.sliceString(pos, pos + text.length) !== text) return null;
  const record = analyseLine(state, state.doc.lineAt(pos).number);
  const span = record.spans.find((s) => s.closeFrom === pos && s.to > pos);
  return span ? { selection: EditorSelection.cursor(span.to) } : null;
}

// A rule that fails hands the key on to the usual handling rather than swallowing it.
function attempt<T>(name: string, run: () => T | null): T | null {
  try {
    return run();
  } catch (error) {
    reportPreviewFault(`the ${name} rule`, error);
    return null;
  }
}

const command = (name: string, rule: KeyRule) => (view: EditorView) => {
  const edit = attempt(name, () => rule(view.state));
  if (!edit) return false;
  if (edit !== NOTHING) view.dispatch({ ...edit, scrollIntoView: true });
  return true;
};

export const writeKeys: Extension = [
  Prec.highest(
    keymap.of([
      { key: 'Backspace', run: command('Backspace', backspaceRule) },
      { key: 'Delete', run: command('Delete', deleteRule) },
      { key: 'Enter', run: command('Enter', enterRule) },
      {
        key: 'ArrowDown',
        run: (view) => {
          const range = view.state.selection.main;
          // A wrapped line moves within itself first.
          const below = view.moveVertically(range, true);
          if (
            view.state.doc.lineAt(below.head).number === view.state.doc.lineAt(range.head).number &&
            below.head !== range.head
          )
            return false;
          return command('Down', downRule)(view);
        },
      },
    ]),
  ),
  EditorView.inputHandler.of((view, from, to, text) => {
    const edit = attempt('typing', () => typeOverRule(view.state, from, to, text));
    if (!edit) return false;
    view.dispatch(edit);
    return true;
  }),
];
