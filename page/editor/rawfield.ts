// The raw text kept as an editor state field beside the editor text. It
// follows rawtext.ts rule for rule (see `applyEditorChanges`), but holds the
// raw text as a list of pieces, so that a keystroke in a 64 MiB document
// rebuilds one piece and the list instead of copying or scanning the text.

import { invertedEffects } from '@codemirror/commands';
import { StateEffect, StateField, type Extension, type Transaction } from '@codemirror/state';
import {
  INVALID_EDIT_RANGE,
  changesOf,
  hasByteOrderMark,
  normalizeLineBreaks,
  type EditorChange,
  type LineBreak,
} from './rawtext';

const CR = 13;
const LF = 10;
const BOM = '\ufeff';

/** Pieces are cut near this many UTF-16 units; tests pass small sizes to cross boundaries. */
export const DEFAULT_PIECE_SIZE = 16384;

/** A piece of the raw text as `RawText.parts` gives it. */
export interface RawPart {
  readonly text: string;
}

interface Piece extends RawPart {
  readonly text: string;
  /** Its length in the editor: each CRLF counts one. */
  readonly editorLength: number;
  /** Its first line break, read inside the piece (a CRLF is never cut in two). */
  readonly firstBreak: LineBreak | null;
}

const MARK_PART: RawPart = { text: BOM };

function invalid(): never {
  throw new RangeError(INVALID_EDIT_RANGE);
}

function makePiece(text: string): Piece {
  let pairs = 0;
  for (let cr = text.indexOf('\r'); cr !== -1; cr = text.indexOf('\r', cr + 1)) {
    if (text.charCodeAt(cr + 1) === LF) pairs++;
  }
  const cr = text.indexOf('\r');
  const lf = text.indexOf('\n');
  let firstBreak: LineBreak | null = null;
  if (cr === -1 && lf !== -1) firstBreak = '\n';
  else if (cr !== -1) firstBreak = lf !== -1 && lf < cr ? '\n' : text.charCodeAt(cr + 1) === LF ? '\r\n' : '\r';
  return { text, editorLength: text.length - pairs, firstBreak };
}

// Never cuts between the CR and LF of a pair, so every piece can be read on
// its own: a piece ending in CR is followed by one not starting with LF.
function cutPieces(text: string, size: number, out: Piece[]): void {
  let at = 0;
  while (text.length - at > 2 * size) {
    let end = at + size;
    if (text.charCodeAt(end - 1) === CR && text.charCodeAt(end) === LF) end++;
    // Nor a surrogate pair: each piece then encodes on its own to its bytes in the whole.
    else if (isHighSurrogate(text.charCodeAt(end - 1)) && isLowSurrogate(text.charCodeAt(end))) end++;
    out.push(makePiece(text.slice(at, end)));
    at = end;
  }
  if (at < text.length) out.push(makePiece(at === 0 ? text : text.slice(at)));
}

/** Raw offset inside a piece of an editor offset inside it (same rule as rawtext.ts). */
function rawOffsetInPiece(text: string, offset: number): number {
  let pairs = 0;
  for (let cr = text.indexOf('\r'); cr !== -1 && cr - pairs < offset; cr = text.indexOf('\r', cr + 1)) {
    if (text.charCodeAt(cr + 1) === LF) pairs++;
  }
  return offset + pairs;
}

// A balanced tree of joins: the engine keeps it as a rope until it is read.
function joinPieces(pieces: readonly Piece[], from: number, to: number): string {
  if (to - from === 0) return '';
  if (to - from === 1) return pieces[from].text;
  const mid = (from + to) >> 1;
  return joinPieces(pieces, from, mid) + joinPieces(pieces, mid, to);
}

interface Replacement {
  from: number;
  to: number;
  text: string;
}

/**
 * One version of the raw text. Immutable: an edit gives a new value sharing
 * the untouched pieces, so undo can hold the value of before.
 */
export class RawText {
  private joined: string | undefined;

  private constructor(
    /** Whether the raw text starts with U+FEFF (kept apart from the pieces). */
    readonly mark: boolean,
    private readonly pieces: readonly Piece[],
    private readonly pieceSize: number,
    /** Length of the raw text. */
    readonly length: number,
    /** Length of the editor text it stands for. */
    readonly editorLength: number,
    joined?: string,
  ) {
    this.joined = joined;
  }

  static of(raw: string, pieceSize = DEFAULT_PIECE_SIZE): RawText {
    const mark = hasByteOrderMark(raw);
    const pieces: Piece[] = [];
    cutPieces(mark ? raw.slice(1) : raw, pieceSize, pieces);
    return RawText.from(mark, pieces, pieceSize, raw);
  }

  private static from(mark: boolean, pieces: Piece[], pieceSize: number, joined?: string): RawText {
    let length = mark ? 1 : 0;
    let editorLength = 0;
    for (const piece of pieces) {
      length += piece.text.length;
      editorLength += piece.editorLength;
    }
    return new RawText(mark, pieces, pieceSize, length, editorLength, joined);
  }

  /** The raw text as one string (built on first use, then kept). */
  toString(): string {
    if (this.joined === undefined)
      this.joined = (this.mark ? BOM : '') + joinPieces(this.pieces, 0, this.pieces.length);
    return this.joined;
  }

  /** The raw text as its pieces in order, the mark first: written out without joining them. */
  chunks(): string[] {
    const out = this.mark ? [BOM] : [];
    for (const piece of this.pieces) out.push(piece.text);
    return out;
  }

  /**
   * The raw text as its pieces in order, the mark first. An edit gives back
   * the very objects of the pieces it left alone, so two versions can be
   * compared piece by piece without reading their text.
   */
  parts(): readonly RawPart[] {
    return this.mark ? [MARK_PART, ...this.pieces] : this.pieces;
  }

  /** The document's line-break style: its first line break, LF when it has none. */
  get lineBreak(): LineBreak {
    for (const piece of this.pieces) if (piece.firstBreak) return piece.firstBreak;
    return '\n';
  }

  /** Number of pieces, for tests and measurements. */
  get pieceCount(): number {
    return this.pieces.length;
  }

  // Offsets below are in the body: the raw text without its mark.
  private starts(): number[] {
    const starts = new Array<number>(this.pieces.length);
    let at = 0;
    for (let i = 0; i < this.pieces.length; i++) {
      starts[i] = at;
      at += this.pieces[i].text.length;
    }
    return starts;
  }

  private charCodeAtBody(starts: readonly number[], offset: number): number {
    const i = pieceAt(starts, offset);
    return i < 0 ? NaN : this.pieces[i].text.charCodeAt(offset - starts[i]);
  }

  /**
   * The raw text after changes made in editor offsets (ascending, not
   * overlapping, as a change set lists them), with the rules and results of
   * `applyEditorChanges`. Fails with "Invalid edit range".
   */
  apply(changes: readonly EditorChange[]): RawText {
    if (changes.length === 0) return this;
    const style = this.lineBreak;
    const starts = this.starts();

    // Editor offsets to body offsets, walking the pieces forwards once.
    const mapped: Replacement[] = [];
    let index = 0;
    let editorStart = 0;
    const toBody = (offset: number): number => {
      while (index < this.pieces.length - 1 && editorStart + this.pieces[index].editorLength < offset) {
        editorStart += this.pieces[index].editorLength;
        index++;
      }
      if (this.pieces.length === 0) return offset;
      return starts[index] + rawOffsetInPiece(this.pieces[index].text, offset - editorStart);
    };
    let previousTo = 0;
    for (const { from, to, insert } of changes) {
      if (!(from >= previousTo) || !(from <= to) || !(to <= this.editorLength)) invalid();
      mapped.push({ from: toBody(from), to: toBody(to), text: normalizeLineBreaks(insert, style) });
      previousTo = to;
    }

    // Changes that touch form one run; a CR meeting an LF at a seam is kept
    // from fusing into a CRLF exactly as rawtext.ts does, which needs only
    // the character before and after each run.
    const runs: Replacement[] = [];
    for (let i = 0; i < mapped.length;) {
      const from = mapped[i].from;
      let endsWithCr = from > 0 && this.charCodeAtBody(starts, from - 1) === CR;
      let lastInserted = false;
      const out: string[] = [];
      let to = from;
      do {
        const piece = mapped[i].text;
        if (piece.length > 0) {
          if (endsWithCr && piece.charCodeAt(0) === LF) out.push('\r');
          out.push(piece);
          endsWithCr = piece.charCodeAt(piece.length - 1) === CR;
          lastInserted = true;
        }
        to = mapped[i].to;
        i++;
      } while (i < mapped.length && mapped[i].from === to);
      if (endsWithCr && to < this.length - (this.mark ? 1 : 0) && this.charCodeAtBody(starts, to) === LF) {
        out.push(lastInserted ? '\n' : '\r');
      }
      runs.push({ from, to, text: out.join('') });
    }

    // Back to front, so that earlier body offsets stay valid.
    const pieces = this.pieces.slice();
    for (let r = runs.length - 1; r >= 0; r--) {
      const run = runs[r];
      const runStarts = r === runs.length - 1 ? starts : startsOf(pieces);
      this.splice(pieces, runStarts, run);
    }

    // A U+FEFF that comes to stand first in a text without a mark is text;
    // it gets a mark before it, or it would be read as one.
    const mark = this.mark || (pieces.length > 0 && pieces[0].text.charCodeAt(0) === 0xfeff);
    return RawText.from(mark, pieces, this.pieceSize);
  }

  private splice(pieces: Piece[], starts: readonly number[], run: Replacement): void {
    if (pieces.length === 0) {
      cutPieces(run.text, this.pieceSize, pieces);
      return;
    }
    let lo = pieceAt(starts, run.from);
    let hi = pieceAt(starts, run.to);
    let middle =
      pieces[lo].text.slice(0, run.from - starts[lo]) + run.text + pieces[hi].text.slice(run.to - starts[hi]);
    const small = this.pieceSize / 4;
    // Small pieces join a neighbour, so deletions do not leave crumbs; a
    // CR left at the end of a piece before an LF joins the pair.
    if (middle.length < small && hi < pieces.length - 1) middle += pieces[++hi].text;
    if (middle.length < small && lo > 0) middle = pieces[--lo].text + middle;
    if (lo > 0 && middle.charCodeAt(0) === LF && endsWithCr(pieces[lo - 1].text)) middle = pieces[--lo].text + middle;
    if (hi < pieces.length - 1 && endsWithCr(middle) && pieces[hi + 1].text.charCodeAt(0) === LF)
      middle += pieces[++hi].text;
    const replaced: Piece[] = [];
    cutPieces(middle, this.pieceSize, replaced);
    pieces.splice(lo, hi - lo + 1, ...replaced);
  }
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

function endsWithCr(text: string): boolean {
  return text.charCodeAt(text.length - 1) === CR;
}

function startsOf(pieces: readonly Piece[]): number[] {
  const starts = new Array<number>(pieces.length);
  let at = 0;
  for (let i = 0; i < pieces.length; i++) {
    starts[i] = at;
    at += pieces[i].text.length;
  }
  return starts;
}

/** The last piece starting at or before the offset (-1 with none). */
function pieceAt(starts: readonly number[], offset: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid] <= offset) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** Sets the raw text outright: loading, and undo and redo of an edit. */
export const setRawEffect = StateEffect.define<RawText>();

export const rawTextField = StateField.define<RawText>({
  create: () => RawText.of(''),
  update(value, tr) {
    // The history lists the set-raw effects of a merged undo step newest
    // first, so the last one is the raw text of before the whole step.
    let set: RawText | undefined;
    for (const effect of tr.effects) if (effect.is(setRawEffect)) set = effect.value;
    if (set) return set;
    return tr.docChanged ? value.apply(changesOf(tr.changes)) : value;
  },
});

// Undoing a change restores the raw text of before it, because mapping the
// inverted changes would write restored breaks in the document's style.
const rawUndoInversion = invertedEffects.of((tr: Transaction) =>
  tr.docChanged || tr.effects.some((effect) => effect.is(setRawEffect))
    ? [setRawEffect.of(tr.startState.field(rawTextField))]
    : [],
);

/** The raw-text field, starting from the given raw text, with its undo inversion. */
export function rawTextExtension(initialRaw: string | RawText, pieceSize?: number): Extension {
  const initial = typeof initialRaw === 'string' ? RawText.of(initialRaw, pieceSize) : initialRaw;
  return [rawTextField.init(() => initial), rawUndoInversion];
}
