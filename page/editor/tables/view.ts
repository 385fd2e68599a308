// Tables in Write mode as the writer meets them: keys that move between
// cells, a typed pipe kept inside its cell, rows that scroll sideways
// together, the Table submenu's commands and the picker that inserts a table.

import { Prec, type EditorState, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView, keymap, ViewPlugin, type PluginValue, type ViewUpdate } from '@codemirror/view';
import type { Command } from '../../base/shortcuts';
import { insertBlock, taskAt } from '../blocks';
import { reportPreviewFault } from '../preview/preview';
import { showSyntaxFacet, type MirnEditor } from '../setup';
import {
  columnAlignment,
  deleteCells,
  enterKey,
  newTable,
  NOTHING,
  rowEdge,
  tabKey,
  tableCommand,
  tableCommandEnabled,
  typedPipe,
  type TableCommand,
} from './edit';
import { tableWidths } from './draw';
import { openTablePicker } from './picker';
import './table.css';

// ---- keys ----

type Rule = (state: EditorState) => TransactionSpec | null;

const key = (name: string, rule: Rule) => (view: EditorView) => {
  if (view.state.facet(showSyntaxFacet)) return false;
  let edit: TransactionSpec | null = null;
  try {
    edit = rule(view.state);
  } catch (error) {
    reportPreviewFault(`the table ${name} key`, error);
    return false;
  }
  if (!edit) return false;
  if (edit !== NOTHING) view.dispatch(edit);
  return true;
};

const tableKeys = Prec.highest(
  keymap.of([
    { key: 'Home', run: key('Home', (s) => rowEdge(s, false)) },
    { key: 'End', run: key('End', (s) => rowEdge(s, true)) },
    { key: 'Tab', run: key('Tab', (s) => tabKey(s, false)) },
    { key: 'Shift-Tab', run: key('Shift+Tab', (s) => tabKey(s, true)) },
    { key: 'Enter', run: key('Enter', enterKey) },
    { key: 'Mod-Enter', run: key('Ctrl+Enter', (s) => (taskAt(s) ? null : enterKey(s))) },
    { key: 'Backspace', run: key('Backspace', deleteCells) },
    { key: 'Delete', run: key('Delete', deleteCells) },
  ]),
);

const pipeInput = Prec.highest(
  EditorView.inputHandler.of((view, from, to, text) => {
    if (view.state.facet(showSyntaxFacet)) return false;
    let edit: TransactionSpec | null = null;
    try {
      edit = typedPipe(view.state, from, to, text);
    } catch (error) {
      reportPreviewFault('the typed pipe', error);
    }
    if (!edit) return false;
    view.dispatch(edit);
    return true;
  }),
);

// ---- sideways scrolling ----

const EDGE = 40;

const rowsOf = (view: EditorView, table: string) =>
  view.contentDOM.querySelectorAll<HTMLElement>(`.cm-table-row[data-table="${CSS.escape(table)}"]`);

class TableScroll implements PluginValue {
  /** Sideways offset by table start. */
  private offsets = new Map<number, number>();
  /** The offset each drawn row was last given. */
  private applied = new WeakMap<HTMLElement, number>();
  private follow = false;
  private redraw = 0;
  private readonly onScroll = (event: Event) => {
    const row = event.target as HTMLElement;
    if (!(row instanceof HTMLElement) || !row.classList.contains('cm-table-row')) return;
    const table = row.dataset.table;
    if (table === undefined) return;
    this.redrawCaret();
    const offset = row.scrollLeft;
    this.applied.set(row, offset);
    if (this.offsets.get(Number(table)) === offset) return;
    this.offsets.set(Number(table), offset);
    for (const other of rowsOf(this.view, table)) {
      if (other === row) continue;
      this.applied.set(other, offset);
      if (Math.abs(other.scrollLeft - offset) >= 1) other.scrollLeft = offset;
    }
  };

  constructor(private readonly view: EditorView) {
    view.contentDOM.addEventListener('scroll', this.onScroll, true);
  }

  // The editor draws the caret and the selection where the text was before a
  // row scrolled; the selection set again has them drawn where it is now.
  private redrawCaret(): void {
    if (this.redraw) return;
    this.redraw = requestAnimationFrame(() => {
      this.redraw = 0;
      const state = this.view.state;
      if (state.doc.lineAt(state.selection.main.head).text.includes('|'))
        this.view.dispatch({ selection: state.selection });
    });
  }

  update(update: ViewUpdate): void {
    if (update.docChanged && this.offsets.size) {
      const next = new Map<number, number>();
      for (const [start, offset] of this.offsets) next.set(update.changes.mapPos(start, 1), offset);
      this.offsets = next;
    }
    const state = update.state;
    // Only a line with a pipe can be a table row. The caret's row follows it when
    // it moves, and again when the row is drawn anew (marks on its words come
    // later than the caret), so that the caret is never left outside it.
    const redrawn = update.geometryChanged || update.transactions.some((tr) => tr.effects.length > 0);
    if ((update.selectionSet || redrawn) && state.doc.lineAt(state.selection.main.head).text.includes('|'))
      this.follow = true;
    // A row drawn afresh (new text, new marks on its words) starts unscrolled;
    // a caret moved elsewhere, with nothing redrawn, needs nothing.
    if (this.follow || ((update.docChanged || update.viewportChanged || redrawn) && this.offsets.size)) this.measure();
  }

  /** One pass after the view is drawn: the cursor's cell kept in sight, then every drawn row given its table's offset. */
  private measure(): void {
    const view = this.view;
    view.requestMeasure({
      key: this,
      read: () => {
        const follow = this.follow;
        this.follow = false;
        return follow ? this.cursorOffset() : null;
      },
      write: (result) => {
        if (result) this.offsets.set(result.table, result.offset);
        // Setting an offset lays the page out: only rows that are new or behind are set.
        let moved = false;
        for (const row of view.contentDOM.querySelectorAll<HTMLElement>('.cm-table-row[data-table]')) {
          const offset = this.offsets.get(Number(row.dataset.table)) ?? 0;
          if (this.applied.get(row) === offset) continue;
          this.applied.set(row, offset);
          if (Math.abs(row.scrollLeft - offset) >= 1) {
            row.scrollLeft = offset;
            moved = true;
          }
        }
        // The caret was measured before its row moved; its scroll event may come too late to say so.
        if (moved) this.redrawCaret();
        // A caret beyond a row's edge, before the row followed it, may have scrolled the whole text sideways.
        if (view.lineWrapping && view.scrollDOM.scrollLeft !== 0) view.scrollDOM.scrollLeft = 0;
      },
    });
  }

  /** The offset that keeps the cursor's cell at least 40 px inside its row. */
  private cursorOffset(): { table: number; offset: number } | null {
    const view = this.view;
    const head = view.state.selection.main.head;
    if (head < view.viewport.from || head > view.viewport.to) return null;
    const { node } = view.domAtPos(head);
    const element = node instanceof HTMLElement ? node : node.parentElement;
    const row = element?.closest<HTMLElement>('.cm-table-row');
    if (!row || row.dataset.table === undefined || row.classList.contains('cm-table-delim')) return null;
    const caret = view.coordsAtPos(head);
    if (!caret) return null;
    const box = row.getBoundingClientRect();
    const cell = element?.closest('.cm-cell')?.getBoundingClientRect();
    const fits = cell && cell.width <= box.width - 2 * EDGE;
    const left = fits ? cell.left : caret.left;
    const right = fits ? cell.right : caret.right;
    let offset = row.scrollLeft;
    if (left < box.left + EDGE) offset -= box.left + EDGE - left;
    else if (right > box.right - EDGE) offset += right - (box.right - EDGE);
    return { table: Number(row.dataset.table), offset: Math.max(0, Math.round(offset)) };
  }

  destroy(): void {
    cancelAnimationFrame(this.redraw);
    this.view.contentDOM.removeEventListener('scroll', this.onScroll, true);
  }
}

export const tableScroll = ViewPlugin.fromClass(TableScroll);

/** The mode extension `writing.tables`. */
export const writingTables: Extension = [tableKeys, pipeInput, tableScroll, tableWidths];

// ---- commands ----

const TABLE_COMMANDS: [TableCommand, string][] = [
  ['rowAbove', 'Insert Row Above'],
  ['rowBelow', 'Insert Row Below'],
  ['colLeft', 'Insert Column Left'],
  ['colRight', 'Insert Column Right'],
  ['deleteRow', 'Delete Row'],
  ['deleteCol', 'Delete Column'],
  ['rowUp', 'Move Row Up'],
  ['rowDown', 'Move Row Down'],
  ['colLeftMove', 'Move Column Left'],
  ['colRightMove', 'Move Column Right'],
  ['alignLeft', 'Align Column Left'],
  ['alignCenter', 'Align Column Centre'],
  ['alignRight', 'Align Column Right'],
];

const TICKS: Partial<Record<TableCommand, 'left' | 'center' | 'right'>> = {
  alignLeft: 'left',
  alignCenter: 'center',
  alignRight: 'right',
};

export interface TableHost {
  readonly view: EditorView;
  canEdit(): boolean;
}

/** The Table submenu's commands and `insert.table`. */
export function tableCommands(host: TableHost): Command[] {
  const { view } = host;
  const commands = TABLE_COMMANDS.map(([name, label]): Command => {
    const command: Command = {
      id: `format.table.${name}`,
      label,
      menu: 'format',
      section: 'table',
      submenu: 'Table',
      enabled: () => host.canEdit() && tableCommandEnabled(view.state, name),
      run: () => {
        const edit = host.canEdit() ? tableCommand(view.state, name) : null;
        if (edit) view.dispatch(edit);
        view.focus();
      },
    };
    const tick = TICKS[name];
    if (tick) command.checked = () => columnAlignment(view.state) === tick;
    return command;
  });
  commands.push({
    id: 'insert.table',
    label: 'Table…',
    menu: 'insert',
    section: 'block',
    enabled: () => host.canEdit(),
    run: () => {
      openTablePicker(view, (rows, columns) => {
        if (host.canEdit()) view.dispatch(insertBlock(view.state, newTable(rows, columns), 2));
      });
    },
  });
  return commands;
}

/** Adds the table keys and scrolling to Write mode. */
export function installTables(editor: MirnEditor): void {
  editor.registerModeExtension('writing.tables', () => writingTables, ['write']);
}
