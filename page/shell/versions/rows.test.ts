// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { compareNow } from './compare';
import { comparisonRows, lineCount, sideText, type Row } from './rows';
import { CLIP_UNITS, OPEN_LINES, renderComparison } from './view';

const numbered = (from: number, to: number) =>
  Array.from({ length: to - from }, (_, i) => `line ${from + i}\n`).join('');
const kinds = (rows: Row[]) =>
  rows.map((r) => (r.kind === 'fold' ? `fold ${r.lines}` : r.kind === 'same' ? `same ${lineCount(r.text)}` : 'change'));
// Every row's text in order, each side, gives that side back.
const joined = (rows: Row[], side: 'del' | 'ins') =>
  rows.map((r) => (r.kind === 'change' ? sideText(r.parts, side) : r.text)).join('');

afterEach(() => document.body.replaceChildren());

describe('folding the unchanged stretches', () => {
  const earlier = numbered(0, 100);
  const later = earlier.replace('line 10\n', 'line ten\n').replace('line 80\n', 'line eighty\n');
  const rows = comparisonRows(compareNow(earlier, later).parts);

  it('keeps two lines on each side of a change and folds the rest, to the very ends', () => {
    expect(kinds(rows)).toEqual([
      'fold 8',
      'same 2',
      'change',
      'same 2',
      'fold 65',
      'same 2',
      'change',
      'same 2',
      'fold 17',
    ]);
    expect(joined(rows, 'del')).toBe(earlier);
    expect(joined(rows, 'ins')).toBe(later);
    const first = rows[2] as Extract<Row, { kind: 'change' }>;
    expect(first.parts).toEqual([
      { kind: 'same', text: 'line ' },
      { kind: 'del', text: '10' },
      { kind: 'ins', text: 'ten' },
      { kind: 'same', text: '\n' },
    ]);
    expect([first.number, first.added, first.removed]).toEqual([1, 1, 1]);
  });

  it('folds nothing that would hide two lines or fewer', () => {
    const short = comparisonRows(compareNow('a\nb\nc\nd\ne\nf\ng\n', 'a\nb\nc\nX\ne\nf\ng\n').parts);
    expect(kinds(short)).toEqual(['same 3', 'change', 'same 3']);
    const six = comparisonRows(compareNow('x\n1\n2\n3\n4\n5\n6\ny\n', 'X\n1\n2\n3\n4\n5\n6\nY\n').parts);
    expect(kinds(six)).toEqual(['change', 'same 6', 'change']);
  });

  it('puts two changes on one line into one row, with the whole line', () => {
    const row = comparisonRows(compareNow('a b c d e\n', 'a B c D e\n').parts);
    expect(kinds(row)).toEqual(['change']);
    expect(sideText((row[0] as Extract<Row, { kind: 'change' }>).parts, 'ins')).toBe('a B c D e\n');
  });

  it('shows an emptied document as one change of all its lines', () => {
    const emptied = comparisonRows(compareNow(numbered(0, 500), '').parts);
    expect(kinds(emptied)).toEqual(['change']);
    expect((emptied[0] as Extract<Row, { kind: 'change' }>).removed).toBe(1000);
  });
});

describe('the comparison table', () => {
  const labels = { earlier: 'Today, 14:05', later: 'Current text', name: 'Today, 14:05 beside the current text' };

  it('names its columns and marks removed words on the left, added ones on the right', () => {
    const rows = comparisonRows(compareNow('Keep this.\nThe quick fox.\n', 'Keep this.\nThe slow fox.\n').parts);
    const table = renderComparison(document, rows, labels);
    document.body.append(table);
    expect(table.getAttribute('aria-label')).toBe(labels.name);
    expect([...table.querySelectorAll('th')].map((th) => [th.textContent, th.scope])).toEqual([
      ['Today, 14:05', 'col'],
      ['Current text', 'col'],
    ]);
    const change = table.querySelector<HTMLTableRowElement>('tr.cmp-change')!;
    const [left, right] = change.cells;
    expect([...left.querySelectorAll('del')].map((d) => d.textContent)).toEqual(['quick']);
    expect(left.querySelector('ins')).toBeNull();
    expect([...right.querySelectorAll('ins')].map((d) => d.textContent)).toEqual(['slow']);
    expect(right.querySelector('del')).toBeNull();
    expect(left.textContent).toBe('Change 1 of 1, 1 word added, 1 removed. The quick fox.\n');
    expect(right.textContent).toBe('The slow fox.\n');
    expect(change.tabIndex).toBe(0);
  });

  it('opens a fold a few hundred lines at a time, then gives the keyboard to the last lines opened', () => {
    const lines = OPEN_LINES + 150;
    const earlier = `first\n${numbered(0, lines)}last\n`;
    const rows = comparisonRows(compareNow(earlier, earlier.replace('first', 'First').replace('last', 'Last')).parts);
    const table = renderComparison(document, rows, labels);
    document.body.append(table);
    const fold = table.querySelector<HTMLButtonElement>('.cmp-unfold')!;
    expect(fold.textContent).toBe(`Show ${(lines - 4).toLocaleString('en-US')} unchanged lines`);
    expect(fold.getAttribute('aria-expanded')).toBe('false');
    fold.click();
    expect(fold.textContent).toBe(`Show ${lines - 4 - OPEN_LINES} unchanged lines`);
    fold.click();
    expect(table.querySelector('.cmp-unfold')).toBeNull();
    expect(document.activeElement?.closest('tr')?.className).toBe('cmp-same');
    // Every line is there once on each side.
    const body = table.tBodies[0].cloneNode(true) as HTMLElement;
    body.querySelectorAll('.visually-hidden').forEach((label) => label.remove());
    expect([...(body as HTMLTableSectionElement).rows].map((tr) => tr.cells[0].textContent).join('')).toBe(earlier);
  });

  it('moves between changes with Up and Down', () => {
    const earlier = numbered(0, 40);
    const later = earlier
      .replace('line 5\n', 'line five\n')
      .replace('line 20\n', 'line twenty\n')
      .replace('line 35\n', 'x\n');
    const table = renderComparison(document, comparisonRows(compareNow(earlier, later).parts), labels);
    document.body.append(table);
    const changes = [...table.querySelectorAll<HTMLTableRowElement>('tr.cmp-change')];
    expect(changes.map((r) => r.dataset.change)).toEqual(['1', '2', '3']);
    changes[0].focus();
    const key = (k: string) =>
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    key('ArrowDown');
    expect(document.activeElement).toBe(changes[1]);
    key('ArrowDown');
    key('ArrowDown');
    expect(document.activeElement).toBe(changes[2]);
    key('ArrowUp');
    expect(document.activeElement).toBe(changes[1]);
  });

  it('shows a very long change in pieces', () => {
    const long = 'word '.repeat((CLIP_UNITS * 2.5) / 5).replace(/(word ){10}/g, '$&\n');
    const table = renderComparison(document, comparisonRows(compareNow(long, '').parts), labels);
    const [left, right] = table.querySelector<HTMLTableRowElement>('tr.cmp-change')!.cells;
    const more = () => left.querySelector<HTMLButtonElement>('.cmp-more');
    expect(left.querySelector('del')!.textContent!.length).toBe(CLIP_UNITS);
    expect(more()!.textContent).toMatch(/^Show [\d,]+ more lines$/);
    more()!.click();
    more()!.click();
    expect(more()).toBeNull();
    expect([...left.querySelectorAll('del')].map((d) => d.textContent).join('')).toBe(long);
    expect(right.textContent).toBe('');
  });
});
