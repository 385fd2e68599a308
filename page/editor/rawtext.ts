// The raw-text model kept beside the editor. The editor shows the document with
// LF breaks and without a leading U+FEFF; the raw text is the document exactly
// as it will be written. Every edit made in editor offsets is carried onto the
// raw text here, as plain functions over strings, so the model needs no editor.
//
// Adapter seam: the editor's state field calls `updateRaw` with
// `changesOf(transaction.changes)` and, when present, the value of its
// set-raw effect; its undo inversion stores `invertRawEdit(...).setRaw` (the
// raw text before the transaction) as that effect.

export const INVALID_EDIT_RANGE = 'Invalid edit range';

export type LineBreak = '\r\n' | '\r' | '\n';

/** One replacement in editor offsets of the text before the edit. */
export interface EditorChange {
  from: number;
  to: number;
  insert: string;
}

/** What one editor transaction does to the raw text. */
export interface RawEdit {
  changes: readonly EditorChange[];
  /** Sets the raw text outright (undo and redo); the changes are then not mapped. */
  setRaw?: string;
}

const BOM = 0xfeff;
const CR = 13;
const LF = 10;

function invalid(): never {
  throw new RangeError(INVALID_EDIT_RANGE);
}

export function hasByteOrderMark(raw: string): boolean {
  return raw.charCodeAt(0) === BOM;
}

/**
 * The raw text without its mark, for a new editor state: the state splits it
 * at CR LF, lone CR and LF itself, which gives the same lines as
 * `editorTextOf` without first copying the whole text with its breaks replaced.
 */
export function editorBodyOf(raw: string): string {
  return hasByteOrderMark(raw) ? raw.slice(1) : raw;
}

/**
 * The lines of a text split at CR LF, lone CR and LF, found with plain
 * searches: splitting at a pattern costs several times more on a large text.
 */
export function splitLines(body: string): string[] {
  const lines: string[] = [];
  let start = 0;
  let lf = body.indexOf('\n');
  let cr = body.indexOf('\r');
  while (lf !== -1 || cr !== -1) {
    const atCr = cr !== -1 && (lf === -1 || cr < lf);
    const end = atCr ? cr : lf;
    lines.push(body.slice(start, end));
    start = atCr && body.charCodeAt(cr + 1) === LF ? cr + 2 : end + 1;
    if (lf !== -1 && lf < start) lf = body.indexOf('\n', start);
    if (cr !== -1 && cr < start) cr = body.indexOf('\r', start);
  }
  lines.push(body.slice(start));
  return lines;
}

/** The lines of `editorTextOf(raw)`, without making that text. */
export function editorLinesOf(raw: string): string[] {
  return splitLines(editorBodyOf(raw));
}

/** The editor text of a raw text: one leading U+FEFF dropped, CRLF and lone CR made LF. */
export function editorTextOf(raw: string): string {
  return (hasByteOrderMark(raw) ? raw.slice(1) : raw).replace(/\r\n?/g, '\n');
}

/** The document's line-break style: its first line break, LF when it has none. */
export function lineBreakStyle(raw: string): LineBreak {
  const cr = raw.indexOf('\r');
  const lf = raw.indexOf('\n');
  if (cr === -1) return '\n';
  if (lf !== -1 && lf < cr) return '\n';
  return raw.charCodeAt(cr + 1) === LF ? '\r\n' : '\r';
}

/** Writes every line break of `text` (CRLF, CR or LF) in the given style. */
export function normalizeLineBreaks(text: string, style: LineBreak): string {
  return text.replace(/\r\n?|\n/g, style);
}

/**
 * Maps editor offsets to raw offsets in one pass: the offsets asked for must
 * not decrease. Raw = (1 with a mark) + editor offset + the CRLF pairs whose CR
 * stands before that editor offset, so a raw offset never falls inside a CRLF.
 */
function rawMapper(raw: string): (offset: number) => number {
  const base = hasByteOrderMark(raw) ? 1 : 0;
  let pairs = 0;
  let cr = raw.indexOf('\r', base);
  return (offset) => {
    while (cr !== -1 && cr - base - pairs < offset) {
      if (raw.charCodeAt(cr + 1) === LF) pairs++;
      cr = raw.indexOf('\r', cr + 1);
    }
    return base + offset + pairs;
  };
}

/** The raw offset of an editor offset; fails with "Invalid edit range" outside the text. */
export function toRawOffset(raw: string, offset: number): number {
  if (!(offset >= 0)) invalid();
  const mapped = rawMapper(raw)(offset);
  if (!(mapped <= raw.length)) invalid();
  return mapped;
}

/**
 * Applies changes made in editor offsets (of the text before the edit, in
 * ascending order, not overlapping, as an editor change set lists them) to the
 * raw text. Inserted line breaks take the document's style; untouched text
 * keeps its bytes. Fails with "Invalid edit range" on a change that cannot be
 * mapped.
 */
export function applyEditorChanges(raw: string, changes: readonly EditorChange[]): string {
  if (changes.length === 0) return raw;
  const style = lineBreakStyle(raw);
  const mark = hasByteOrderMark(raw);
  const map = rawMapper(raw);
  const ranges: [number, number, string][] = [];
  let previousTo = 0;
  for (const { from, to, insert } of changes) {
    if (!(from >= previousTo) || !(from <= to)) invalid();
    const rawFrom = map(from);
    const rawTo = map(to);
    if (!(rawTo <= raw.length)) invalid();
    ranges.push([rawFrom, rawTo, normalizeLineBreaks(insert, style)]);
    previousTo = to;
  }

  // Built front to back from offsets of the unchanged raw text, which is the
  // same as applying the changes last to first.
  const out: string[] = [];
  let endsWithCr = false;
  let lastInserted = false;
  const push = (piece: string, inserted: boolean) => {
    if (piece.length === 0) return;
    // A CR meeting an LF at a seam would fuse two line breaks into one CRLF,
    // and the raw text would no longer hold what the editor shows (possible
    // only in documents mixing lone CR and LF). One of the two is written as
    // CRLF instead: the inserted one where there is one.
    if (endsWithCr && piece.charCodeAt(0) === LF) out.push(lastInserted && !inserted ? '\n' : '\r');
    out.push(piece);
    endsWithCr = piece.charCodeAt(piece.length - 1) === CR;
    lastInserted = inserted;
  };
  let at = 0;
  for (const [rawFrom, rawTo, insert] of ranges) {
    push(raw.slice(at, rawFrom), false);
    push(insert, true);
    at = rawTo;
  }
  push(raw.slice(at), false);
  const result = out.join('');
  // A U+FEFF that comes to stand first in a document without a mark is text
  // the editor shows; it needs a mark before it, or it would be read as one.
  return !mark && hasByteOrderMark(result) ? '\ufeff' + result : result;
}

/** The raw text after one transaction: a set-raw value wins, else the changes are mapped. */
export function updateRaw(raw: string, edit: RawEdit): string {
  return edit.setRaw !== undefined ? edit.setRaw : applyEditorChanges(raw, edit.changes);
}

/** Applies editor changes (same rules as above) to the editor text itself. */
export function applyChangesToText(text: string, changes: readonly EditorChange[]): string {
  const out: string[] = [];
  let at = 0;
  for (const { from, to, insert } of changes) {
    if (!(from >= at) || !(from <= to) || !(to <= text.length)) invalid();
    out.push(text.slice(at, from), insert);
    at = to;
  }
  out.push(text.slice(at));
  return out.join('');
}

/** The changes that undo `changes`, in offsets of the text after them. */
export function invertChanges(textBefore: string, changes: readonly EditorChange[]): EditorChange[] {
  let shift = 0;
  return changes.map(({ from, to, insert }) => {
    const inverse = { from: from + shift, to: from + shift + insert.length, insert: textBefore.slice(from, to) };
    shift += insert.length - (to - from);
    return inverse;
  });
}

/**
 * The undo step of an edit: its inverted changes for the editor text, and the
 * raw text before the edit as a set-raw value, because mapping the inverted
 * changes would write restored breaks in the document's style instead of the
 * bytes they had.
 */
export function invertRawEdit(
  rawBefore: string,
  textBefore: string,
  changes: readonly EditorChange[],
): Required<RawEdit> {
  return { changes: invertChanges(textBefore, changes), setRaw: rawBefore };
}

/** The shape of an editor change set that `changesOf` reads (CodeMirror's `ChangeSet`). */
export interface ChangeSetLike {
  iterChanges(
    f: (fromA: number, toA: number, fromB: number, toB: number, inserted: { toString(): string }) => void,
    individual?: boolean,
  ): void;
}

/** The changes of an editor change set, in offsets of the text before it. */
export function changesOf(set: ChangeSetLike): EditorChange[] {
  const changes: EditorChange[] = [];
  set.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    changes.push({ from: fromA, to: toA, insert: inserted.toString() });
  });
  return changes;
}
