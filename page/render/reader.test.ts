// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';
import { progressiveReader, splitForReading } from './reader';

// Small sizes, so that a short document goes through every path.
const SIZES = { wholeBelow: 1000, partSize: 600 };

const starts = (text: string, size: number) => splitForReading(text, size)?.map((p) => p.text.split('\n')[0]) ?? null;

describe('splitForReading', () => {
  it.each([
    ['cuts before a heading or a paragraph at the margin after a blank line', 'a\n\n# b\n\nc\n\nd', ['a', '# b', 'c', 'd']],
    ['never inside a fence, even at a margin line after a blank one', 'a\n\n```\nx\n\ny\n```\n\nz', ['a', 'z']],
    ['never inside a tilde fence closed only by tildes', 'a\n\n~~~~\n\nb\n```\n\nc\n~~~~\n\nd', ['a', 'd']],
    ['never before list items, quotes, tables or indented lines', 'a\n\n- b\n\n1. c\n\n> d\n\n| e |\n\n    f\n\n-g\n\n2024 was', ['a', '2024 was']],
    ['not before a thematic break or a setext-looking line', 'a\n\n---\n\n***\n\nb', ['a', 'b']],
    ['only after a blank line', 'a\nb\n\nc', ['a', 'c']],
  ])('%s', (_, text, expected) => {
    expect(starts(text, 1)).toEqual(expected);
  });

  it('keeps whole what reaches across the document', () => {
    for (const text of ['a\n\n[x]: /u\n\nb', 'a\n\n[^1]: note\n\nb', 'a\n\n<pre>\n\n# x\n</pre>', 'a\n\n<!--\n\nb -->']) {
      expect(splitForReading(text, 1)).toBeNull();
    }
  });

  it('numbers the parts by their first document line, and the parts make up the text', () => {
    const text = 'one\n\ntwo\nmore\n\n\nthree\n\n# four';
    const parts = splitForReading(text, 1)!;
    expect(parts.map((p) => p.line)).toEqual([0, 2, 6, 8]);
    expect(parts.map((p) => p.text).join('')).toBe(text);
  });

  it('waits for the part size before cutting', () => {
    expect(starts('aaaa\n\nb\n\nccc\n\nd', 9)).toEqual(['aaaa', 'ccc']);
  });
});

describe('progressiveReader', () => {
  // A long document of many kinds of block, with repeated headings and a front matter.
  function longDocument(): string {
    const blocks = ['---', 'title: t', '---', ''];
    for (let i = 0; i < 40; i++) {
      blocks.push(`# Section ${i % 7}`, '', `Text ${i} with *em* and a [link](https://e.org/${i}).`, '', '- a', '- b', '',
        '```js', 'let x = 1;', '', 'x++;', '```', '', '> quote', '> more', '', `Another ${i}`, 'paragraph', '');
    }
    return blocks.join('\n');
  }

  it('gives the same reading view part by part as in one go, lines and anchors included', () => {
    const text = longDocument();
    const tasks: (() => void)[] = [];
    const reader = document.createElement('article');
    const parts: HTMLElement[] = [];
    const progressive = progressiveReader({ ...SIZES, later: (run) => void tasks.push(run), onPart: (el) => void parts.push(el) });
    progressive.write(reader, text);
    expect(reader.children.length).toBe(1);
    expect(reader.querySelector('pre.frontmatter[data-line="0"]')).not.toBeNull();
    while (tasks.length) tasks.shift()!();
    expect(progressive.pending()).toBe(false);
    expect(reader.children.length).toBeGreaterThan(3);
    expect(parts.length).toBe(reader.children.length - 1);
    const joined = [...reader.children].map((c) => c.innerHTML).join('');
    const whole = document.createElement('div');
    whole.innerHTML = renderMarkdown(text);
    expect(joined.replace(/\n/g, '')).toBe(whole.innerHTML.replace(/\n/g, ''));
  });

  it('renders at once up to a wanted line, and a new text stops the old one', () => {
    const text = longDocument();
    const tasks: (() => void)[] = [];
    const reader = document.createElement('article');
    // A clock that stands still: the time budget never runs out, however busy the machine.
    const progressive = progressiveReader({ ...SIZES, now: () => 0, later: (run) => void tasks.push(run) });
    progressive.write(reader, text);
    const lastLine = text.split('\n').length;
    progressive.ensureLine(lastLine);
    const lines = [...reader.querySelectorAll('[data-line]')].map((e) => Number((e as HTMLElement).dataset.line));
    expect(Math.max(...lines)).toBeGreaterThan(lastLine - 25);
    expect(progressive.pending()).toBe(false);
    progressive.write(reader, 'short');
    while (tasks.length) tasks.shift()!();
    expect(reader.innerHTML).toBe(renderMarkdown('short'));
  });

  it('gives up rendering a far line after its time, and tells when the line has come', () => {
    const text = longDocument();
    const tasks: (() => void)[] = [];
    let clock = 0;
    const reader = document.createElement('article');
    // Every look at the clock takes 100 ms: the budget allows two parts.
    const progressive = progressiveReader({ ...SIZES, budgetMs: 250, now: () => (clock += 100), later: (run) => void tasks.push(run) });
    progressive.write(reader, text);
    const lastLine = text.split('\n').length;
    let ready = 0;
    expect(progressive.ensureLine(lastLine, () => ready++)).toBe(false);
    const partsNow = reader.children.length;
    expect(partsNow).toBeLessThan(5);
    expect(ready).toBe(0);
    while (tasks.length) tasks.shift()!();
    expect(ready).toBe(1);
    expect(progressive.ensureLine(lastLine)).toBe(true);
  });

  it('stops filling a reading view that was put away', () => {
    const tasks: (() => void)[] = [];
    const reader = document.createElement('article');
    const progressive = progressiveReader({ ...SIZES, later: (run) => void tasks.push(run) });
    progressive.write(reader, longDocument());
    tasks.shift()!();
    const shown = reader.children.length;
    reader.hidden = true;
    while (tasks.length) tasks.shift()!();
    expect(reader.children.length).toBe(shown);
    expect(progressive.pending()).toBe(true);
  });
});
