// Each line of the editor in the direction of the block it belongs to: a
// paragraph, heading, list item, quote or table goes the way of its own first
// strong character, its Markdown marks left out, so that Write and Source mode
// lay a block out as the reading view does. Code and front matter stay left to
// right. The editor then moves the caret, selects and answers Home and End by
// each line's own direction.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Extension } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { firstStrongDirection, type TextDirection } from '../text/direction';
import { frontMatterEnd } from './preview/preview';

const TEXT_BLOCKS = new Set([
  'Paragraph',
  'ATXHeading1',
  'ATXHeading2',
  'ATXHeading3',
  'ATXHeading4',
  'ATXHeading5',
  'ATXHeading6',
  'SetextHeading1',
  'SetextHeading2',
  'Task',
  'Table',
  'FootnoteDefinition',
]);
const CODE_BLOCKS = new Set([
  'FencedCode',
  'CodeBlock',
  'HTMLBlock',
  'CommentBlock',
  'ProcessingInstructionBlock',
  'LinkReference',
  'MathBlock',
  'HorizontalRule',
]);
// Written but not shown as words in the reading view: they do not set a direction.
const UNSHOWN = new Set([
  'LinkTitle',
  'LinkLabel',
  'CodeInfo',
  'HTMLTag',
  'Comment',
  'ProcessingInstruction',
  'TableDelimiter',
  'Image',
  'InlineMath',
  'FootnoteLabel',
  'FootnoteReference',
  'Escape',
]);
// A block's direction is settled by its first letters; a paragraph with none this far in has none.
const LOOK_AHEAD = 2000;

const unshown = (node: { name: string; node: SyntaxNode }): boolean =>
  UNSHOWN.has(node.name) ||
  node.name.endsWith('Mark') ||
  node.name.endsWith('Marker') ||
  (node.name === 'URL' && ['Link', 'Image', 'LinkReference'].includes(node.node.parent?.name ?? ''));

/** The innermost block a line's text belongs to, or null for a blank line between blocks. */
function blockOf(state: EditorState, line: { from: number; to: number }): SyntaxNode | null {
  let found: SyntaxNode | null = null;
  syntaxTree(state).iterate({
    from: line.from,
    to: line.to,
    enter: (ref) => {
      if (found || ref.to < line.from || ref.from > line.to) return false;
      if (TEXT_BLOCKS.has(ref.name) || CODE_BLOCKS.has(ref.name)) {
        found = ref.node;
        return false;
      }
      return undefined;
    },
  });
  return found;
}

/** The direction of a block's shown text, or null when it has no strong character (or is code). */
export function blockDirection(state: EditorState, block: SyntaxNode): TextDirection | null {
  if (CODE_BLOCKS.has(block.name)) return null;
  const end = Math.min(block.to, block.from + LOOK_AHEAD);
  let at = block.from;
  let direction: TextDirection | null = null;
  const read = (to: number) => {
    if (!direction && to > at) direction = firstStrongDirection(state.doc.sliceString(at, to));
  };
  syntaxTree(state).iterate({
    from: block.from,
    to: end,
    enter: (ref) => {
      if (direction) return false;
      if (ref.from < block.from || !unshown(ref)) return undefined;
      read(Math.min(ref.from, end));
      at = Math.max(at, Math.min(ref.to, end));
      return false;
    },
  });
  read(end);
  return direction;
}

/** The starts of the lines from..to that run right to left. */
export function rightToLeftLines(state: EditorState, from: number, to: number): number[] {
  const fmEnd = frontMatterEnd(state.doc);
  const known = new Map<number, TextDirection | null>();
  const out: number[] = [];
  for (let pos = from; pos <= to;) {
    const line = state.doc.lineAt(pos);
    const block = line.number > fmEnd ? blockOf(state, line) : null;
    if (block) {
      if (!known.has(block.from)) known.set(block.from, blockDirection(state, block));
      if (known.get(block.from) === 'rtl') out.push(line.from);
    }
    pos = line.to + 1;
  }
  return out;
}

const rightToLeft = Decoration.line({ attributes: { dir: 'rtl' } });

function build(view: EditorView): DecorationSet {
  const ranges = [];
  for (const { from, to } of view.visibleRanges) {
    for (const start of rightToLeftLines(view.state, from, to)) ranges.push(rightToLeft.range(start));
  }
  return Decoration.set(ranges, true);
}

const lineDirections = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged || syntaxTree(update.state) !== syntaxTree(update.startState)) {
        this.decorations = build(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** Lines laid out, and the caret moved, in their own directions. */
export const textDirections: Extension = [EditorView.perLineTextDirection.of(true), lineDirections];
