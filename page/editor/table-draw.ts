// Tables directly in the document drawn as grids in Write mode: a node
// handler of the preview analysis that hides the pipes and the delimiter row
// and boxes each cell as wide as its column's widest cell.

import type { EditorState, Text } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { registerNodeHandler, registerWidgetDrawer, type LineEntry, type PreviewRecord } from './preview';
import { showSyntaxFacet } from './setup';
import { alignmentOf, lastLineOf, parseRow, shownCellText, textWidth, type Row } from './table-model';

const MIN_WIDTH = 2;
const MIN_WIDTH_SYNTAX = 3;

// Widths of a row's cells by its text: typing in one cell of a long table
// measures that row again, not every row.
// Keyed by the line's own string, whose hash the engine keeps between keystrokes.
const shownWidths = new Map<string, number[]>();
const rawWidths = new Map<string, number[]>();
const CACHE_LIMIT = 20000;

function rowWidths(text: string, plain: boolean): number[] {
  const cache = plain ? rawWidths : shownWidths;
  let widths = cache.get(text);
  if (!widths) {
    const row = parseRow(text);
    widths = row.cells.map((c) => (plain ? textWidth(text.slice(c.from, c.to), true) : textWidth(shownCellText(text.slice(c.start, c.end)))));
    if (cache.size >= CACHE_LIMIT) cache.clear();
    cache.set(text, widths);
  }
  return widths;
}

// One measurement per table and document version, however many ranges ask.
const tableWidths = new WeakMap<Text, Map<string, number[]>>();

/** The width of each column: its widest cell (the delimiter row left out), at least the minimum. */
export function columnWidths(doc: Text, first: number, last: number, plain: boolean): number[] {
  let byTable = tableWidths.get(doc);
  if (!byTable) tableWidths.set(doc, (byTable = new Map()));
  const key = `${first}:${last}:${plain}`;
  const known = byTable.get(key);
  if (known) return known;
  const widths: number[] = [];
  const least = plain ? MIN_WIDTH_SYNTAX : MIN_WIDTH;
  for (let n = first; n <= last; n++) {
    if (n === first + 1) continue;
    rowWidths(doc.line(n).text, plain).forEach((w, i) => {
      widths[i] = Math.max(widths[i] ?? least, w);
    });
  }
  byTable.set(key, widths);
  return widths;
}

const widthStyle = (widths: number[] | null, i: number, align?: string | null) =>
  widths ? `min-width:${widths[i] ?? MIN_WIDTH}ch${align ? `;text-align:${align}` : ''}` : undefined;

/** Escaped pipes in a cell's content: hidden behind a plain `|`. */
function escapedPipes(record: PreviewRecord, text: string, lineFrom: number, from: number, to: number): void {
  for (let i = text.indexOf('|', from); i >= 0 && i < to; i = text.indexOf('|', i + 1)) {
    let slashes = 0;
    while (i - 1 - slashes >= from && text[i - 1 - slashes] === '\\') slashes++;
    if (slashes % 2 === 1) record.hidden.push({ from: lineFrom + i - 1, to: lineFrom + i + 1, widget: 'text', label: '|' });
  }
}

function drawRow(record: PreviewRecord, line: { from: number; text: string }, row: Row, widths: number[] | null, aligns: (string | null)[]): void {
  const { cells } = row;
  const at = line.from;
  if (cells[0].start > 0) record.leads.set(at, { from: at, to: at + cells[0].start, kind: 'none', checked: false, taskFrom: -1 });
  cells.forEach((cell, i) => {
    const cls = i === 0 ? 'cm-cell cm-cell-first' : 'cm-cell';
    const style = widthStyle(widths, i, aligns[i]);
    if (cell.end > cell.start) {
      record.marks.push({ from: at + cell.start, to: at + cell.end, cls, style, inclusive: true });
      escapedPipes(record, line.text, at, cell.start, cell.end);
    } else {
      record.widgets.push({ at: at + cell.start, widget: 'table-cell', label: i === 0 ? 'first' : '', style, side: 1 });
    }
    record.cells.push({ from: at + cell.start, to: at + cell.end });
    const next = cells[i + 1];
    // A space stays between the cells' words, so that the spell checker does
    // not read the end of one cell and the start of the next as one word.
    if (next && next.start > cell.end) record.hidden.push({ from: at + cell.end, to: at + next.start, widget: 'cell-gap', label: ' ' });
  });
  const end = cells[cells.length - 1].end;
  if (end < line.text.length) record.tails.set(at, { from: at + end, to: at + line.text.length });
}

function drawRowWithSyntax(record: PreviewRecord, line: { from: number; text: string }, row: Row, widths: number[] | null): void {
  const at = line.from;
  row.cells.forEach((cell, i) => {
    if (cell.from > 0 && line.text[cell.from - 1] === '|') record.marks.push({ from: at + cell.from - 1, to: at + cell.from, cls: 'cm-syntax' });
    const cls = i === 0 ? 'cm-cell cm-cell-first' : 'cm-cell';
    if (cell.to > cell.from) record.marks.push({ from: at + cell.from, to: at + cell.to, cls, style: widthStyle(widths, i) });
  });
  const last = row.cells[row.cells.length - 1];
  if (last.to < line.text.length) record.marks.push({ from: at + last.to, to: at + line.text.length, cls: 'cm-syntax' });
}

function drawTable(state: EditorState, doc: Text, node: SyntaxNode, record: PreviewRecord, lineAt: (start: number) => LineEntry, range: { from: number; to: number }): void {
  const first = doc.lineAt(node.from).number;
  const last = lastLineOf(state, node);
  const start = Math.max(first, doc.lineAt(range.from).number);
  const end = Math.min(last, doc.lineAt(range.to).number);
  if (start > end) return;
  const syntax = state.facet(showSyntaxFacet);
  const widths = record.drawing ? columnWidths(doc, first, last, syntax) : null;
  const delimiter = first + 1 <= last ? doc.line(first + 1).text : '';
  const delimiterRow = parseRow(delimiter);
  const aligns = delimiterRow.cells.map((c) => alignmentOf(delimiter.slice(c.from, c.to)));
  for (let n = start; n <= end; n++) {
    const line = doc.line(n);
    const entry = lineAt(line.from);
    entry.cls.add('cm-table-row');
    if (n === first) entry.cls.add('cm-table-header');
    if (n === first + 1) entry.cls.add('cm-table-delim');
    if (n === last) entry.cls.add('cm-table-last');
    entry.attrs = { ...entry.attrs, 'data-table': String(node.from) };
    const row = n === first + 1 ? delimiterRow : parseRow(line.text);
    if (syntax) {
      drawRowWithSyntax(record, line, row, widths);
    } else if (n === first + 1) {
      if (line.to > line.from) record.hidden.push({ from: line.from, to: line.to });
      record.dead.add(n);
    } else {
      drawRow(record, line, row, widths, aligns);
    }
  }
}

registerNodeHandler('Table', (state, doc, node, record, lineAt, range) => {
  if (node.parent?.name !== 'Document') return undefined;
  drawTable(state, doc, node, record, lineAt, range);
  return 'descend';
});

registerNodeHandler('TableDelimiter', (_state, _doc, node) => {
  for (let up = node.parent; up; up = up.parent) {
    if (up.name === 'Table') return up.parent?.name === 'Document' ? 'skip' : undefined;
  }
  return undefined;
});

registerWidgetDrawer('table-cell', (label, _view, style) => {
  const span = document.createElement('span');
  span.className = label === 'first' ? 'cm-cell cm-cell-empty cm-cell-first' : 'cm-cell cm-cell-empty';
  if (style) span.setAttribute('style', style);
  span.textContent = '\u200b';
  return span;
});
