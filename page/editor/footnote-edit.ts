// The footnote command: from a definition to its first reference, from a
// reference to its definition (made when missing), elsewhere a new numbered
// reference with its definition.

import type { EditorState, TransactionSpec } from '@codemirror/state';

const DEFINITION = /^\[\^([^\]\s]+)\]:/;
const REFERENCE = /\[\^([^\]\s[^]{1,998})\]/g;

/** Every reference on a line of text; one at the very start of a definition line does not count. */
function references(text: string): { label: string; from: number; to: number }[] {
  if (!text.includes('[^')) return [];
  const def = DEFINITION.test(text);
  const found = [];
  for (const m of text.matchAll(REFERENCE)) {
    if (m.index === 0 && def) continue;
    found.push({ label: m[1], from: m.index, to: m.index + m[0].length });
  }
  return found;
}

function firstReference(state: EditorState, label: string): number | null {
  let from = 0;
  for (const iter = state.doc.iterLines(); !iter.next().done;) {
    const ref = references(iter.value).find((r) => r.label === label);
    if (ref) return from + ref.to;
    from += iter.value.length + 1;
  }
  return null;
}

function definitionLineEnd(state: EditorState, label: string): number | null {
  let from = 0;
  for (const iter = state.doc.iterLines(); !iter.next().done;) {
    const m = iter.value.startsWith('[^') ? DEFINITION.exec(iter.value) : null;
    if (m && m[1] === label) return from + iter.value.length;
    from += iter.value.length + 1;
  }
  return null;
}

/** One more than the largest purely numeric label (1 when there is none). */
export function nextFootnoteLabel(state: EditorState): number {
  let largest = 0;
  for (const iter = state.doc.iterLines(); !iter.next().done;) {
    const text = iter.value;
    if (!text.includes('[^')) continue;
    for (const m of text.matchAll(/\[\^(\d+)\]/g)) largest = Math.max(largest, Number(m[1]));
  }
  return largest + 1;
}

/** The insertion that appends a definition; `at` is where the writer's note goes. */
export function appendDefinition(state: EditorState, label: string): { from: number; insert: string; at: number } {
  const doc = state.doc;
  let last = doc.lines;
  while (last >= 1 && /^[ \t]*$/.test(doc.line(last).text)) last--;
  const marker = `[^${label}]: `;
  if (last === 0) return { from: 0, insert: marker, at: marker.length };
  const line = doc.line(last);
  const insert = (DEFINITION.test(line.text) ? '\n' : '\n\n') + marker;
  return { from: line.to, insert, at: line.to + insert.length };
}

export function footnoteCommand(state: EditorState): TransactionSpec | null {
  const doc = state.doc;
  const sel = state.selection.main;
  const line = doc.lineAt(sel.head);
  const def = DEFINITION.exec(line.text);
  if (def) {
    const at = firstReference(state, def[1]);
    return at === null ? null : { selection: { anchor: at }, scrollIntoView: true };
  }
  const column = sel.head - line.from;
  const ref = references(line.text).find((r) => r.from <= column && column <= r.to);
  if (ref) {
    const end = definitionLineEnd(state, ref.label);
    if (end !== null) return { selection: { anchor: end }, scrollIntoView: true };
    const append = appendDefinition(state, ref.label);
    return { changes: append, selection: { anchor: append.at }, userEvent: 'input', scrollIntoView: true };
  }
  const label = String(nextFootnoteLabel(state));
  const reference = `[^${label}]`;
  const withReference = state.update({ changes: { from: sel.to, insert: reference } });
  const append = appendDefinition(withReference.state, label);
  const changes = withReference.changes.compose(withReference.state.changes(append));
  return { changes, selection: { anchor: append.at }, userEvent: 'input', scrollIntoView: true };
}
