// Folding of heading sections: a section runs from the end of its heading to
// the last line before the next heading of the same or a higher level.

import {
  codeFolding,
  ensureSyntaxTree,
  foldEffect,
  foldedRanges,
  syntaxTree,
  unfoldEffect,
} from '@codemirror/language';
import type { EditorState, Extension, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { SyntaxNode, Tree } from '@lezer/common';
import { frontMatterEnd } from './preview/preview';

/** How long completing the syntax tree may take before a fold. */
export const TREE_BUDGET_MS = 200;

const HEADING = /^(?:ATXHeading(\d)|SetextHeading(\d))$/;

function headingLevel(node: SyntaxNode): number {
  const m = HEADING.exec(node.name);
  return m ? Number(m[1] ?? m[2]) : 0;
}

export interface Section {
  /** The heading's line start, its level, and where its section starts and ends. */
  heading: number;
  level: number;
  from: number;
  to: number;
}

/** The last heading directly in the document at or above a position, after any front matter. */
function headingAbove(state: EditorState, pos: number, tree: Tree): SyntaxNode | null {
  const doc = state.doc;
  const fm = frontMatterEnd(doc);
  const fmEnd = fm ? doc.line(fm).to : -1;
  const top = tree.topNode;
  let node = top.childAfter(pos);
  if (!node || node.from > doc.lineAt(pos).to) node = top.childBefore(pos);
  while (node && !(headingLevel(node) && node.from > fmEnd)) node = node.prevSibling;
  return node;
}

/** Whether there is a section to fold at a position: asked on every refresh, so it does not walk to the section's end. */
export function hasSectionAt(state: EditorState, pos: number): boolean {
  const heading = headingAbove(state, pos, syntaxTree(state));
  const next = heading?.nextSibling;
  if (!heading || !next) return false;
  const nextLevel = headingLevel(next);
  return !nextLevel || nextLevel > headingLevel(heading);
}

/** The section of the last heading at or above a position, or null (empty sections count as none). */
export function sectionAt(state: EditorState, pos: number, tree: Tree = syntaxTree(state)): Section | null {
  const doc = state.doc;
  const node = headingAbove(state, pos, tree);
  if (!node) return null;
  const level = headingLevel(node);
  const from = doc.lineAt(node.to).to;
  let end = doc.length;
  for (let next = node.nextSibling; next; next = next.nextSibling) {
    const nextLevel = headingLevel(next);
    if (nextLevel && nextLevel <= level) {
      end = Math.max(from, doc.lineAt(next.from).from - 1);
      break;
    }
  }
  let line = doc.lineAt(end);
  while (line.from > from && /^[ \t]*$/.test(line.text)) line = doc.lineAt(line.from - 1);
  const to = Math.max(from, line.to);
  if (to <= from) return null;
  return { heading: doc.lineAt(node.from).from, level, from, to };
}

/**
 * The section at a position for a command: the tree is completed (within the
 * budget) only when the section found would run into its unparsed part.
 */
function commandSection(state: EditorState, pos: number): Section | null {
  const tree = syntaxTree(state);
  const section = sectionAt(state, pos, tree);
  if (tree.length >= state.doc.length || (section && section.to < state.doc.lineAt(tree.length).from)) return section;
  const complete = ensureSyntaxTree(state, state.doc.length, TREE_BUDGET_MS);
  return complete ? sectionAt(state, pos, complete) : section;
}

export function isFolded(state: EditorState, from: number, to: number): boolean {
  let found = false;
  foldedRanges(state).between(from, to, (a, b) => {
    if (a === from && b === to) found = true;
  });
  return found;
}

export function hasFolds(state: EditorState): boolean {
  return foldedRanges(state).size > 0;
}

/** Folds the section at the cursor, which goes to the end of the heading line. */
export function foldSection(state: EditorState): TransactionSpec | null {
  const section = commandSection(state, state.selection.main.head);
  if (!section || isFolded(state, section.from, section.to)) return null;
  return {
    effects: foldEffect.of({ from: section.from, to: section.to }),
    selection: { anchor: state.doc.lineAt(section.heading).to },
  };
}

function foldsBetween(state: EditorState, from: number, to: number): { from: number; to: number }[] {
  const found: { from: number; to: number }[] = [];
  foldedRanges(state).between(from, to, (a, b) => {
    found.push({ from: a, to: b });
  });
  return found;
}

/** Unfolds inside the section at the cursor, or on its line when there is none. */
export function unfoldSection(state: EditorState): TransactionSpec | null {
  const head = state.selection.main.head;
  const section = commandSection(state, head);
  const line = state.doc.lineAt(head);
  const folds = section ? foldsBetween(state, section.from, section.to) : foldsBetween(state, line.from, line.to);
  if (!folds.length) return null;
  return { effects: folds.map((range) => unfoldEffect.of(range)) };
}

export function unfoldAll(state: EditorState): TransactionSpec | null {
  const folds = foldsBetween(state, 0, state.doc.length);
  return folds.length ? { effects: folds.map((range) => unfoldEffect.of(range)) } : null;
}

/** The chip's words for a number of folded lines. */
export function foldChipText(lines: number): { text: string; label: string } {
  const text = lines === 0 ? '…' : `${lines} ${lines === 1 ? 'line' : 'lines'}`;
  return { text, label: `Folded section${lines ? `, ${lines} lines` : ''}. Unfold` };
}

/** Folding with its chip (mode extension `writing.fold`). */
export const sectionFolding: Extension = codeFolding({
  preparePlaceholder: (state, range) => state.doc.lineAt(range.to).number - state.doc.lineAt(range.from).number,
  placeholderDOM(_view: EditorView, onclick, lines: number) {
    const chip = document.createElement('span');
    const words = foldChipText(lines);
    chip.setAttribute('role', 'button');
    chip.className = 'fold-chip';
    chip.textContent = words.text;
    chip.title = 'Folded section. Click to unfold (Ctrl+Alt+])';
    chip.setAttribute('aria-label', words.label);
    chip.addEventListener('click', onclick);
    return chip;
  },
});
