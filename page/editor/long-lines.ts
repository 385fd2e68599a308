// A very long line (minified text, a pasted blob) is a paragraph of plain
// text to the editor: its inline Markdown is left unparsed, so it shows
// without emphasis, links or marks. The inline parser reads a paragraph
// whole and cannot stop half-way, so one 24 MiB line cost seconds on every
// keystroke. The line stands as a paragraph of its own, even where a short
// line above would have carried on into it. The reading view and exports
// render it in full.

import { Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { TreeFragment, type Input } from '@lezer/common';
import type { BlockContext, Line, MarkdownConfig } from '@lezer/markdown';

/** Lines longer than this, in UTF-16 units, keep their Markdown unparsed. */
export const LONG_LINE = 100_000;

const isLong = (line: Line) => line.text.length - line.pos > LONG_LINE;

export const longLineSyntax: MarkdownConfig = {
  parseBlock: [
    {
      // After quotes and lists took their marks, before anything reads the line's text.
      name: 'LongLine',
      parse(cx: BlockContext, line: Line) {
        if (!isLong(line)) return false;
        cx.addElement(cx.elt('Paragraph', cx.lineStart + line.pos, cx.lineStart + line.text.length));
        cx.nextLine();
        return true;
      },
      endLeaf: (_cx, line) => isLong(line),
      before: 'ATXHeading',
    },
  ],
};

/** How far into a long line an edit must be for the blocks above it to be certainly unchanged. */
const DEEP = 1000;

/**
 * The reused fragments, the one that runs up to an edit deep inside a long
 * line ending at the line's start instead. The parser would look for the
 * blank line before an edit by reading back through the whole line, on
 * every keystroke; a long line ends any paragraph above it and the edit is
 * far from where the line starts, so the blocks above are complete. Needs
 * the editor's document behind the input; other inputs keep their fragments.
 */
export function cutAtLongLine(input: Input, fragments: readonly TreeFragment[]): readonly TreeFragment[] {
  const doc = (input as { doc?: unknown }).doc;
  if (!(doc instanceof Text)) return fragments;
  let changed = false;
  const cut: TreeFragment[] = [];
  for (const f of fragments) {
    const line = f.openEnd && f.to < doc.length ? doc.lineAt(f.to) : null;
    if (!line || line.length <= LONG_LINE || f.to - line.from < DEEP) {
      cut.push(f);
      continue;
    }
    changed = true;
    // A fragment that starts inside the line has nothing above it to give.
    if (line.from > f.from) cut.push(new TreeFragment(f.from, line.from, f.tree, f.offset, f.openStart, false));
  }
  return changed ? cut : fragments;
}

/**
 * Letters typed into a long line go in from the key's input event, with the
 * DOM left as it is. Otherwise the editor reads the changed line back from
 * the DOM, with the text of the parts it does not draw standing in, and
 * compares the two copies of the whole line: about half a second a key in
 * 64 MiB. The typing rules see the letter as they would have.
 */
export const longLineInput = EditorView.domEventHandlers({
  beforeinput(event, view) {
    if (event.inputType !== 'insertText' || event.isComposing || !event.data || view.state.readOnly) return false;
    const { selection, doc } = view.state;
    if (selection.ranges.length > 1) return false;
    const { from, to } = selection.main;
    const line = doc.lineAt(from);
    if (line.length <= LONG_LINE || to > line.to) return false;
    event.preventDefault();
    const text = event.data;
    const insert = () =>
      view.state.update(view.state.replaceSelection(text), { userEvent: 'input.type', scrollIntoView: true });
    if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, insert)))
      view.dispatch(insert());
    return true;
  },
});
