// Which lines of the editor run right to left: each takes the direction of
// the block it belongs to, found from the words the reading view shows.
import { describe, expect, test } from 'vitest';
import { rightToLeftLines } from './direction';
import { stateOf } from '../testing/preview-fixture';

/** The text of each right-to-left line. */
function rightToLeft(doc: string): string[] {
  const state = stateOf(doc);
  return rightToLeftLines(state, 0, state.doc.length).map((start) => state.doc.lineAt(start).text);
}

describe('the direction of each line in Write and Source mode', () => {
  test.each([
    ['an Arabic and a Hebrew paragraph beside an English one', 'مرحبا\n\nHello\n\nשלום', ['مرحبا', 'שלום']],
    ['a heading by its words, not its marks', '## عنوان\n\n# Title', ['## عنوان']],
    ['a setext heading, underline and all', 'عنوان\n=====', ['عنوان', '=====']],
    ['each list item by its own words', '- عنصر\n- Item\n1. פריט', ['- عنصر', '1. פריט']],
    ['a task by its words, not its box', '- [ ] مهمة\n- [x] Task', ['- [ ] مهمة']],
    ['each line of a quote by its paragraph', '> اقتباس\n\n> Quote', ['> اقتباس']],
    [
      'a hard-wrapped paragraph whole, by its first line',
      'عربي أولا\nEnglish next\n\nEnglish first\nثم عربي',
      ['عربي أولا', 'English next'],
    ],
    [
      'a paragraph after emphasis marks and a link',
      '**مرحبا** world\n\n[موقع](https://example.org) here',
      ['**مرحبا** world', '[موقع](https://example.org) here'],
    ],
    ['English emphasis first makes the paragraph left to right', '**Hello** مرحبا', []],
    [
      'a picture and an address do not count',
      '![alt](a.png) שלום\n\n<span>שלום</span> there',
      ['![alt](a.png) שלום', '<span>שלום</span> there'],
    ],
    [
      'a table by its first words: every row goes the same way',
      '| الاسم | Age |\n|---|---|\n| Ali | 30 |\n\n| Name | العمر |\n|---|---|',
      ['| الاسم | Age |', '|---|---|', '| Ali | 30 |'],
    ],
    ['code stays left to right', '```\nعربي\n```\n\n    שלום', []],
    ['front matter stays left to right', '---\ntitle: عنوان\n---\nنص', ['نص']],
    ['digits alone leave a line left to right', '123\n\n- 45', []],
    ['a footnote by its text, not its label', '[^note]: ملاحظة', ['[^note]: ملاحظة']],
  ])('%s', (_name, doc, lines) => {
    expect(rightToLeft(doc)).toEqual(lines);
  });

  test('only the lines asked for are looked at', () => {
    const state = stateOf('مرحبا\n\nHello\n\nשלום\n');
    const third = state.doc.line(3);
    expect(rightToLeftLines(state, third.from, state.doc.line(5).to)).toEqual([state.doc.line(5).from]);
  });
});
