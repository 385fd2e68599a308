// Writing options: dimming of all but the current sentence, typewriter
// scrolling, book paragraphs and fading of the window's chrome while typing.
// Each follows its setting, and dimming and typewriter have a second switch
// for focus mode.

import { syntaxTree } from '@codemirror/language';
import { RangeSetBuilder, type EditorState, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import {
  isBlankLine,
  isFenceLine,
  isHeadingLine,
  isListItemLine,
  isQuoteLine,
  isRuleLine,
  isTableLine,
  lineMarkerLength,
  paragraphAt,
  sentenceAt,
  type LineSource,
} from '../text/analysis';
import type { Command } from '../base/shortcuts';
import type { SettingsRow } from '../base/settings-rows';
import type { ViewMode } from './layout';
import './writing.css';

/** The editor's lines as the text analysis reads them (0-based). */
export function docLines(doc: Text): LineSource {
  return {
    count: doc.lines,
    text: (index) => (index >= 0 && index < doc.lines ? doc.line(index + 1).text : ''),
    start: (index) => (index < doc.lines ? doc.line(index + 1).from : doc.length),
    indexAt: (offset) => doc.lineAt(Math.min(Math.max(offset, 0), doc.length)).number - 1,
  };
}

const FRONT_MATTER_SEARCH = 500;

/** The end (offset after its closing line) of front matter closed within the first 500 lines, or -1. */
export function frontMatterEnd(doc: Text): number {
  if (doc.lines < 2 || doc.line(1).text !== '---') return -1;
  const last = Math.min(doc.lines, FRONT_MATTER_SEARCH);
  for (let n = 2; n <= last; n++) {
    const line = doc.line(n);
    if (line.text === '---' || line.text === '...') return line.to;
  }
  return -1;
}

const WHOLE_BLOCKS = new Set(['FencedCode', 'CodeBlock', 'Table']);

/** The part of the text that stays bright: the code block, table, front matter or sentence at the caret. */
export function dimRegion(state: EditorState): { from: number; to: number } {
  const head = state.selection.main.head;
  for (
    let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(
      head,
      -1,
    );
    node;
    node = node.parent
  ) {
    if (WHOLE_BLOCKS.has(node.name)) return { from: node.from, to: node.to };
  }
  const front = frontMatterEnd(state.doc);
  if (front >= 0 && head <= front) return { from: 0, to: front };
  const sentence = sentenceAt(docLines(state.doc), head);
  return sentence ? { from: sentence.from, to: sentence.to } : { from: head, to: head };
}

const dimLine = Decoration.line({ class: 'cm-dim-line' });
const dimMark = Decoration.mark({ class: 'cm-dim' });

/** Dimming of the lines in the given ranges around a bright region. */
export function dimDecorations(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const region = dimRegion(state);
  const builder = new RangeSetBuilder<Decoration>();
  const doc = state.doc;
  for (const range of ranges) {
    for (let pos = range.from; pos <= range.to;) {
      const line = doc.lineAt(pos);
      if (region.from > line.to || region.to < line.from) builder.add(line.from, line.from, dimLine);
      else {
        const start = line.from + lineMarkerLength(line.text);
        if (region.from > start) builder.add(start, Math.min(region.from, line.to), dimMark);
        const after = Math.max(region.to, start);
        if (after < line.to) builder.add(after, line.to, dimMark);
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

/** Line decorations of the visible lines, computed again when the text, the view or the syntax tree (and, if asked, the selection) change. */
function visibleLinesPlugin(
  compute: (state: EditorState, ranges: readonly { from: number; to: number }[]) => DecorationSet,
  onSelection: boolean,
) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = compute(view.state, view.visibleRanges);
      }
      update(update: ViewUpdate) {
        if (
          update.docChanged ||
          update.viewportChanged ||
          (onSelection && update.selectionSet) ||
          syntaxTree(update.state) !== syntaxTree(update.startState)
        ) {
          this.decorations = compute(update.state, update.view.visibleRanges);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

/** The editor extension "dim". */
export const dimExtension = () => visibleLinesPlugin(dimDecorations, true);

const reducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

/** How far the page must scroll to bring the caret's middle to the middle of the page area, or null. */
export function typewriterOffset(
  caret: { top: number; bottom: number } | null,
  page: { top: number; height: number },
): number | null {
  if (!caret) return null;
  const diff = (caret.top + caret.bottom) / 2 - (page.top + page.height / 2);
  return Math.abs(diff) < 2 ? null : diff;
}

/** The editor extension "typewriter": keeps the caret's line in the middle of the page area. */
export function typewriterExtension(page: () => HTMLElement | null, readerShown: () => boolean) {
  return ViewPlugin.fromClass(
    class {
      private started = true;
      constructor(view: EditorView) {
        this.centre(view);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet) this.centre(update.view);
      }
      centre(view: EditorView) {
        const smooth = !this.started && !reducedMotion();
        this.started = false;
        if (readerShown()) return;
        view.requestMeasure({
          read: (v) => {
            const area = page();
            if (!area) return null;
            const head = v.state.selection.main.head;
            const caret = v.coordsAtPos(head, 1) ?? v.coordsAtPos(head, -1);
            const box = area.getBoundingClientRect();
            return typewriterOffset(caret, { top: box.top, height: box.height });
          },
          write: (diff) => {
            if (diff !== null) page()?.scrollBy({ top: diff, behavior: smooth ? 'smooth' : 'auto' });
          },
        });
      }
    },
  );
}

/** A prose line for book paragraphs. */
export function isProseLine(line: string): boolean {
  return !(
    isBlankLine(line) ||
    isHeadingLine(line) ||
    isListItemLine(line) ||
    isQuoteLine(line) ||
    isFenceLine(line) ||
    isTableLine(line) ||
    isRuleLine(line) ||
    /^ {4}|^\t/.test(line)
  );
}

const LEFT_ALONE = new Set(['FencedCode', 'CodeBlock', 'HTMLBlock']);
const bookBlank = Decoration.line({ class: 'cm-book-blank' });
const bookIndent = Decoration.line({ class: 'cm-book-indent' });

/** The book-paragraph line classes of the lines in the given ranges. */
export function bookDecorations(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const doc = state.doc;
  const tree = syntaxTree(state);
  const front = frontMatterEnd(doc);
  const source = docLines(doc);
  const leftAlone = (pos: number) => {
    if (pos <= front) return true;
    for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(pos, 1); node; node = node.parent) {
      if (LEFT_ALONE.has(node.name)) return true;
    }
    return false;
  };
  // The nearest non-blank line from n going by step, as a line number, or 0.
  const nonBlank = (n: number, step: number) => {
    for (let m = n + step, seen = 0; m >= 1 && m <= doc.lines && seen < 1000; m += step, seen++) {
      if (!isBlankLine(doc.line(m).text)) return m;
    }
    return 0;
  };
  const proseAt = (n: number) => n > 0 && isProseLine(doc.line(n).text) && !leftAlone(doc.line(n).from);
  const builder = new RangeSetBuilder<Decoration>();
  for (const range of ranges) {
    for (let pos = range.from; pos <= range.to;) {
      const line = doc.lineAt(pos);
      if (!leftAlone(line.from)) {
        if (isBlankLine(line.text)) {
          if (proseAt(nonBlank(line.number, -1)) && proseAt(nonBlank(line.number, 1)))
            builder.add(line.from, line.from, bookBlank);
        } else if (isProseLine(line.text) && paragraphAt(source, line.number - 1)?.first === line.number - 1) {
          if (proseAt(nonBlank(line.number, -1))) builder.add(line.from, line.from, bookIndent);
        }
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

/** The editor extension "book". */
export const bookExtension = () => visibleLinesPlugin(bookDecorations, false);

interface Flag {
  get(): boolean;
  set(value: boolean): void;
  subscribe(listener: (value: boolean) => void): () => void;
}

export interface WritingSettings {
  dimSentences: Flag;
  typewriter: Flag;
  dimInFocus: Flag;
  typewriterInFocus: Flag;
  bookParagraphs: Flag;
  fadeChrome: Flag;
}

export interface WritingEditor {
  registerModeExtension(
    name: string,
    maker: () => import('@codemirror/state').Extension,
    modes?: readonly ViewMode[],
  ): void;
  currentMode(): ViewMode;
  afterModeChange(listener: () => void): () => void;
}

export interface WritingOptions {
  editor: WritingEditor;
  settings: WritingSettings;
  inFocus: () => boolean;
  onFocusChanged: (listener: () => void) => () => void;
  page: () => HTMLElement | null;
  /** The editor's text element: keys typed there fade the chrome. */
  editorContent: () => HTMLElement | null;
  body?: HTMLElement;
}

/** Which writing options are on. */
export function writingState(settings: WritingSettings, inFocus: boolean) {
  return {
    dimming: inFocus ? settings.dimInFocus.get() : settings.dimSentences.get(),
    typewriter: inFocus ? settings.typewriterInFocus.get() : settings.typewriter.get(),
    book: settings.bookParagraphs.get(),
  };
}

const FADING_KEYS = new Set(['Enter', 'Backspace', 'Delete', 'Tab']);

/** Keeps the body classes and editor extensions in step with the settings and focus mode. */
export function installWritingOptions(options: WritingOptions) {
  const { editor, settings } = options;
  const body = options.body ?? document.body;
  let shown = { dimming: false, typewriter: false, book: false };
  const readerShown = () => editor.currentMode() === 'read';

  function apply(): void {
    const next = writingState(settings, options.inFocus());
    body.classList.toggle('dimming', next.dimming);
    body.classList.toggle('typewriter', next.typewriter);
    body.classList.toggle('book', next.book);
    if (next.dimming !== shown.dimming)
      editor.registerModeExtension('dim', next.dimming ? dimExtension : () => [], ['write', 'source']);
    if (next.typewriter !== shown.typewriter) {
      editor.registerModeExtension(
        'typewriter',
        next.typewriter ? () => typewriterExtension(options.page, readerShown) : () => [],
        ['write', 'source'],
      );
    }
    if (next.book !== shown.book) editor.registerModeExtension('book', next.book ? bookExtension : () => [], ['write']);
    shown = next;
  }

  const unfade = () => body.classList.remove('chrome-faded');
  let last = { x: -1, y: -1 };
  const onKey = (event: KeyboardEvent) => {
    if (!settings.fadeChrome.get() || event.ctrlKey || event.metaKey || event.altKey) return;
    const content = options.editorContent();
    if (!content || !(event.target instanceof Node) || !content.contains(event.target)) return;
    // Adding a class already there still rewrites the attribute, on every keystroke.
    if (([...event.key].length === 1 || FADING_KEYS.has(event.key)) && !body.classList.contains('chrome-faded'))
      body.classList.add('chrome-faded');
  };
  const onMove = (event: PointerEvent) => {
    if (Math.abs(event.clientX - last.x) + Math.abs(event.clientY - last.y) > 3) unfade();
    last = { x: event.clientX, y: event.clientY };
  };
  // The keyboard moving out of the text (Tab into the bar, F10 into the header) brings the chrome back too.
  const onFocusIn = (event: FocusEvent) => {
    const content = options.editorContent();
    if (event.target instanceof Node && !(content && content.contains(event.target))) unfade();
  };
  const doc = body.ownerDocument;
  doc.addEventListener('keydown', onKey);
  doc.addEventListener('pointermove', onMove);
  doc.addEventListener('focusin', onFocusIn);

  const removers = [
    ...[
      settings.dimSentences,
      settings.typewriter,
      settings.dimInFocus,
      settings.typewriterInFocus,
      settings.bookParagraphs,
    ].map((s) => s.subscribe(() => apply())),
    settings.fadeChrome.subscribe((on) => {
      if (!on) unfade();
    }),
    options.onFocusChanged(() => {
      unfade();
      apply();
    }),
    editor.afterModeChange(unfade),
  ];
  apply();

  const flip = (flag: Flag) => () => flag.set(!flag.get());
  return {
    commands(): Command[] {
      return [
        {
          id: 'view.dim',
          label: 'Dim Other Sentences',
          menu: 'view',
          section: 'writing',
          submenu: 'Writing Options',
          checked: () => settings.dimSentences.get(),
          run: flip(settings.dimSentences),
        },
        {
          id: 'view.typewriter',
          label: 'Typewriter Scrolling',
          menu: 'view',
          section: 'writing',
          submenu: 'Writing Options',
          checked: () => settings.typewriter.get(),
          run: flip(settings.typewriter),
        },
        {
          id: 'view.book',
          label: 'Book Paragraphs',
          menu: 'view',
          section: 'writing',
          submenu: 'Writing Options',
          checked: () => settings.bookParagraphs.get(),
          run: flip(settings.bookParagraphs),
        },
      ];
    },
    destroy(): void {
      removers.forEach((remove) => remove());
      doc.removeEventListener('keydown', onKey);
      doc.removeEventListener('focusin', onFocusIn);
      doc.removeEventListener('pointermove', onMove);
    },
  };
}

/** The Writing pane's rows for these options. */
export function writingSettingsRows(): SettingsRow[] {
  const row = (order: number, section: string, label: string, setting: string, note?: string): SettingsRow => ({
    pane: 'writing',
    section,
    label,
    setting,
    kind: 'toggle',
    order,
    ...(note ? { note } : {}),
  });
  return [
    row(100, 'While you write', 'Dim other sentences', 'dimSentences'),
    row(
      110,
      'While you write',
      'Typewriter scrolling',
      'typewriter',
      'Keeps the line you are writing in the middle of the page.',
    ),
    row(
      120,
      'While you write',
      'Fade chrome while typing',
      'fadeChrome',
      'The title and status rows fade as you type and return when you move the pointer.',
    ),
    row(200, '', 'Dim in Focus', 'dimInFocus'),
    row(210, '', 'Typewriter in Focus', 'typewriterInFocus'),
  ];
}
