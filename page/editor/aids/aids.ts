// The writing aids in Write mode: marks under what the checks find, a card
// with the finding's actions, and sentence rhythm tints. Only the part of the
// document on screen, with a margin, is checked, so a long document costs no
// more than a short one; between checks the marks move with the edits.

import { syntaxTree } from '@codemirror/language';
import { StateEffect, StateField, type EditorState, type Extension, type Range } from '@codemirror/state';
import {
  closeHoverTooltips,
  Decoration,
  EditorView,
  hoverTooltip,
  keymap,
  showTooltip,
  ViewPlugin,
  type DecorationSet,
  type Tooltip,
  type ViewUpdate,
} from '@codemirror/view';
import type { Json } from '../../host';
import { documentKey, type JsonObject } from '../../base/settings';
import type { Command } from '../../base/shortcuts';
import {
  checkLabel,
  checkText,
  ignoreHereKey,
  ignoreKey,
  sentenceRhythm,
  type Finding,
  type RhythmSpan,
} from './check';
import type { ExtensionMaker, ViewMode } from '../modes';
import { frontMatterEnd } from '../preview/preview';
import './aids.css';

export const AIDS_DELAY_MS = 350;
export const CARD_HOVER_MS = 350;
// How far beyond what the editor has drawn the check reaches, and how far it
// looks for the blank line that starts or ends a paragraph.
const MARGIN = 2000;
const PARAGRAPH_REACH = 200;
// Text beyond this in one stretch (a line of a megabyte with no break) is left unjudged.
export const MAX_CHECKED = 400_000;

interface SettingLike<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: (value: T) => void): () => void;
}

export interface AidsSettings {
  writingAids: SettingLike<boolean>;
  sentenceRhythm: SettingLike<boolean>;
  checkQuotations: SettingLike<boolean>;
  aidChecks: SettingLike<JsonObject>;
  aidPatterns: SettingLike<string>;
  aidIgnoredAlways: SettingLike<Json[]>;
  aidIgnoredHere: SettingLike<JsonObject>;
}

export interface AidsEditor {
  readonly view: EditorView;
  currentMode(): ViewMode;
  registerModeExtension(name: string, maker: ExtensionMaker, modes?: readonly ViewMode[]): void;
}

export interface AidsOptions {
  settings: AidsSettings;
  /** The document's file name, for the ignore-here list. */
  fileName(): string;
  /** Where the body class goes; the page's document unless given. */
  document?: Document;
}

interface AidsValue {
  findings: Finding[];
  rhythm: RhythmSpan[];
  /** The document range that was checked. */
  from: number;
  to: number;
  decorations: DecorationSet;
}

const setAids = StateEffect.define<Omit<AidsValue, 'decorations'>>();
const showCard = StateEffect.define<Finding | null>();

const markCache = new Map<string, Decoration>();
const mark = (cls: string) => {
  let deco = markCache.get(cls);
  if (!deco) markCache.set(cls, (deco = Decoration.mark({ class: cls })));
  return deco;
};

function decorationsOf(findings: Finding[], rhythm: RhythmSpan[]): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  for (const span of rhythm)
    if (span.to > span.from) ranges.push(mark(`cm-rhythm cm-rhythm-${span.bucket}`).range(span.from, span.to));
  for (const f of findings) if (f.to > f.from) ranges.push(mark(`cm-aid cm-aid-${f.check}`).range(f.from, f.to));
  return Decoration.set(ranges, true);
}

const empty: AidsValue = { findings: [], rhythm: [], from: 0, to: 0, decorations: Decoration.none };

/** The findings and marks shown, moved through edits between checks. */
export const aidsField = StateField.define<AidsValue>({
  create: () => empty,
  update(value, tr) {
    for (const effect of tr.effects) {
      if (effect.is(setAids))
        return { ...effect.value, decorations: decorationsOf(effect.value.findings, effect.value.rhythm) };
    }
    if (!tr.docChanged) return value;
    const findings: Finding[] = [];
    for (const f of value.findings) {
      const from = tr.changes.mapPos(f.from, 1);
      const to = tr.changes.mapPos(f.to, -1);
      if (to <= from) continue;
      // The edit was made for the text as it was; applying takes a fresh one.
      const { edit: _stale, ...rest } = f;
      findings.push({ ...rest, from, to });
    }
    return {
      findings,
      rhythm: value.rhythm,
      from: tr.changes.mapPos(value.from, -1),
      to: tr.changes.mapPos(value.to, 1),
      decorations: value.decorations.map(tr.changes),
    };
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

/** The shortest finding at a position. */
export function findingAt(state: EditorState, pos: number, side = 0): Finding | null {
  let best: Finding | null = null;
  for (const f of state.field(aidsField, false)?.findings ?? []) {
    if (pos < f.from || pos > f.to || (pos === f.from && side < 0) || (pos === f.to && side > 0)) continue;
    if (!best || f.to - f.from < best.to - best.from) best = f;
  }
  return best;
}

/**
 * The range to check around a stretch of the document: whole paragraphs,
 * never starting inside a code block or front matter.
 */
export function checkWindow(state: EditorState, from: number, to: number): { from: number; to: number } {
  const doc = state.doc;
  let first = doc.lineAt(Math.max(0, from)).number;
  let last = doc.lineAt(Math.min(doc.length, to)).number;
  for (let n = 0; n < PARAGRAPH_REACH && first > 1 && doc.line(first - 1).text.trim() !== ''; n++) first--;
  for (let n = 0; n < PARAGRAPH_REACH && last < doc.lines && doc.line(last + 1).text.trim() !== ''; n++) last++;
  let start = doc.line(first).from;
  const fm = frontMatterEnd(doc);
  if (fm && first <= fm) start = 0;
  // A code block that began above the window is taken whole, so its text is known as code.
  for (
    let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(
      start,
      1,
    );
    node;
    node = node.parent
  ) {
    if (node.name === 'FencedCode' || node.name === 'CodeBlock') start = Math.min(start, doc.lineAt(node.from).from);
  }
  return { from: start, to: doc.line(last).to };
}

export interface AidsContext {
  options(): { checks: JsonObject; quotations: boolean; patterns: string; rhythm: boolean };
  ignoredAlways(): ReadonlySet<string>;
  ignoredHere(): ReadonlySet<string>;
}

/** Checks a range of the document: findings (ignored ones left out) and rhythm, in document positions. */
export function checkRange(
  state: EditorState,
  range: { from: number; to: number },
  context: AidsContext,
): Omit<AidsValue, 'decorations'> {
  if (range.to - range.from > MAX_CHECKED) return { findings: [], rhythm: [], from: range.from, to: range.to };
  const text = state.doc.sliceString(range.from, range.to);
  const options = context.options();
  const always = context.ignoredAlways();
  const here = context.ignoredHere();
  const findings = checkText(text, {
    checks: options.checks,
    quotations: options.quotations,
    patterns: options.patterns,
    atStart: range.from === 0,
  })
    .filter((f) => !always.has(ignoreKey(f)) && !here.has(ignoreHereKey(f, text)))
    .map((f) => ({
      ...f,
      from: f.from + range.from,
      to: f.to + range.from,
      ...(f.edit ? { edit: { ...f.edit, from: f.edit.from + range.from, to: f.edit.to + range.from } } : {}),
    }));
  const rhythm = options.rhythm
    ? sentenceRhythm(text, range.from === 0).map((s) => ({ ...s, from: s.from + range.from, to: s.to + range.from }))
    : [];
  return { findings, rhythm, from: range.from, to: range.to };
}

/** The ignore-here key of a finding in the document. */
function hereKeyOf(state: EditorState, finding: Finding): string {
  const start = state.doc.lineAt(finding.from).from;
  const text = state.doc.sliceString(start, state.doc.lineAt(finding.to).to);
  return ignoreHereKey({ ...finding, from: finding.from - start, to: finding.to - start }, text);
}

export interface CardActions {
  replace(view: EditorView, finding: Finding): void;
  ignoreHere(view: EditorView, finding: Finding): void;
  ignoreAlways(view: EditorView, finding: Finding): void;
  turnOff(view: EditorView, finding: Finding): void;
}

function buildCard(view: EditorView, finding: Finding, actions: CardActions): HTMLElement {
  const doc = view.dom.ownerDocument;
  const el = <K extends keyof HTMLElementTagNameMap>(tag: K, cls: string, text = '') =>
    Object.assign(doc.createElement(tag), { className: cls, textContent: text });
  const card = el('div', 'aid-card');
  const head = el('div', 'aid-head');
  head.append(el('span', `aid-dot aid-dot-${finding.check}`), el('span', 'aid-label', checkLabel(finding.check)));
  const buttons = el('div', 'aid-actions');
  const button = (text: string, run: (view: EditorView, finding: Finding) => void, primary = false) => {
    const b = el('button', primary ? 'save' : '', text);
    b.type = 'button';
    // The text keeps the focus while the card is used.
    b.addEventListener('mousedown', (event) => event.preventDefault());
    b.addEventListener('click', () => {
      view.dispatch({ effects: [showCard.of(null), closeHoverTooltips] });
      run(view, finding);
      view.focus();
    });
    buttons.append(b);
  };
  if (finding.suggestion !== undefined) {
    button(finding.suggestion === '' ? 'Remove' : `Replace with “${finding.suggestion}”`, actions.replace, true);
  }
  button('Ignore Here', actions.ignoreHere);
  button('Ignore Always', actions.ignoreAlways);
  button('Turn This Check Off', actions.turnOff);
  card.append(head, el('p', 'aid-message', finding.message), buttons);
  return card;
}

function cardTooltip(finding: Finding, actions: CardActions): Tooltip {
  return {
    pos: finding.from,
    end: finding.to,
    above: true,
    create: (view) => ({ dom: buildCard(view, finding, actions) }),
  };
}

/** The card asked for from the keyboard; it closes when the selection or text moves. */
function keyboardCard(actions: CardActions): Extension {
  const field = StateField.define<Tooltip | null>({
    create: () => null,
    update(value, tr) {
      for (const effect of tr.effects)
        if (effect.is(showCard)) return effect.value ? cardTooltip(effect.value, actions) : null;
      return tr.docChanged || tr.selection ? null : value;
    },
    provide: (f) => showTooltip.from(f),
  });
  return [
    field,
    keymap.of([
      {
        key: 'Mod-.',
        run(view) {
          const finding = findingAt(view.state, view.state.selection.main.head);
          if (!finding) return false;
          view.dispatch({ effects: showCard.of(finding) });
          return true;
        },
      },
      {
        key: 'Escape',
        run(view) {
          if (!view.state.field(field)) return false;
          view.dispatch({ effects: showCard.of(null) });
          return true;
        },
      },
    ]),
  ];
}

/** The `aids` mode extension for a context: checking on screen, marks, cards. */
export function aidsExtension(
  context: AidsContext,
  actions: CardActions,
): { extension: Extension; rerun(view: EditorView): void } {
  const runners = new Set<{ readonly view: EditorView; run(): void }>();
  const runner = ViewPlugin.fromClass(
    class {
      timer: ReturnType<typeof setTimeout> | null = null;
      constructor(readonly view: EditorView) {
        runners.add(this);
        this.schedule(0);
      }
      schedule(ms: number): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = setTimeout(() => this.run(), ms);
      }
      run(): void {
        this.timer = null;
        const started = performance.now();
        const { state } = this.view;
        const viewport = this.view.viewport;
        const range = checkWindow(state, viewport.from - MARGIN, viewport.to + MARGIN);
        const found = checkRange(state, range, context);
        const checked = performance.now();
        this.view.dispatch({ effects: setAids.of(found) });
        // For measuring: how long each check keeps the page, and its share of finding.
        performance.measure('mirn-aids-check', { start: started, end: performance.now() });
        performance.measure('mirn-aids-find', { start: started, end: checked, detail: range.to - range.from });
      }
      update(update: ViewUpdate): void {
        if (update.docChanged) this.schedule(AIDS_DELAY_MS);
        else if (update.viewportChanged && this.timer === null) {
          const shown = update.state.field(aidsField);
          const viewport = update.view.viewport;
          if (viewport.from < shown.from || viewport.to > shown.to) this.schedule(50);
        }
      }
      destroy(): void {
        runners.delete(this);
        if (this.timer !== null) clearTimeout(this.timer);
      }
    },
  );
  return {
    extension: [
      aidsField,
      runner,
      hoverTooltip(
        (view, pos, side) => {
          const finding = findingAt(view.state, pos, side);
          return finding ? cardTooltip(finding, actions) : null;
        },
        { hoverTime: CARD_HOVER_MS },
      ),
      keyboardCard(actions),
      EditorView.editorAttributes.of({ class: 'aids-on' }),
    ],
    rerun(view) {
      for (const r of runners) if (r.view === view) r.run();
    },
  };
}

/** Applies a finding's suggestion as checked again now, as one change. */
export function applySuggestion(view: EditorView, finding: Finding, context: AidsContext): boolean {
  if (finding.suggestion === undefined) return false;
  const { state } = view;
  const range = checkWindow(state, finding.from, finding.to);
  const base = context.options();
  const fresh = checkRange(state, range, {
    options: () => ({
      ...base,
      checks: {
        filler: false,
        redundancy: false,
        cliche: false,
        complex: false,
        long: false,
        passive: false,
        adverb: false,
        repeated: false,
        pattern: false,
        [finding.check]: true,
      },
      quotations: true,
      rhythm: false,
    }),
    ignoredAlways: () => new Set(),
    ignoredHere: () => new Set(),
  }).findings.find((f) => f.check === finding.check && f.from === finding.from && f.to === finding.to);
  const edit = fresh?.edit ?? { from: finding.from, to: finding.to, insert: finding.suggestion };
  view.dispatch({
    changes: edit,
    selection: { anchor: edit.from + edit.insert.length },
    userEvent: 'input.replace',
  });
  return true;
}

export interface Aids {
  command(): Command;
  destroy(): void;
}

/** Installs the aids into the editor as the Write-only mode extension `aids`, present while the setting is on. */
export function installAids(editor: AidsEditor, options: AidsOptions): Aids {
  const { settings } = options;
  const doc = options.document ?? document;
  const key = () => documentKey(options.fileName());
  const context: AidsContext = {
    options: () => ({
      checks: settings.aidChecks.get(),
      quotations: settings.checkQuotations.get(),
      patterns: settings.aidPatterns.get(),
      rhythm: settings.sentenceRhythm.get(),
    }),
    ignoredAlways: () => new Set(settings.aidIgnoredAlways.get().filter((k): k is string => typeof k === 'string')),
    ignoredHere: () => {
      const list = settings.aidIgnoredHere.get()[key()];
      return new Set(Array.isArray(list) ? list.filter((k): k is string => typeof k === 'string') : []);
    },
  };
  const addTo = (list: Json[], item: string) => (list.includes(item) ? list : [...list, item]);
  const actions: CardActions = {
    replace: (view, finding) => void applySuggestion(view, finding, context),
    ignoreHere(view, finding) {
      const all = settings.aidIgnoredHere.get();
      const list = all[key()];
      all[key()] = addTo(Array.isArray(list) ? list : [], hereKeyOf(view.state, finding));
      settings.aidIgnoredHere.set(all);
    },
    ignoreAlways: (_view, finding) =>
      settings.aidIgnoredAlways.set(addTo(settings.aidIgnoredAlways.get(), ignoreKey(finding))),
    turnOff: (_view, finding) => settings.aidChecks.set({ ...settings.aidChecks.get(), [finding.check]: false }),
  };
  const aids = aidsExtension(context, actions);
  const maker: ExtensionMaker = () => (settings.writingAids.get() ? aids.extension : []);
  const apply = () => {
    doc.body.classList.toggle('aids', settings.writingAids.get());
    editor.registerModeExtension('aids', maker, ['write']);
  };
  apply();
  const rerun = () => {
    if (settings.writingAids.get() && editor.currentMode() === 'write') aids.rerun(editor.view);
  };
  const offs = [
    settings.writingAids.subscribe(apply),
    settings.sentenceRhythm.subscribe(rerun),
    settings.checkQuotations.subscribe(rerun),
    settings.aidChecks.subscribe(rerun),
    settings.aidPatterns.subscribe(rerun),
    settings.aidIgnoredAlways.subscribe(rerun),
    settings.aidIgnoredHere.subscribe(rerun),
  ];
  return {
    command: () => ({
      id: 'view.writingAids',
      label: 'Writing Aids',
      menu: 'view',
      section: 'aids',
      keys: ['Ctrl+Alt+Shift+D'],
      enabled: () => editor.currentMode() === 'write',
      checked: () => settings.writingAids.get(),
      run: () => settings.writingAids.set(!settings.writingAids.get()),
    }),
    destroy() {
      for (const off of offs) off();
      doc.body.classList.remove('aids');
    },
  };
}
