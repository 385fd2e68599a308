import { describe, expect, it } from 'vitest';
import { stateOf } from '../../testing/preview-fixture';
import { alignedCell, alignmentOf, parseRow, shownCellText, tableContext, textWidth, writeRow } from './model';

// A row in words: each cell's stretch in brackets with its content in braces,
// then the flags. "[ {a} ]" is a stretch " a " whose content is "a".
function described(text: string) {
  const row = parseRow(text);
  const cells = row.cells
    .map((c) => `[${text.slice(c.from, c.start)}{${text.slice(c.start, c.end)}}${text.slice(c.end, c.to)}]`)
    .join('');
  const flags = [row.leading && 'lead', row.trailing && 'trail', row.indent && `indent ${row.indent.length}`]
    .filter(Boolean)
    .join(' ');
  return `${cells} ${flags}`.trim();
}

describe('parseRow', () => {
  const cases: [string, string, string][] = [
    ['outer pipes', '| a | b |', '[ {a} ][ {b} ] lead trail'],
    ['no outer pipes', 'a | b', '[{a} ][ {b}]'],
    ['leading pipe only', '| a | b', '[ {a} ][ {b}] lead'],
    ['trailing pipe only', 'a | b |', '[{a} ][ {b} ] trail'],
    ['trailing blanks after the last pipe', '| a |  ', '[ {a} ] lead trail'],
    ['escaped pipe stays in its cell', '| a \\| b | c |', '[ {a \\| b} ][ {c} ] lead trail'],
    ['an escaped backslash lets the pipe split', '| a \\\\| b |', '[ {a \\\\}][ {b} ] lead trail'],
    ['blank cell: content one character in', '| a |   | b |', '[ {a} ][ {}  ][ {b} ] lead trail'],
    ['empty stretch: content at it', '|a||b|', '[{a}][{}][{b}] lead trail'],
    ['indented', '   | a | b |', '[ {a} ][ {b} ] lead trail indent 3'],
    ['indented without outer pipes', '  a | b', '[{a} ][ {b}] indent 2'],
    ['one leading pipe is no trailing one', '| a', '[ {a}] lead'],
    ['only a pipe', '|', '[{}] lead'],
    ['no pipe at all', 'plain text', '[{plain text}]'],
    ['CJK', '| 日本 | 語 |', '[ {日本} ][ {語} ] lead trail'],
    ['unbalanced pipes', '|| a |', '[{}][ {a} ] lead trail'],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    expect(described(text)).toBe(expected);
  });

  it('keeps pipe offsets of a long row and does not hang on 500 cells or 100 000 characters', () => {
    const wide = `|${' x |'.repeat(500)}`;
    expect(parseRow(wide).cells).toHaveLength(500);
    const long = `| ${'y'.repeat(100_000)} | z |`;
    const row = parseRow(long);
    expect(row.cells.map((c) => c.end - c.start)).toEqual([100_000, 1]);
    expect(row.pipes).toEqual([0, 100_003, 100_007]);
  });
});

describe('writeRow', () => {
  const cases: [string, string, string[], string][] = [
    ['same shape back', '| a | b |', [' a ', ' b '], '| a | b |'],
    ['keeps what follows the trailing pipe', '| a | b |  ', [' a ', ' b ', ' c '], '| a | b | c |  '],
    ['no outer pipes kept', 'a | b', ['a ', ' x ', ' b'], 'a | x | b'],
    ['a blank first cell forces the leading pipe', 'a | b', ['  ', 'a ', ' b'], '|  |a | b'],
    ['a blank last cell forces the trailing pipe', 'a | b', ['a ', ' b', '  '], 'a | b|  |'],
    ['a single cell forces both', 'a | b', [' b'], '| b|'],
    ['indentation first', '  | a |', [' a ', ' b '], '  | a | b |'],
  ];
  it.each(cases)('%s', (_name, shape, cells, expected) => {
    expect(writeRow(parseRow(shape), cells)).toBe(expected);
  });
});

describe('alignment', () => {
  it.each([
    ['---', null],
    [' :--- ', 'left'],
    ['---:', 'right'],
    [':---:', 'center'],
    [':', 'left'],
    ['::', 'center'],
    ['-:', 'right'],
  ])('%j is %s', (cell, expected) => {
    expect(alignmentOf(cell)).toBe(expected);
  });

  it.each([
    ['---', 'center', ' :---: '],
    ['---', 'left', ' :--- '],
    [' ---- ', 'right', ' ----: '],
    ['  :-----:  ', 'left', '  :-----  '],
    [' :------: ', 'center', ' :-----: '],
    ['-', 'right', ' ---: '],
  ] as const)('%j aligned %s is %j', (cell, align, expected) => {
    expect(alignedCell(cell, align)).toBe(expected);
  });
});

describe('width', () => {
  it.each([
    ['abc', 3],
    ['mw', 3],
    ['MW', 3],
    ['日本語', 6],
    ['한국', 4],
    ['ｆｕｌｌ', 8],
    ['a😀b', 4],
    ['', 0],
  ])('%j takes %d', (text, width) => {
    expect(textWidth(text)).toBe(width);
  });

  it('leaves out the 1.5 rule for raw text', () => {
    expect(textWidth('mw', true)).toBe(2);
  });

  it.each([
    ['**bold** and *em*', 'bold and em'],
    ['`code` ~~gone~~ ==hi==', 'code gone hi'],
    ['![a cat](cat.png)', 'Picture: a cat'],
    ['[link](https://x.org)', 'link'],
    ['note[^1]', 'note1'],
    ['<u>under</u>', 'under'],
    ['a \\| b \\*', 'a | b *'],
    ['2 * 3', '2 * 3'],
  ])('the grid shows %j as %j', (text, shown) => {
    expect(shownCellText(text)).toBe(shown);
  });
});

describe('tableContext', () => {
  const doc = 'Intro\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n> | q | r |\n> | - | - |';
  const at = (needle: string, offset = 0) => doc.indexOf(needle) + offset;

  it.each([
    ['header, second column', at('b |'), { first: 3, last: 5, row: 0, column: 1 }],
    ['delimiter row', at('- |'), { first: 3, last: 5, row: 1, column: 0 }],
    ['body, first column', at('1'), { first: 3, last: 5, row: 2, column: 0 }],
    ['on a pipe: the cell it ends', at('| 2'), { row: 2, column: 0 }],
    ['after the last pipe: the last cell', at('2 |', 3), { row: 2, column: 1 }],
  ])('%s', (_name, pos, expected) => {
    expect(tableContext(stateOf(doc), pos)).toMatchObject(expected);
  });

  it('is null outside tables and for a table inside a quote', () => {
    const state = stateOf(doc);
    expect(tableContext(state, at('Intro'))).toBeNull();
    expect(tableContext(state, at('q'))).toBeNull();
  });

  it('gives the line texts', () => {
    expect(tableContext(stateOf(doc), at('1'))?.lines).toEqual(['| a | b |', '| - | - |', '| 1 | 2 |']);
  });
});
