// GFM tables for the editor's parser, with each row a block of its own inside
// the table. The stock parser reads a table as one paragraph-like block,
// which it must read again whole after every keystroke in any of its cells;
// here an edit reparses its own row and the parser reuses the others. The
// syntax nodes are the stock ones: Table, TableHeader, TableDelimiter,
// TableRow and TableCell.

import { commonmarkLanguage, markdownLanguage } from '@codemirror/lang-markdown';
import { foldNodeProp, Language } from '@codemirror/language';
import { TreeFragment, type Input, type PartialParse } from '@lezer/common';
import { tags } from '@lezer/highlight';
import {
  Autolink,
  Emoji,
  MarkdownParser,
  Strikethrough,
  Subscript,
  Superscript,
  TaskList,
  type BlockContext,
  type Element,
  type Line,
  type MarkdownConfig,
  type MarkdownExtension,
} from '@lezer/markdown';

const DELIMITER_LINE = /^(?:\s*>)*(?:\s*\|)?(\s*:?-+:?\s*\|)+(\s*:?-+:?\s*)?$/;

// A line that starts another block ends a table, as it ends a paragraph.
const INTERRUPTS =
  /^ {0,3}(?:#{1,6}(?:[ \t]|$)|>|```|~~~|[-+*][ \t]|\d{1,9}[.)][ \t]|<[a-zA-Z/!?]|([-*_])(?:[ \t]*\1){2,}[ \t]*$)/;

function hasPipe(text: string, start: number): boolean {
  for (let i = start; i < text.length; i++) {
    const next = text.charCodeAt(i);
    if (next === 124) return true;
    if (next === 92) i++;
  }
  return false;
}

/** The number of cells in a row; with `elts`, its cells and pipes as syntax elements. */
function parseRow(cx: BlockContext, line: string, startI = 0, elts?: Element[], offset = 0): number {
  let count = 0;
  let first = true;
  let cellStart = -1;
  let cellEnd = -1;
  let esc = false;
  const parseCell = () => {
    elts!.push(
      cx.elt(
        'TableCell',
        offset + cellStart,
        offset + cellEnd,
        cx.parser.parseInline(line.slice(cellStart, cellEnd), offset + cellStart),
      ),
    );
  };
  for (let i = startI; i < line.length; i++) {
    const next = line.charCodeAt(i);
    if (next === 124 && !esc) {
      if (!first || cellStart > -1) count++;
      first = false;
      if (elts) {
        if (cellStart > -1) parseCell();
        elts.push(cx.elt('TableDelimiter', i + offset, i + offset + 1));
      }
      cellStart = cellEnd = -1;
    } else if (esc || (next !== 32 && next !== 9)) {
      if (cellStart < 0) cellStart = i;
      cellEnd = i + 1;
    }
    esc = !esc && next === 92;
  }
  if (cellStart > -1) {
    count++;
    if (elts) parseCell();
  }
  return count;
}

/** Whether a line with the next line below it starts a table. */
function startsTable(cx: BlockContext, line: Line): boolean {
  if (!hasPipe(line.text, line.basePos)) return false;
  const next = cx.peekLine();
  return DELIMITER_LINE.test(next) && parseRow(cx, line.text, line.basePos) === parseRow(cx, next, line.basePos);
}

function row(cx: BlockContext, line: Line, type: 'TableHeader' | 'TableRow'): Element {
  const cells: Element[] = [];
  parseRow(cx, line.text, line.pos, cells, cx.lineStart);
  return cx.elt(type, cx.lineStart + line.pos, cx.lineStart + line.text.length, cells);
}

export const tableSyntax: MarkdownConfig = {
  defineNodes: [
    {
      name: 'Table',
      block: true,
      // A delimiter-like line never ends it: the table's own second line is one.
      composite: (_cx, line) => {
        if (line.next < 0) return false;
        const rest = line.text.slice(line.pos);
        return DELIMITER_LINE.test(rest) || !INTERRUPTS.test(rest);
      },
    },
    { name: 'TableHeader', block: true, style: { 'TableHeader/...': tags.heading } },
    { name: 'TableRow', block: true },
    { name: 'TableCell', style: tags.content },
    { name: 'TableDelimiter', style: tags.processingInstruction },
  ],
  parseBlock: [
    {
      // Inside a table every line is a row, whatever it starts with.
      name: 'TableRow',
      parse(cx, line) {
        if (cx.parentType().name !== 'Table') return false;
        cx.addElement(row(cx, line, 'TableRow'));
        cx.nextLine();
        return true;
      },
      before: 'IndentedCode',
    },
    {
      // Where a paragraph could start, after quotes, lists and headings had their turn.
      name: 'Table',
      parse(cx, line) {
        if (line.indent - line.baseIndent >= 4 || !startsTable(cx, line)) return false;
        cx.startComposite('Table', line.pos);
        cx.addElement(row(cx, line, 'TableHeader'));
        cx.nextLine();
        // The quote marks before the delimiter row, which the parser adds only for a line it reads itself.
        for (const mark of line.markers) cx.addElement(mark);
        cx.addElement(cx.elt('TableDelimiter', cx.lineStart + line.pos, cx.lineStart + line.text.length));
        cx.nextLine();
        return true;
      },
      endLeaf: (cx, line) => startsTable(cx, line),
      before: 'SetextHeading',
    },
  ],
};

/**
 * The old tree before an edit, cut after the last whole table row above it.
 * The parser takes what stands before an edit only up to a blank line, and a
 * table has none: without the cut every row above the edited one is read again.
 * A row is one line read on its own, so a row the edit did not touch reads the same.
 */
function cutAtRow(fragment: TreeFragment): TreeFragment {
  if (!fragment.openEnd) return fragment;
  const end = fragment.to + fragment.offset;
  let node = fragment.tree.resolveInner(end, -1);
  while (node.parent && node.parent.name !== 'Table') node = node.parent;
  if (!node.parent) return fragment;
  let row: typeof node | null = node;
  while (row && row.to >= end) row = row.prevSibling;
  if (!row || row.name !== 'TableRow' || row.to - fragment.offset <= fragment.from) return fragment;
  return new TreeFragment(
    fragment.from,
    row.to - fragment.offset,
    fragment.tree,
    fragment.offset,
    fragment.openStart,
    false,
  );
}

class RowReusingParser extends MarkdownParser {
  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ): PartialParse {
    return super.createParse(input, fragments.map(cutAtRow), ranges);
  }

  // The editor's Markdown support configures the parser again; the result keeps the cut.
  configure(extension: MarkdownExtension): MarkdownParser {
    return reusingRows(super.configure(extension));
  }
}

// The parser keeps no state of its own beyond a Markdown parser's.
const reusingRows = (parser: MarkdownParser) =>
  Object.setPrototypeOf(parser, RowReusingParser.prototype) as MarkdownParser;

/** GFM with these tables, subscript, superscript and emoji: the stock Markdown language's syntax. */
export const markdownWithTables = new Language(
  markdownLanguage.data,
  reusingRows(
    (commonmarkLanguage.parser as MarkdownParser).configure([
      tableSyntax,
      TaskList,
      Strikethrough,
      Autolink,
      Subscript,
      Superscript,
      Emoji,
      {
        props: [foldNodeProp.add({ Table: (tree, state) => ({ from: state.doc.lineAt(tree.from).to, to: tree.to }) })],
      },
    ]),
  ),
  [],
  'markdown',
);
