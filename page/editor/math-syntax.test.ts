// @vitest-environment jsdom
import { GFM, parser as baseParser } from '@lezer/markdown';
import { describe, expect, test } from 'vitest';
import { renderMarkdown } from '../render/markdown';
import { mathSyntax } from './math-syntax';

const parser = baseParser.configure([GFM, mathSyntax]);

function tree(text: string): string {
  return parser.parse(text).toString();
}

/** Every math node with the text it covers. */
function maths(text: string): string[] {
  const found: string[] = [];
  parser.parse(text).iterate({
    enter(node) {
      if (node.name === 'InlineMath' || node.name === 'MathBlock')
        found.push(`${node.name} ${text.slice(node.from, node.to)}`);
    },
  });
  return found;
}

describe('inline math', () => {
  test.each([
    ['$x^2$', 'Document(Paragraph(InlineMath(InlineMathMark,InlineMathMark)))'],
    ['a $$x$$ b', 'Document(Paragraph(InlineMath(InlineMathMark,InlineMathMark)))'],
    // Tried before emphasis: the stars inside are TeX, not emphasis.
    [
      '*a $x*y$ b*',
      'Document(Paragraph(Emphasis(EmphasisMark,InlineMath(InlineMathMark,InlineMathMark),EmphasisMark)))',
    ],
    ['$a*b$ *c*', 'Document(Paragraph(InlineMath(InlineMathMark,InlineMathMark),Emphasis(EmphasisMark,EmphasisMark)))'],
    ['`$x$`', 'Document(Paragraph(InlineCode(CodeMark,CodeMark)))'],
    ['\\$x$', 'Document(Paragraph(Escape))'],
    ['$a\\$b$', 'Document(Paragraph(InlineMath(InlineMathMark,InlineMathMark)))'],
  ])('%j', (text, expected) => {
    expect(tree(text)).toBe(expected);
  });

  test.each([
    ['two prices: $5 and $6', []],
    ['$ x$ starts with a blank', []],
    ['$x $ ends with a blank', []],
    ['$x$1 is followed by a digit', []],
    ['$$$$ is empty', []],
    ['$$ x$$ display may start with a blank', ['InlineMath $$ x$$']],
    ['$x\ny$ crosses a line', []],
    ['$$x$ has no second dollar, so one dollar opens', ['InlineMath $x$']],
    ['$x$ and $y$', ['InlineMath $x$', 'InlineMath $y$']],
  ])('%j', (text, expected) => {
    expect(maths(text)).toEqual(expected);
  });
});

describe('math blocks', () => {
  test.each([
    ['$$\nx\n$$', 'Document(MathBlock(MathMark,MathMark))'],
    ['$$x = 1$$', 'Document(MathBlock(MathMark,MathMark))'],
    ['$$\nx\ny $$\nafter', 'Document(MathBlock(MathMark,MathMark),Paragraph)'],
    // Tried before fenced code, and it interrupts a paragraph.
    ['text\n$$\nx\n$$', 'Document(Paragraph,MathBlock(MathMark,MathMark))'],
    ['$$\n```\nx\n$$', 'Document(MathBlock(MathMark,MathMark))'],
    // Unclosed: to the end of the document, or of its container.
    ['$$\nx', 'Document(MathBlock(MathMark))'],
    ['> $$\n> x\n\nafter', 'Document(Blockquote(QuoteMark,MathBlock(MathMark,QuoteMark)),Paragraph)'],
    ['> $$\n> x\n> $$', 'Document(Blockquote(QuoteMark,MathBlock(MathMark,QuoteMark,QuoteMark,MathMark)))'],
    ['- $$\n  x\n  $$', 'Document(BulletList(ListItem(ListMark,MathBlock(MathMark,MathMark))))'],
    ['- $$\n  x\nnot in the list', 'Document(BulletList(ListItem(ListMark,MathBlock(MathMark))),Paragraph)'],
    // Not a block: indented code, or text after a `$$` that does not close it.
    ['    $$\n    x', 'Document(CodeBlock(CodeText,CodeText))'],
    ['$$ x', 'Document(Paragraph)'],
    ['$$$', 'Document(Paragraph)'],
  ])('%j', (text, expected) => {
    expect(tree(text)).toBe(expected);
  });
});

// The reading view draws the same formulas from the same text.
test.each([
  'a $x$ b $5 and $6 $$y$$',
  'text\n$$\nx\n$$\nmore',
  '> $$\n> a\n> $$\n\n- $$\n  b\n  $$',
  '$$x = 1$$\n\n$$ x',
  '*a $x*y$ b*',
  '$$\nunclosed',
  '$$x$ y',
])('the reading view agrees on %j', (text) => {
  const box = document.createElement('div');
  box.innerHTML = renderMarkdown(text);
  const read = [...box.querySelectorAll('.math')].map((el) =>
    el.classList.contains('math-display') ? 'MathBlock' : 'InlineMath',
  );
  expect(maths(text).map((m) => m.split(' ')[0])).toEqual(read);
});
