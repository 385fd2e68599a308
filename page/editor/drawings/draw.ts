// What can be drawn in place of its source (Mermaid blocks and formulas),
// where it stands, and how it is drawn; no view of it.

import { syntaxTree } from '@codemirror/language';
import { EditorState, StateEffect, StateField } from '@codemirror/state';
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

export function blockDrawables(state: EditorState): Drawable[] {
  const found: Drawable[] = [];
  const walk = (node: SyntaxNode, nested: boolean) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (CONTAINERS.has(child.name)) walk(child, nested || child.name !== 'Document');
      else if (child.name === 'FencedCode') {
        const d = diagramDrawable(state, child, nested);
        if (d) found.push(d);
      } else if (child.name === 'MathBlock') {
        const d = mathBlockDrawable(state, child, nested);
        if (d) found.push(d);
      }
    }
  };
  walk(syntaxTree(state).topNode, false);
  return found;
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

export const blockDrawablesField = StateField.define<Drawable[]>({
  create: (state) => (syntaxShown(state) ? [] : blockDrawables(state)),
  update(value, tr) {
    const changed =
      tr.docChanged ||
      syntaxTree(tr.startState) !== syntaxTree(tr.state) ||
      syntaxShown(tr.startState) !== syntaxShown(tr.state) ||
      tr.effects.some((e) => e.is(refreshDrawings));
    if (!changed) return value;
    return syntaxShown(tr.state) ? [] : blockDrawables(tr.state);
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
