import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import type { Tree } from '@lezer/common';
import { describe, expect, it } from 'vitest';
import { LONG_LINE, longLineSyntax } from './long-lines';
import { withCutReuse } from './parse-reuse';

const config = () => markdown({ base: markdownLanguage, extensions: [longLineSyntax] });
const parser = config().language.parser;

function shape(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name}@${n.from}-${n.to}`) });
  return out;
}
const names = (text: string) => shape(parser.parse(text)).map((s) => s.replace(/@.*/, ''));

const blob = (n: number) => 'a *b* [c](d) `e` '.repeat(Math.ceil(n / 17)).slice(0, n);
const long = blob(LONG_LINE + 10);

describe('a very long line', () => {
  it.each([
    ['alone', long, ['Document', 'Paragraph']],
    [
      'below a short line of the same paragraph',
      `Short *em*\n${long}`,
      ['Document', 'Paragraph', 'Emphasis', 'EmphasisMark', 'EmphasisMark', 'Paragraph'],
    ],
    [
      'above a short line',
      `${long}\nShort *em*`,
      ['Document', 'Paragraph', 'Paragraph', 'Emphasis', 'EmphasisMark', 'EmphasisMark'],
    ],
    ['as a heading', `# ${long}`, ['Document', 'Paragraph']],
    ['in a quote', `> ${long}`, ['Document', 'Blockquote', 'QuoteMark', 'Paragraph']],
    [
      'in a fence, which stays code',
      `\`\`\`\n${long}\n\`\`\``,
      ['Document', 'FencedCode', 'CodeMark', 'CodeText', 'CodeMark'],
    ],
  ])('is a paragraph of plain text %s', (_what, text, expected) => {
    expect(names(text)).toEqual(expected);
  });

  it('of exactly the limit keeps its Markdown', () => {
    expect(names(blob(LONG_LINE))).toContain('Emphasis');
    expect(names(`# ${blob(LONG_LINE - 2)}`)[1]).toBe('ATXHeading1');
  });

  // Edits deep in the long line, at its start, above and below it, and ones
  // that make it short or a line long; the tree always as a fresh parse's.
  it('gives the same tree as a fresh parse after each edit', { timeout: 30_000 }, () => {
    const text = `# Title\n\nA paragraph\nthat goes on\n${long}\n- item *x*\n\n${long}\n\nEnd.\n`;
    let state = EditorState.create({ doc: text, extensions: [withCutReuse(config())] });
    const full = (s: EditorState) => {
      expect(ensureSyntaxTree(s, s.doc.length, 1e9)).not.toBeNull();
      return s.update({}).state;
    };
    state = full(state);
    const second = text.indexOf(long, text.indexOf(long) + 1);
    const edits = [
      { from: text.indexOf(long) + 50_000, insert: 'x' },
      { from: text.indexOf(long) + 50_000, insert: '\n\n' },
      { from: second + LONG_LINE, insert: '*' },
      { from: second + 3000, insert: '\n' },
      { from: 10, insert: '\n\n' },
      { from: text.indexOf(long) + 2000, insert: '`' },
      { from: text.indexOf(long), insert: '> ' },
      { from: text.indexOf(long) + 20, to: text.indexOf(long) + 99_000 },
      { from: 0, insert: blob(LONG_LINE + 1) },
    ];
    for (const [step, change] of edits.entries()) {
      const at = Math.min(change.from, state.doc.length);
      state = full(
        state.update({ changes: { ...change, from: at, to: change.to && Math.min(change.to, state.doc.length) } })
          .state,
      );
      expect(shape(syntaxTree(state)), `step ${step}`).toEqual(shape(parser.parse(state.doc.toString())));
    }
  });
});
