// Markdown table rows as data: where the pipes and cells of a line are, how a
// row is written back, a column's alignment, the width a text takes in the
// grid, and the table around a position.

import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { isWide } from './tsv';

export interface Cell {
  /** The stretch between the pipes. */
  from: number;
  to: number;
  /** The content without the blanks around it. */
  start: number;
  end: number;
}

export interface Row {
  /** Offsets (in the line) of the unescaped pipes. */
  pipes: number[];
  cells: Cell[];
  leading: boolean;
  trailing: boolean;
  /** The leading blanks. */
  indent: string;
  /** What stands after the last pipe when the row has a trailing pipe. */
  after: string;
}

const blank = (c: string | undefined) => c === ' ' || c === '\t';

/** Whether the character at i is a pipe that no unescaped backslash stands before. */
function pipeAt(text: string, i: number): boolean {
  if (text.charCodeAt(i) !== 124) return false;
  let slashes = 0;
  while (i - 1 - slashes >= 0 && text.charCodeAt(i - 1 - slashes) === 92) slashes++;
  return slashes % 2 === 0;
}

function cellOf(text: string, from: number, to: number): Cell {
  let start = from;
  while (start < to && blank(text[start])) start++;
  if (start === to) {
    const at = to > from ? from + 1 : from;
    return { from, to, start: at, end: at };
  }
  let end = to;
  while (end > start && blank(text[end - 1])) end--;
  return { from, to, start, end };
}

/** The row a line's text makes (offsets within the text). */
export function parseRow(text: string): Row {
  const pipes: number[] = [];
  for (let i = text.indexOf('|'); i >= 0; i = text.indexOf('|', i + 1)) if (pipeAt(text, i)) pipes.push(i);
  let indentEnd = 0;
  while (blank(text[indentEnd])) indentEnd++;
  const indent = text.slice(0, indentEnd);
  if (!pipes.length) {
    return { pipes, cells: [cellOf(text, indentEnd, text.length)], leading: false, trailing: false, indent, after: '' };
  }
  const first = pipes[0];
  const last = pipes[pipes.length - 1];
  const leading = indentEnd >= first;
  const trailing = /^[ \t]*$/.test(text.slice(last + 1)) && !(leading && pipes.length === 1);
  const bounds = [leading ? first : indentEnd - 1, ...(leading ? pipes.slice(1) : pipes)];
  if (!trailing) bounds.push(text.length);
  const cells: Cell[] = [];
  for (let i = 0; i + 1 < bounds.length; i++) cells.push(cellOf(text, bounds[i] + 1, bounds[i + 1]));
  return { pipes, cells, leading, trailing, indent, after: trailing ? text.slice(last + 1) : '' };
}

/** A row's line from its cell texts, in the shape of `row`. */
export function writeRow(
  row: Pick<Row, 'leading' | 'trailing' | 'indent' | 'after'>,
  cells: readonly string[],
): string {
  const isBlank = (t: string | undefined) => t !== undefined && /^[ \t]*$/.test(t);
  const single = cells.length === 1;
  const leading = row.leading || isBlank(cells[0]) || single;
  const trailing = row.trailing || isBlank(cells[cells.length - 1]) || single;
  return `${row.indent}${leading ? '|' : ''}${cells.join('|')}${trailing ? `|${row.trailing ? row.after : ''}` : ''}`;
}

export type Alignment = 'left' | 'center' | 'right' | null;

/** The alignment a delimiter cell gives its column. */
export function alignmentOf(cell: string): Alignment {
  const t = cell.trim();
  if (t.length > 1 && t.startsWith(':') && t.endsWith(':')) return 'center';
  if (t.startsWith(':')) return 'left';
  if (t.length > 1 && t.endsWith(':')) return 'right';
  return null;
}

/** The delimiter cell for an alignment, keeping the old cell's blanks. */
export function alignedCell(old: string, align: Exclude<Alignment, null>): string {
  const lead = /^[ \t]*/.exec(old)![0] || ' ';
  const trimmed = old.trim();
  const tail = trimmed ? /[ \t]*$/.exec(old)![0] || ' ' : ' ';
  const length = trimmed.replace(/:/g, '').length;
  const dashes = '-'.repeat(Math.max(3, align === 'center' ? length - 1 : length));
  const body = align === 'left' ? `:${dashes}` : align === 'right' ? `${dashes}:` : `:${dashes}:`;
  return lead + body + tail;
}

const DELIMITER_CELL = /^[ \t]*:?-+:?[ \t]*$/;

/** Whether a delimiter row is one the commands may rewrite: dashes in every cell, as many cells as the header. */
export function delimiterSound(header: Row, delimiter: Row, delimiterText: string): boolean {
  return (
    delimiter.cells.length === header.cells.length &&
    delimiter.cells.every((c) => DELIMITER_CELL.test(delimiterText.slice(c.from, c.to)))
  );
}

// ---- width ----

/** The columns a text takes: wide characters 2, m and w 1.5 (unless `plain`), others 1. */
export function textWidth(text: string, plain = false): number {
  let width = 0;
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (code < 0x1100) width += !plain && (ch === 'm' || ch === 'M' || ch === 'w' || ch === 'W') ? 1.5 : 1;
    else width += isWide(ch) ? 2 : 1;
  }
  return width;
}

/** A cell's text as the grid shows it: the marks of its formatting gone. */
export function shownCellText(text: string): string {
  if (!/[\\*_~=`<[!]/.test(text)) return text;
  return text
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, 'Picture: $1')
    .replace(/\[\^([^\]\s]+)\]/g, '$1')
    .replace(/\[([^\]]+)\](?:\([^)]*\)|\[[^\]]*\])/g, '$1')
    .replace(/<\/?u>/gi, '')
    .replace(/(\*\*|__|~~|==|[*_`])(?=\S)([^]*?\S)\1/g, '$2')
    .replace(/\\([!-/:-@[-`{-~])/g, '$1');
}

// ---- the table around a position ----

const TREE_LIMIT_MS = 50;

export interface TableContext {
  node: SyntaxNode;
  /** First and last line numbers. */
  first: number;
  last: number;
  lines: string[];
  /** 0 the header, 1 the delimiter row, 2 and up the body. */
  row: number;
  column: number;
}

/** The table directly in the document at a top-level node, if it is one. */
export function topTable(node: SyntaxNode | null): SyntaxNode | null {
  for (let n = node; n; n = n.parent) {
    if (n.name === 'Table') return n.parent?.name === 'Document' ? n : null;
  }
  return null;
}

/** The last line number of a node (a node ending at a line start ends on the line before). */
export function lastLineOf(state: EditorState, node: { from: number; to: number }): number {
  const line = state.doc.lineAt(node.to);
  return line.from === node.to && node.to > node.from ? line.number - 1 : line.number;
}

/** The column of a row that a position in its line falls in. */
export function columnAt(row: Row, offset: number): number {
  const index = row.cells.findIndex((c) => c.to >= offset);
  return index < 0 ? row.cells.length - 1 : index;
}

/** The table directly in the document that holds `pos`, or null. */
export function tableContext(state: EditorState, pos: number): TableContext | null {
  const line = state.doc.lineAt(pos);
  const tree = ensureSyntaxTree(state, line.to, TREE_LIMIT_MS) ?? syntaxTree(state);
  const node = topTable(tree.resolveInner(pos, -1)) ?? topTable(tree.resolveInner(pos, 1));
  if (!node) return null;
  const first = state.doc.lineAt(node.from).number;
  const last = lastLineOf(state, node);
  if (line.number < first || line.number > last) return null;
  const lines: string[] = [];
  for (let n = first; n <= last; n++) lines.push(state.doc.line(n).text);
  const row = line.number - first;
  return { node, first, last, lines, row, column: columnAt(parseRow(lines[row]), pos - line.from) };
}
