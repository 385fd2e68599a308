// Puts an earlier text into the editor as one ordinary edit: one undo step
// takes it back, and the raw text becomes exactly the earlier one (its mark
// and line breaks included), so saving it writes the bytes it had.

import { isolateHistory } from '@codemirror/commands';
import { Transaction } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { RawText, rawTextField, setRawEffect } from '../../editor/rawfield';
import { editorTextOf } from '../../editor/rawtext';

/** Gives false when the text is already the editor's, to the byte. */
export function restoreIntoEditor(view: EditorView, raw: string): boolean {
  const state = view.state;
  if (state.field(rawTextField).toString() === raw) return false;
  const before = state.doc.toString();
  const after = editorTextOf(raw);
  // Only the stretch that differs is replaced, so the caret, the folds and
  // the undo step stay as small as the change.
  let from = 0;
  const shorter = Math.min(before.length, after.length);
  while (from < shorter && before.charCodeAt(from) === after.charCodeAt(from)) from++;
  let tail = 0;
  while (
    tail < shorter - from &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  )
    tail++;
  view.dispatch({
    changes: { from, to: before.length - tail, insert: after.slice(from, after.length - tail) },
    effects: setRawEffect.of(RawText.of(raw)),
    selection: { anchor: from },
    annotations: [isolateHistory.of('full'), Transaction.userEvent.of('restore')],
    scrollIntoView: true,
  });
  return true;
}
