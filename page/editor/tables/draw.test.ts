import type { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { analyse, type PreviewRecord } from '../preview/preview';
import { stateOf } from '../../testing/preview-fixture';
import { showSyntaxFacet } from '../facets';
import { columnWidthRules } from './draw';

const drawn = (doc: string, syntax = false, range?: { from: number; to: number }) => {
  const state = stateOf(doc, showSyntaxFacet.of(syntax));
  return { state, record: analyse(state, range ?? { from: 0, to: state.doc.length }) };
};

// The width rules in words: "table start:column width" for each rule.
const widthsOf = (state: EditorState, from = 0, to = state.doc.length) =>
  columnWidthRules(state, from, to, '.ed').map(({ selector, width }) => {
    const [, table, column] = /^\.ed \.cm-table-row\[data-table="(\d+)"\] \.cm-col-(\d+)$/.exec(selector) ?? [selector];
    return `${table}:${column} ${width}ch`;
  });

// The record in words, as the table drawing leaves it.
function described(state: EditorState, record: PreviewRecord) {
  const text = (f: number, t: number) => state.doc.sliceString(f, t);
  const line = (at: number) => state.doc.lineAt(at).number;
  return {
    lines: Object.fromEntries(
      [...record.lines].map(([start, e]) => [
        line(start),
        `${[...e.cls].join(' ')} @${e.attrs?.['data-table'] ?? '-'}`,
      ]),
    ),
    marks: record.marks.map(
      (m) => `${text(m.from, m.to)}:${m.cls}${m.style ? ` {${m.style}}` : ''}${m.inclusive ? ' inclusive' : ''}`,
    ),
    hidden: record.hidden.map((h) => (h.widget ? `${text(h.from, h.to)}→${h.widget}:${h.label}` : text(h.from, h.to))),
    widgets: record.widgets.map(
      (w) => `${line(w.at)}:${w.at - state.doc.lineAt(w.at).from} ${w.widget}:${w.label} {${w.style}}`,
    ),
    leads: [...record.leads.values()].map((l) => `${text(l.from, l.to)}|${l.kind}`),
    tails: [...record.tails.values()].map((t) => text(t.from, t.to)),
    cells: record.cells.map((c) => text(c.from, c.to)),
    dead: [...record.dead],
  };
}

describe('a table drawn as a grid', () => {
  it('classes its rows, hides the pipes and the delimiter row, boxes the cells', () => {
    const { state, record } = drawn('Intro\n\n| Name | Qty |\n| :--- | ---: |\n| mug | 12 |');
    expect(described(state, record)).toEqual({
      lines: {
        3: 'cm-table-row cm-table-header @7',
        4: 'cm-table-row cm-table-delim @7',
        5: 'cm-table-row cm-table-last @7',
      },
      marks: [
        'Name:cm-cell cm-cell-first cm-col-0 {text-align:left} inclusive',
        'Qty:cm-cell cm-col-1 {text-align:right} inclusive',
        'mug:cm-cell cm-cell-first cm-col-0 {text-align:left} inclusive',
        '12:cm-cell cm-col-1 {text-align:right} inclusive',
      ],
      hidden: [' | →cell-gap: ', '| :--- | ---: |', ' | →cell-gap: '],
      widgets: [],
      leads: ['| |none', '| |none'],
      tails: [' |', ' |'],
      cells: ['Name', 'Qty', 'mug', '12'],
      dead: [4],
    });
    expect(widthsOf(state)).toEqual(['7:0 4.5ch', '7:1 3ch']);
  });

  it('shows an escaped pipe as a plain one, boxes an empty cell, and keeps formatting inside cells', () => {
    const { state, record } = drawn('| a \\| b |  | **c** |\n|---|---|---|');
    const d = described(state, record);
    expect(d.hidden).toEqual(['\\|→text:|', ' | →cell-gap: ', ' | →cell-gap: ', '|---|---|---|', '**', '**']);
    expect(d.widgets).toEqual(['1:11 table-cell:1 {undefined}']);
    expect(widthsOf(state)).toEqual(['0:0 5ch', '0:1 2ch', '0:2 2ch']);
    expect(d.marks).toContain('c:cm-strong');
    expect(d.cells).toEqual(['a \\| b', '', '**c**']);
  });

  it('measures wide characters twice and the column by its widest cell, not the delimiter row', () => {
    const { state } = drawn('| 日本語 | x |\n|------------|---|\n| a | b |');
    expect(widthsOf(state)).toEqual(['0:0 6ch', '0:1 2ch']);
  });

  it('measures cells as they show: the marks of formatting and links left out', () => {
    const { state } = drawn('| **bold** [link](https://example.org/long) |\n|---|');
    expect(widthsOf(state)).toEqual(['0:0 9ch']);
  });

  it('draws an indented table and one without outer pipes', () => {
    const { state, record } = drawn('  a | b\n  --|--\n  1 | 2');
    const d = described(state, record);
    expect(d.leads).toEqual(['  |none', '  |none']);
    expect(d.tails).toEqual([]);
    expect(d.cells).toEqual(['a', 'b', '1', '2']);
  });

  it('leaves a table in a quote or a list to the plain styling', () => {
    for (const doc of ['> | a | b |\n> | - | - |\n> | 1 | 2 |', '- item\n\n  | a | b |\n  | - | - |']) {
      const { record } = drawn(doc);
      expect([...record.lines.values()].some((e) => e.cls.has('cm-table-row'))).toBe(false);
      expect(record.cells).toEqual([]);
    }
  });

  it('with the syntax shown keeps the pipes dimmed and the delimiter row, widths without alignment', () => {
    const { state, record } = drawn('| ab | c |\n| :-: | - |\n| x | yz |', true);
    const d = described(state, record);
    expect(d.hidden).toEqual([]);
    expect(d.dead).toEqual([]);
    expect(d.marks.slice(0, 5)).toEqual([
      '|:cm-syntax',
      ' ab :cm-cell cm-cell-first cm-col-0',
      '|:cm-syntax',
      ' c :cm-cell cm-col-1',
      '|:cm-syntax',
    ]);
    expect(widthsOf(state)).toEqual(['0:0 4ch', '0:1 4ch']);
  });

  it('draws only the lines asked for in a long table, the widths from all of them', () => {
    const rows = Array.from({ length: 2000 }, (_, i) => `| ${i} | ${'w'.repeat(i === 1500 ? 20 : 1)} |`);
    const doc = `| n | text |\n|---|---|\n${rows.join('\n')}`;
    const state = stateOf(doc);
    const line = state.doc.line(10);
    const record = analyse(state, { from: line.from, to: line.to });
    expect([...record.lines.keys()]).toEqual([line.from]);
    expect(widthsOf(state, line.from, line.to)).toEqual(['0:0 4ch', '0:1 30ch']);
  });

  it('survives hostile rows: 500 cells, 100 000 characters, unbalanced and ragged rows', () => {
    const doc = [
      '| a | b |',
      '|---|---|',
      `|${' x |'.repeat(500)}`,
      `| ${'y'.repeat(100_000)} |`,
      '|| \\| | \\\\| |',
      '| only one',
      '😀 | 한국 | c | d | e',
    ].join('\n');
    const started = performance.now();
    const { state, record } = drawn(doc);
    expect(performance.now() - started).toBeLessThan(2000);
    expect(record.cells.length).toBeGreaterThan(500);
    // Every hidden range stays within its line and none overlaps a cell's content.
    const crossing = record.hidden.filter((h) => state.doc.lineAt(h.from).number !== state.doc.lineAt(h.to).number);
    expect(crossing).toEqual([]);
    const plain = record.hidden.filter((h) => !h.widget).sort((a, b) => a.from - b.from);
    const overlapping = record.cells.filter((cell) => {
      let lo = 0;
      let hi = plain.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (plain[mid].to <= cell.from) lo = mid + 1;
        else hi = mid;
      }
      return lo < plain.length && plain[lo].from < cell.to;
    });
    expect(overlapping).toEqual([]);
  });
});
