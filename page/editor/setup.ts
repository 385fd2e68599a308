// The one editor of a window: its extensions, the raw text beside it, the
// view modes and the hooks other modules use to add behaviour.

import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { markdown } from '@codemirror/lang-markdown';
import { markdownWithTables } from './tables/syntax';
import type { LanguageDescription } from '@codemirror/language';
import { search, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, Facet, Prec, Text, type Extension } from '@codemirror/state';
import { EditorView, drawSelection, keymap, lineNumbers, placeholder, type ViewUpdate } from '@codemirror/view';
import type { MarkdownExtension } from '@lezer/markdown';
import { settings as pageSettings } from '../base/settings';
import { withCutReuse } from './parse-reuse';
import { longLineInput, longLineSyntax } from './long-lines';
import { ModeExtensionRegistry, type ExtensionMaker, type ViewMode } from './modes';
import { RawText, rawTextExtension, rawTextField } from './rawfield';
import { editorLinesOf } from './rawtext';
import { createFindPanel } from './find-panel';
import { textDirections } from './direction';
import { showSyntaxFacet } from './facets';
import { listenerSet } from '../base/listeners';

export type { ViewMode } from './modes';

/**
 * What the editor lets through: nothing while a file operation runs, and in
 * Read mode no change at all, whatever sends it (keys, paste, drop, input
 * methods, commands). A new document comes as a new state, not a change.
 */
export function editableFor(busy: boolean, mode: ViewMode): Extension {
  if (mode === 'read')
    return [EditorView.editable.of(false), EditorState.readOnly.of(true), EditorState.changeFilter.of(() => false)];
  return EditorView.editable.of(!busy);
}

export const PLACEHOLDER_TEXT = 'Begin anywhere…';
export const OPEN_LINK_EVENT = 'mirn-open-link';

export { showSyntaxFacet };

interface SettingLike<T> {
  get(): T;
  subscribe(listener: (value: T) => void): () => void;
}

/** The settings the editor reads; the page's own store unless given. */
export interface EditorSettings {
  showSyntax: SettingLike<boolean>;
  vim: SettingLike<boolean>;
  caretBlink: SettingLike<string>;
}

export interface EditorOptions {
  settings?: EditorSettings;
  /** Where the skeleton's elements are looked up by id; the page's document unless given. */
  document?: Document;
  /** Cut size of the raw text's pieces (tests). */
  pieceSize?: number;
}

export interface MirnEditor {
  /** The editor view; replaced state on `loadText`, same view. */
  readonly view: EditorView;
  editor(): EditorView;
  /** The raw text: the document exactly as it will be written. */
  raw(): string;
  /** The raw text as pieces in order (their join is `raw()`), for writing large texts in slices. */
  rawChunks(): string[];
  /** The raw text as the editor holds it: an immutable value sharing the pieces an edit left alone. */
  rawValue(): RawText;
  /** Replaces the document (history empty, cursor at the start), keeping the mode. */
  loadText(raw: string): void;
  currentMode(): ViewMode;
  setMode(mode: ViewMode): void;
  /** The 1-based line at the top of the page area in a mode. */
  topLine(mode?: ViewMode): number;
  /** Scrolls the page area so the line stands 8 px below its top. */
  scrollToLine(line: number, mode?: ViewMode): void;
  setBusy(flag: boolean): void;
  isBusy(): boolean;
  canEdit(): boolean;
  onTextChange(listener: (raw: string) => void): () => void;
  onEditorUpdate(listener: (update: ViewUpdate) => void): () => void;
  beforeModeChange(listener: (next: ViewMode, previous: ViewMode) => void): () => void;
  afterModeChange(listener: (next: ViewMode, previous: ViewMode) => void): () => void;
  registerModeExtension(name: string, maker: ExtensionMaker, modes?: readonly ViewMode[]): void;
  addMarkdownExtension(extension: MarkdownExtension): void;
  setMarkdownExtension(name: string, extension: MarkdownExtension): void;
  setCodeLanguages(languages: readonly LanguageDescription[]): void;
  /** Fills the slot of the `==` highlight parser, which stands before the other Markdown extensions. */
  setHighlightSyntax(extension: MarkdownExtension): void;
  /** Adds to Write mode's own set (live preview, Write keys, copy and cut). */
  addWriteModeTools(extension: Extension): void;
  /** Renders the reading view from the current text, then runs the reader listeners. */
  renderReader(): void;
  onReaderRendered(listener: (reader: HTMLElement) => void): () => void;
  /** The function giving the reading view's HTML for an editor text. */
  setReaderRenderer(render: (text: string) => string): void;
  /** Puts the text into the reading view itself (long documents part by part); replaces the renderer's use. */
  setReaderWriter(writer: ReaderWriter | null): void;
  destroy(): void;
}

const escapeHtml = (text: string): string =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

/** Until the Markdown renderer is installed: the text itself, as one block from line 0. */
/** Writes a text into the reading view; `ensureLine` makes a line's part present before scrolling to it. */
export interface ReaderWriter {
  write(reader: HTMLElement, text: string): void;
  /** Gives whether the line is present; when not, `ready` runs once it is. */
  ensureLine(line: number, ready?: () => void): boolean;
}

export const plainReaderRenderer = (text: string): string => `<pre data-line="0">${escapeHtml(text)}</pre>`;

type VimState = { insertMode?: boolean; visualMode?: boolean } | undefined;

// The Vim keymap is loaded on first use: most writers never turn it on.
type VimModule = typeof import('@replit/codemirror-vim');
let vimModule: VimModule | null = null;
let vimLoading: Promise<VimModule> | null = null;
export function loadVim(): Promise<VimModule> {
  vimLoading ??= import('@replit/codemirror-vim').then((m) => (vimModule = m));
  return vimLoading;
}

/** The Vim indicator's word for the editor's Vim state. */
export function vimModeWord(view: EditorView): 'normal' | 'insert' | 'visual' {
  const state = (vimModule?.getCM(view)?.state as { vim?: VimState } | undefined)?.vim;
  if (state?.insertMode) return 'insert';
  if (state?.visualMode) return 'visual';
  return 'normal';
}

export function createEditor(parent: HTMLElement, initialRaw = '', options: EditorOptions = {}): MirnEditor {
  const settings = options.settings ?? pageSettings;
  const doc = options.document ?? parent.ownerDocument;
  const byId = (id: string) => doc.getElementById(id);
  const pieceSize = options.pieceSize;

  let mode: ViewMode = 'write';
  let busy = false;
  let renderer = plainReaderRenderer;
  let writer: ReaderWriter | null = null;
  let recordedLine = 1;

  const registry = new ModeExtensionRegistry();
  const anonymousMarkdown: MarkdownExtension[] = [];
  const namedMarkdown = new Map<string, MarkdownExtension>();
  let codeLanguages: readonly LanguageDescription[] = [];
  // Filled by live preview (the `==` highlight parser) when it is installed.
  const highlightSyntax: MarkdownExtension[] = [];
  // Filled by live preview, the Write keys and typing rules, and the copy and
  // cut handlers when they are installed.
  const writeModeTools: Extension[] = [];

  const markdownSlot = new Compartment();
  const editableSlot = new Compartment();
  const syntaxSlot = new Compartment();
  const modeSlot = new Compartment();
  const modeExtensionSlot = new Compartment();

  const textListeners = listenerSet<[string]>();
  const updateListeners = listenerSet<[ViewUpdate]>();
  const beforeListeners = listenerSet<[ViewMode, ViewMode]>();
  const afterListeners = listenerSet<[ViewMode, ViewMode]>();
  const readerListeners = listenerSet<[HTMLElement]>();

  const markdownSupport = (): Extension =>
    withCutReuse(
      markdown({
        base: markdownWithTables,
        extensions: [longLineSyntax, ...highlightSyntax, ...anonymousMarkdown, ...namedMarkdown.values()],
        codeLanguages: [...codeLanguages],
      }),
    );

  const linkHandler = EditorView.domEventHandlers({
    mousedown(event, view) {
      if (!(event.ctrlKey || event.metaKey) || !(event.target instanceof Element)) return false;
      const link = event.target.closest('[data-href]');
      if (!link || !view.contentDOM.contains(link)) return false;
      event.preventDefault();
      link.dispatchEvent(new CustomEvent(OPEN_LINK_EVENT, { bubbles: true, detail: link.getAttribute('data-href') }));
      return true;
    },
  });

  const modeSet = (m: ViewMode): Extension => {
    if (m === 'source') {
      return [
        lineNumbers(),
        EditorView.editorAttributes.of({ class: 'mode-source' }),
        EditorView.contentAttributes.of({ 'aria-label': 'Source' }),
      ];
    }
    return [
      ...writeModeTools,
      linkHandler,
      EditorView.editorAttributes.of({ class: 'mode-write' }),
      EditorView.contentAttributes.of({ 'aria-label': 'Writing area' }),
    ];
  };
  // Read keeps the editor as it was (hidden); Write and Source are what it shows.
  let shownMode: Exclude<ViewMode, 'read'> = 'write';

  const updateListener = EditorView.updateListener.of((update) => {
    const rawChanged = update.startState.field(rawTextField) !== update.state.field(rawTextField);
    if (rawChanged) textListeners.call(update.state.field(rawTextField).toString());
    updateListeners.call(update);
    queueMicrotask(refreshVimIndicator);
  });

  function extensions(raw: string | RawText): Extension[] {
    return [
      rawTextExtension(raw, pieceSize),
      history(),
      markdownSlot.of(markdownSupport()),
      EditorView.lineWrapping,
      longLineInput,
      placeholder(PLACEHOLDER_TEXT),
      search({ top: true, createPanel: createFindPanel }),
      editableSlot.of(editableFor(busy, mode)),
      syntaxSlot.of(showSyntaxFacet.of(settings.showSyntax.get())),
      modeSlot.of(modeSet(shownMode)),
      modeExtensionSlot.of(registry.extensionsFor(mode)),
      Prec.low(keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab])),
      // Spelling is the host's dictionaries' (./spelling), never the web view's as well.
      EditorView.contentAttributes.of({ spellcheck: 'false' }),
      updateListener,
    ];
  }

  const view = new EditorView({
    parent,
    state: EditorState.create({ doc: Text.of(editorLinesOf(initialRaw)), extensions: extensions(initialRaw) }),
  });

  const reconfigure = (slot: Compartment, content: Extension) => view.dispatch({ effects: slot.reconfigure(content) });
  const refreshEditable = () => reconfigure(editableSlot, editableFor(busy, mode));

  function refreshVimIndicator(): void {
    const indicator = byId('vim-mode');
    if (!indicator) return;
    // Runs after every update: only what changed is written.
    const on = settings.vim.get();
    if (indicator.hidden === on) indicator.hidden = !on;
    if (!on) return;
    const word = vimModeWord(view);
    if (indicator.textContent !== word.toUpperCase()) indicator.textContent = word.toUpperCase();
    if (indicator.dataset.mode !== word) indicator.dataset.mode = word;
  }

  // The registry entries this module owns; the others join from their modules.
  const caretMaker = () => drawSelection({ cursorBlinkRate: settings.caretBlink.get() === 'off' ? 0 : 1200 });
  let destroyed = false;
  const vimMaker = (): Extension => {
    if (!settings.vim.get()) return [];
    if (vimModule) return Prec.highest(vimModule.vim({ status: false }));
    void loadVim().then(() => {
      if (destroyed) return;
      registerModeExtension('vim', vimMaker);
      refreshVimIndicator();
    });
    return [];
  };
  function registerModeExtension(name: string, maker: ExtensionMaker, modes?: readonly ViewMode[]): void {
    registry.register(name, maker, modes);
    reconfigure(modeExtensionSlot, registry.extensionsFor(mode));
  }
  registerModeExtension('caret', caretMaker);
  registerModeExtension('vim', vimMaker);
  registerModeExtension('direction', () => textDirections);

  const unsubscribe = [
    settings.caretBlink.subscribe(() => registerModeExtension('caret', caretMaker)),
    settings.vim.subscribe(() => {
      registerModeExtension('vim', vimMaker);
      refreshVimIndicator();
    }),
    settings.showSyntax.subscribe((on) => {
      reconfigure(syntaxSlot, showSyntaxFacet.of(on));
      doc.body.dataset.syntax = String(on);
    }),
  ];
  doc.body.dataset.syntax = String(settings.showSyntax.get());
  const onKeyUp = () => {
    if (settings.vim.get()) refreshVimIndicator();
  };
  view.dom.addEventListener('keyup', onKeyUp);

  const pageArea = (): HTMLElement => byId('page') ?? parent;

  function topLine(m: ViewMode = mode): number {
    const areaTop = pageArea().getBoundingClientRect().top;
    if (m === 'read') {
      const reader = byId('reader');
      for (const el of reader?.querySelectorAll<HTMLElement>('[data-line]') ?? []) {
        if (el.getBoundingClientRect().bottom > areaTop + 4) return Number(el.dataset.line) + 1;
      }
      return 1;
    }
    const height = Math.max(0, areaTop - view.documentTop + 4);
    return view.state.doc.lineAt(view.lineBlockAtHeight(height).from).number;
  }

  function scrollToLine(line: number, m: ViewMode = mode): void {
    const area = pageArea();
    const scrollBy = (elementTop: number) => {
      area.scrollTop += elementTop - area.getBoundingClientRect().top - 8;
    };
    if (m === 'read') {
      // A line far into a long reading view comes a little later; it is shown then.
      if (writer && !writer.ensureLine(line, () => mode === 'read' && scrollToLine(line, 'read'))) {
        area.scrollTop = 0;
        return;
      }
      let target: HTMLElement | null = null;
      for (const el of byId('reader')?.querySelectorAll<HTMLElement>('[data-line]') ?? []) {
        if (Number(el.dataset.line) + 1 > line) break;
        target = el;
      }
      if (!target) {
        area.scrollTop = 0;
        return;
      }
      scrollBy(target.getBoundingClientRect().top);
      // Parts of a long reading view take their real height only once they come
      // near the screen; the line is put back in place until nothing moves.
      if (writer) {
        const element = target;
        let rounds = 0;
        const settle = () => {
          if (!element.isConnected || mode !== 'read') return;
          const off = element.getBoundingClientRect().top - area.getBoundingClientRect().top - 8;
          if (Math.abs(off) < 1 || ++rounds > 10) return;
          area.scrollTop += off;
          requestAnimationFrame(settle);
        };
        requestAnimationFrame(settle);
      }
      return;
    }
    if (!(line > 1)) {
      area.scrollTop = 0;
      return;
    }
    const clamped = Math.min(Math.floor(line), view.state.doc.lines);
    const pos = view.state.doc.line(clamped).from;
    // Lines far from the screen have estimated heights until drawn: the editor
    // scrolls once it has laid out the target, and the line is put back in
    // place until nothing moves.
    view.dispatch({ effects: EditorView.scrollIntoView(pos, { y: 'start', yMargin: 8 }) });
    let rounds = 0;
    const settle = () => {
      if (destroyed || mode === 'read' || pos > view.state.doc.length) return;
      const top = view.coordsAtPos(pos, 1)?.top;
      if (top === undefined) return;
      const off = top - area.getBoundingClientRect().top - 8;
      if (Math.abs(off) < 1 || ++rounds > 10) return;
      area.scrollTop += off;
      requestAnimationFrame(settle);
    };
    requestAnimationFrame(settle);
  }

  function renderReader(): void {
    const reader = byId('reader');
    if (!reader) return;
    reader.classList.add('doc');
    if (writer) writer.write(reader, view.state.doc.toString());
    else reader.innerHTML = renderer(view.state.doc.toString());
    readerListeners.call(reader);
  }

  // The skeleton's part of a switch: which view shows, the mode buttons, and
  // keeping the same place in the text.
  beforeListeners.add((_next, previous) => {
    recordedLine = topLine(previous);
  });
  afterListeners.add((next) => {
    const reader = byId('reader');
    const editorElement = byId('editor');
    if (reader) reader.hidden = next !== 'read';
    if (editorElement) {
      editorElement.hidden = next === 'read';
      // A hidden element can keep the focus; an inert one cannot.
      editorElement.inert = next === 'read';
    }
    for (const m of ['write', 'read', 'source'] as const) {
      byId(`mode-${m}`)?.setAttribute('aria-pressed', String(m === next));
    }
    const sourceButton = byId('mode-source');
    if (sourceButton) sourceButton.hidden = next !== 'source';
    if (next === 'read') {
      renderReader();
      reader?.focus({ preventScroll: true });
    }
    scrollToLine(recordedLine, next);
  });

  function setMode(next: ViewMode): void {
    if (next === mode) return;
    const previous = mode;
    beforeListeners.call(next, previous);
    mode = next;
    if (next !== 'read' && (previous === 'read' || next !== shownMode)) {
      shownMode = next;
      view.dispatch({
        effects: [modeSlot.reconfigure(modeSet(next)), modeExtensionSlot.reconfigure(registry.extensionsFor(next))],
      });
    }
    if (next === 'read') {
      // A view that cannot be edited takes the page's selection as its own
      // wherever it lies in its text, even unfocused: a selection left there
      // would move the caret when a reload redraws the hidden text.
      const selection = doc.getSelection();
      if (selection && selection.rangeCount > 0 && view.contentDOM.contains(selection.anchorNode))
        selection.removeAllRanges();
    }
    if (next === 'read' || previous === 'read') refreshEditable();
    doc.body.dataset.mode = next;
    afterListeners.call(next, previous);
    if (next !== 'read') view.focus();
    refreshVimIndicator();
  }

  return {
    view,
    editor: () => view,
    raw: () => view.state.field(rawTextField).toString(),
    rawChunks: () => view.state.field(rawTextField).chunks(),
    rawValue: () => view.state.field(rawTextField),
    loadText(raw) {
      view.setState(EditorState.create({ doc: Text.of(editorLinesOf(raw)), extensions: extensions(raw) }));
      textListeners.call(view.state.field(rawTextField).toString());
      refreshVimIndicator();
    },
    currentMode: () => mode,
    setMode,
    topLine,
    scrollToLine,
    setBusy(flag) {
      busy = flag;
      refreshEditable();
    },
    isBusy: () => busy,
    canEdit: () => !busy && mode !== 'read',
    onTextChange: textListeners.add,
    onEditorUpdate: updateListeners.add,
    beforeModeChange: beforeListeners.add,
    afterModeChange: afterListeners.add,
    registerModeExtension,
    addMarkdownExtension(extension) {
      anonymousMarkdown.push(extension);
      reconfigure(markdownSlot, markdownSupport());
    },
    setMarkdownExtension(name, extension) {
      namedMarkdown.set(name, extension);
      reconfigure(markdownSlot, markdownSupport());
    },
    setCodeLanguages(languages) {
      codeLanguages = [...languages];
      reconfigure(markdownSlot, markdownSupport());
    },
    setHighlightSyntax(extension) {
      highlightSyntax.splice(0, highlightSyntax.length, extension);
      reconfigure(markdownSlot, markdownSupport());
    },
    addWriteModeTools(extension) {
      writeModeTools.push(extension);
      if (mode !== 'read' && shownMode === 'write') reconfigure(modeSlot, modeSet(shownMode));
    },
    renderReader,
    onReaderRendered: readerListeners.add,
    setReaderRenderer(render) {
      renderer = render;
    },
    setReaderWriter(next) {
      writer = next;
    },
    destroy() {
      destroyed = true;
      for (const off of unsubscribe) off();
      view.dom.removeEventListener('keyup', onKeyUp);
      view.destroy();
    },
  };
}
