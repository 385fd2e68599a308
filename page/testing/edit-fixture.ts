// Test fixture: editor states written with their selection, for state-in,
// state-out tables of the editing commands. "‸" marks the cursor, "«" and "»"
// the anchor and head of a selection. The raw text beside the state is kept,
// so a document can be given with CRLF breaks or a byte-order mark.

import { markdown } from '@codemirror/lang-markdown';
import { markdownWithTables } from '../editor/tables/syntax';
import { ensureSyntaxTree, foldState } from '@codemirror/language';
import { EditorSelection, EditorState, type Extension, type TransactionSpec } from '@codemirror/state';
import { footnoteIndexField, footnoteSyntax } from '../editor/footnotes';
import { pendingField } from '../editor/format';
import { highlightSyntax } from '../editor/highlight-syntax';
import { rawTextExtension, rawTextField } from '../editor/rawfield';
import { editorTextOf } from '../editor/rawtext';

const CURSOR = '‸';
const ANCHOR = '«';
const HEAD = '»';

/** A state from a marked text; `raw` wraps its editor text into the raw text ("\r\n" breaks, a mark). */
export function marked(text: string, options: { crlf?: boolean; bom?: boolean; extra?: Extension } = {}): EditorState {
  let doc = '';
  let anchor = -1;
  let head = -1;
  for (const ch of text) {
    if (ch === CURSOR) anchor = head = doc.length;
    else if (ch === ANCHOR) anchor = doc.length;
    else if (ch === HEAD) head = doc.length;
    else doc += ch;
  }
  if (anchor < 0) anchor = head < 0 ? 0 : head;
  if (head < 0) head = anchor;
  const raw = (options.bom ? '\uFEFF' : '') + (options.crlf ? doc.replace(/\n/g, '\r\n') : doc);
  const state = EditorState.create({
    doc,
    selection: EditorSelection.single(anchor, head),
    extensions: [
      rawTextExtension(raw),
      markdown({ base: markdownWithTables, extensions: [highlightSyntax, footnoteSyntax] }),
      footnoteIndexField,
      pendingField,
      foldState,
      options.extra ?? [],
    ],
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}

/** The state's text with its selection marked as `marked` reads it. */
export function shown(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  const doc = state.doc.toString();
  if (anchor === head) return doc.slice(0, head) + CURSOR + doc.slice(head);
  const marks = [
    [anchor, ANCHOR],
    [head, HEAD],
  ].sort((a, b) => (b[0] as number) - (a[0] as number)) as [number, string][];
  let out = doc;
  for (const [at, mark] of marks) out = out.slice(0, at) + mark + out.slice(at);
  return out;
}

/** Applies a command's change (null: nothing happens) and finishes the parse. */
export function applied(state: EditorState, edit: TransactionSpec | null): EditorState {
  if (!edit) return state;
  const next = state.update(edit).state;
  ensureSyntaxTree(next, next.doc.length, 5000);
  return next.update({}).state;
}

/** The raw text after a command, and whether it still stands for the editor text. */
export function rawOf(state: EditorState): string {
  const raw = state.field(rawTextField).toString();
  if (editorTextOf(raw) !== state.doc.toString())
    throw new Error(`raw text lost the editor text: ${JSON.stringify(raw)}`);
  return raw;
}
