// The spell checker reads prose only: code, addresses, raw HTML tags and front
// matter are marked spellcheck="false", so their words are never underlined.

import { syntaxTree } from '@codemirror/language';
import type { Range } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { frontMatterEnd, reportPreviewFault } from './preview/preview';
import { screenTextChanged } from './view-changes';

const unchecked = { spellcheck: 'false' };
const uncheckedLine = Decoration.line({ attributes: unchecked });
const uncheckedText = Decoration.mark({ attributes: unchecked });

// Whole lines: a code block's words are never prose.
const CODE_BLOCKS = new Set(['FencedCode', 'CodeBlock']);
// Only the node's own text; nothing inside it is prose either.
const INLINE = new Set(['InlineCode', 'URL', 'Autolink', 'HTMLTag']);
// An HTML block may hold prose between its tags; only the tags are left out.
const TAG = /<\/?[A-Za-z][^<>]*>|<!--[^]*?-->/g;

function uncheckedRanges(view: EditorView): DecorationSet {
  const { state } = view;
  const doc = state.doc;
  const ranges: Range<Decoration>[] = [];
  const lines = new Set<number>();
  const line = (from: number) => {
    if (lines.has(from)) return;
    lines.add(from);
    ranges.push(uncheckedLine.range(from));
  };
  const fm = frontMatterEnd(doc);
  const fmEnd = fm ? doc.line(fm).to : -1;
  const tree = syntaxTree(state);
  for (const visible of view.visibleRanges) {
    const first = doc.lineAt(visible.from).number;
    for (let n = first; n <= Math.min(fm, doc.lineAt(visible.to).number); n++) line(doc.line(n).from);
    tree.iterate({
      from: visible.from,
      to: visible.to,
      enter: (node) => {
        if (node.from <= fmEnd && node.name !== 'Document') return false;
        if (CODE_BLOCKS.has(node.name)) {
          const start = Math.max(node.from, visible.from);
          const end = Math.min(node.to, visible.to);
          for (let pos = doc.lineAt(start).from; pos <= end; ) {
            const l = doc.lineAt(pos);
            // A block that ends with its last line break does not take in the line after it.
            if (l.from === node.to && node.to > node.from) break;
            line(l.from);
            pos = l.to + 1;
          }
          return false;
        }
        if (INLINE.has(node.name)) {
          if (node.to > node.from) ranges.push(uncheckedText.range(node.from, node.to));
          return false;
        }
        if (node.name === 'HTMLBlock') {
          const text = doc.sliceString(node.from, node.to);
          for (const tag of text.matchAll(TAG)) {
            ranges.push(uncheckedText.range(node.from + tag.index, node.from + tag.index + tag[0].length));
          }
          return false;
        }
        return undefined;
      },
    });
  }
  return Decoration.set(ranges, true);
}

function build(view: EditorView): DecorationSet {
  // Drawn inside the view's update: a fault leaves every word checked instead of a broken screen.
  try {
    return uncheckedRanges(view);
  } catch (error) {
    reportPreviewFault('the spelling ranges', error);
    return Decoration.none;
  }
}

/** The `spelling` mode extension, for Write and Source. */
export const spellingRanges = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(update: ViewUpdate): void {
      if (screenTextChanged(update)) {
        this.decorations = build(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
