// The status bar's word count, selection count and reading time.
//
// The editor keeps its text as a tree of immutable pieces that successive
// versions share, so each piece's word count is cached by the piece itself:
// after a keystroke only the changed leaf and its few parents are counted
// again, even in a 64 MiB document. A freshly loaded document is counted in
// slices between frames.

import type { Text } from '@codemirror/state';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import { closesFrontMatter, lineWords, wordCount } from '../text/analysis';
import { listenerSet } from '../base/listeners';

export const TOTAL_DELAY_MS = 120;
export const SELECTION_DELAY_MS = 60;
// Up to this length a selection is simply cut out and counted.
const SMALL_SELECTION = 1 << 18;
// How long one slice of a first count may keep the page.
const SLICE_MS = 8;

const pieceWords = new WeakMap<Text, number>();

/** Words of a whole piece of the text tree; null when the deadline passed first. */
function wholeWords(node: Text, deadline = Infinity): number | null {
  const known = pieceWords.get(node);
  if (known !== undefined) return known;
  let n = 0;
  if (node.children) {
    for (const child of node.children) {
      const words = wholeWords(child, deadline);
      if (words === null) return null;
      n += words;
    }
  } else {
    if (performance.now() > deadline) return null;
    for (const iter = node.iterLines(); !iter.next().done;) n += lineWords(iter.value);
  }
  pieceWords.set(node, n);
  return n;
}

/** Words of lines a to b (1-based, both included) of a piece. */
function rangeWords(node: Text, a: number, b: number): number {
  if (a > b) return 0;
  if (a <= 1 && b >= node.lines) return wholeWords(node)!;
  if (!node.children) {
    let n = 0;
    for (const iter = node.iterLines(a, b + 1); !iter.next().done;) n += lineWords(iter.value);
    return n;
  }
  let n = 0;
  let start = 1;
  for (const child of node.children) {
    const end = start + child.lines - 1;
    if (end >= a && start <= b) n += rangeWords(child, Math.max(a, start) - start + 1, Math.min(b, end) - start + 1);
    if (end >= b) break;
    start = end + 1;
  }
  return n;
}

/** The last line of front matter starting at line `first` (which reads "---"), or 0; searched up to line `last`. */
function frontMatterEnd(doc: Text, first: number, last: number): number {
  let n = first + 1;
  for (const iter = doc.iterLines(first + 1, last + 1); !iter.next().done; n++) {
    if (closesFrontMatter(iter.value)) return n;
  }
  return 0;
}

/** The word count of a whole document; null when the deadline passed first (the work done is kept). */
export function documentWords(doc: Text, deadline = Infinity): number | null {
  const all = wholeWords(doc, deadline);
  if (all === null) return null;
  if (doc.lines < 2 || doc.line(1).text !== '---') return all;
  const end = frontMatterEnd(doc, 1, doc.lines);
  return end ? all - rangeWords(doc, 1, end) : all;
}

/** The word count of the text between two positions, as if it were cut out and counted. */
export function rangeWordCount(doc: Text, from: number, to: number): number {
  if (to - from <= SMALL_SELECTION) return wordCount(doc.sliceString(from, to));
  const first = doc.lineAt(from);
  const last = doc.lineAt(to);
  if (first.number === last.number) return wordCount(doc.sliceString(from, to));
  const head = doc.sliceString(from, first.to);
  const tail = doc.sliceString(last.from, to);
  let skipTo = first.number;
  if (head === '---') {
    const end = frontMatterEnd(doc, first.number, last.number - 1);
    if (end) skipTo = end;
    else if (closesFrontMatter(tail)) skipTo = last.number;
  }
  return (
    (skipTo === first.number ? lineWords(head) : 0) +
    rangeWords(doc, skipTo + 1, last.number - 1) +
    (skipTo === last.number ? 0 : lineWords(tail))
  );
}

/** Reading minutes: at least 1, the total over the speed (at least 1), rounded up. */
export function readingMinutes(total: number, speed: number): number {
  return Math.max(1, Math.ceil(total / Math.max(1, speed)));
}

/** The `count` text. */
export function countText(total: number, selection: number, format: (n: number) => string): string {
  if (selection !== 0) return `${format(selection)} of ${format(total)} words`;
  return `${format(total)} ${total === 1 ? 'word' : 'words'}`;
}

export interface CountsEditor {
  readonly view: EditorView;
  currentMode(): 'write' | 'read' | 'source';
  onTextChange(listener: () => void): () => void;
  onEditorUpdate(listener: (update: ViewUpdate) => void): () => void;
  afterModeChange(listener: () => void): () => void;
}

export interface CountsOptions {
  editor: CountsEditor;
  readingSpeed: { get(): number; subscribe(listener: (value: number) => void): () => void };
  /** Where `count` and `reading-time` are looked up; the page's document unless given. */
  document?: Document;
  /** Digit grouping; the web view's locale unless given. */
  format?: (n: number) => string;
}

export interface Counts {
  totalWords(): number;
  selectionWords(): number;
  /** Called after every redisplay of the counts. */
  onCountsChanged(listener: () => void): () => void;
  /** Counts both now, without the delays. */
  countNow(): void;
  destroy(): void;
}

export function installCounts(options: CountsOptions): Counts {
  const { editor, readingSpeed } = options;
  const doc = options.document ?? document;
  const grouping = new Intl.NumberFormat();
  const format = options.format ?? ((n: number) => grouping.format(n));
  const listeners = listenerSet();
  let total = 0;
  let selection = 0;
  let totalTimer: ReturnType<typeof setTimeout> | null = null;
  let selectionTimer: ReturnType<typeof setTimeout> | null = null;
  let shownText: string | null = null;

  function display(): void {
    const count = doc.getElementById('count');
    const time = doc.getElementById('reading-time');
    const text = countText(total, selection, format);
    if (count && text !== shownText) count.textContent = text;
    shownText = text;
    if (time) {
      const minutes = `${format(readingMinutes(total, readingSpeed.get()))} min read`;
      if (time.textContent !== minutes) time.textContent = minutes;
      time.hidden = selection !== 0;
      const dot = time.previousElementSibling;
      if (dot instanceof HTMLElement && dot.classList.contains('footer-dot')) dot.hidden = selection !== 0;
    }
    listeners.call();
  }

  function countTotal(): void {
    totalTimer = null;
    const text = editor.view.state.doc;
    const words = documentWords(text, performance.now() + SLICE_MS);
    if (words === null) {
      // A first count of a long text goes on in the next slice; what is counted stays counted.
      totalTimer = setTimeout(countTotal, 0);
      return;
    }
    total = words;
    display();
  }

  function countSelection(): void {
    selectionTimer = null;
    const state = editor.view.state;
    const main = state.selection.main;
    const words = editor.currentMode() === 'read' || main.empty ? 0 : rangeWordCount(state.doc, main.from, main.to);
    if (words === selection) return;
    selection = words;
    display();
  }

  const scheduleTotal = () => {
    if (totalTimer !== null) clearTimeout(totalTimer);
    totalTimer = setTimeout(countTotal, TOTAL_DELAY_MS);
  };
  const scheduleSelection = () => {
    if (selectionTimer !== null) clearTimeout(selectionTimer);
    selectionTimer = setTimeout(countSelection, SELECTION_DELAY_MS);
  };

  const offs = [
    editor.onTextChange(() => {
      scheduleTotal();
      scheduleSelection();
    }),
    editor.onEditorUpdate((update) => {
      if (update.selectionSet && !update.docChanged) scheduleSelection();
    }),
    editor.afterModeChange(scheduleSelection),
    readingSpeed.subscribe(display),
  ];

  countTotal();
  display();

  return {
    totalWords: () => total,
    selectionWords: () => selection,
    onCountsChanged: listeners.add,
    countNow() {
      if (totalTimer !== null) clearTimeout(totalTimer);
      if (selectionTimer !== null) clearTimeout(selectionTimer);
      selectionTimer = null;
      const words = documentWords(editor.view.state.doc);
      total = words ?? 0;
      countSelection();
      display();
    },
    destroy() {
      for (const off of offs) off();
      if (totalTimer !== null) clearTimeout(totalTimer);
      if (selectionTimer !== null) clearTimeout(selectionTimer);
      listeners.clear();
    },
  };
}
