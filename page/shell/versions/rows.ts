// The comparison as rows to show: each change with the rest of its lines,
// a few unchanged lines around it, and the long unchanged stretches between
// changes folded.

import { sentenceWordCount } from '../../text/analysis';
import type { Part } from './compare';

export type Row =
  | { kind: 'same'; text: string }
  | { kind: 'fold'; text: string; lines: number }
  | { kind: 'change'; parts: Part[]; number: number; added: number; removed: number };

/** Unchanged lines shown on each side of a change. */
export const CONTEXT_LINES = 2;
/** An unchanged stretch is folded only when it hides more lines than this. */
const FOLD_AT_LEAST = 2;

/** The number of lines of a text that ends in a line feed or at the text's end. */
export function lineCount(text: string): number {
  if (text === '') return 0;
  let n = 0;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) n++;
  return text.endsWith('\n') ? n : n + 1;
}

/** The index just after the `n`th line feed from the start (or the text's end). */
function afterLines(text: string, n: number): number {
  let at = 0;
  for (let i = 0; i < n; i++) {
    const lf = text.indexOf('\n', at);
    if (lf === -1) return text.length;
    at = lf + 1;
  }
  return at;
}

/** The index where the last `n` lines begin. */
function lastLinesStart(text: string, n: number): number {
  let at = text.endsWith('\n') ? text.length - 1 : text.length;
  for (let i = 0; i < n; i++) {
    const lf = text.lastIndexOf('\n', at - 1);
    if (lf === -1) return 0;
    at = lf;
  }
  return at === 0 ? 0 : at + 1;
}

/**
 * Whole unchanged lines, shown or folded: `after` when a change stands
 * before them, `before` when one follows.
 */
function unchangedRows(text: string, after: boolean, before: boolean, context: number): Row[] {
  if (text === '') return [];
  const lines = lineCount(text);
  const head = after ? context : 0;
  const tail = before ? context : 0;
  if (lines - head - tail <= FOLD_AT_LEAST) return [{ kind: 'same', text }];
  const foldFrom = afterLines(text, head);
  const foldTo = lastLinesStart(text, tail);
  const rows: Row[] = [];
  if (foldFrom > 0) rows.push({ kind: 'same', text: text.slice(0, foldFrom) });
  const folded = text.slice(foldFrom, foldTo);
  rows.push({ kind: 'fold', text: folded, lines: lineCount(folded) });
  if (foldTo < text.length) rows.push({ kind: 'same', text: text.slice(foldTo) });
  return rows;
}

export function comparisonRows(parts: readonly Part[], context = CONTEXT_LINES): Row[] {
  const rows: Row[] = [];
  let change: Part[] | null = null;
  // The start of a line whose rest holds the next change.
  let lineHead = '';
  let number = 0;
  const close = () => {
    if (!change) return;
    let added = 0;
    let removed = 0;
    for (const part of change) {
      if (part.kind === 'ins') added += sentenceWordCount(part.text);
      else if (part.kind === 'del') removed += sentenceWordCount(part.text);
    }
    rows.push({ kind: 'change', parts: change, number: ++number, added, removed });
    change = null;
  };
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    if (part.kind !== 'same') {
      if (!change) {
        change = lineHead ? [{ kind: 'same', text: lineHead }] : [];
        lineHead = '';
      }
      change.push(part);
      continue;
    }
    let text = part.text;
    const last = i === parts.length - 1;
    // A change that ended its line is whole.
    if (change && change[change.length - 1].text.endsWith('\n')) close();
    if (change) {
      const lf = text.indexOf('\n');
      if (lf === -1 && !last) {
        change.push(part);
        continue;
      }
      change.push({ kind: 'same', text: lf === -1 ? text : text.slice(0, lf + 1) });
      text = lf === -1 ? '' : text.slice(lf + 1);
      close();
      if (text === '') continue;
    }
    const cut = last ? text.length : text.lastIndexOf('\n') + 1;
    rows.push(...unchangedRows(text.slice(0, cut), number > 0, !last, context));
    lineHead = text.slice(cut);
  }
  close();
  return rows;
}

/** The text of one side of a change or of the comparison: `del` is the earlier text, `ins` the later. */
export function sideText(parts: readonly Part[], side: 'del' | 'ins'): string {
  let out = '';
  for (const part of parts) if (part.kind === 'same' || part.kind === side) out += part.text;
  return out;
}
