// Colours inside fenced code in Write mode: the editor's own syntax tree
// (with the nested language, once the list has loaded) through the shared
// highlight style, for the visible blocks only.

import { syntaxTree } from '@codemirror/language';
import type { Range } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { treeTokens } from '../render/highlight';
import { screenTextChanged } from './view-changes';

const markCache = new Map<string, Decoration>();
const markFor = (classes: string) => {
  let deco = markCache.get(classes);
  if (!deco) markCache.set(classes, (deco = Decoration.mark({ class: classes })));
  return deco;
};

function codeDecorations(view: EditorView): DecorationSet {
  const tree = syntaxTree(view.state);
  const ranges: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    tree.iterate({
      from,
      to,
      enter(ref) {
        if (ref.name !== 'CodeText') return undefined;
        if (ref.node.parent?.name !== 'FencedCode') return false;
        const start = Math.max(ref.from, from);
        const end = Math.min(ref.to, to);
        for (const token of treeTokens(tree, start, end)) {
          const f = Math.max(token.from, start);
          const t = Math.min(token.to, end);
          if (t > f) ranges.push(markFor(token.classes).range(f, t));
        }
        return false;
      },
    });
  }
  return Decoration.set(ranges, true);
}

/** The `read.codeColours` mode extension. */
export const codeColours = ViewPlugin.define(
  (view) => ({
    decorations: codeDecorations(view),
    update(update: ViewUpdate) {
      if (screenTextChanged(update)) {
        this.decorations = codeDecorations(update.view);
      }
    },
  }),
  { decorations: (p) => p.decorations },
);
