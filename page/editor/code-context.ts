// Whether a position lies where text is taken literally: code, an address,
// HTML, front matter. Paste, the slash menu and smart typing ask this.

import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { frontMatterEnd } from './preview/preview';

const INLINE_NODES = new Set([
  'InlineCode',
  'CodeInfo',
  'URL',
  'Autolink',
  'HTMLTag',
  'Comment',
  'ProcessingInstruction',
]);
const BLOCK_NODES = new Set([
  'FencedCode',
  'CodeBlock',
  'HTMLBlock',
  'CommentBlock',
  'LinkReference',
  'ProcessingInstructionBlock',
]);

const BLANK = /\s/;

function insideNode(state: EditorState, pos: number): boolean {
  const tree = syntaxTree(state);
  for (const side of [-1, 1] as const) {
    for (let node: SyntaxNode | null = tree.resolveInner(pos, side); node; node = node.parent) {
      // A block holds the end of its last line; an inline construct only what is between its ends.
      if (BLOCK_NODES.has(node.name) && node.from < pos && pos <= node.to) return true;
      if (INLINE_NODES.has(node.name) && node.from < pos && pos < node.to) return true;
    }
  }
  return false;
}

export function inCodeContext(state: EditorState, pos: number): boolean {
  const doc = state.doc;
  const line = doc.lineAt(pos);
  const fm = frontMatterEnd(doc);
  if (fm && line.number <= fm) return true;
  const before = doc.sliceString(line.from, pos);
  // From the end back: a pattern anchored at the end would try every start in a long line.
  let start = before.length;
  while (start > 0 && !BLANK.test(before[start - 1]!)) start--;
  const word = before.slice(start);
  if (word.includes('://') || word.startsWith('www.') || word.startsWith('<')) return true;
  const at = word.indexOf('@');
  if (at >= 0 && word.indexOf('.', at) > at) return true;
  if ((before.match(/`/g)?.length ?? 0) % 2 === 1) return true;
  return insideNode(state, pos);
}
