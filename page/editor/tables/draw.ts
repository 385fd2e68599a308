// Tables directly in the document drawn as grids in Write mode: a node
// handler of the preview analysis that hides the pipes and the delimiter row
// and boxes each cell, and a style sheet that makes each cell as wide as its
// column's widest cell.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Text } from '@codemirror/state';
import { EditorView, ViewPlugin, type PluginValue, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import {
  registerNodeHandler,
  registerWidgetDrawer,
  reportPreviewFault,
  type LineEntry,
  type PreviewRecord,
} from '../preview/preview';
import { showSyntaxFacet } from '../facets';
import { alignmentOf, lastLineOf, parseRow, shownCellText, textWidth, type Row } from './model';
import { drawnTextChanged } from '../view-changes';
import { firstStrongDirection } from '../../text/direction';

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
    widths = row.cells.map((c) =>
      plain ? textWidth(text.slice(c.from, c.to), true) : textWidth(shownCellText(text.slice(c.start, c.end))),
    );
    if (cache.size >= CACHE_LIMIT) cache.clear();
    cache.set(text, widths);
  }
  return widths;
}

// One measurement per table and document version, however many ranges ask.
const widthsByDoc = new WeakMap<Text, Map<string, number[]>>();

/** The width of each column: its widest cell (the delimiter row left out), at least the minimum. */
export function columnWidths(doc: Text, first: number, last: number, plain: boolean): number[] {
  let byTable = widthsByDoc.get(doc);
  if (!byTable) widthsByDoc.set(doc, (byTable = new Map()));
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

// Cells carry their column, not its width: a keystroke that widens a column
// changes one style rule instead of the decorations of every drawn row, which
// the editor would build again.
const cellClass = (i: number) => (i === 0 ? 'cm-cell cm-cell-first cm-col-0' : `cm-cell cm-col-${i}`);

export interface WidthRule {
  selector: string;
  /** In `ch`. */
  width: number;
}

/** The rules that give each column of the tables directly in the document between `from` and `to` its width. */
export function columnWidthRules(state: EditorState, from: number, to: number, scope: string): WidthRule[] {
  const plain = state.facet(showSyntaxFacet);
  const rules: WidthRule[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter: (node) => {
      if (node.name === 'Document') return true;
      if (node.name === 'Table') {
        const widths = columnWidths(state.doc, state.doc.lineAt(node.from).number, lastLineOf(state, node), plain);
        widths.forEach((width, i) =>
          rules.push({ selector: `${scope} .cm-table-row[data-table="${node.from}"] .cm-col-${i}`, width }),
        );
      }
      return false;
    },
  });
  return rules;
}

let sheets = 0;

class WidthSheet implements PluginValue {
  private readonly id = String(++sheets);
  private readonly style = document.createElement('style');
  private selectors = '';
  private widths: number[] = [];

  constructor(private readonly view: EditorView) {
    view.dom.setAttribute('data-table-widths', this.id);
    document.head.append(this.style);
    this.write();
  }

  update(update: ViewUpdate): void {
    if (drawnTextChanged(update)) this.write();
  }

  private write(): void {
    const { state, viewport } = this.view;
    let rules: WidthRule[];
    try {
      rules = columnWidthRules(state, viewport.from, viewport.to, `[data-table-widths="${this.id}"]`);
    } catch (error) {
      reportPreviewFault('the table widths', error);
      return;
    }
    const selectors = rules.map((r) => r.selector).join(',');
    const sheet = this.style.sheet;
    if (selectors !== this.selectors || !sheet || sheet.cssRules.length !== rules.length) {
      this.style.textContent = rules.map((r) => `${r.selector}{min-width:${r.width}ch}`).join('\n');
      this.selectors = selectors;
      this.widths = rules.map((r) => r.width);
      return;
    }
    // Only the rule that changed: a new sheet text would restyle every cell of every drawn row.
    rules.forEach((rule, i) => {
      if (this.widths[i] === rule.width) return;
      this.widths[i] = rule.width;
      (sheet.cssRules[i] as CSSStyleRule).style.setProperty('min-width', `${rule.width}ch`);
    });
  }

  destroy(): void {
    this.style.remove();
    this.view.dom.removeAttribute('data-table-widths');
  }
}

/** The column widths of the drawn tables, kept in a style sheet of the view's own. */
export const tableWidths = ViewPlugin.fromClass(WidthSheet);

/** Escaped pipes in a cell's content: hidden behind a plain `|`. */
function escapedPipes(record: PreviewRecord, text: string, lineFrom: number, from: number, to: number): void {
  for (let i = text.indexOf('|', from); i >= 0 && i < to; i = text.indexOf('|', i + 1)) {
    let slashes = 0;
    while (i - 1 - slashes >= from && text[i - 1 - slashes] === '\\') slashes++;
    if (slashes % 2 === 1)
      record.hidden.push({ from: lineFrom + i - 1, to: lineFrom + i + 1, widget: 'text', label: '|' });
  }
}

function drawRow(
  record: PreviewRecord,
  line: { from: number; text: string },
  row: Row,
  aligns: (string | null)[],
): void {
  const { cells } = row;
  const at = line.from;
  if (cells[0].start > 0)
    record.leads.set(at, { from: at, to: at + cells[0].start, kind: 'none', checked: false, taskFrom: -1 });
  cells.forEach((cell, i) => {
    const cls = cellClass(i);
    const style = aligns[i] ? `text-align:${aligns[i]}` : undefined;
    if (cell.end > cell.start) {
      const dir = firstStrongDirection(shownCellText(line.text.slice(cell.start, cell.end))) ?? undefined;
      record.marks.push({ from: at + cell.start, to: at + cell.end, cls, style, inclusive: true, dir });
      escapedPipes(record, line.text, at, cell.start, cell.end);
    } else {
      record.widgets.push({ at: at + cell.start, widget: 'table-cell', label: String(i), style, side: 1 });
    }
    record.cells.push({ from: at + cell.start, to: at + cell.end });
    const next = cells[i + 1];
    // A space stays between the cells' words, so that the spell checker does
    // not read the end of one cell and the start of the next as one word.
    if (next && next.start > cell.end)
      record.hidden.push({ from: at + cell.end, to: at + next.start, widget: 'cell-gap', label: ' ' });
  });
  const end = cells[cells.length - 1].end;
  if (end < line.text.length) record.tails.set(at, { from: at + end, to: at + line.text.length });
}

function drawRowWithSyntax(record: PreviewRecord, line: { from: number; text: string }, row: Row): void {
  const at = line.from;
  row.cells.forEach((cell, i) => {
    if (cell.from > 0 && line.text[cell.from - 1] === '|')
      record.marks.push({ from: at + cell.from - 1, to: at + cell.from, cls: 'cm-syntax' });
    if (cell.to > cell.from) record.marks.push({ from: at + cell.from, to: at + cell.to, cls: cellClass(i) });
  });
  const last = row.cells[row.cells.length - 1];
  if (last.to < line.text.length)
    record.marks.push({ from: at + last.to, to: at + line.text.length, cls: 'cm-syntax' });
}

function drawTable(
  state: EditorState,
  doc: Text,
  node: SyntaxNode,
  record: PreviewRecord,
  lineAt: (start: number) => LineEntry,
  range: { from: number; to: number },
): void {
  const first = doc.lineAt(node.from).number;
  const last = lastLineOf(state, node);
  const start = Math.max(first, doc.lineAt(range.from).number);
  const end = Math.min(last, doc.lineAt(range.to).number);
  if (start > end) return;
  const syntax = state.facet(showSyntaxFacet);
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
      drawRowWithSyntax(record, line, row);
    } else if (n === first + 1) {
      if (line.to > line.from) record.hidden.push({ from: line.from, to: line.to });
      record.dead.add(n);
    } else {
      drawRow(record, line, row, aligns);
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
  span.className = `${cellClass(Number(label))} cm-cell-empty`;
  if (style) span.setAttribute('style', style);
  span.textContent = '\u200b';
  return span;
});
