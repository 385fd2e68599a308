// Mermaid blocks and formulas drawn in place of their source in Write mode,
// each one atomic unit for the cursor; a press on one opens its source popover.

import { EditorState, StateField, type Extension, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { watchTheme } from '../../render/themes';
import { mathSyntax } from '../math-syntax';
import { openSourcePopover, closeSourcePopover } from './popover';
import {
  blockDrawablesField,
  currentThemeColours,
  drawInto,
  inlineDrawables,
  refreshDrawings,
  setThemeColours,
  syntaxShown,
  withDollars,
  type Drawable,
} from './draw';
import type { MirnEditor } from '../setup';
import { drawnTextChanged } from '../view-changes';
import './drawings.css';

export { blockDrawables, blockDrawablesField, inlineDrawables, drawableAt, drawInto, type Drawable } from './draw';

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

// ---- decorations, atomic ranges and the cursor rule ----

function blockDecorations(state: EditorState): DecorationSet {
  const key = currentThemeColours().key;
  return Decoration.set(
    state
      .field(blockDrawablesField)
      .map((d) => Decoration.replace({ widget: new DrawingWidget(d, key), block: true }).range(d.from, d.to)),
  );
}

const blockDecorationField = StateField.define<DecorationSet>({
  create: blockDecorations,
  update(value, tr) {
    if (tr.startState.field(blockDrawablesField, false) === tr.state.field(blockDrawablesField))
      return value.map(tr.changes);
    return blockDecorations(tr.state);
  },
  provide: (field) => [
    EditorView.decorations.from(field),
    EditorView.atomicRanges.of((view) => view.state.field(field)),
  ],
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
      setThemeColours(fresh);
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
