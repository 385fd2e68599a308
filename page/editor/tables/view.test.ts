// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { createCommandRegistry, reserveCommandOrder } from '../../base/commands';
import { installSlashMenu } from '../slash';
import { sizeText } from './picker';
import { installTables, tableCommands } from './view';
import { shownLines, type, writeEditor, type WriteEditor } from '../../testing/write-fixture';

let open: WriteEditor | null = null;
afterEach(() => {
  open?.destroy();
  open = null;
  document.querySelector('#table-picker')?.remove();
});

const KEYS: Record<string, [string, number]> = {
  Tab: ['Tab', 9],
  Enter: ['Enter', 13],
  Home: ['Home', 36],
  End: ['End', 35],
  Backspace: ['Backspace', 8],
  ArrowUp: ['ArrowUp', 38],
  ArrowDown: ['ArrowDown', 40],
  ArrowLeft: ['ArrowLeft', 37],
  ArrowRight: ['ArrowRight', 39],
  Escape: ['Escape', 27],
};

function pressOn(target: EventTarget, name: string, options: { shift?: boolean; ctrl?: boolean } = {}): void {
  const [key, keyCode] = KEYS[name] ?? [name, 0];
  target.dispatchEvent(
    new KeyboardEvent('keydown', {
      key,
      keyCode,
      shiftKey: options.shift,
      ctrlKey: options.ctrl,
      bubbles: true,
      cancelable: true,
    }),
  );
}

/** A Write-mode editor with the table keys and commands; "‸" marks the caret. */
function tableEditor(text: string) {
  const caret = Math.max(0, text.indexOf('‸'));
  const ed = writeEditor(text.replace('‸', ''));
  open = ed;
  installTables(ed.editor);
  const registry = createCommandRegistry();
  reserveCommandOrder(registry);
  registry.registerCommands(...tableCommands({ view: ed.view, canEdit: () => ed.editor.canEdit() }));
  ensureSyntaxTree(ed.view.state, ed.view.state.doc.length, 5000);
  ed.view.dispatch({ selection: EditorSelection.cursor(caret) });
  return { ...ed, registry };
}

const withCaret = (ed: WriteEditor) => {
  const { from, to } = ed.view.state.selection.main;
  const doc = ed.view.state.doc.toString();
  return from === to
    ? doc.slice(0, from) + '‸' + doc.slice(from)
    : `${doc.slice(0, from)}«${doc.slice(from, to)}»${doc.slice(to)}`;
};

describe('a table in the Write-mode editor', () => {
  it('shows no pipes and no delimiter row, and the cells as boxes', () => {
    const ed = tableEditor('| a \\| b | c |\n| --- | --- |\n| 1 |  |');
    expect(shownLines(ed.view)).toEqual(['a | b c', '', '1 \u200b']);
    const row = ed.view.contentDOM.querySelector('.cm-table-header')!;
    expect(row.getAttribute('data-table')).toBe('0');
    expect([...ed.view.contentDOM.querySelectorAll('.cm-cell')].map((c) => c.className)).toEqual([
      'cm-cell cm-cell-first cm-col-0',
      'cm-cell cm-col-1',
      'cm-cell cm-cell-first cm-col-0',
      'cm-cell cm-col-1 cm-cell-empty',
    ]);
  });

  it('sizes the columns from a style sheet of its own, which a widening keystroke changes without drawing the rows again', () => {
    const ed = tableEditor('| a | bb |\n| --- | --- |\n| 1‸ | 2 |\n\nAfter');
    const scope = ed.view.dom.getAttribute('data-table-widths');
    const sheet = () =>
      [...document.querySelectorAll('style')]
        .flatMap((s) => [...(s.sheet?.cssRules ?? [])] as CSSStyleRule[])
        .filter((r) => r.selectorText?.startsWith(`[data-table-widths="${scope}"]`))
        .map(
          (r) =>
            `${r.selectorText.slice(`[data-table-widths="${scope}"] `.length)} ${r.style.getPropertyValue('min-width')}`,
        );
    expect(sheet()).toEqual([
      '.cm-table-row[data-table="0"] .cm-col-0 2ch',
      '.cm-table-row[data-table="0"] .cm-col-1 2ch',
    ]);
    const header = () => [...ed.view.contentDOM.querySelectorAll('.cm-table-header .cm-cell')];
    const cells = header();
    type(ed.view, '234');
    expect(sheet()).toEqual([
      '.cm-table-row[data-table="0"] .cm-col-0 4ch',
      '.cm-table-row[data-table="0"] .cm-col-1 2ch',
    ]);
    expect(header()).toEqual(cells);
    expect(header().every((cell, i) => cell === cells[i] && !cell.hasAttribute('style'))).toBe(true);
    // Leaving Write mode takes the sheet away.
    ed.editor.setMode('source');
    expect(sheet()).toEqual([]);
  });

  it('keeps the pipes, dimmed, with the syntax shown', () => {
    const ed = tableEditor('| a | b |\n| --- | --- |');
    ed.settings.showSyntax.set(true);
    expect(shownLines(ed.view)).toEqual(['| a | b |', '| --- | --- |']);
    expect(ed.view.contentDOM.querySelectorAll('.cm-syntax').length).toBeGreaterThan(0);
  });

  it('fills a table with Tab, adds a row past the end, and leaves it with Enter on the empty row; one undo takes back a step', () => {
    const ed = tableEditor('|  |  |\n| --- | --- |\n‸');
    ed.view.dispatch({ selection: EditorSelection.cursor(2) });
    type(ed.view, 'Name');
    pressOn(ed.view.contentDOM, 'Tab');
    type(ed.view, 'Qty');
    pressOn(ed.view.contentDOM, 'Tab');
    type(ed.view, 'mug');
    pressOn(ed.view.contentDOM, 'Tab');
    type(ed.view, '1|2');
    expect(withCaret(ed)).toBe('| Name | Qty |\n| --- | --- |\n| mug | 1\\|2‸ |\n');
    pressOn(ed.view.contentDOM, 'Tab');
    expect(withCaret(ed)).toBe('| Name | Qty |\n| --- | --- |\n| mug | 1\\|2 |\n| ‸ |  |\n');
    pressOn(ed.view.contentDOM, 'Enter');
    expect(withCaret(ed)).toBe('| Name | Qty |\n| --- | --- |\n| mug | 1\\|2 |\n\n‸\n');
    undo(ed.view);
    expect(ed.view.state.doc.toString()).toBe('| Name | Qty |\n| --- | --- |\n| mug | 1\\|2 |\n|  |  |\n');
  });

  it('moves with Shift+Tab, Home and End, and the cursor never rests on the delimiter row', () => {
    const ed = tableEditor('| a | b |\n| --- | --- |\n| 1 | 2‸ |');
    pressOn(ed.view.contentDOM, 'Home');
    expect(withCaret(ed)).toBe('| a | b |\n| --- | --- |\n| ‸1 | 2 |');
    pressOn(ed.view.contentDOM, 'Tab', { shift: true });
    expect(withCaret(ed)).toBe('| a | «b» |\n| --- | --- |\n| 1 | 2 |');
    pressOn(ed.view.contentDOM, 'End');
    expect(withCaret(ed)).toBe('| a | b‸ |\n| --- | --- |\n| 1 | 2 |');
    ed.view.dispatch({ selection: EditorSelection.cursor(ed.view.state.doc.line(2).from + 3) });
    expect(ed.view.state.doc.lineAt(ed.view.state.selection.main.head).number).not.toBe(2);
  });

  it('Ctrl+Enter off a task line opens a row below, as Enter does', () => {
    const ed = tableEditor('| a | b |\n| --- | --- |\n| 1‸ | 2 |');
    pressOn(ed.view.contentDOM, 'Enter', { ctrl: true });
    expect(withCaret(ed)).toBe('| a | b |\n| --- | --- |\n| 1 | 2 |\n| ‸ |  |');
  });

  it('Backspace at the start of a cell keeps the pipe; over two cells removes only their contents', () => {
    const ed = tableEditor('| a | b |\n| --- | --- |\n| 1 | ‸2 |');
    pressOn(ed.view.contentDOM, 'Backspace');
    expect(ed.view.state.doc.line(3).text).toBe('| 1 | 2 |');
    ed.view.dispatch({ selection: EditorSelection.range(2, ed.view.state.doc.length - 2) });
    pressOn(ed.view.contentDOM, 'Backspace');
    expect(ed.view.state.doc.toString()).toBe('|  |  |\n| --- | --- |\n|  |  |');
  });

  it('offers the Table submenu only in a table, with its conditions and ticks, and runs a command', () => {
    const ed = tableEditor('Text‸\n\n| a | b |\n| :-- | --- |\n| 1 | 2 |');
    const state = (id: string) => ({
      enabled: ed.registry.getCommand(id)!.enabled!(),
      checked: ed.registry.getCommand(id)!.checked?.(),
    });
    expect(state('format.table.rowBelow').enabled).toBe(false);
    ed.view.dispatch({ selection: EditorSelection.cursor(ed.view.state.doc.toString().indexOf('1')) });
    expect(state('format.table.alignLeft')).toEqual({ enabled: true, checked: true });
    expect(state('format.table.alignRight')).toEqual({ enabled: true, checked: false });
    expect(state('format.table.rowUp').enabled).toBe(false);
    expect(state('format.table.colLeftMove').enabled).toBe(false);
    expect(ed.registry.getCommand('format.table.alignCenter')!.submenu).toBe('Table');
    expect(ed.registry.run('format.table.alignRight')).toBe(true);
    expect(ed.view.state.doc.line(4).text).toBe('| ---: | --- |');
    expect(state('format.table.alignRight').checked).toBe(true);
  });

  it('leaves a table alone in Source mode: Tab and a typed pipe are plain', () => {
    const ed = tableEditor('| a‸ | b |\n| --- | --- |');
    ed.editor.setMode('source');
    type(ed.view, '|');
    expect(ed.view.state.doc.line(1).text).toBe('| a| | b |');
  });
});

describe('the table picker', () => {
  it('opens from the slash menu at 3 by 3, takes the arrow keys and inserts with Enter', () => {
    const ed = tableEditor('Intro\n\n‸');
    installSlashMenu(ed.editor, ed.registry);
    type(ed.view, '/table');
    pressOn(ed.view.contentDOM, 'Enter');
    const picker = document.getElementById('table-picker')!;
    expect(picker.getAttribute('role')).toBe('dialog');
    expect(picker.getAttribute('aria-label')).toBe('Insert table');
    expect(picker.querySelectorAll('button')).toHaveLength(64);
    expect(picker.querySelector('button')!.getAttribute('aria-label')).toBe('1 by 1');
    expect(picker.querySelector('[aria-live]')!.textContent).toBe('3 rows by 3 columns');
    expect(picker.querySelectorAll('button.chosen')).toHaveLength(9);
    expect(ed.view.state.doc.toString()).toBe('Intro\n\n');
    pressOn(document.activeElement!, 'ArrowUp');
    pressOn(document.activeElement!, 'ArrowLeft');
    expect(picker.querySelector('[aria-live]')!.textContent).toBe('2 rows by 2 columns');
    pressOn(document.activeElement!, 'Enter');
    expect(document.getElementById('table-picker')).toBeNull();
    expect(withCaret(ed)).toBe('Intro\n\n| ‸ |  |\n| --- | --- |\n|  |  |\n');
  });

  it('follows the pointer, keeps the size within 1 to 8, and closes with Escape without inserting', () => {
    const ed = tableEditor('‸');
    ed.registry.run('insert.table');
    const picker = document.getElementById('table-picker')!;
    const button = picker.querySelector('[aria-label="8 by 2"]')!;
    button.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    expect(picker.querySelector('[aria-live]')!.textContent).toBe('8 rows by 2 columns');
    expect(picker.querySelectorAll('button.chosen')).toHaveLength(16);
    pressOn(picker, 'ArrowDown');
    expect(picker.querySelector('[aria-live]')!.textContent).toBe('8 rows by 2 columns');
    pressOn(picker, 'Escape');
    expect(document.getElementById('table-picker')).toBeNull();
    expect(ed.view.state.doc.toString()).toBe('');
  });

  it('closes when the focus leaves it', () => {
    const ed = tableEditor('‸');
    ed.registry.run('insert.table');
    const outside = document.body.appendChild(document.createElement('button'));
    outside.focus();
    expect(document.getElementById('table-picker')).toBeNull();
    expect(ed.view.state.doc.toString()).toBe('');
    outside.remove();
  });

  it('inserts the clicked size', () => {
    const ed = tableEditor('Text‸');
    ed.registry.run('insert.table');
    document.querySelector<HTMLElement>('#table-picker [aria-label="1 by 1"]')!.click();
    expect(withCaret(ed)).toBe('Text\n\n| ‸ |\n| --- |\n');
  });

  it.each([
    [1, 1, '1 row by 1 column'],
    [1, 4, '1 row by 4 columns'],
    [5, 1, '5 rows by 1 column'],
  ])('reads %d by %d as %j', (rows, columns, text) => {
    expect(sizeText(rows, columns)).toBe(text);
  });
});
