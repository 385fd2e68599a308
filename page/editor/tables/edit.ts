// Editing Markdown tables as grids: the keys that move between cells and add
// rows, and the commands that insert, delete, move and align rows and
// columns. State in, change out; each line is rewritten only where it changes.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type ChangeSpec, type EditorState, type Text, type TransactionSpec } from '@codemirror/state';
import {
  alignedCell,
  alignmentOf,
  delimiterSound,
  lastLineOf,
  parseRow,
  tableContext,
  writeRow,
  type Alignment,
  type Row,
  type TableContext,
} from './model';

/** A key that is taken but changes nothing. */
export const NOTHING: TransactionSpec = {};

const EMPTY_CELL = '  ';
const NEW_DELIMITER_CELL = ' --- ';

interface Grid {
  ctx: TableContext;
  rows: Row[];
}

function gridAt(state: EditorState, pos = state.selection.main.head): Grid | null {
  const ctx = tableContext(state, pos);
  return ctx ? { ctx, rows: ctx.lines.map(parseRow) } : null;
}

/** The stretch texts of a row's cells. */
const cellTexts = (text: string, row: Row) => row.cells.map((c) => text.slice(c.from, c.to));

/** The change turning one line into another, touching only what differs. */
function lineChange(doc: Text, lineNumber: number, next: string): ChangeSpec | null {
  const line = doc.line(lineNumber);
  const old = line.text;
  if (old === next) return null;
  let head = 0;
  const max = Math.min(old.length, next.length);
  while (head < max && old.charCodeAt(head) === next.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < max - head && old.charCodeAt(old.length - 1 - tail) === next.charCodeAt(next.length - 1 - tail)) tail++;
  return { from: line.from + head, to: line.to - tail, insert: next.slice(head, next.length - tail) };
}

/** An empty row in the header's shape. */
function emptyRow(grid: Grid): string {
  const header = grid.rows[0];
  return writeRow(
    header,
    header.cells.map(() => EMPTY_CELL),
  );
}

/** The change with the cursor at the end of a cell's content in the changed document; the delimiter row stands for the header. */
function withCursor(
  state: EditorState,
  changes: ChangeSpec[],
  lineNumber: number,
  column: number,
  firstLine: number,
): TransactionSpec {
  const set = state.changes(changes);
  const doc = set.apply(state.doc);
  const n = lineNumber === firstLine + 1 ? firstLine : lineNumber;
  const line = doc.line(n);
  const row = parseRow(line.text);
  const cell = row.cells[Math.max(0, Math.min(column, row.cells.length - 1))];
  return {
    changes: set,
    selection: EditorSelection.cursor(line.from + cell.end),
    userEvent: 'input',
    scrollIntoView: true,
  };
}

// ---- keys ----

function cellSelection(state: EditorState, lineNumber: number, row: Row, column: number) {
  const line = state.doc.line(lineNumber);
  const cell = row.cells[column];
  return { selection: EditorSelection.range(line.from + cell.start, line.from + cell.end), scrollIntoView: true };
}

/** Home and End: to the start of the row's first cell, the end of its last. */
export function rowEdge(state: EditorState, end: boolean): TransactionSpec | null {
  const ctx = tableContext(state, state.selection.main.head);
  if (!ctx || ctx.row === 1) return null;
  const row = parseRow(ctx.lines[ctx.row]);
  const line = state.doc.line(ctx.first + ctx.row);
  const at = end ? row.cells[row.cells.length - 1].end : row.cells[0].start;
  return { selection: EditorSelection.cursor(line.from + at), scrollIntoView: true };
}

/** A new row below a row (below the delimiter row for the header), cursor in its first cell or `column`. */
function rowBelow(state: EditorState, grid: Grid, index: number, column: number): TransactionSpec {
  const { ctx } = grid;
  const after = Math.max(index, 1);
  const line = state.doc.line(ctx.first + after);
  return withCursor(
    state,
    [{ from: line.to, insert: `\n${emptyRow(grid)}` }],
    ctx.first + after + 1,
    column,
    ctx.first,
  );
}

/** Tab and Shift+Tab: the next or previous cell, its content selected; past the last cell a new row. */
export function tabKey(state: EditorState, backwards: boolean): TransactionSpec | null {
  const grid = gridAt(state);
  if (!grid || grid.ctx.row === 1) return null;
  const { ctx, rows } = grid;
  const lastRow = rows.length - 1;
  const step = (r: number) => (backwards ? (r === 2 ? 0 : r - 1) : r === 0 ? 2 : r + 1);
  let r = ctx.row;
  let c = ctx.column + (backwards ? -1 : 1);
  while (c < 0 || c >= rows[r].cells.length) {
    const next = step(r);
    if (next < 0) return NOTHING;
    if (next > lastRow) return rowBelow(state, grid, lastRow, 0);
    r = next;
    c = backwards ? rows[r].cells.length - 1 : 0;
  }
  return cellSelection(state, ctx.first + r, rows[r], c);
}

/** Enter: leaves the table from an empty last row, else opens a new row below. */
export function enterKey(state: EditorState): TransactionSpec | null {
  const grid = gridAt(state);
  if (!grid || grid.ctx.row === 1) return null;
  const { ctx, rows } = grid;
  const row = rows[ctx.row];
  if (ctx.row >= 2 && ctx.row === rows.length - 1 && row.cells.every((c) => c.start === c.end)) {
    const line = state.doc.line(ctx.first + ctx.row);
    const following = line.number < state.doc.lines && state.doc.line(line.number + 1).text.trim() !== '';
    return {
      changes: { from: line.from, to: line.to, insert: following ? '\n\n' : '\n' },
      selection: EditorSelection.cursor(line.from + 1),
      userEvent: 'input',
      scrollIntoView: true,
    };
  }
  return rowBelow(state, grid, ctx.row, 0);
}

/** The top-level tables that overlap a range. */
function tablesIn(state: EditorState, from: number, to: number): { from: number; to: number }[] {
  const found: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter: (node) => {
      if (node.name === 'Document') return true;
      if (node.name === 'Table') found.push({ from: node.from, to: node.to });
      return false;
    },
  });
  return found;
}

/** Backspace and Delete over a selection that reaches into a table: only cell contents go. */
export function deleteCells(state: EditorState): TransactionSpec | null {
  const sel = state.selection;
  if (sel.ranges.length !== 1 || sel.main.empty) return null;
  const { from, to } = sel.main;
  const doc = state.doc;
  const startCtx = tableContext(state, from);
  const endCtx = tableContext(state, to);
  if (!startCtx && !endCtx) return null;
  const startLine = doc.lineAt(from);
  if (startCtx && startLine.number === doc.lineAt(to).number) {
    const row = parseRow(startLine.text);
    const a = from - startLine.from;
    const b = to - startLine.from;
    if (row.cells.some((c) => c.from <= a && b <= c.to)) return null;
  }
  const changes: ChangeSpec[] = [];
  for (const table of tablesIn(state, from, to)) {
    const first = doc.lineAt(table.from).number;
    const last = lastLineOf(state, table);
    for (let n = Math.max(first, startLine.number); n <= Math.min(last, doc.lineAt(to).number); n++) {
      if (n === first + 1) continue;
      const line = doc.line(n);
      for (const cell of parseRow(line.text).cells) {
        const a = Math.max(from, line.from + cell.start);
        const b = Math.min(to, line.from + cell.end);
        if (b > a) changes.push({ from: a, to: b });
      }
    }
  }
  const set = state.changes(changes);
  return {
    changes: set,
    selection: EditorSelection.cursor(set.mapPos(from, -1)),
    userEvent: 'delete',
    scrollIntoView: true,
  };
}

/** A `|` typed in a table is written escaped. */
export function typedPipe(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  if (text !== '|') return null;
  const ctx = tableContext(state, from);
  if (!ctx || ctx.row === 1 || state.doc.lineAt(to).number !== ctx.first + ctx.row) return null;
  return {
    changes: { from, to, insert: '\\|' },
    selection: EditorSelection.cursor(from + 2),
    userEvent: 'input.type',
    scrollIntoView: true,
  };
}

// ---- commands ----

export type TableCommand =
  | 'rowAbove'
  | 'rowBelow'
  | 'colLeft'
  | 'colRight'
  | 'deleteRow'
  | 'deleteCol'
  | 'rowUp'
  | 'rowDown'
  | 'colLeftMove'
  | 'colRightMove'
  | 'alignLeft'
  | 'alignCenter'
  | 'alignRight';

// The menus ask every command's state at once: the table is read once per state.
const commandGrids = new WeakMap<EditorState, Grid | null>();

/** The table a command may work on: the cursor's, with a delimiter row it can rewrite. */
function commandGrid(state: EditorState): Grid | null {
  if (commandGrids.has(state)) return commandGrids.get(state)!;
  let grid = gridAt(state);
  if (grid && (grid.rows.length < 2 || !delimiterSound(grid.rows[0], grid.rows[1], grid.ctx.lines[1]))) grid = null;
  commandGrids.set(state, grid);
  return grid;
}

/** Whether a table command can run at the cursor. */
export function tableCommandEnabled(state: EditorState, command: TableCommand): boolean {
  const grid = commandGrid(state);
  if (!grid) return false;
  const { row, column } = grid.ctx;
  const last = grid.rows.length - 1;
  switch (command) {
    case 'rowAbove':
    case 'deleteRow':
      return row >= 2;
    case 'deleteCol':
      return grid.rows[0].cells.length > 1;
    case 'rowUp':
      return row >= 3;
    case 'rowDown':
      return row >= 2 && row < last;
    case 'colLeftMove':
      return column > 0;
    default:
      return true;
  }
}

/** The alignment of the cursor's column, or undefined outside a table. */
export function columnAlignment(state: EditorState): Alignment | undefined {
  const grid = commandGrid(state);
  if (!grid) return undefined;
  const delimiter = grid.rows[1];
  const cell = delimiter.cells[Math.min(grid.ctx.column, delimiter.cells.length - 1)];
  return alignmentOf(grid.ctx.lines[1].slice(cell.from, cell.to));
}

/** Rewrites every row's cells with `edit` (given the row index and its cell texts; null leaves the row). */
function rewriteRows(
  state: EditorState,
  grid: Grid,
  edit: (index: number, cells: string[], row: Row) => string[] | null,
): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  grid.rows.forEach((row, i) => {
    const text = grid.ctx.lines[i];
    const cells = edit(i, cellTexts(text, row), row);
    if (!cells) return;
    const change = lineChange(state.doc, grid.ctx.first + i, writeRow(row, cells));
    if (change) changes.push(change);
  });
  return changes;
}

const ALIGN: Partial<Record<TableCommand, Exclude<Alignment, null>>> = {
  alignLeft: 'left',
  alignCenter: 'center',
  alignRight: 'right',
};

/** The change a table command makes at the cursor, or null when it does nothing. */
export function tableCommand(state: EditorState, command: TableCommand): TransactionSpec | null {
  if (!tableCommandEnabled(state, command)) return null;
  const grid = commandGrid(state)!;
  const { ctx, rows } = grid;
  const doc = state.doc;
  const { first } = ctx;
  const r = ctx.row;
  const c = ctx.column;
  const lineOf = (index: number) => doc.line(first + index);
  const header = rows[0].cells.length;
  switch (command) {
    case 'rowAbove':
      return withCursor(state, [{ from: lineOf(r).from, insert: `${emptyRow(grid)}\n` }], first + r, c, first);
    case 'rowBelow':
      return rowBelow(state, grid, r, c);
    case 'colLeft':
    case 'colRight': {
      const at = command === 'colLeft' ? c : c + 1;
      const changes = rewriteRows(state, grid, (i, cells) => {
        if (at > cells.length) return null;
        cells.splice(at, 0, i === 1 ? NEW_DELIMITER_CELL : EMPTY_CELL);
        return cells;
      });
      return withCursor(state, changes, first + r, at, first);
    }
    case 'deleteRow': {
      const line = lineOf(r);
      const target = r === rows.length - 1 ? r - 1 : r;
      return withCursor(state, [{ from: doc.line(line.number - 1).to, to: line.to }], first + target, c, first);
    }
    case 'deleteCol': {
      const changes = rewriteRows(state, grid, (_i, cells) => {
        if (cells.length < 2 || c >= cells.length) return null;
        cells.splice(c, 1);
        return cells;
      });
      return withCursor(state, changes, first + r, Math.min(c, header - 2), first);
    }
    case 'rowUp':
    case 'rowDown': {
      const other = command === 'rowUp' ? r - 1 : r + 1;
      const changes = [
        lineChange(doc, first + r, ctx.lines[other]),
        lineChange(doc, first + other, ctx.lines[r]),
      ].filter((x): x is ChangeSpec => !!x);
      return withCursor(state, changes, first + other, c, first);
    }
    case 'colLeftMove':
    case 'colRightMove': {
      const other = command === 'colLeftMove' ? c - 1 : c + 1;
      if (other < 0 || other >= header) return null;
      const changes = rewriteRows(state, grid, (_i, cells) => {
        if (Math.max(c, other) >= cells.length) return null;
        [cells[c], cells[other]] = [cells[other], cells[c]];
        return cells;
      });
      return withCursor(state, changes, first + r, other, first);
    }
    default: {
      const align = ALIGN[command]!;
      const delimiter = rows[1];
      if (c >= delimiter.cells.length) return null;
      const changes = rewriteRows(state, grid, (i, cells) => {
        if (i !== 1) return null;
        cells[c] = alignedCell(cells[c], align);
        return cells;
      });
      if (!changes.length) return null;
      return { changes, userEvent: 'input', scrollIntoView: true };
    }
  }
}

// ---- inserting a table ----

/** A new table's Markdown: a header, a delimiter row and rows − 1 body rows of empty cells. */
export function newTable(rows: number, columns: number): string {
  const line = (cell: string) => `|${Array<string>(columns).fill(cell).join('|')}|`;
  return [
    line(EMPTY_CELL),
    line(NEW_DELIMITER_CELL),
    ...Array<string>(Math.max(0, rows - 1)).fill(line(EMPTY_CELL)),
  ].join('\n');
}
