// What can be drawn in place of its source (Mermaid blocks and formulas),
// where it stands, and how it is drawn; no view of it.

import { syntaxTree } from '@codemirror/language';
import { EditorState, StateEffect, StateField, type Transaction } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { readThemeColours, type ThemeColours } from '../../render/themes';
import { showSyntaxFacet } from '../facets';

export interface Drawable {
  kind: 'diagram' | 'math';
  /** Block drawing, or a formula in display style. */
  display: boolean;
  /** The range the drawing replaces. */
  from: number;
  to: number;
  /** What is drawn. */
  source: string;
  /** The range the popover edits. */
  contentFrom: number;
  contentTo: number;
  /** Inside a quote or list. */
  nested: boolean;
  /** Whether it stands for whole lines. */
  block: boolean;
}

// ---- finding drawables ----

const CONTAINERS = new Set(['Document', 'Blockquote', 'BulletList', 'OrderedList', 'ListItem']);

// The drawables of one block of the document's top level, in order.
function drawablesIn(state: EditorState, node: SyntaxNode, nested: boolean, found: Drawable[]): void {
  if (CONTAINERS.has(node.name)) {
    for (let child = node.firstChild; child; child = child.nextSibling)
      drawablesIn(state, child, nested || node.name !== 'Document', found);
  } else if (node.name === 'FencedCode') {
    const d = diagramDrawable(state, node, nested);
    if (d) found.push(d);
  } else if (node.name === 'MathBlock') {
    const d = mathBlockDrawable(state, node, nested);
    if (d) found.push(d);
  }
}

export function blockDrawables(state: EditorState): Drawable[] {
  const found: Drawable[] = [];
  drawablesIn(state, syntaxTree(state).topNode, false, found);
  return found;
}

/**
 * The drawables after a transaction, from those before it: only the top-level
 * blocks around an edit, and those the parser added, are looked at again (a
 * keystroke would otherwise walk every block of the text). Blocks are read
 * from the edit on until one stands where it stood before, at its old length:
 * the text after it parses as it did.
 */
function updatedDrawables(before: readonly Drawable[], tr: Transaction): readonly Drawable[] {
  const oldTree = syntaxTree(tr.startState);
  const tree = syntaxTree(tr.state);
  const changes = tr.changes;
  const back = changes.invertedDesc;
  const oldTop = oldTree.topNode;
  const top = tree.topNode;
  // Text put in at a drawing's edge lies outside it: had it changed the block, the block is read again.
  const map = (d: Drawable): Drawable => ({
    ...d,
    from: changes.mapPos(d.from, 1),
    to: changes.mapPos(d.to, -1),
    contentFrom: changes.mapPos(d.contentFrom, 1),
    contentTo: changes.mapPos(d.contentTo, -1),
  });
  let list: readonly Drawable[] = tr.docChanged ? before.map(map) : before;
  let touched = tr.docChanged;
  // Drawables past the parsed text are not known yet, as in a full walk.
  if (list.some((d) => d.from >= tree.length)) {
    list = list.filter((d) => d.from < tree.length);
    touched = true;
  }
  // A drawing reaches back to the start of its block's first line, which
  // stands where it stood only when the line break before it was not typed.
  const unchangedAfter = (node: SyntaxNode, past: number): boolean => {
    if (tr.state.doc.lineAt(node.from).from <= past) return false;
    const from = back.mapPos(node.from);
    const old = oldTop.childAfter(from);
    return !!old && old.from === from && old.to === back.mapPos(node.to) && old.type === node.type;
  };
  // Reads the blocks from the one before `from` on, at least past `to`.
  const reread = (from: number, to: number) => {
    let node = top.childBefore(from) ?? top.firstChild;
    if (!node) return;
    const start = node.from;
    const found: Drawable[] = [];
    for (; node; node = node.nextSibling) {
      if (node.to > to && unchangedAfter(node, Math.max(to, from + 1))) break;
      drawablesIn(tr.state, node, false, found);
    }
    // Up to the block that stands as before: what the edit took away lies there too.
    const end = node ? tr.state.doc.lineAt(node.from).from - 1 : Infinity;
    const kept = list.filter((d) => d.to < start || d.from > end);
    if (found.length === 0 && kept.length === list.length) return;
    touched = true;
    const at = kept.findIndex((d) => d.from > end);
    list = at < 0 ? [...kept, ...found] : [...kept.slice(0, at), ...found, ...kept.slice(at)];
  };
  let editFrom = Infinity;
  let editTo = -1;
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    editFrom = Math.min(editFrom, fromB);
    editTo = Math.max(editTo, toB);
  });
  if (editTo >= 0) reread(editFrom, editTo);
  // What the parser reached since: the block it stopped in, and all after it.
  const oldEnd = changes.mapPos(oldTree.length);
  if (tree.length !== oldEnd || tree.length < tr.state.doc.length) reread(Math.min(oldEnd, tree.length), tree.length);
  return touched ? list : before;
}

function diagramDrawable(state: EditorState, node: SyntaxNode, nested: boolean): Drawable | null {
  const doc = state.doc;
  const info = node.getChild('CodeInfo');
  if (!info || doc.sliceString(info.from, info.to).toLowerCase() !== 'mermaid') return null;
  const source = node
    .getChildren('CodeText')
    .map((t) => doc.sliceString(t.from, t.to))
    .join('');
  if (!source.trim()) return null;
  const marks = node.getChildren('CodeMark');
  const closing = marks.length > 1 ? marks[marks.length - 1] : null;
  const open = doc.lineAt(node.from);
  const contentFrom = Math.min(open.to + 1, doc.length);
  const contentTo = closing ? Math.max(contentFrom, doc.lineAt(closing.from).from - 1) : node.to;
  return {
    kind: 'diagram',
    display: true,
    block: true,
    nested,
    source,
    from: open.from,
    to: doc.lineAt(node.to).to,
    contentFrom,
    contentTo,
  };
}

function mathBlockDrawable(state: EditorState, node: SyntaxNode, nested: boolean): Drawable | null {
  const doc = state.doc;
  const marks = node.getChildren('MathMark');
  if (!marks.length) return null;
  const contentFrom = marks[0].to;
  const contentTo = marks.length > 1 ? marks[marks.length - 1].from : node.to;
  // The quote marks (and one blank after each) are not part of the formula.
  let text = '';
  let at = contentFrom;
  for (const quote of node.getChildren('QuoteMark')) {
    if (quote.from < contentFrom || quote.to > contentTo) continue;
    text += doc.sliceString(at, quote.from);
    at = doc.sliceString(quote.to, quote.to + 1) === ' ' ? quote.to + 1 : quote.to;
  }
  text += doc.sliceString(at, Math.max(at, contentTo));
  const source = text.trim();
  if (!source) return null;
  return {
    kind: 'math',
    display: true,
    block: true,
    nested,
    source,
    from: doc.lineAt(node.from).from,
    to: doc.lineAt(node.to).to,
    contentFrom,
    contentTo,
  };
}

const SKIPPED = new Set(['FencedCode', 'CodeBlock', 'MathBlock', 'InlineCode']);

export function inlineDrawables(state: EditorState, from: number, to: number): Drawable[] {
  const found: Drawable[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (SKIPPED.has(node.name)) return false;
      if (node.name !== 'InlineMath') return;
      const marks = node.node.getChildren('InlineMathMark');
      if (marks.length !== 2) return false;
      const [open, close] = marks;
      found.push({
        kind: 'math',
        display: open.to - open.from === 2,
        block: false,
        nested: false,
        from: node.from,
        to: node.to,
        source: state.doc.sliceString(open.to, close.from),
        contentFrom: open.to,
        contentTo: close.from,
      });
      return false;
    },
  });
  return found;
}

// ---- the theme and the drawings' state ----

let colours: ThemeColours | null = null;
export const currentThemeColours = (): ThemeColours => (colours ??= readThemeColours());
export function setThemeColours(fresh: ThemeColours): void {
  colours = fresh;
}

/** Asks every drawing to be made again (the theme changed). */
export const refreshDrawings = StateEffect.define<null>();

export const syntaxShown = (state: EditorState) => state.facet(showSyntaxFacet);

export const blockDrawablesField = StateField.define<readonly Drawable[]>({
  create: (state) => (syntaxShown(state) ? [] : blockDrawables(state)),
  update(value, tr) {
    const treeChanged = syntaxTree(tr.startState) !== syntaxTree(tr.state);
    // A reconfiguration that keeps the tree (the editor made read-only for a
    // save, say) changes no drawing; one that brings another parser's tree
    // is read whole, as the blocks cannot be matched up.
    const whole =
      (tr.reconfigured && treeChanged) ||
      syntaxShown(tr.startState) !== syntaxShown(tr.state) ||
      tr.effects.some((e) => e.is(refreshDrawings));
    if (!whole && !treeChanged && !tr.docChanged) return value;
    if (syntaxShown(tr.state)) return value.length ? [] : value;
    return whole ? blockDrawables(tr.state) : updatedDrawables(value, tr);
  },
});

export function withDollars(d: Pick<Drawable, 'display' | 'source'>): string {
  const mark = d.display ? '$$' : '$';
  return mark + d.source + mark;
}

/** Draws a diagram or a formula into an element, with the error look when it fails. */
export async function drawInto(
  el: HTMLElement,
  d: Pick<Drawable, 'kind' | 'display' | 'source'>,
  theme: ThemeColours,
): Promise<void> {
  if (d.kind === 'diagram') {
    const { drawDiagram } = await import('../../render/diagram');
    const result = await drawDiagram(d.source, theme);
    if ('svg' in result) {
      el.innerHTML = result.svg;
      el.classList.remove('cm-drawing-error');
      el.removeAttribute('data-error');
    } else {
      el.textContent = d.source;
      el.classList.add('cm-drawing-error');
      el.dataset.error = 'This diagram could not be drawn. ' + result.error;
    }
    return;
  }
  const { renderFormula } = await import('../../render/math');
  const result = await renderFormula(d.source, d.display);
  if (typeof result === 'string') {
    el.innerHTML = result;
    el.classList.remove('cm-drawing-error');
  } else {
    el.textContent = withDollars(d);
    el.classList.add('cm-drawing-error');
    el.title = 'Not drawn: ' + result.error;
  }
}

/** Finds the drawable that a drawing element stands for. */
export function drawableAt(view: EditorView, el: HTMLElement): Drawable | null {
  let pos: number;
  try {
    pos = view.posAtDOM(el);
  } catch {
    return null;
  }
  const state = view.state;
  const block = state.field(blockDrawablesField, false)?.find((b) => b.from <= pos && pos <= b.to);
  if (block) return block;
  const line = state.doc.lineAt(pos);
  return inlineDrawables(state, line.from, line.to).find((d) => d.from <= pos && pos <= d.to) ?? null;
}
