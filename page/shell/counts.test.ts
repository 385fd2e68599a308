// @vitest-environment jsdom
import { Text } from '@codemirror/state';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createEditor, type MirnEditor } from '../editor/setup';
import { wordCount } from '../text/analysis';
import { mulberry32 } from '../testing/random';
import { countText, documentWords, installCounts, rangeWordCount, readingMinutes, type Counts } from './counts';
import { createSettingsStore, type SettingsStorage } from '../base/settings';

// jsdom has no layout; CodeMirror measures text ranges after updates.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

function memoryStorage(): SettingsStorage {
  const items = new Map<string, string>();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

// Lines that exercise every step of the rule, in a random order.
const LINES = [
  'Plain words in a row.',
  '',
  '# A heading',
  '- [x] a task',
  '1. first',
  '```js',
  'const x = 1;',
  '```',
  '---',
  '...',
  '> quoted *text*',
  '![alt text](pic.png) and [a link](https://a.b/c)',
  '<b>bold</b>',
  'don’t well-known 2024 3.14',
  '| a | b |',
  '* * *',
  'Здравствуй мир',
  '',
];

function randomText(seed: number, lines: number, frontMatter: boolean): string {
  const random = mulberry32(seed);
  const out = frontMatter ? ['---', 'title: Front matter words', '---'] : [];
  for (let i = 0; i < lines; i++) out.push(LINES[Math.floor(random() * LINES.length)]);
  return out.join('\n');
}

describe('counting the text tree', () => {
  it('gives what counting the whole text gives, after edits too', () => {
    for (const frontMatter of [false, true]) {
      let doc = Text.of(randomText(7, 20_000, frontMatter).split('\n'));
      expect(documentWords(doc)).toBe(wordCount(doc.toString()));
      const random = mulberry32(frontMatter ? 3 : 4);
      for (let edit = 0; edit < 40; edit++) {
        const at = Math.floor(random() * doc.length);
        const insert = LINES[Math.floor(random() * LINES.length)] + (random() < 0.5 ? '\n' : ' ');
        doc = doc.replace(at, Math.min(doc.length, at + Math.floor(random() * 30)), Text.of(insert.split('\n')));
        expect(documentWords(doc)).toBe(wordCount(doc.toString()));
      }
      // An edit that closes or opens front matter at the start.
      doc = doc.replace(0, 0, Text.of(['---', 'hidden words', '---', '']));
      expect(documentWords(doc)).toBe(wordCount(doc.toString()));
    }
  });

  it('counts a large selection as its cut-out text', () => {
    const doc = Text.of(randomText(11, 40_000, false).split('\n'));
    const random = mulberry32(5);
    for (let round = 0; round < 10; round++) {
      const from = Math.floor(random() * doc.length * 0.3);
      const to = Math.min(doc.length, from + 300_000 + Math.floor(random() * 200_000));
      expect(rangeWordCount(doc, from, to)).toBe(wordCount(doc.sliceString(from, to)));
    }
    // A selection that starts at a "---" line begins with front matter of its own.
    const start = doc.toString().indexOf('\n---\n') + 1;
    expect(rangeWordCount(doc, start, start + 400_000)).toBe(wordCount(doc.sliceString(start, start + 400_000)));
  });

  it('counts again only what an edit changed', () => {
    const doc = Text.of(randomText(2, 200_000, false).split('\n'));
    let started = performance.now();
    const words = documentWords(doc)!;
    const first = performance.now() - started;
    const edited = doc.replace(doc.length >> 1, doc.length >> 1, Text.of(['more words ']));
    started = performance.now();
    expect(documentWords(edited)).toBe(words + 2);
    const again = performance.now() - started;
    expect(again).toBeLessThan(first / 10);
  });

  it('stops at a deadline and goes on where it stopped', () => {
    const doc = Text.of(randomText(9, 100_000, false).split('\n'));
    let rounds = 0;
    let words: number | null = null;
    while (words === null) {
      rounds++;
      words = documentWords(doc, performance.now() + 1);
    }
    expect(rounds).toBeGreaterThan(1);
    expect(words).toBe(wordCount(doc.toString()));
  });
});

describe('count texts', () => {
  const format = new Intl.NumberFormat('en-US').format;
  it.each([
    [0, 0, '0 words'],
    [1, 0, '1 word'],
    [1234, 0, '1,234 words'],
    [1234, 2, '2 of 1,234 words'],
    [5, 1, '1 of 5 words'],
  ])('total %i, selection %i', (total, selection, text) => expect(countText(total, selection, format)).toBe(text));

  it.each([
    [0, 238, 1],
    [238, 238, 1],
    [239, 238, 2],
    [1000, 0, 1000],
    [1000, -5, 1000],
  ])('%i words at %i a minute read in %i min', (total, speed, minutes) =>
    expect(readingMinutes(total, speed)).toBe(minutes),
  );
});

describe('status bar counts', () => {
  let editor: MirnEditor;
  let counts: Counts;
  let settings: ReturnType<typeof createSettingsStore>['settings'];

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = `<main id="page"><div id="editor"></div><article id="reader" hidden></article></main>
      <div id="slot-footer-left"><span id="count"></span><span class="footer-dot">·</span><span id="reading-time"></span></div>`;
    settings = createSettingsStore(memoryStorage()).settings;
    editor = createEditor(document.getElementById('editor')!, '', { settings });
    counts = installCounts({
      editor,
      readingSpeed: settings.readingSpeed,
      format: new Intl.NumberFormat('en-US').format,
    });
  });
  afterEach(() => {
    counts.destroy();
    editor.destroy();
    vi.useRealTimers();
  });

  const shown = () => ({
    count: document.getElementById('count')!.textContent,
    time: document.getElementById('reading-time')!.textContent,
    timeHidden: document.getElementById('reading-time')!.hidden,
    dotHidden: (document.querySelector('.footer-dot') as HTMLElement).hidden,
  });

  it('shows an empty document as 0 words and 1 min read', () => {
    expect(shown()).toEqual({ count: '0 words', time: '1 min read', timeHidden: false, dotHidden: false });
  });

  it('recounts the total 120 ms after the last change', () => {
    const heard: number[] = [];
    counts.onCountsChanged(() => heard.push(counts.totalWords()));
    editor.view.dispatch({ changes: { from: 0, insert: 'one' } });
    vi.advanceTimersByTime(100);
    editor.view.dispatch({ changes: { from: 3, insert: ' two' } });
    vi.advanceTimersByTime(100);
    expect(shown().count).toBe('0 words');
    vi.advanceTimersByTime(20);
    expect(shown().count).toBe('2 words');
    expect(heard).toEqual([2]);
  });

  it('shows a selection of the total and hides the reading time', () => {
    editor.loadText('word '.repeat(1233) + 'last');
    vi.advanceTimersByTime(120);
    expect(shown()).toEqual({ count: '1,234 words', time: '6 min read', timeHidden: false, dotHidden: false });
    editor.view.dispatch({ selection: { anchor: 0, head: 9 } });
    vi.advanceTimersByTime(59);
    expect(shown().count).toBe('1,234 words');
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual({ count: '2 of 1,234 words', time: '6 min read', timeHidden: true, dotHidden: true });
    // The reading view counts no selection.
    editor.setMode('read');
    vi.advanceTimersByTime(60);
    expect(shown().count).toBe('1,234 words');
    editor.setMode('write');
    vi.advanceTimersByTime(60);
    expect(shown().count).toBe('2 of 1,234 words');
  });

  it('follows the reading speed at once', () => {
    editor.loadText('word '.repeat(500));
    vi.advanceTimersByTime(120);
    expect(shown().time).toBe('3 min read');
    settings.readingSpeed.set(100);
    expect(shown().time).toBe('5 min read');
  });

  it('says word for one word', () => {
    editor.loadText('Hello');
    vi.advanceTimersByTime(120);
    expect(shown().count).toBe('1 word');
  });
});
