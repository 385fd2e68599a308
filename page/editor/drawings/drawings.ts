// Mermaid blocks and formulas drawn in place of their source in Write mode,
// each one atomic unit for the cursor; a press on one opens its source popover.

import { syntaxTree } from '@codemirror/language';
import { EditorState, StateEffect, StateField, type Extension, type Range } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { readThemeColours, watchTheme, type ThemeColours } from '../../render/themes';
import { mathSyntax } from '../math-syntax';
import { openSourcePopover, closeSourcePopover } from './popover';
import type { MirnEditor } from '../setup';
import { showSyntaxFacet } from '../setup';
import { drawnTextChanged } from '../view-changes';
import './drawings.css';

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
  const source = node.getChildren('CodeText').map((t) => doc.sliceString(t.from, t.to)).join('');
  if (!source.trim()) return null;
  const marks = node.getChildren('CodeMark');
  const closing = marks.length > 1 ? marks[marks.length - 1] : null;
  const open = doc.lineAt(node.from);
  const contentFrom = Math.min(open.to + 1, doc.length);
  const contentTo = closing ? Math.max(contentFrom, doc.lineAt(closing.from).from - 1) : node.to;
  return {
    kind: 'diagram', display: true, block: true, nested, source,
    from: open.from, to: doc.lineAt(node.to).to, contentFrom, contentTo,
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
    kind: 'math', display: true, block: true, nested, source,
    from: doc.lineAt(node.from).from, to: doc.lineAt(node.to).to, contentFrom, contentTo,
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
        kind: 'math', display: open.to - open.from === 2, block: false, nested: false,
        from: node.from, to: node.to,
        source: state.doc.sliceString(open.to, close.from),
        contentFrom: open.to, contentTo: close.from,
      });
      return false;
    },
  });
  return found;
}

// ---- the theme and the drawings' state ----

let colours: ThemeColours | null = null;
export const currentThemeColours = (): ThemeColours => (colours ??= readThemeColours());

/** Asks every drawing to be made again (the theme changed). */
export const refreshDrawings = StateEffect.define<null>();

const syntaxShown = (state: EditorState) => state.facet(showSyntaxFacet);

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

// ---- the drawing element ----

// The last measured height of a block drawing, by what it shows.
const heights = new Map<string, number>();

const TITLES = { diagram: 'Diagram: click to see its source', math: 'Equation: click to see its source' };

class DrawingWidget extends WidgetType {
  constructor(
    readonly d: Drawable,
    readonly themeKey: string,
  ) {
    super();
  }
  get memoryKey(): string {
    return [this.d.kind, this.d.display, this.themeKey, this.d.source].join('\n');
  }
  eq(other: DrawingWidget): boolean {
    return (
      other.d.kind === this.d.kind &&
      other.d.display === this.d.display &&
      other.d.block === this.d.block &&
      other.d.source === this.d.source &&
      other.themeKey === this.themeKey
    );
  }
  get estimatedHeight(): number {
    if (!this.d.block) return -1;
    return heights.get(this.memoryKey) ?? (this.d.kind === 'diagram' ? 220 : 56);
  }
  toDOM(view: EditorView): HTMLElement {
    const { kind, block, source } = this.d;
    const el: HTMLElement = document.createElement(block ? 'div' : 'span');
    el.className = `cm-drawing cm-drawing-${kind} ${block ? 'cm-drawing-block' : 'cm-drawing-inline'}`;
    el.setAttribute('role', 'img');
    el.setAttribute('aria-label', kind === 'diagram' ? 'Diagram' : 'Equation ' + source);
    el.title = TITLES[kind];
    el.textContent = kind === 'diagram' ? 'Drawing the diagram…' : withDollars(this.d);
    el.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      openSourcePopover(view, el);
    });
    void drawInto(el, this.d, currentThemeColours()).then(() => {
      if (!block || !el.isConnected) return;
      heights.set(this.memoryKey, el.getBoundingClientRect().height);
      view.requestMeasure();
    });
    return el;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

function withDollars(d: Pick<Drawable, 'display' | 'source'>): string {
  const mark = d.display ? '$$' : '$';
  return mark + d.source + mark;
}

/** Draws a diagram or a formula into an element, with the error look when it fails. */
export async function drawInto(el: HTMLElement, d: Pick<Drawable, 'kind' | 'display' | 'source'>, theme: ThemeColours): Promise<void> {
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

// ---- decorations, atomic ranges and the cursor rule ----

function blockDecorations(state: EditorState): DecorationSet {
  const key = currentThemeColours().key;
  return Decoration.set(
    state.field(blockDrawablesField).map((d) => Decoration.replace({ widget: new DrawingWidget(d, key), block: true }).range(d.from, d.to)),
  );
}

const blockDecorationField = StateField.define<DecorationSet>({
  create: blockDecorations,
  update(value, tr) {
    if (tr.startState.field(blockDrawablesField, false) === tr.state.field(blockDrawablesField)) return value.map(tr.changes);
    return blockDecorations(tr.state);
  },
  provide: (field) => [EditorView.decorations.from(field), EditorView.atomicRanges.of((view) => view.state.field(field))],
});

function inlineDecorations(view: EditorView): DecorationSet {
  if (syntaxShown(view.state)) return Decoration.none;
  const key = currentThemeColours().key;
  const ranges: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    for (const d of inlineDrawables(view.state, from, to)) {
      if (ranges.length && ranges[ranges.length - 1].from === d.from) continue;
      ranges.push(Decoration.replace({ widget: new DrawingWidget(d, key) }).range(d.from, d.to));
    }
  }
  return Decoration.set(ranges, true);
}

const inlinePlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = inlineDecorations(view);
    }
    update(update: ViewUpdate) {
      const refreshed = update.transactions.some((tr) => tr.effects.some((e) => e.is(refreshDrawings)));
      if (refreshed || drawnTextChanged(update)) {
        this.decorations = inlineDecorations(update.view);
      }
    }
  },
  {
    decorations: (plugin) => plugin.decorations,
    provide: (plugin) => EditorView.atomicRanges.of((view) => view.plugin(plugin)?.decorations ?? Decoration.none),
  },
);

/** An empty cursor that lands on a block drawing goes to the line after it, or before it when moving back. */
const cursorRule = EditorState.transactionFilter.of((tr) => {
  if (!tr.selection) return tr;
  const blocks = tr.state.field(blockDrawablesField, false);
  if (!blocks?.length) return tr;
  const main = tr.state.selection.main;
  if (!main.empty) return tr;
  const head = main.head;
  const block = blocks.find((b) => b.from <= head && head <= b.to);
  if (!block) return tr;
  const length = tr.state.doc.length;
  const forwards = head >= tr.changes.mapPos(tr.startState.selection.main.head);
  const after = block.to + 1 <= length ? block.to + 1 : null;
  const before = block.from - 1 >= 0 ? block.from - 1 : null;
  const target = forwards ? (after ?? before) : (before ?? after);
  if (target === null) return tr;
  return [tr, { selection: { anchor: target }, sequential: true }];
});

export const drawingsExtension: Extension = [blockDrawablesField, blockDecorationField, inlinePlugin, cursorRule];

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

export interface DrawingsOptions {
  /** Called with a listener for every newly loaded document; returns its removal. */
  onDocumentChanged?: (listener: () => void) => () => void;
  /** Called with a listener whenever the document's name may have changed; returns its removal. */
  onNameMaybeChanged?: (listener: () => void) => () => void;
  name?: () => string | null;
}

/** Adds the math syntax and the drawings to the editor; returns their removal. */
export function installDrawings(editor: MirnEditor, options: DrawingsOptions = {}): () => void {
  editor.setMarkdownExtension('maths', mathSyntax);
  editor.registerModeExtension('read.drawings', () => drawingsExtension, ['write']);
  let name = options.name?.() ?? null;
  const offs = [
    watchTheme((fresh) => {
      colours = fresh;
      editor.view.dispatch({ effects: refreshDrawings.of(null) });
      // The reading view's diagrams follow the page too; its text stays where it is.
      const reader = document.getElementById('reader');
      if (editor.currentMode() === 'read' && reader) {
        void import('../../render/enhance').then((e) => e.redrawDiagrams(reader)).catch((err) => console.error(err));
      }
    }),
    editor.afterModeChange(() => closeSourcePopover(false)),
    options.onDocumentChanged?.(() => closeSourcePopover(false)) ?? (() => {}),
    options.onNameMaybeChanged?.(() => {
      const now = options.name?.() ?? null;
      if (now !== name) closeSourcePopover(false);
      name = now;
    }) ?? (() => {}),
  ];
  return () => offs.forEach((off) => off());
}
