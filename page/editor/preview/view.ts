// Write mode's drawing: decorations for the visible ranges, the widgets, the
// atomic ranges and the cursor rules, all built from the preview record.

import {
  EditorSelection,
  EditorState,
  type Extension,
  type Range,
  type Text,
  type Transaction,
} from '@codemirror/state';
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type PluginValue,
  type ViewUpdate,
} from '@codemirror/view';
import {
  analyse,
  analyseLine,
  crossesLineBreak,
  reportPreviewFault,
  widgetDrawer,
  type Lead,
  type LeadKind,
  type PreviewRecord,
} from './preview';
import { showSyntaxFacet } from '../facets';
import { drawnTextChanged } from '../view-changes';

// ---- widgets ----

export class PreviewWidget extends WidgetType {
  constructor(
    readonly kind: string,
    readonly label: string,
    readonly style?: string,
  ) {
    super();
  }
  eq(other: PreviewWidget): boolean {
    return other.kind === this.kind && other.label === this.label && other.style === this.style;
  }
  toDOM(view: EditorView): HTMLElement {
    const drawer = widgetDrawer(this.kind);
    if (drawer) {
      // A drawer's fault surfaces in the middle of the view's own update, which
      // it would leave half done; the plain drawing stands in for it.
      try {
        return drawer(this.label, view, this.style);
      } catch (error) {
        reportPreviewFault(`the ${this.kind} drawing`, error);
      }
    }
    const span = document.createElement('span');
    span.className = `cm-widget-${this.kind}`;
    if (this.style) span.setAttribute('style', this.style);
    if (this.kind === 'image') span.textContent = this.label ? `Picture: ${this.label}` : 'Picture';
    else if (this.kind !== 'rule') span.textContent = this.label;
    return span;
  }
  ignoreEvent(): boolean {
    return false;
  }
}

/** Runs the task toggle for the task on a line; set by the installer. */
export type TaskToggler = (view: EditorView, lineFrom: number) => boolean;
let taskToggler: TaskToggler = toggleTaskMarker;

export function setTaskToggler(toggler: TaskToggler | null): void {
  taskToggler = toggler ?? toggleTaskMarker;
}

/** Flips the `[ ]` / `[x]` marker of the task on the line starting at lineFrom. */
export function toggleTaskMarker(view: EditorView, lineFrom: number): boolean {
  const edit = taskMarkerFlip(view.state, lineFrom);
  if (!edit) return false;
  view.dispatch(edit);
  return true;
}

export function taskMarkerFlip(state: EditorState, lineFrom: number) {
  const line = state.doc.lineAt(lineFrom);
  const lead = analyseLine(state, line.number).leads.get(line.from);
  if (!lead || lead.kind !== 'task') return null;
  return {
    changes: { from: lead.taskFrom + 1, to: lead.taskFrom + 2, insert: lead.checked ? ' ' : 'x' },
    userEvent: 'input.toggle',
  };
}

class LeadWidget extends WidgetType {
  constructor(
    readonly kind: LeadKind,
    readonly label: string,
    readonly checked: boolean,
  ) {
    super();
  }
  eq(other: LeadWidget): boolean {
    return other.kind === this.kind && other.label === this.label && other.checked === this.checked;
  }
  toDOM(view: EditorView): HTMLElement {
    const span = document.createElement('span');
    span.className = `cm-lead cm-lead-${this.kind}`;
    if (this.kind !== 'task') span.setAttribute('aria-hidden', 'true');
    if (this.kind === 'bullet') span.textContent = '•';
    else if (this.kind === 'number' || this.kind === 'footnote') span.textContent = this.label;
    else if (this.kind === 'task') {
      const box = document.createElement('span');
      box.className = this.checked ? 'cm-task-box checked' : 'cm-task-box';
      box.setAttribute('role', 'checkbox');
      this.describeTask(box);
      span.append(box);
      span.addEventListener('mousedown', (event) => {
        event.preventDefault();
        const pos = view.posAtDOM(span);
        taskToggler(view, view.state.doc.lineAt(pos).from);
      });
    }
    return span;
  }
  // Typing in a task's text renames its box in place, without drawing it anew.
  updateDOM(dom: HTMLElement): boolean {
    const box = dom.querySelector<HTMLElement>('.cm-task-box');
    if (this.kind !== 'task' || !box) return false;
    this.describeTask(box);
    return true;
  }
  private describeTask(box: HTMLElement): void {
    box.className = this.checked ? 'cm-task-box checked' : 'cm-task-box';
    box.setAttribute('aria-checked', String(this.checked));
    box.setAttribute('aria-label', this.label || 'Task');
    box.title = `${this.checked ? 'Mark as not done' : 'Mark as done'} (Ctrl+Enter)`;
  }
  ignoreEvent(): boolean {
    return this.kind === 'task';
  }
}

// ---- decorations ----

interface Built {
  decorations: DecorationSet;
  atomic: DecorationSet;
}

const syntaxMark = Decoration.mark({ class: 'cm-syntax' });
const hideNothing = Decoration.replace({});

function leadReplacement(lead: Lead): Decoration {
  if (lead.kind === 'none') return hideNothing;
  return Decoration.replace({ widget: new LeadWidget(lead.kind, lead.label ?? '', lead.checked) });
}

/**
 * The decorations for a record; exported for tests of the drawing rules. With
 * the document given, a replacement that would take in a line break is left
 * out: the view refuses those from a plugin, in the middle of its update.
 */
export function decorationsFor(record: PreviewRecord, showSyntax: boolean, doc?: Text): Built {
  const ranges: Range<Decoration>[] = [];
  const replacements: { from: number; to: number; deco: Decoration }[] = [];

  for (const [start, entry] of record.lines) {
    const attributes: Record<string, string> = { ...entry.attrs };
    const vars = Object.entries(entry.vars)
      .map(([k, v]) => `${k}: ${v}`)
      .join('; ');
    if (vars) attributes.style = attributes.style ? `${vars}; ${attributes.style}` : vars;
    const cls = [...entry.cls].join(' ');
    if (!cls && !Object.keys(attributes).length) continue;
    ranges.push(Decoration.line({ class: cls || undefined, attributes }).range(start));
  }
  for (const mark of record.marks) {
    if (mark.to <= mark.from) continue;
    const attributes: Record<string, string> = {};
    if (mark.href !== undefined) {
      attributes['data-href'] = mark.href;
      attributes.title = `${mark.href}\nCtrl+click to open`;
    }
    if (mark.style) attributes.style = mark.style;
    if (mark.dir) attributes.dir = mark.dir;
    ranges.push(Decoration.mark({ class: mark.cls, attributes, inclusive: mark.inclusive }).range(mark.from, mark.to));
  }
  for (const w of record.widgets) {
    ranges.push(
      Decoration.widget({ widget: new PreviewWidget(w.widget, w.label, w.style), side: w.side ?? 0 }).range(w.at),
    );
  }
  for (const lead of record.leads.values()) {
    if (lead.to <= lead.from) continue;
    if (showSyntax) ranges.push(syntaxMark.range(lead.from, lead.to));
    else replacements.push({ from: lead.from, to: lead.to, deco: leadReplacement(lead) });
  }
  for (const h of record.hidden) {
    if (h.to <= h.from) continue;
    if (showSyntax && h.widget !== 'image') ranges.push(syntaxMark.range(h.from, h.to));
    else {
      const deco = h.widget ? Decoration.replace({ widget: new PreviewWidget(h.widget, h.label ?? '') }) : hideNothing;
      replacements.push({ from: h.from, to: h.to, deco });
    }
  }
  for (const tail of record.tails.values()) {
    if (tail.to <= tail.from) continue;
    if (showSyntax) ranges.push(syntaxMark.range(tail.from, tail.to));
    else replacements.push({ from: tail.from, to: tail.to, deco: hideNothing });
  }
  // Overlapping replacements cannot both be drawn; the earlier (then the longer) wins.
  replacements.sort((a, b) => a.from - b.from || b.to - a.to);
  const atomic: Range<Decoration>[] = [];
  let end = -1;
  for (const r of replacements) {
    if (r.from < end || (doc && crossesLineBreak(doc, r.from, r.to))) continue;
    end = r.to;
    const range = r.deco.range(r.from, r.to);
    ranges.push(range);
    atomic.push(range);
  }
  return { decorations: Decoration.set(ranges, true), atomic: Decoration.set(atomic, true) };
}

class PreviewPlugin implements PluginValue {
  decorations: DecorationSet;
  atomic: DecorationSet;
  constructor(view: EditorView) {
    ({ decorations: this.decorations, atomic: this.atomic } = this.build(view));
  }
  update(update: ViewUpdate): void {
    if (drawnTextChanged(update)) {
      ({ decorations: this.decorations, atomic: this.atomic } = this.build(update.view));
    }
  }
  private build(view: EditorView): Built {
    // Whatever fails here must not reach the view's update: the text then
    // shows undecorated for this update instead of the screen losing step
    // with the document.
    try {
      return decorationsFor(analyse(view.state, view.visibleRanges), view.state.facet(showSyntaxFacet), view.state.doc);
    } catch (error) {
      reportPreviewFault('the live preview', error);
      return { decorations: Decoration.none, atomic: Decoration.none };
    }
  }
}

export const previewPlugin = ViewPlugin.fromClass(PreviewPlugin, { decorations: (p) => p.decorations });

// ---- cursor rules ----

const MAX_STEPS = 50;

/** Where an empty cursor at pos comes to rest; lineRecord analyses a line (once per line). */
export function settleCursor(
  state: EditorState,
  pos: number,
  backwards: boolean,
  oldHead: number,
  lineRecord: (lineNumber: number) => PreviewRecord = (n) => analyseLine(state, n),
  typedOn = 0,
): number {
  const doc = state.doc;
  let steps = 0;
  // The line being typed on keeps the caret even when the typing made it dead
  // (a rule, a fence): the next letters belong on it, not on another line.
  const dead = (n: number) => n !== typedOn && lineRecord(n).dead.has(n);
  const search = (from: number, dir: 1 | -1): number => {
    for (let n = from + dir; n >= 1 && n <= doc.lines; n += dir) {
      if (++steps > MAX_STEPS) return 0;
      if (!dead(n)) return n;
    }
    return 0;
  };
  while (++steps <= MAX_STEPS) {
    const line = doc.lineAt(pos);
    const record = lineRecord(line.number);
    if (dead(line.number)) {
      const dir = backwards ? -1 : 1;
      let target = search(line.number, dir);
      if (!target && steps <= MAX_STEPS) target = search(line.number, dir === 1 ? -1 : 1);
      if (!target) break;
      pos = target < line.number ? doc.line(target).to : doc.line(target).from;
      continue;
    }
    const lead = record.leads.get(line.from);
    if (lead && lead.to > lead.from && pos >= lead.from && pos < lead.to) {
      pos = backwards && oldHead === lead.to && line.number > 1 ? doc.line(line.number - 1).to : lead.to;
      continue;
    }
    const tail = record.tails.get(line.from);
    if (tail && pos > tail.from && pos <= tail.to) {
      pos = tail.from;
      continue;
    }
    break;
  }
  return pos;
}

function cursorFilter(tr: Transaction) {
  if (!tr.docChanged && !tr.selection) return tr;
  // A fault in the rules must not cost the edit itself.
  try {
    return settleSelection(tr);
  } catch (error) {
    reportPreviewFault('the cursor rules', error);
    return tr;
  }
}

function settleSelection(tr: Transaction) {
  const state = tr.state;
  if (state.facet(showSyntaxFacet)) return tr;
  const records = new Map<number, PreviewRecord>();
  const lineRecord = (n: number) => {
    let r = records.get(n);
    if (!r) records.set(n, (r = analyseLine(state, n)));
    return r;
  };
  const before = tr.startState.selection;
  const typing = tr.docChanged && (tr.isUserEvent('input') || tr.isUserEvent('delete'));
  let moved = false;
  const ranges = state.selection.ranges.map((range, i) => {
    if (!range.empty) return range;
    const old = before.ranges.length === state.selection.ranges.length ? before.ranges[i] : before.main;
    const oldHead = tr.changes.mapPos(old.head);
    const backwards = range.head < oldHead;
    const line = state.doc.lineAt(range.head).number;
    const typedOn = typing && state.doc.lineAt(oldHead).number === line ? line : 0;
    const pos = settleCursor(state, range.head, backwards, oldHead, lineRecord, typedOn);
    if (pos === range.head) return range;
    moved = true;
    return EditorSelection.cursor(pos, backwards ? 1 : -1);
  });
  if (!moved) return tr;
  return [tr, { selection: EditorSelection.create(ranges, state.selection.mainIndex), sequential: true }];
}

export const cursorRules: Extension = EditorState.transactionFilter.of(cursorFilter);

export const previewAtomicRanges: Extension = EditorView.atomicRanges.of(
  (view) => view.plugin(previewPlugin)?.atomic ?? Decoration.none,
);
