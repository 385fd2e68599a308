// The comparison on screen: a table of two columns, the earlier text beside
// the later, one row per change or unchanged stretch. Removed words are del
// elements on the left, added ones ins elements on the right; folded
// stretches open a few hundred lines at a time, and every change is a row the
// keyboard can reach.

import type { Part } from './compare';
import { lineCount, type Row } from './rows';

/** Lines a fold opens with one press. */
export const OPEN_LINES = 400;
/** A side of a change longer than this shows in pieces of this size. */
export const CLIP_UNITS = 60_000;

const plural = (n: number, one: string, many: string) => `${n.toLocaleString('en-US')} ${n === 1 ? one : many}`;

export const foldLabel = (lines: number) => `Show ${plural(lines, 'unchanged line', 'unchanged lines')}`;

/** "4 words added, 2 removed" and the like. */
export function changeSummary(added: number, removed: number): string {
  if (added && removed) return `${plural(added, 'word', 'words')} added, ${removed.toLocaleString('en-US')} removed`;
  if (added) return `${plural(added, 'word', 'words')} added`;
  if (removed) return `${plural(removed, 'word', 'words')} removed`;
  return 'Spaces or line breaks changed';
}

export interface ComparisonLabels {
  /** The column of the earlier text ("Today, 14:05", "On disk"). */
  earlier: string;
  /** The column of the later text ("Current text"). */
  later: string;
  /** The table's name. */
  name: string;
}

function el<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  cls?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** One side's text of a change, its own words marked. */
function fillSide(cell: HTMLElement, parts: readonly Part[], side: 'del' | 'ins'): void {
  const doc = cell.ownerDocument;
  const shown = parts.filter((part) => part.kind === 'same' || part.kind === side);
  let budget = CLIP_UNITS;
  let index = 0;
  let offset = 0;
  const more = el(doc, 'button', 'cmp-more');
  more.type = 'button';
  const showPiece = () => {
    const piece = doc.createDocumentFragment();
    budget = CLIP_UNITS;
    while (index < shown.length && budget > 0) {
      const part = shown[index];
      const take = Math.min(part.text.length - offset, budget);
      const text = part.text.slice(offset, offset + take);
      piece.append(part.kind === 'same' ? doc.createTextNode(text) : el(doc, part.kind, undefined, text));
      budget -= take;
      offset += take;
      if (offset >= part.text.length) {
        index++;
        offset = 0;
      }
    }
    more.before(piece);
    let rest = 0;
    for (let i = index; i < shown.length; i++)
      rest += lineCount(i === index ? shown[i].text.slice(offset) : shown[i].text);
    if (index < shown.length) more.textContent = `Show ${plural(Math.max(rest, 1), 'more line', 'more lines')}`;
    else more.remove();
  };
  cell.append(more);
  more.addEventListener('click', () => {
    showPiece();
    if (!more.isConnected) cell.closest('tr')?.focus();
  });
  showPiece();
}

function sameRow(doc: Document, text: string): HTMLTableRowElement {
  const row = el(doc, 'tr', 'cmp-same');
  for (let i = 0; i < 2; i++) row.append(el(doc, 'td', undefined, text));
  return row;
}

function changeRow(doc: Document, row: Extract<Row, { kind: 'change' }>, total: number): HTMLTableRowElement {
  const tr = el(doc, 'tr', 'cmp-change');
  tr.tabIndex = 0;
  tr.dataset.change = String(row.number);
  const earlier = el(doc, 'td');
  // Read first by a screen reader, which tells the ins and del elements apart itself.
  earlier.append(
    el(
      doc,
      'span',
      'visually-hidden',
      `Change ${row.number} of ${total}, ${changeSummary(row.added, row.removed).toLowerCase()}. `,
    ),
  );
  const later = el(doc, 'td');
  tr.append(earlier, later);
  fillSide(earlier, row.parts, 'del');
  fillSide(later, row.parts, 'ins');
  return tr;
}

function foldRow(doc: Document, row: Extract<Row, { kind: 'fold' }>): HTMLTableRowElement {
  const tr = el(doc, 'tr', 'cmp-fold');
  const cell = el(doc, 'td');
  cell.colSpan = 2;
  const button = el(doc, 'button', 'cmp-unfold', foldLabel(row.lines));
  button.type = 'button';
  button.setAttribute('aria-expanded', 'false');
  let rest = row.text;
  button.addEventListener('click', () => {
    let cut = 0;
    for (let i = 0; i < OPEN_LINES && cut < rest.length; i++) {
      const lf = rest.indexOf('\n', cut);
      cut = lf === -1 ? rest.length : lf + 1;
    }
    const opened = sameRow(doc, rest.slice(0, cut));
    opened.tabIndex = -1;
    tr.before(opened);
    rest = rest.slice(cut);
    if (rest === '') {
      tr.remove();
      opened.focus();
    } else {
      button.textContent = foldLabel(lineCount(rest));
    }
  });
  cell.append(button);
  tr.append(cell);
  return tr;
}

/** The comparison table for the rows. */
export function renderComparison(doc: Document, rows: readonly Row[], labels: ComparisonLabels): HTMLTableElement {
  const table = el(doc, 'table', 'cmp');
  table.setAttribute('aria-label', labels.name);
  const head = el(doc, 'thead');
  const headings = el(doc, 'tr');
  for (const text of [labels.earlier, labels.later]) {
    const th = el(doc, 'th', undefined, text);
    th.scope = 'col';
    headings.append(th);
  }
  head.append(headings);
  const body = el(doc, 'tbody');
  const total = rows.filter((row) => row.kind === 'change').length;
  for (const row of rows) {
    if (row.kind === 'same') body.append(sameRow(doc, row.text));
    else if (row.kind === 'fold') body.append(foldRow(doc, row));
    else body.append(changeRow(doc, row, total));
  }
  if (rows.length === 0) {
    const tr = el(doc, 'tr', 'cmp-same');
    const td = el(doc, 'td', 'cmp-empty', 'Both are empty.');
    td.colSpan = 2;
    tr.append(td);
    body.append(tr);
  }
  table.append(head, body);
  // Up and Down move between changes when one has the keyboard.
  table.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const row = (event.target as HTMLElement).closest?.('tr.cmp-change');
    if (!row) return;
    if (moveToChange(table, event.key === 'ArrowDown' ? 1 : -1)) event.preventDefault();
  });
  return table;
}

/** Moves the keyboard to the next (1) or previous (-1) change; false when there is none that way. */
export function moveToChange(table: HTMLTableElement, direction: 1 | -1): boolean {
  const changes = [...table.querySelectorAll<HTMLTableRowElement>('tr.cmp-change')];
  if (changes.length === 0) return false;
  const active = table.ownerDocument.activeElement;
  const at = changes.findIndex((row) => row === active || row.contains(active));
  let next: HTMLTableRowElement | undefined;
  if (at >= 0) next = changes[at + direction];
  else next = direction === 1 ? changes[0] : changes[changes.length - 1];
  if (!next) return false;
  next.focus();
  next.scrollIntoView?.({ block: 'nearest' });
  return true;
}
