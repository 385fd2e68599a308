import { describe, expect, it } from 'vitest';
import { applied, marked, rawOf, shown } from '../../testing/edit-fixture';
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

// "‸" is the cursor, "«" and "»" a selection's anchor and head (edit-fixture).
const T = '| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |';
const put = (table: string, needle: string, mark = '‸', after = false) => {
  const at = table.indexOf(needle) + (after ? needle.length : 0);
  return table.slice(0, at) + mark + table.slice(at);
};

describe('table commands', () => {
  const cases: [string, TableCommand, string, string | null][] = [
    ['row above a body row', 'rowAbove', put(T, '2'), '| a | b |\n| --- | --- |\n|  | ‸ |\n| 1 | 2 |\n| 3 | 4 |'],
    ['row below a body row', 'rowBelow', put(T, '1'), '| a | b |\n| --- | --- |\n| 1 | 2 |\n| ‸ |  |\n| 3 | 4 |'],
    [
      'row below the header goes below the delimiter row',
      'rowBelow',
      put(T, 'b'),
      '| a | b |\n| --- | --- |\n|  | ‸ |\n| 1 | 2 |\n| 3 | 4 |',
    ],
    ['column left', 'colLeft', put(T, '4'), '| a |  | b |\n| --- | --- | --- |\n| 1 |  | 2 |\n| 3 | ‸ | 4 |'],
    [
      'column right of the last',
      'colRight',
      put(T, '4'),
      '| a | b |  |\n| --- | --- | --- |\n| 1 | 2 |  |\n| 3 | 4 | ‸ |',
    ],
    [
      'delete a middle row: the next one takes its place',
      'deleteRow',
      put(T, '1'),
      '| a | b |\n| --- | --- |\n| 3‸ | 4 |',
    ],
    ['delete the last row: the one above', 'deleteRow', put(T, '4'), '| a | b |\n| --- | --- |\n| 1 | 2‸ |'],
    ['delete the only body row: the header', 'deleteRow', '| a | b |\n| - | - |\n| 1 ‸| 2 |', '| a‸ | b |\n| - | - |'],
    ['delete a column', 'deleteCol', put(T, '2'), '| a |\n| --- |\n| 1‸ |\n| 3 |'],
    ['delete the first column', 'deleteCol', put(T, 'a'), '| b‸ |\n| --- |\n| 2 |\n| 4 |'],
    ['move a row up', 'rowUp', put(T, '4'), '| a | b |\n| --- | --- |\n| 3 | 4‸ |\n| 1 | 2 |'],
    ['move a row down', 'rowDown', put(T, '1'), '| a | b |\n| --- | --- |\n| 3 | 4 |\n| 1‸ | 2 |'],
    ['move a column left', 'colLeftMove', put(T, 'b'), '| b‸ | a |\n| --- | --- |\n| 2 | 1 |\n| 4 | 3 |'],
    ['move a column right', 'colRightMove', put(T, '3'), '| b | a |\n| --- | --- |\n| 2 | 1 |\n| 4 | 3‸ |'],
    ['move right from the last column: nothing', 'colRightMove', put(T, '4'), null],
    ['align left', 'alignLeft', put(T, '1'), '| a | b |\n| :--- | --- |\n| ‸1 | 2 |\n| 3 | 4 |'],
    [
      'align centre of --- gives :---: with a blank each side',
      'alignCenter',
      '| a |\n|---|\n| ‸1 |',
      '| a |\n| :---: |\n| ‸1 |',
    ],
    ['align right keeps the dash count', 'alignRight', '| a |\n|  :-----  |\n| ‸1 |', '| a |\n|  -----:  |\n| ‸1 |'],
    ['align again: nothing to change', 'alignLeft', '| a |\n| :--- |\n| ‸1 |', null],
    ['row above on the header is not offered', 'rowAbove', put(T, 'a'), null],
    ['delete row on the header is not offered', 'deleteRow', put(T, 'a'), null],
    ['row up from the first body row is not offered', 'rowUp', put(T, '1'), null],
    ['row down from the last row is not offered', 'rowDown', put(T, '3'), null],
    ['column left move from the first column is not offered', 'colLeftMove', put(T, '1'), null],
    ['delete column with one column is not offered', 'deleteCol', '| a |\n| - |\n| ‸1 |', null],
    ['outside a table: nothing', 'rowBelow', 'Plain ‸text', null],
    ['a table in a quote is left alone', 'rowBelow', '> | a |\n> | - |\n> | ‸1 |', null],
  ];
  it.each(cases)('%s', (_name, command, before, after) => {
    const state = marked(before);
    const edit = tableCommand(state, command);
    if (after === null) {
      expect(edit).toBeNull();
      return;
    }
    expect(shown(applied(state, edit))).toBe(after);
  });

  describe('on other table shapes', () => {
    const shapes: [string, TableCommand, string, string][] = [
      [
        'escaped pipes stay in their cell when columns move',
        'colRightMove',
        '| a \\| b | c |\n| - | - |\n| ‸x \\| y | z |',
        '| c | a \\| b |\n| - | - |\n| z | x \\| y‸ |',
      ],
      [
        'indented rows keep their indentation',
        'rowBelow',
        '  | a | b |\n  | - | - |\n  | ‸1 | 2 |',
        '  | a | b |\n  | - | - |\n  | 1 | 2 |\n  | ‸ |  |',
      ],
      [
        'without outer pipes, a new column keeps the shape',
        'colRight',
        'a | b\n--|--\n‸1 | 2',
        'a |  | b\n--| --- |--\n1 | ‸ | 2',
      ],
      [
        'without outer pipes, a new row takes outer pipes',
        'rowBelow',
        'a | b\n--|--\n‸1 | 2',
        'a | b\n--|--\n1 | 2\n| ‸ |  |',
      ],
      [
        'CJK cells move whole',
        'colLeftMove',
        '| 日本 | 語 |\n| - | - |\n| 東 | ‸京 |',
        '| 語 | 日本 |\n| - | - |\n| 京‸ | 東 |',
      ],
      [
        'a ragged row is left as it stands where it lacks the column',
        'deleteCol',
        '| a | b | c |\n| - | - | - |\n| 1 |\n| ‸x | y | z |',
        '| b | c |\n| - | - |\n| 1 |\n| y‸ | z |',
      ],
    ];
    it.each(shapes)('%s', (_name, command, before, after) => {
      const state = marked(before);
      expect(shown(applied(state, tableCommand(state, command)))).toBe(after);
    });
  });

  it('does nothing on a table whose delimiter row does not match its header', () => {
    const state = marked('| a | b | c |\n| - | - |\n| ‸1 | 2 | 3 |');
    for (const command of ['rowBelow', 'colLeft', 'deleteCol', 'alignLeft', 'colRightMove'] as TableCommand[]) {
      expect(tableCommandEnabled(state, command)).toBe(false);
      expect(tableCommand(state, command)).toBeNull();
    }
  });

  it('changes only the bytes that differ, and keeps CRLF line breaks in the raw text', () => {
    const state = marked('Before\n\n| a | b |\n|---|---|\n| 1 | ‸2 |\n\nAfter', { crlf: true });
    let next = applied(state, tableCommand(state, 'rowBelow'));
    next = applied(next, tableCommand(next, 'alignRight'));
    expect(rawOf(next)).toBe('Before\r\n\r\n| a | b |\r\n|---| ---: |\r\n| 1 | 2 |\r\n|  |  |\r\n\r\nAfter');
    const small = marked('| a | b |\n|---|---|\n| 1 | ‸2 |');
    const changes: string[] = [];
    small
      .changes(tableCommand(small, 'alignRight')!.changes)
      .iterChanges((fromA, toA, _fromB, _toB, text) => changes.push(`${fromA}-${toA}:${text.toString()}`));
    expect(changes).toEqual(['15-18: ---: ']);
  });

  it('ticks the alignment of the cursor column', () => {
    const doc = '| a | b | c |\n| :-- | :-: | --: |\n| 1 | 2 | 3 |';
    expect(['1', '2', '3'].map((n) => columnAlignment(marked(put(doc, n))))).toEqual(['left', 'center', 'right']);
    expect(columnAlignment(marked(put(T, '1')))).toBeNull();
    expect(columnAlignment(marked('no ‸table'))).toBeUndefined();
  });
});

describe('table keys', () => {
  const cases: [string, (s: ReturnType<typeof marked>) => unknown, string, string | 'nothing' | null][] = [
    ['Home goes to the first cell', (s) => rowEdge(s, false), put(T, '2'), put(T, '1')],
    ['End goes to the end of the last cell', (s) => rowEdge(s, true), put(T, '1'), put(T, '2', '‸', true)],
    ['Tab selects the next cell', (s) => tabKey(s, false), put(T, '1'), put(put(T, '2', '»', true), '2', '«')],
    [
      'Tab past the header goes to the first body row',
      (s) => tabKey(s, false),
      put(T, 'b'),
      put(put(T, '1', '»', true), '1', '«'),
    ],
    ['Tab past the last cell adds a row', (s) => tabKey(s, false), put(T, '4'), `${T}\n| ‸ |  |`],
    ['Shift+Tab back to the previous row', (s) => tabKey(s, true), put(T, '3'), put(put(T, '2', '»', true), '2', '«')],
    [
      'Shift+Tab from the first body row to the header',
      (s) => tabKey(s, true),
      put(T, '1'),
      put(put(T, 'b', '»', true), 'b', '«'),
    ],
    ['Shift+Tab before the first header cell: nothing', (s) => tabKey(s, true), put(T, 'a'), 'nothing'],
    ['Enter adds a row below', enterKey, put(T, '1'), '| a | b |\n| --- | --- |\n| 1 | 2 |\n| ‸ |  |\n| 3 | 4 |'],
    [
      'Enter on the header adds the row below the delimiter row',
      enterKey,
      put(T, 'a'),
      '| a | b |\n| --- | --- |\n| ‸ |  |\n| 1 | 2 |\n| 3 | 4 |',
    ],
    ['Enter on an empty last row leaves the table', enterKey, '| a |\n| - |\n| ‸ |', '| a |\n| - |\n\n‸'],
    ['… with two breaks when text follows', enterKey, '| a |\n| - |\n|  ‸|\n# Next', '| a |\n| - |\n\n‸\n\n# Next'],
    [
      'an empty row that is not last gets a row below',
      enterKey,
      '| a |\n| - |\n| ‸ |\n| x |',
      '| a |\n| - |\n|  |\n| ‸ |\n| x |',
    ],
    ['outside a table the keys are left alone', (s) => tabKey(s, false), 'no ‸table', null],
    ['on the delimiter row too', enterKey, '| a |\n| -‸ |\n| 1 |', null],
  ];
  it.each(cases)('%s', (_name, rule, before, after) => {
    const state = marked(before);
    const edit = rule(state) as Parameters<typeof applied>[1];
    if (after === null) expect(edit).toBeNull();
    else if (after === 'nothing') expect(edit).toBe(NOTHING);
    else expect(shown(applied(state, edit))).toBe(after);
  });

  it('Tab in a table with escaped pipes, indentation and CJK selects whole contents', () => {
    const doc = '  | 日本 | a \\| b |\n  | - | - |\n  | ‸x | y |';
    const back = applied(marked(doc), tabKey(marked(doc), true));
    expect(shown(back)).toBe('  | 日本 | «a \\| b» |\n  | - | - |\n  | x | y |');
  });

  describe('Backspace and Delete over cells', () => {
    const cases: [string, string, string | null][] = [
      [
        'across two cells only their contents go',
        '| a | b |\n| - | - |\n| 1«1 | 22» |',
        '| a | b |\n| - | - |\n| 1‸ |  |',
      ],
      ['across rows, the delimiter row stays', '| a«a | b |\n| - | - |\n| 1 | 2» |', '| a‸ |  |\n| - | - |\n|  |  |'],
      [
        'lines outside the table are not touched',
        'Intro «text\n\n| a | b |\n| - | - |\n| 1» | 2 |',
        'Intro ‸text\n\n|  |  |\n| - | - |\n|  | 2 |',
      ],
      ['within one cell the usual deletion applies', '| a | b«cd» |\n| - | - |', null],
      ['outside any table nothing special', '«plain» text', null],
    ];
    it.each(cases)('%s', (_name, before, after) => {
      const state = marked(before);
      const edit = deleteCells(state);
      if (after === null) expect(edit).toBeNull();
      else expect(shown(applied(state, edit))).toBe(after);
    });
  });

  it('a typed pipe is escaped in a cell, not outside, not on the delimiter row', () => {
    const inCell = marked('| a‸ |\n| - |');
    const pos = inCell.selection.main.head;
    expect(shown(applied(inCell, typedPipe(inCell, pos, pos, '|')))).toBe('| a\\|‸ |\n| - |');
    const outside = marked('a‸');
    expect(typedPipe(outside, 1, 1, '|')).toBeNull();
    const delim = marked('| a |\n| -‸ |');
    expect(typedPipe(delim, delim.selection.main.head, delim.selection.main.head, '|')).toBeNull();
    expect(typedPipe(inCell, pos, pos, 'x')).toBeNull();
  });
});

describe('newTable', () => {
  it.each([
    [1, 1, '|  |\n| --- |'],
    [2, 3, '|  |  |  |\n| --- | --- | --- |\n|  |  |  |'],
  ])('%d by %d', (rows, columns, expected) => {
    expect(newTable(rows, columns)).toBe(expected);
  });
});
