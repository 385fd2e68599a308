import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { TreeFragment, type Input, type Tree } from '@lezer/common';
import { describe, expect, it } from 'vitest';
import { footnoteSyntax } from './footnotes';
import { highlightSyntax } from './highlight-syntax';
import { cutFragments, withCutReuse } from './parse-reuse';

const config = () => markdown({ base: markdownLanguage, extensions: [highlightSyntax, footnoteSyntax] });

// Blocks of every kind whose structure depends on what came before: lists
// that continue, quotes, fences, tables, footnotes, loose paragraphs.
const BLOCKS = [
  '## Heading {i}\n\nA paragraph with *em*, **strong**, ==mark== and a [link](https://x.org/{i}).\n\n',
  '- one\n- two\n\n  still two\n- [ ] task {i}\n\n',
  '> quoted {i}\n> more\n\n> [!note] callout\n\n',
  '```js\nlet a = {i};\n\nlet b = 2;\n```\n\n',
  '| a | b |\n| - | - |\n| {i} | 2 |\n\n',
  'Text with a note[^n{i}].\n\n[^n{i}]: The note.\n\n',
  '1. first\n2. second\n\n    indented code {i}\n\n',
  'Setext {i}\n---\n\nLine one\nline two\n\n',
];

function document(size: number): string {
  let text = '';
  for (let i = 0; text.length < size; i++) text += BLOCKS[i % BLOCKS.length].replaceAll('{i}', String(i));
  return text;
}

// Node names and positions in document order, for comparing trees.
function shape(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name}@${n.from}-${n.to}`) });
  return out;
}

function fullyParsed(state: EditorState): EditorState {
  expect(ensureSyntaxTree(state, state.doc.length, 1e9)).not.toBeNull();
  return state.update({}).state;
}

// A small deterministic generator, so a failure can be replayed.
function random(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

describe('reparsing with cut fragments', () => {
  // Edits that change what follows them (opening or closing a fence, a
  // list's looseness, a quote) and plain typing, at random places.
  const inserts = ['a', '\n', '\n\n', '```', '- ', '> ', '|', '[^n1]', '    ', '==', '*'];

  it.each([1, 2, 3])('gives the same tree as a fresh parse after each edit (seed %i)', { timeout: 30_000 }, (seed) => {
    const next = random(seed);
    let state = fullyParsed(EditorState.create({ doc: document(40_000), extensions: [withCutReuse(config())] }));
    const parser = config().language.parser;
    for (let step = 0; step < 25; step++) {
      const at = Math.floor(next() * state.doc.length);
      const change =
        next() < 0.25
          ? { from: at, to: Math.min(state.doc.length, at + 1 + Math.floor(next() * 40)) }
          : { from: at, insert: inserts[Math.floor(next() * inserts.length)] };
      state = fullyParsed(state.update({ changes: change }).state);
      const fresh = parser.parse(state.doc.toString());
      expect(shape(syntaxTree(state)), `step ${step}, change ${JSON.stringify(change)}`).toEqual(shape(fresh));
    }
  });
});

describe('cutting the reused fragments', () => {
  const parser = config().language.parser;
  const inputOf = (text: string): Input => ({
    length: text.length,
    lineChunks: false,
    chunk: (from) => text.slice(from),
    read: (from, to) => text.slice(from, to),
  });
  const fragmentsOf = (text: string) => TreeFragment.addTree(parser.parse(text));

  it('cuts only right after an empty line followed by a block at the left edge', () => {
    const text = document(200_000);
    const cut = cutFragments(inputOf(text), fragmentsOf(text));
    expect(cut.length).toBeGreaterThan(4);
    for (const f of cut.slice(1)) {
      expect(text.slice(f.from - 2, f.from)).toBe('\n\n');
      expect(text[f.from]).toMatch(/[^ \t\n>]/);
    }
    // Together the pieces still cover what the one fragment covered.
    expect(cut[0].from).toBe(0);
    expect(cut[cut.length - 1].to).toBe(text.length);
  });

  it.each([
    ['no empty lines', 'line of text\n'.repeat(20_000)],
    ['only indented lines after empty ones', 'a\n\n    code\n'.repeat(20_000)],
    ['a short document', document(3000)],
  ])('leaves the fragments as they are with %s', (_what, text) => {
    const fragments = fragmentsOf(text);
    expect(cutFragments(inputOf(text), fragments)).toBe(fragments);
  });
});
