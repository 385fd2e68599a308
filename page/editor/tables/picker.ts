// The table picker: a grid of 8 × 8 sizes shown at the cursor; the pointer or
// the arrow keys choose rows and columns, Enter or Space inserts.

import { keepFocus } from '../focus-return';
import type { EditorView } from '@codemirror/view';

const SIZE = 8;
const START = 3;

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The picker's live text for a size. */
export function sizeText(rows: number, columns: number): string {
  return `${plural(rows, 'row')} by ${plural(columns, 'column')}`;
}

let open: { close(refocus: boolean): void } | null = null;

/** Closes an open picker, if there is one. */
export function closeTablePicker(): void {
  open?.close(false);
}

/** Opens the picker 6 px below the cursor; `insert` gets the chosen size. */
export function openTablePicker(view: EditorView, insert: (rows: number, columns: number) => void): HTMLElement {
  closeTablePicker();
  const doc = view.dom.ownerDocument;
  const win = doc.defaultView!;
  const picker = doc.createElement('div');
  picker.id = 'table-picker';
  picker.className = 'table-picker';
  picker.setAttribute('role', 'dialog');
  picker.setAttribute('aria-label', 'Insert table');
  const grid = doc.createElement('div');
  grid.className = 'table-picker-grid';
  const label = doc.createElement('div');
  label.className = 'table-picker-label';
  label.setAttribute('aria-live', 'polite');
  const buttons: HTMLButtonElement[] = [];
  for (let r = 1; r <= SIZE; r++) {
    for (let c = 1; c <= SIZE; c++) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.tabIndex = -1;
      button.setAttribute('aria-label', `${r} by ${c}`);
      button.dataset.rows = String(r);
      button.dataset.columns = String(c);
      buttons.push(button);
      grid.append(button);
    }
  }
  picker.append(grid, label);

  let rows = START;
  let columns = START;
  const buttonAt = (r: number, c: number) => buttons[(r - 1) * SIZE + (c - 1)];
  const select = (r: number, c: number, focus: boolean) => {
    rows = Math.min(SIZE, Math.max(1, r));
    columns = Math.min(SIZE, Math.max(1, c));
    for (const b of buttons)
      b.classList.toggle('chosen', Number(b.dataset.rows) <= rows && Number(b.dataset.columns) <= columns);
    label.textContent = sizeText(rows, columns);
    const current = buttonAt(rows, columns);
    for (const b of buttons) b.tabIndex = b === current ? 0 : -1;
    if (focus) current.focus();
  };

  let closed = false;
  const giveBack = keepFocus(picker.ownerDocument);
  const close = (refocus: boolean) => {
    if (closed) return;
    closed = true;
    if (open?.close === close) open = null;
    picker.remove();
    if (refocus) giveBack();
  };
  open = { close };
  const choose = () => {
    const [r, c] = [rows, columns];
    close(false);
    insert(r, c);
    view.focus();
  };

  grid.addEventListener('mouseover', (event) => {
    const button = (event.target as HTMLElement).closest('button');
    if (button) select(Number(button.dataset.rows), Number(button.dataset.columns), false);
  });
  grid.addEventListener('click', (event) => {
    const button = (event.target as HTMLElement).closest('button');
    if (!button) return;
    select(Number(button.dataset.rows), Number(button.dataset.columns), false);
    choose();
  });
  picker.addEventListener('keydown', (event) => {
    const moves: Record<string, [number, number]> = {
      ArrowUp: [-1, 0],
      ArrowDown: [1, 0],
      ArrowLeft: [0, -1],
      ArrowRight: [0, 1],
    };
    const move = moves[event.key];
    if (move) select(rows + move[0], columns + move[1], true);
    else if (event.key === 'Enter' || event.key === ' ') choose();
    else if (event.key === 'Escape') close(true);
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  picker.addEventListener('focusout', (event) => {
    const next = event.relatedTarget as Node | null;
    if (!next || !picker.contains(next)) close(false);
  });

  doc.body.append(picker);
  select(rows, columns, false);
  const caret = view.coordsAtPos(view.state.selection.main.head);
  const size = picker.getBoundingClientRect();
  let top = (caret?.bottom ?? 0) + 6;
  let left = caret?.left ?? 0;
  top = Math.max(8, Math.min(top, win.innerHeight - 8 - size.height));
  left = Math.max(8, Math.min(left, win.innerWidth - 8 - size.width));
  picker.style.top = `${Math.round(top)}px`;
  picker.style.left = `${Math.round(left)}px`;
  buttonAt(rows, columns).focus();
  return picker;
}
