// `$…$`, `$$…$$` and `$$` blocks in the editor's syntax tree, recognised
// exactly as the reading view's renderer recognises them.

import { tags } from '@lezer/highlight';
import type { BlockContext, InlineContext, Line, MarkdownConfig } from '@lezer/markdown';

const DOLLAR = 36;
const BACKSLASH = 92;
const NEWLINE = 10;
const isBlank = (c: number) => c === 32 || c === 9;
const isDigit = (c: number) => c >= 48 && c <= 57;

function parseInlineMath(cx: InlineContext, next: number, start: number): number {
  if (next !== DOLLAR) return -1;
  const display = cx.char(start + 1) === DOLLAR;
  const open = start + (display ? 2 : 1);
  const first = cx.char(open);
  if (open >= cx.end || first === DOLLAR || first === NEWLINE || (!display && isBlank(first))) return -1;
  let pos = open;
  while (pos < cx.end) {
    const c = cx.char(pos);
    if (c === NEWLINE) return -1;
    if (c === BACKSLASH) {
      pos += 2;
      continue;
    }
    if (c === DOLLAR) break;
    pos++;
  }
  if (pos >= cx.end) return -1;
  let end: number;
  if (display) {
    if (cx.char(pos + 1) !== DOLLAR || pos === open) return -1;
    end = pos + 2;
  } else {
    if (isBlank(cx.char(pos - 1)) || isDigit(cx.char(pos + 1))) return -1;
    end = pos + 1;
  }
  return cx.addElement(
    cx.elt('InlineMath', start, end, [cx.elt('InlineMathMark', start, open), cx.elt('InlineMathMark', pos, end)]),
  );
}

/** 'open' for `$$` alone on its line, 'single' for `$$…$$` on one line, else null. */
function blockStart(line: Line): 'open' | 'single' | null {
  if (line.indent - line.baseIndent >= 4) return null;
  if (line.next !== DOLLAR || line.text.charCodeAt(line.pos + 1) !== DOLLAR) return null;
  const rest = line.text.slice(line.pos + 2).trim();
  if (rest === '') return 'open';
  return rest.length >= 2 && rest.endsWith('$$') ? 'single' : null;
}

function parseMathBlock(cx: BlockContext, line: Line): boolean {
  const kind = blockStart(line);
  if (!kind) return false;
  const start = cx.lineStart + line.pos;
  const marks = [cx.elt('MathMark', start, start + 2)];
  if (kind === 'single') {
    const end = cx.lineStart + line.text.trimEnd().length;
    marks.push(cx.elt('MathMark', end - 2, end));
    cx.nextLine();
    cx.addElement(cx.elt('MathBlock', start, end, marks));
    return true;
  }
  // The block runs to its closing line or to the end of its container (the
  // line's container depth is not in the library's types, but its fenced code reads it too).
  const continues = () => (line as unknown as { depth: number }).depth >= cx.depth;
  while (cx.nextLine() && continues()) {
    marks.push(...line.markers);
    const trimmed = line.text.trimEnd();
    if (trimmed.length >= line.pos + 2 && trimmed.endsWith('$$')) {
      const end = cx.lineStart + trimmed.length;
      marks.push(cx.elt('MathMark', end - 2, end));
      cx.nextLine();
      break;
    }
  }
  cx.addElement(cx.elt('MathBlock', start, cx.prevLineEnd(), marks));
  return true;
}

export const mathSyntax: MarkdownConfig = {
  defineNodes: [
    { name: 'InlineMath', style: tags.special(tags.content) },
    { name: 'InlineMathMark', style: tags.processingInstruction },
    { name: 'MathBlock', block: true, style: tags.special(tags.content) },
    { name: 'MathMark', style: tags.processingInstruction },
  ],
  parseInline: [{ name: 'InlineMath', parse: parseInlineMath, before: 'Emphasis' }],
  parseBlock: [
    {
      name: 'MathBlock',
      parse: parseMathBlock,
      before: 'FencedCode',
      endLeaf: (_cx, line) => blockStart(line) !== null,
    },
  ],
};
