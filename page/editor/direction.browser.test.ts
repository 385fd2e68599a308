// Right-to-left and mixed lines as a real browser lays them out: in Write mode
// (marks hidden), Source mode and the reading view, each block on the side its
// own words begin, with its marker, box, bar or first column there too, and
// the caret moving the way the line runs.
import { cursorCharLeft, cursorLineBoundaryForward } from '@codemirror/commands';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import themes from '../render/themes.css?raw';
import docCss from '../render/doc.css?raw';
import previewCss from './preview/preview.css?raw';
import { renderMarkdown } from '../render/markdown';
import { installTables } from './tables/view';
import { writeEditor, type WriteEditor } from '../testing/write-fixture';

const TEXT = [
  '# عنوان المقالة',
  '',
  'English paragraph here.',
  '',
  'שלום עולם, זו פסקה בעברית.',
  '',
  '- عنصر في القائمة',
  '- English item',
  '',
  '> اقتباس باللغة العربية',
  '',
  '- [ ] מטלה שלא בוצעה',
  '',
  '| الاسم | العمر |',
  '|---|---|',
  '| علي | 30 |',
  '',
  'English first, ثم عربي.',
  '',
  '```',
  'عربي في الشيفرة',
  '```',
  '',
].join('\n');

type Box = { left: number; right: number };

/** Where a word is drawn. */
function wordBox(root: Element, word: string): Box {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode() as Text | null; n; n = walker.nextNode() as Text | null) {
    const at = n.data.indexOf(word);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(n, at);
    range.setEnd(n, at + word.length);
    return range.getBoundingClientRect();
  }
  throw new Error(`${word} is not shown`);
}

/** The element's box inside its padding and border. */
function innerBox(el: Element): Box {
  const r = el.getBoundingClientRect();
  const s = getComputedStyle(el);
  return {
    left: r.left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft),
    right: r.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight),
  };
}

/** Which edge of the box a word stands against: "right", "left", or "neither". */
function sideOf(word: Box, box: Box): string {
  const left = word.left - box.left;
  const right = box.right - word.right;
  if (right < 3 && left > 100) return 'right';
  if (left < 3 && right > 100) return 'left';
  return `neither (${Math.round(left)} px from the left, ${Math.round(right)} px from the right)`;
}

let style: HTMLStyleElement;
beforeAll(() => {
  style = document.createElement('style');
  style.textContent = `${themes}\n${docCss}\n${previewCss}\n#editor, #reader { width: 720px; }`;
  document.head.append(style);
});
afterAll(() => style.remove());

describe('the editor', () => {
  let ed: WriteEditor;
  let view: EditorView;
  beforeAll(async () => {
    ed = writeEditor(TEXT);
    installTables(ed.editor);
    view = ed.view;
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({});
    await new Promise(requestAnimationFrame);
  });
  afterAll(() => ed.destroy());

  const lineWith = (word: string): HTMLElement => {
    const line = [...view.contentDOM.querySelectorAll<HTMLElement>('.cm-line')].find((l) =>
      l.textContent?.includes(word),
    );
    if (!line) throw new Error(`no line shows ${word}`);
    return line;
  };

  describe.each(['write', 'source'] as const)('in %s mode', (mode) => {
    beforeAll(async () => {
      ed.editor.setMode(mode);
      await new Promise(requestAnimationFrame);
    });

    // A block's first words stand where its line begins; code, one run of Arabic, is measured whole.
    it.each([
      ['an Arabic heading', 'عنوان', 'right'],
      ['an English paragraph', 'English paragraph', 'left'],
      ['a Hebrew paragraph', 'שלום', 'right'],
      ['an Arabic list item', 'عنصر', 'right'],
      ['an English list item', 'English item', 'left'],
      ['an Arabic quote', 'اقتباس', 'right'],
      ['a Hebrew task', 'מטלה', 'right'],
      ['a line that begins in English', 'English first', 'left'],
      ['code', 'عربي في الشيفرة', 'left'],
    ])('%s stands against the %s of its line', (_name, words, side) => {
      const line = lineWith(words);
      if (mode === 'write') {
        expect(sideOf(wordBox(line, words), innerBox(line))).toBe(side);
      } else {
        // The marks show in the source: the line's whole text, marks and all, stands there.
        const range = document.createRange();
        range.selectNodeContents(line);
        expect(sideOf(range.getBoundingClientRect(), innerBox(line))).toBe(side);
      }
    });
  });

  describe('in Write mode', () => {
    beforeAll(async () => {
      ed.editor.setMode('write');
      await new Promise(requestAnimationFrame);
    });

    it('puts the bullet and the task box on the side the line begins', () => {
      const bullet = (word: string) => lineWith(word).querySelector('.cm-lead')!.getBoundingClientRect();
      // Beside the words, not over them.
      expect(bullet('عنصر').left).toBeGreaterThanOrEqual(wordBox(lineWith('عنصر'), 'عنصر').right);
      expect(bullet('English item').right).toBeLessThanOrEqual(wordBox(lineWith('English item'), 'English item').left);
      const box = lineWith('מטלה').querySelector('.cm-task-box')!.getBoundingClientRect();
      expect(box.left).toBeGreaterThanOrEqual(wordBox(lineWith('מטלה'), 'מטלה').right);
    });

    it('draws the quote bar on the right of an Arabic quote', () => {
      const s = getComputedStyle(lineWith('اقتباس'));
      expect([s.borderRightWidth, s.borderLeftWidth]).toEqual(['2px', '0px']);
    });

    it('starts an Arabic table from the right', () => {
      const header = lineWith('الاسم');
      const first = header.querySelector('.cm-col-0')!.getBoundingClientRect();
      const second = header.querySelector('.cm-col-1')!.getBoundingClientRect();
      expect(first.left).toBeGreaterThanOrEqual(second.right - 1);
      expect(sideOf(wordBox(header, 'الاسم'), innerBox(header))).toBe('right');
    });

    it('moves the caret the way each line runs: Left goes on into a right-to-left line, End to its left edge', () => {
      const caretAt = (pos: number) => view.dispatch({ selection: EditorSelection.cursor(pos) });
      const hebrew = view.state.doc.line(5);
      caretAt(hebrew.from);
      cursorCharLeft(view);
      expect(view.state.selection.main.head).toBe(hebrew.from + 1);
      caretAt(hebrew.from);
      cursorLineBoundaryForward(view);
      expect(view.state.selection.main.head).toBe(hebrew.to);
      expect(view.coordsAtPos(hebrew.to)!.left).toBeLessThan(view.coordsAtPos(hebrew.from)!.left - 100);

      const english = view.state.doc.line(3);
      caretAt(english.from + 1);
      cursorCharLeft(view);
      expect(view.state.selection.main.head).toBe(english.from);
      expect(view.coordsAtPos(english.to)!.left).toBeGreaterThan(view.coordsAtPos(english.from)!.left + 100);
    });
  });
});

describe('the reading view', () => {
  let reader: HTMLElement;
  beforeAll(() => {
    reader = document.createElement('article');
    reader.id = 'reader';
    reader.className = 'doc';
    reader.innerHTML = renderMarkdown(TEXT);
    document.body.append(reader);
  });
  afterAll(() => reader.remove());

  const blockWith = (selector: string, word: string): HTMLElement =>
    [...reader.querySelectorAll<HTMLElement>(selector)].find((el) => el.textContent?.includes(word))!;

  it.each([
    ['an Arabic heading', 'h1', 'عنوان', 'right'],
    ['an English paragraph', 'p', 'English paragraph', 'left'],
    ['a Hebrew paragraph', 'p', 'שלום', 'right'],
    ['an Arabic list item', 'li', 'عنصر', 'right'],
    ['an English item of the same list', 'li', 'English item', 'left'],
    ['an Arabic quote', 'blockquote p', 'اقتباس', 'right'],
    ['a paragraph that begins in English', 'p', 'English first', 'left'],
    ['code', 'pre', 'عربي في الشيفرة', 'left'],
  ])('%s stands against the %s of its block', (_name, selector, words, side) => {
    const block = blockWith(selector, words);
    expect(sideOf(wordBox(block, words), innerBox(block))).toBe(side);
  });

  it('indents each item on its own side and puts the task box and the quote bar on the right', () => {
    const list = blockWith('ul', 'عنصر').getBoundingClientRect();
    const arabic = blockWith('li', 'عنصر').getBoundingClientRect();
    const english = blockWith('li', 'English item').getBoundingClientRect();
    expect(list.right - arabic.right).toBeGreaterThan(15);
    expect(english.left - list.left).toBeGreaterThan(15);
    const task = blockWith('li', 'מטלה');
    const box = task.querySelector('.task-box')!.getBoundingClientRect();
    expect(sideOf(box, innerBox(task))).toBe('right');
    expect(box.left).toBeGreaterThan(wordBox(task, 'מטלה').right);
    const quote = getComputedStyle(blockWith('blockquote', 'اقتباس'));
    expect([quote.borderRightWidth, quote.borderLeftWidth]).toEqual(['2px', '0px']);
  });

  it('starts an Arabic table from the right', () => {
    const [first, second] = [...reader.querySelectorAll('th')].map((th) => th.getBoundingClientRect());
    expect(first.left).toBeGreaterThanOrEqual(second.right - 1);
  });
});
