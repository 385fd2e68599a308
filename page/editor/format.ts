// Inline formats that toggle around the selection, and formats armed at the
// cursor before typing. Each operation takes a state and gives the change
// (or null when nothing happens), so they can be tried without a view.

import {
  Prec,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type TransactionSpec,
} from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { analyse, analyseLine, type Span } from './preview/preview';

export type InlineKind = 'strong' | 'em' | 'underline' | 'strike' | 'highlight' | 'code';
export type FormatState = 'on' | 'off' | 'mixed';

export const INLINE_KINDS: readonly InlineKind[] = ['strong', 'em', 'underline', 'strike', 'highlight', 'code'];

export const INLINE_MARKS: Readonly<Record<InlineKind, readonly [open: string, close: string]>> = {
  strong: ['**', '**'],
  em: ['*', '*'],
  underline: ['<u>', '</u>'],
  strike: ['~~', '~~'],
  highlight: ['==', '=='],
  code: ['`', '`'],
};

/** How far into a selection the state looks, in counted characters. */
export const STATE_WINDOW = 20_000;

// ---- pending formats ----

export interface Pending {
  kinds: InlineKind[];
  at: number;
}

export const setPendingEffect = StateEffect.define<Pending | null>();

export const pendingField = StateField.define<Pending | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setPendingEffect)) return effect.value;
    if (!value) return value;
    if (tr.docChanged) return null;
    const sel = tr.selection?.main;
    if (sel && !(sel.empty && sel.head === value.at)) return null;
    return value;
  },
});

/** The pending formats at the cursor, if the cursor stands where they were armed. */
function pendingAt(state: EditorState, pos: number): InlineKind[] {
  const pending = state.field(pendingField, false);
  return pending && pending.at === pos ? pending.kinds : [];
}

/** Typing at the pending position: the marks go around the typed text, the cursor inside them. */
export function typeWithPending(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  const pending = state.field(pendingField, false);
  if (!pending || from !== to || from !== pending.at || !text || /[\r\n]/.test(text)) return null;
  const open = pending.kinds.map((k) => INLINE_MARKS[k][0]).join('');
  const close = [...pending.kinds]
    .reverse()
    .map((k) => INLINE_MARKS[k][1])
    .join('');
  return {
    changes: { from, insert: open + text + close },
    selection: { anchor: from + open.length + text.length },
    userEvent: 'input.type',
    scrollIntoView: true,
  };
}

/** The pending-format field and its typing rule, which runs before every other typing rule. */
export const pendingFormats: Extension = [
  pendingField,
  Prec.highest(
    EditorView.inputHandler.of((view, from, to, text) => {
      const edit = typeWithPending(view.state, from, to, text);
      if (!edit) return false;
      view.dispatch(edit);
      return true;
    }),
  ),
];

// ---- state ----

const isBlank = (c: string) => c === ' ' || c === '\t' || c === '\n';

function kindSpans(spans: readonly Span[], kind: InlineKind): Span[] {
  return spans.filter((s) => s.kind === kind);
}

type Interval = { from: number; to: number };

/** Sorted, overlapping intervals joined, so one pointer can walk them. */
function merged(ranges: Interval[]): Interval[] {
  const sorted = ranges.filter((r) => r.to > r.from).sort((a, b) => a.from - b.from);
  const out: Interval[] = [];
  for (const r of sorted) {
    const last = out[out.length - 1];
    if (last && r.from <= last.to) last.to = Math.max(last.to, r.to);
    else out.push({ from: r.from, to: r.to });
  }
  return out;
}

// The six states of a selection are asked for together on every refresh.
const stateCache = new WeakMap<EditorState, Record<InlineKind, FormatState>>();

/** The states of every inline kind at the main selection. */
export function inlineStates(state: EditorState): Record<InlineKind, FormatState> {
  const cached = stateCache.get(state);
  if (cached) return cached;
  const sel = state.selection.main;
  const doc = state.doc;
  const result = {} as Record<InlineKind, FormatState>;
  if (sel.empty) {
    const record = analyseLine(state, doc.lineAt(sel.head).number);
    const pending = pendingAt(state, sel.head);
    for (const kind of INLINE_KINDS) {
      let on = kindSpans(record.spans, kind).some((s) => s.openTo <= sel.head && sel.head <= s.closeFrom);
      if (pending.includes(kind)) on = !on;
      result[kind] = on ? 'on' : 'off';
    }
  } else {
    const inside = Object.fromEntries(INLINE_KINDS.map((k) => [k, 0])) as Record<InlineKind, number>;
    let counted = 0;
    let lineNo = doc.lineAt(sel.from).number;
    const lastLine = doc.lineAt(sel.to).number;
    // Looked at a few lines at a time, so a long selection costs only its window.
    while (lineNo <= lastLine && counted < STATE_WINDOW) {
      let endNo = lineNo;
      while (endNo < lastLine && doc.line(endNo).to - doc.line(lineNo).from < 4096) endNo++;
      const from = Math.max(sel.from, doc.line(lineNo).from);
      const to = Math.min(sel.to, doc.line(endNo).to);
      const record = analyse(state, { from, to }, false);
      const skip = merged([...record.hidden, ...record.leads.values()]);
      const contents = INLINE_KINDS.map((kind) =>
        merged(kindSpans(record.spans, kind).map((s) => ({ from: s.openTo, to: s.closeFrom }))),
      );
      const at = contents.map(() => 0);
      const text = doc.sliceString(from, to);
      let s = 0;
      for (let i = 0; i < text.length && counted < STATE_WINDOW; i++) {
        const pos = from + i;
        if (isBlank(text[i])) continue;
        while (s < skip.length && skip[s].to <= pos) s++;
        if (s < skip.length && skip[s].from <= pos) continue;
        counted++;
        contents.forEach((list, k) => {
          while (at[k] < list.length && list[at[k]].to <= pos) at[k]++;
          if (at[k] < list.length && list[at[k]].from <= pos) inside[INLINE_KINDS[k]]++;
        });
      }
      lineNo = endNo + 1;
    }
    for (const kind of INLINE_KINDS)
      result[kind] = inside[kind] === 0 ? 'off' : inside[kind] === counted ? 'on' : 'mixed';
  }
  stateCache.set(state, result);
  return result;
}

/** The state of an inline kind at the main selection. */
export function inlineState(state: EditorState, kind: InlineKind): FormatState {
  return inlineStates(state)[kind];
}

// ---- toggling ----

function trimmed(state: EditorState, from: number, to: number): { from: number; to: number } {
  const text = state.doc.sliceString(from, to);
  let a = 0;
  let b = text.length;
  while (a < b && isBlank(text[a])) a++;
  while (b > a && isBlank(text[b - 1])) b--;
  return { from: from + a, to: from + b };
}

type Change = { from: number; to?: number; insert?: string };

/**
 * Toggles an inline kind at the main selection. In Source mode (`source`) an
 * empty selection simply gets both marks around the cursor.
 */
export function toggleInline(
  state: EditorState,
  kind: InlineKind,
  options: { source?: boolean } = {},
): TransactionSpec | null {
  const sel = state.selection.main;
  const doc = state.doc;
  const [open, close] = INLINE_MARKS[kind];
  if (sel.empty && options.source) {
    return {
      changes: { from: sel.head, insert: open + close },
      selection: { anchor: sel.head + open.length },
      userEvent: 'format',
    };
  }
  const firstLine = doc.lineAt(sel.from);
  const spans = kindSpans(analyseLine(state, firstLine.number).spans, kind);

  // 1. One line, touching spans: joined into one (mixed) or cut back (on).
  if (!sel.empty && doc.lineAt(sel.to).number === firstLine.number) {
    const touched = spans.filter((s) => s.from < sel.to && s.to > sel.from);
    const current = touched.length ? inlineState(state, kind) : 'off';
    if (current === 'mixed' || (current === 'on' && touched.length >= 2)) {
      const range = trimmed(state, sel.from, sel.to);
      const changes: Change[] = [];
      if (current === 'mixed') {
        for (const s of touched) changes.push({ from: s.from, to: s.openTo }, { from: s.closeFrom, to: s.to });
        changes.push({ from: Math.min(range.from, ...touched.map((s) => s.from)), insert: open });
        changes.push({ from: Math.max(range.to, ...touched.map((s) => s.to)), insert: close });
      } else {
        for (const s of touched) {
          if (s.openTo < range.from) {
            let at = range.from;
            while (at > s.openTo && isBlank(doc.sliceString(at - 1, at))) at--;
            changes.push({ from: at, insert: close });
          } else {
            changes.push({ from: s.from, to: s.openTo });
          }
          if (s.closeFrom > range.to) {
            let at = range.to;
            while (at < s.closeFrom && isBlank(doc.sliceString(at, at + 1))) at++;
            changes.push({ from: at, insert: open });
          } else {
            changes.push({ from: s.closeFrom, to: s.to });
          }
        }
      }
      const set = state.changes(changes);
      return {
        changes: set,
        selection: { anchor: set.mapPos(range.from, 1), head: set.mapPos(range.to, -1) },
        userEvent: 'format',
      };
    }
  }

  // 2. The span that holds the whole selection, or none.
  const span = sel.empty
    ? spans.find((s) => s.openTo <= sel.head && sel.head <= s.closeFrom)
    : spans.find((s) => s.from <= sel.from && sel.to <= s.to);
  if (span) {
    if (!sel.empty) {
      const set = state.changes([
        { from: span.from, to: span.openTo },
        { from: span.closeFrom, to: span.to },
      ]);
      return {
        changes: set,
        selection: {
          anchor: set.mapPos(sel.anchor, sel.anchor > sel.head ? -1 : 1),
          head: set.mapPos(sel.head, sel.anchor > sel.head ? 1 : -1),
        },
        userEvent: 'format',
      };
    }
    if (sel.head === span.closeFrom && span.closeFrom > span.openTo) return { selection: { anchor: span.to } };
    return null;
  }
  if (sel.empty) {
    const kinds = pendingAt(state, sel.head);
    const next = kinds.includes(kind) ? kinds.filter((k) => k !== kind) : [...kinds, kind];
    return { effects: setPendingEffect.of(next.length ? { kinds: next, at: sel.head } : null) };
  }
  const range = trimmed(state, sel.from, sel.to);
  if (range.from >= range.to) return null;
  return {
    changes: [
      { from: range.from, insert: open },
      { from: range.to, insert: close },
    ],
    selection: { anchor: range.from + open.length, head: range.to + open.length },
    userEvent: 'format',
  };
}
