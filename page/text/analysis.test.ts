import { describe, expect, it } from 'vitest';
import {
  arrayLines,
  blockText,
  frontMatterLines,
  lineKind,
  lineMarkerLength,
  paragraphAt,
  sentenceAt,
  sentences,
  sentenceWordCount,
  taskName,
  wordCount,
} from './analysis';

describe('wordCount', () => {
  it.each([
    ['', 0],
    ['one', 1],
    ["don’t stop, don't", 3],
    ['a well-known fact', 3],
    ['in 2024 it was 3.14', 6],
    ['   \n\t\n', 0],
    // 1. front matter, closed by --- or ..., only at the very start
    ['---\ntitle: A long title\n---\nBody text', 2],
    ['---\ntitle: x\n...\nBody', 1],
    ['---\nnever closed here', 3],
    ['Intro\n---\ntitle: x\n---', 3],
    // 2. fence lines go, the code between them stays
    ['```js\nconst a = 1\n```', 3],
    ['  ~~~~ python words here\ncode\n~~~~', 1],
    // 3. pictures by their alt text, links by their text
    ['![a red fox](fox.png) runs', 4],
    ['see [the site](https://example.com/long/path) now', 4],
    ['[![alt text](pic.png)](https://x.org)', 2],
    ['[not a link] (gap)', 4],
    // 4. tags become spaces, within a line
    ['one<br>two <span class="x">three</span>', 3],
    ['a < b\nc > d', 4],
    // 5. leading marks, once per line
    ['# Heading here', 2],
    ['> > quoted text', 2],
    ['- [x] done task', 2],
    ['1. first\n2) second', 2],
    ['  * item', 1],
    ['#hashtag word', 2],
    // 6. thematic breaks
    ['above\n* * *\nbelow', 2],
    // 7. mark characters
    ['**bold**_under_ ~~gone~~ ==mark== `code`|cell', 6],
    ['snake_case_name', 3],
    // 8. the word pattern across scripts
    ['Здравствуй мир', 2],
    ['नमस्ते दुनिया', 2],
    ['שלום עולם', 2],
    ['👍🏽 👨‍👩‍👧 ok', 1],
    ['bad \ud800 paste \udfff here', 3],
  ])('%j has %i words', (text, n) => {
    expect(wordCount(text)).toBe(n);
  });

  it('stays linear on lines built to trip backtracking', () => {
    const started = performance.now();
    expect(wordCount('['.repeat(200_000) + ' a')).toBe(1);
    expect(wordCount('<'.repeat(200_000) + ' a')).toBe(1);
    expect(wordCount('![x]('.repeat(50_000))).toBe(50_000);
    expect(wordCount('x'.repeat(1 << 20))).toBe(1);
    expect(performance.now() - started).toBeLessThan(2000);
  });
});

describe('front matter lines', () => {
  it.each([
    [['---', 'a: 1', '---', 'x'], 3],
    [['---', '...'], 2],
    [['---'], 0],
    [['--- ', 'a', '---'], 0],
    [['text', '---', '---'], 0],
  ])('%j', (lines, n) => expect(frontMatterLines(lines)).toBe(n));
});

describe('line kinds', () => {
  it.each([
    ['', 'blank'],
    [' \t ', 'blank'],
    ['# Title', 'heading'],
    ['###### six', 'heading'],
    ['#', 'heading'],
    ['####### seven', 'text'],
    ['#tag', 'text'],
    ['    # four spaces', 'text'],
    ['> quote', 'quote'],
    ['   >x', 'quote'],
    ['```', 'fence'],
    ['~~~ js', 'fence'],
    ['``', 'text'],
    ['| a | b |', 'table'],
    ['      | deep', 'table'],
    ['---', 'rule'],
    ['* * *', 'rule'],
    ['_ _ _ _', 'rule'],
    ['- - x', 'list'],
    ['- item', 'list'],
    ['-', 'list'],
    ['12. twelve', 'list'],
    ['1234567890. too long', 'text'],
    ['3) three', 'list'],
    ['-item', 'text'],
    ['plain words', 'text'],
  ])('%j is %s', (line, kind) => expect(lineKind(line)).toBe(kind));
});

describe('lineMarkerLength', () => {
  it.each([
    ['plain', 0],
    ['# Heading', 2],
    ['##   Spaced', 5],
    ['> quoted', 2],
    ['> > nested', 4],
    ['>- item in quote', 3],
    ['- [ ] task', 6],
    ['1. [x] done', 7],
    ['  * sub', 4],
    ['- ', 2],
    ['> -', 3],
    ['> [!NOTE] Callout text', 10],
    ['> [!tip]- folded', 10],
    ['- # heading in item', 4],
    ['* * *', 0],
    ['#hashtag', 0],
  ])('%j has %i marks', (line, n) => expect(lineMarkerLength(line)).toBe(n));
});

describe('paragraphAt', () => {
  const doc = [
    'First line', //         0
    'second line', //        1
    '', //                   2
    '- item one', //         3
    '  continued', //        4
    '- item two', //         5
    '# Heading', //          6
    'After heading', //      7
    '> quote a', //          8
    '> quote b', //          9
    '>', //                  10
    '> quote c', //          11
    'lazy text', //          12
    '```', //                13
    '| t |', //              14
  ];
  it.each([
    [0, { first: 0, last: 1 }],
    [1, { first: 0, last: 1 }],
    [2, null],
    [3, { first: 3, last: 4 }],
    [4, { first: 3, last: 4 }],
    [5, { first: 5, last: 5 }],
    [6, { first: 6, last: 6 }],
    [7, { first: 7, last: 7 }],
    [8, { first: 8, last: 9 }],
    [10, { first: 10, last: 10 }],
    [11, { first: 11, last: 11 }],
    [12, { first: 12, last: 12 }],
    [13, { first: 13, last: 13 }],
    [14, { first: 14, last: 14 }],
    [99, null],
  ])('line %i', (n, block) => expect(paragraphAt(doc, n)).toEqual(block));

  it('replaces leading marks by spaces in a block text', () => {
    expect(blockText(doc, { first: 8, last: 9 })).toBe('  quote a\n  quote b');
    expect(blockText(['- [ ] buy milk'], { first: 0, last: 0 })).toBe('      buy milk');
  });
});

describe('sentences', () => {
  const texts = (text: string) => sentences(text).map((s) => s.text);
  it.each([
    ['He met Mr. Brown. Then he left.', ['He met Mr. Brown.', 'Then he left.']],
    ['It costs 5 p. More later.', ['It costs 5 p. More later.']],
    ['Read it. then stop.', ['Read it. then stop.']],
    ['I met J. Smith today. Fine!', ['I met J. Smith today.', 'Fine!']],
    ['See e.g. this. And i.e. that.', ['See e.g. this.', 'And i.e. that.']],
    ['Pi is 3.14 today. Yes', ['Pi is 3.14 today.', 'Yes']],
    ['Wait... What?! Really?', ['Wait...', 'What?!', 'Really?']],
    ['“Go home.” She left.', ['“Go home.”', 'She left.']],
    ['(It ended.) Next one.', ['(It ended.)', 'Next one.']],
    ['**Bold end.** Plain.', ['**Bold end.**', 'Plain.']],
    ['Line one\n\nLine two', ['Line one', 'Line two']],
    ['Line one\n  \t\nLine two', ['Line one', 'Line two']],
    ['No end\nstill same', ['No end\nstill same']],
    ['Made in the U.S.A. Today too.', ['Made in the U.S.A. Today too.']],
    ['Ends here…', ['Ends here…']],
    ['   ', []],
  ])('%j', (text, expected) => expect(texts(text)).toEqual(expected));

  it('gives positions shifted by the offset', () => {
    expect(sentences('  One. Two.', 100)).toEqual([
      { from: 102, to: 106, text: 'One.' },
      { from: 107, to: 111, text: 'Two.' },
    ]);
  });
});

describe('sentenceAt', () => {
  const lines = ['# Title', '', '> One here. Two', '> there.', '', 'Alone'];
  const source = arrayLines(lines);
  const at = (line: number, column: number) => sentenceAt(lines, source.start(line) + column)?.text ?? null;
  it.each([
    [0, 3, 'Title'],
    [1, 0, null],
    [2, 4, 'One here.'],
    [2, 11, 'One here.'],
    [2, 12, 'Two\n  there.'],
    [3, 3, 'Two\n  there.'],
    [5, 2, 'Alone'],
  ])('line %i column %i', (line, column, text) => expect(at(line, column)).toBe(text));

  it('takes the first sentence after a position in the marks, else the last', () => {
    expect(sentenceAt(['- item text.'], 0)?.text).toBe('item text.');
    expect(sentenceAt(['Text.   '], 7)?.text).toBe('Text.');
  });
});

describe('sentenceWordCount', () => {
  it.each([
    ['', 0],
    ['Pi is 3.14 and 1,000 people came.', 7],
    ['don’t well-known end.', 3],
    ['3. Then', 2],
    ['a,b', 2],
  ])('%j has %i', (text, n) => expect(sentenceWordCount(text)).toBe(n));
});

describe('task names', () => {
  it.each([
    ['a map', 'Task: a map'],
    ['buy **a** _map_ ~~now~~', 'Task: buy a map now'],
    ['see [the map](map.md) and ![a](b.png)', 'Task: see the map and a'],
    ['call `snake_case` <u>soon</u>', 'Task: call snake_case soon'],
    ['==hot==  and\tsoon ', 'Task: hot and soon'],
    ['', 'Task'],
    ['**', 'Task'],
  ])('%j is named %j', (source, name) => expect(taskName(source)).toBe(name));
});
