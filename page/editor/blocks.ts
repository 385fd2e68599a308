// Block editing: the kind of a line (paragraph, heading, list, task, quote)
// set over the selected lines, blocks inserted between paragraphs, fenced
// code, today's date and hard wrapping. State in, change out.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { analyse, analyseLine, frontMatterEnd } from './preview/preview';

export type BlockKind = 'paragraph' | 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6' | 'bullet' | 'number' | 'task' | 'quote';

// Blanks, quote marks, then one marker: heading, task, bullet or number.
const LINE_START =
  /^([ \t]*)((?:>[ \t]?)*)(?:(#{1,6})(?:[ \t]+|$)|[-*+][ \t]+\[[ xX]\](?:[ \t]+|$)|([-*+])[ \t]+|(\d+)[.)][ \t]+)?/;

export interface LineStart {
  kind: BlockKind;
  /** Offset in the line of the first quote mark (the end of the leading blanks). */
  quoteFrom: number;
  /** Whether the line has quote marks. */
  quoted: boolean;
  /** The marker's place in the line (empty when there is none). */
  markerFrom: number;
  markerTo: number;
}

export function lineStart(text: string): LineStart {
  const m = LINE_START.exec(text)!;
  const markerFrom = m[1].length + m[2].length;
  const markerTo = m[0].length;
  let kind: BlockKind;
  if (m[3]) kind = `h${m[3].length}` as BlockKind;
  else if (m[4]) kind = 'bullet';
  else if (m[5]) kind = 'number';
  else if (markerTo > markerFrom) kind = 'task';
  else kind = m[2] ? 'quote' : 'paragraph';
  return { kind, quoteFrom: m[1].length, quoted: m[2] !== '', markerFrom, markerTo };
}

/** The block kind of the cursor's line. */
export function blockKindAt(state: EditorState): BlockKind {
  return lineStart(state.doc.lineAt(state.selection.main.head).text).kind;
}

const isBlankLine = (text: string) => /^[ \t]*$/.test(text);

function markerFor(kind: BlockKind, index: number): string {
  switch (kind) {
    case 'paragraph':
    case 'quote':
      return '';
    case 'bullet':
      return '- ';
    case 'task':
      return '- [ ] ';
    case 'number':
      return `${index + 1}. `;
    default:
      return `${'#'.repeat(Number(kind.slice(1)))} `;
  }
}

/** Sets a block kind on the selected lines (front matter, dead and code lines left out); again, back to paragraphs. */
export function setBlockKind(state: EditorState, kind: BlockKind): TransactionSpec | null {
  const doc = state.doc;
  const sel = state.selection.main;
  const first = doc.lineAt(sel.from);
  const last = doc.lineAt(sel.to);
  const record = analyse(state, { from: first.from, to: last.to }, false);
  const fm = frontMatterEnd(doc);
  const lines = [];
  // Blank lines between selected paragraphs stay blank (a quote keeps them, to stay one quote).
  const skipBlank = kind !== 'quote' && last.number > first.number;
  for (let n = first.number; n <= last.number; n++) {
    const line = doc.line(n);
    const cls = record.lines.get(line.from)?.cls;
    if (n <= fm || record.dead.has(n) || cls?.has('cm-code') || cls?.has('cm-fence')) continue;
    if (skipBlank && isBlankLine(line.text)) continue;
    lines.push({ line, start: lineStart(line.text) });
  }
  if (!lines.length) return null;
  const changes: { from: number; to?: number; insert?: string }[] = [];
  if (kind === 'quote') {
    if (lines.every((l) => l.start.quoted)) {
      for (const { line, start } of lines) {
        const at = line.from + start.quoteFrom;
        const blank = /[ \t]/.test(line.text[start.quoteFrom + 1] ?? '') ? 1 : 0;
        changes.push({ from: at, to: at + 1 + blank });
      }
    } else {
      for (const { line } of lines) changes.push({ from: line.from, insert: '> ' });
    }
  } else {
    const target = lines.every((l) => l.start.kind === kind) ? 'paragraph' : kind;
    lines.forEach(({ line, start }, index) => {
      const marker = markerFor(target, index);
      if (line.text.slice(start.markerFrom, start.markerTo) === marker) return;
      changes.push({ from: line.from + start.markerFrom, to: line.from + start.markerTo, insert: marker });
    });
  }
  if (!changes.length) return null;
  const set = state.changes(changes);
  // A cursor in front of a new marker goes after it.
  return sel.empty
    ? { changes: set, selection: { anchor: set.mapPos(sel.head, 1) }, userEvent: 'format' }
    : { changes: set, userEvent: 'format' };
}

/** A block between paragraphs at the cursor's line; the cursor goes to its start + `offset`. */
export function insertBlock(state: EditorState, text: string, offset: number, userEvent = 'input'): TransactionSpec {
  const doc = state.doc;
  const line = doc.lineAt(state.selection.main.head);
  const blank = isBlankLine(line.text);
  const above = line.number > 1 ? doc.line(line.number - 1) : null;
  const below = line.number < doc.lines ? doc.line(line.number + 1) : null;
  const before = blank ? (above && !isBlankLine(above.text) ? '\n' : '') : '\n\n';
  const after = below && !isBlankLine(below.text) ? '\n\n' : '\n';
  const from = blank ? line.from : line.to;
  // The line break to the next line is one of those behind.
  const to = below ? below.from : line.to;
  return {
    changes: { from, to, insert: before + text + after },
    selection: { anchor: from + before.length + offset },
    userEvent,
    scrollIntoView: true,
  };
}

export const FENCE = '```';

/** Fences the selected lines, or inserts an empty fenced block with the cursor inside. */
export function codeBlock(state: EditorState): TransactionSpec {
  const sel = state.selection.main;
  if (sel.empty) return insertBlock(state, `${FENCE}\n\n${FENCE}`, FENCE.length + 1, 'format');
  const doc = state.doc;
  const first = doc.lineAt(sel.from);
  const last = doc.lineAt(sel.to);
  const tail = last.number === doc.lines ? '\n' : '';
  return {
    changes: {
      from: first.from,
      to: last.to,
      insert: `${FENCE}\n${doc.sliceString(first.from, last.to)}\n${FENCE}${tail}`,
    },
    selection: { anchor: first.from + FENCE.length + 1 },
    userEvent: 'format',
    scrollIntoView: true,
  };
}

export const CALLOUT_TYPES = ['note', 'tip', 'important', 'warning', 'caution'] as const;
export type CalloutType = (typeof CALLOUT_TYPES)[number];

export function insertCallout(state: EditorState, type: CalloutType): TransactionSpec {
  const text = `> [!${type.toUpperCase()}]\n> `;
  return insertBlock(state, text, text.length);
}

const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

/** British long form: 5 March 2025. */
export function longDate(date: Date): string {
  return `${date.getDate()} ${MONTHS[date.getMonth()]} ${date.getFullYear()}`;
}

export function insertDate(state: EditorState, date: Date): TransactionSpec {
  const text = longDate(date);
  const { from, to } = state.selection.main;
  return {
    changes: { from, to, insert: text },
    selection: { anchor: from + text.length },
    userEvent: 'input',
    scrollIntoView: true,
  };
}

// ---- tasks ----

/** The task on the cursor's line: its box and whether it is done; null when the line is no task. */
export function taskAt(state: EditorState): { from: number; checked: boolean } | null {
  const line = state.doc.lineAt(state.selection.main.head);
  if (!line.text.includes('[')) return null;
  const lead = analyseLine(state, line.number).leads.get(line.from);
  return lead && lead.kind === 'task' ? { from: lead.taskFrom, checked: lead.checked } : null;
}

export function toggleTask(state: EditorState): TransactionSpec | null {
  const task = taskAt(state);
  if (!task) return null;
  return {
    changes: { from: task.from + 1, to: task.from + 2, insert: task.checked ? ' ' : 'x' },
    userEvent: 'input.toggle',
  };
}

// ---- hard wrap ----

export const WRAP_COLUMNS = 80;

/** The paragraph directly in the document at a position, or null. */
export function topParagraphAt(state: EditorState, pos: number): SyntaxNode | null {
  const tree = syntaxTree(state);
  for (const side of [-1, 1] as const) {
    for (let node: SyntaxNode | null = tree.resolveInner(pos, side); node; node = node.parent) {
      if (node.name === 'Paragraph') {
        if (
          node.parent?.name === 'Document' &&
          node.from > (frontMatterEnd(state.doc) ? state.doc.line(frontMatterEnd(state.doc)).to : -1)
        )
          return node;
        break;
      }
    }
  }
  return null;
}

const codePoints = (text: string) => {
  let n = 0;
  for (const _ of text) n++;
  return n;
};

/** Refills the paragraph at the cursor to 80 columns, keeping hard breaks; only changed gaps are rewritten. */
export function hardWrap(state: EditorState): TransactionSpec | null {
  const para = topParagraphAt(state, state.selection.main.head);
  if (!para) return null;
  const doc = state.doc;
  const text = doc.sliceString(para.from, para.to);
  const words: { from: number; to: number }[] = [];
  for (const m of text.matchAll(/[^ \t\n]+/g)) words.push({ from: m.index, to: m.index + m[0].length });
  const changes: { from: number; to: number; insert: string }[] = [];
  let length = para.from - doc.lineAt(para.from).from + codePoints(text.slice(words[0].from, words[0].to));
  for (let i = 1; i < words.length; i++) {
    const gap = text.slice(words[i - 1].to, words[i].from);
    const word = text.slice(words[i].from, words[i].to);
    const breakAt = gap.indexOf('\n');
    const before = text.slice(words[i - 1].from, words[i - 1].to);
    const hard = breakAt >= 0 && ((gap.slice(0, breakAt).match(/ /g)?.length ?? 0) >= 2 || before.endsWith('\\'));
    let next: string;
    if (hard) {
      length = codePoints(gap.slice(breakAt + 1)) + codePoints(word);
      continue;
    }
    const wordLength = codePoints(word);
    if (length + 1 + wordLength <= WRAP_COLUMNS) {
      next = ' ';
      length += 1 + wordLength;
    } else {
      next = '\n';
      length = wordLength;
    }
    if (next !== gap) changes.push({ from: para.from + words[i - 1].to, to: para.from + words[i].from, insert: next });
  }
  if (!changes.length) return null;
  return { changes, userEvent: 'format.wrap' };
}
