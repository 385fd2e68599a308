// @vitest-environment jsdom
import { modeFocusHome, setFocusHome } from '../editor/focus-return';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { createOutline, headingsOf, type HeadingEntry } from './outline';
import { overlayOpen } from './overlays';
import type { ViewMode } from './layout';

Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const h = (line: number, level: number, text: string): HeadingEntry => ({ line, level, text });

describe('headingsOf', () => {
  const cases: [string, string, HeadingEntry[]][] = [
    ['front matter closed by "..."', '---\n# not me\n...\n# Me', [h(4, 1, 'Me')]],
    ['front matter closed by "---"', '---\ntitle: x\n---\nText\n===', [h(4, 1, 'Text')]],
    ['an unclosed first rule is no front matter', '---\n# Shown', [h(2, 1, 'Shown')]],
    ['blank ATX and ATX without a space', '# \n#\n#nospace\n## Real', [h(4, 2, 'Real')]],
    ['seven hashes are text', '####### Seven\n###### Six', [h(2, 6, 'Six')]],
    ['up to three spaces, not four', '   # Three\n    # Four', [h(1, 1, 'Three')]],
    [
      'closing hashes and trailing spaces',
      '## Title ##  \n# C#\n# Tab\t#',
      [h(1, 2, 'Title'), h(2, 1, 'C#'), h(3, 1, 'Tab')],
    ],
    ['setext with "=" and "-"', 'Title\n===\n\nSub\n  ---  ', [h(1, 1, 'Title'), h(4, 2, 'Sub')]],
    [
      'setext under list-looking lines',
      '- item\n---\n* star\n===\n1. one\n---\n2) two\n---\n> quote\n---\n| a |\n---',
      [],
    ],
    ['a number without a list mark is a title', '1999\n---\n1.5 times\n===', [h(1, 2, '1999'), h(3, 1, '1.5 times')]],
    ['a blank line is no setext title', '\n===\n', []],
    ['the underline is not read again', 'A\n---\n---', [h(1, 2, 'A')]],
    ['marks and links in a heading', '## **Bold** and [link](https://x.org) ##', [h(1, 2, 'Bold and link')]],
    [
      'pictures, tags, pairs of marks',
      '# ![Alt](a.png) <span class="x">in</span> *em* _u_ `code` ~~s~~ ==hi== __b__ snake_case_name',
      [h(1, 1, 'Alt in em u code s hi b snake_case_name')],
    ],
    ['backquote fence', '```\n# no\n```\n# yes', [h(4, 1, 'yes')]],
    ['tilde fence', '~~~ js\n# no\nText\n===\n~~~\n# yes', [h(6, 1, 'yes')]],
    ['tildes do not close backquotes', '```\n~~~\n# no\n```\n# yes', [h(5, 1, 'yes')]],
    ['an indented fence up to three spaces', '   ~~~\n# no\n   ~~~~\n# yes', [h(4, 1, 'yes')]],
    ['an unclosed fence hides the rest', '```\n# no', []],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    expect(headingsOf(text)).toEqual(expected);
  });

  it('reads 50 000 headings quickly', () => {
    const text = Array.from({ length: 50_000 }, (_, i) => `## Heading **${i}**\n\nText ${i}.\n`).join('\n');
    const started = performance.now();
    const entries = headingsOf(text);
    expect(performance.now() - started).toBeLessThan(400);
    expect(entries).toHaveLength(50_000);
    expect(entries[49_999]).toEqual(h(4 * 49_999 + 1, 2, 'Heading 49999'));
  });
});

describe('the outline panel', () => {
  let view: EditorView;
  let mode: ViewMode;
  let scrolled: [number, ViewMode | undefined][];
  let changes: number;

  afterEach(() => {
    view?.destroy();
    document.body.innerHTML = '';
  });

  function setUp(text: string, caretLine = 1, startMode: ViewMode = 'write') {
    document.body.innerHTML =
      '<div id="app"><main id="page"><div id="editor"></div><article id="reader" tabindex="0"></article></main></div>';
    const state = EditorState.create({ doc: text });
    view = new EditorView({ state, parent: document.getElementById('editor')! });
    view.dispatch({ selection: { anchor: view.state.doc.line(caretLine).from } });
    mode = startMode;
    scrolled = [];
    changes = 0;
    setFocusHome(
      modeFocusHome({
        mode: () => mode,
        reader: () => document.getElementById('reader'),
        editor: () => document.getElementById('editor'),
        focusEditor: () => view.focus(),
      }),
    );
    const outline = createOutline({
      app: document.getElementById('app')!,
      editor: { view, currentMode: () => mode, scrollToLine: (line, m) => void scrolled.push([line, m]) },
      reader: () => document.getElementById('reader'),
      onOpenChanged: () => changes++,
    });
    return outline;
  }
  const panel = () => document.querySelector<HTMLElement>('.outline');
  const filter = () => document.querySelector<HTMLInputElement>('.outline-filter')!;
  const items = () => [...document.querySelectorAll<HTMLElement>('.outline-item')];
  const selectedText = () => document.querySelector('.outline-item[aria-selected="true"]')?.textContent;
  const key = (k: string) =>
    filter().dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const type = (text: string) => {
    filter().value = text;
    filter().dispatchEvent(new Event('input'));
  };
  const DOC = '# One\ntext\n## Two\ntext\n### Three\ntext\nmore\n## Four';

  it('opens with its parts, the filter focused and the heading above the caret selected', () => {
    const outline = setUp(DOC, 7);
    outline.toggleOutline();
    expect(panel()?.getAttribute('role')).toBe('dialog');
    expect(panel()?.getAttribute('aria-label')).toBe('Outline');
    expect(filter().placeholder).toBe('Go to heading');
    expect(filter().getAttribute('aria-label')).toBe('Filter headings');
    expect(document.activeElement).toBe(filter());
    expect(items().map((n) => [n.textContent, n.style.getPropertyValue('--level')])).toEqual([
      ['One', '0'],
      ['Two', '1'],
      ['Three', '2'],
      ['Four', '1'],
    ]);
    expect(selectedText()).toBe('Three');
    expect(outline.isOpen()).toBe(true);
    expect(outline.command().checked?.()).toBe(true);
    expect(overlayOpen()).toBe(true);
    outline.toggleOutline();
    expect(panel()).toBeNull();
    expect(overlayOpen()).toBe(false);
    expect(changes).toBe(2);
  });

  it('selects the first heading above every heading, and the reading view starts from line 1', () => {
    const outline = setUp('text\n# A\n# B', 1);
    outline.toggleOutline();
    expect(selectedText()).toBe('A');
    outline.toggleOutline();
    const reading = setUp('# A\n# B\n# C', 3, 'read');
    reading.toggleOutline();
    expect(selectedText()).toBe('A');
  });

  it('filters as typed, moves with Up and Down within the ends, and goes with Enter', () => {
    const outline = setUp(DOC);
    outline.toggleOutline();
    type('  T ');
    expect(items().map((n) => n.textContent)).toEqual(['Two', 'Three']);
    expect(selectedText()).toBe('Two');
    key('ArrowUp');
    expect(selectedText()).toBe('Two');
    key('ArrowDown');
    key('ArrowDown');
    expect(selectedText()).toBe('Three');
    key('Enter');
    expect(panel()).toBeNull();
    const line = view.state.doc.line(5);
    expect(view.state.selection.main.head).toBe(line.to);
    expect(scrolled).toEqual([[5, undefined]]);
  });

  it('shows which kind of nothing there is', () => {
    const outline = setUp(DOC);
    outline.toggleOutline();
    type('zzz');
    expect(document.querySelector('.outline-empty')?.textContent).toBe('No heading matches.');
    key('Enter');
    expect(panel()).not.toBeNull();
    outline.toggleOutline();
    const empty = setUp('just text');
    empty.toggleOutline();
    expect(document.querySelector('.outline-empty')?.textContent).toBe('This document has no headings.');
  });

  it('Escape closes and gives the focus back; a mouse-down goes to its heading', () => {
    const outline = setUp(DOC);
    outline.toggleOutline();
    key('Escape');
    expect(panel()).toBeNull();
    expect(view.hasFocus || document.activeElement === view.contentDOM).toBe(true);
    outline.toggleOutline();
    items()[3].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(panel()).toBeNull();
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
  });

  it('in the reading view scrolls there and focuses it', () => {
    const outline = setUp(DOC, 1, 'read');
    outline.toggleOutline();
    key('ArrowDown');
    key('Enter');
    expect(scrolled).toEqual([[3, 'read']]);
    expect(document.activeElement?.id).toBe('reader');
  });

  it('closes shortly after the filter loses the focus to something outside', async () => {
    const outline = setUp(DOC);
    outline.toggleOutline();
    filter().blur();
    expect(panel()).not.toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 160));
    expect(panel()).toBeNull();
    expect(outline.isOpen()).toBe(false);
  });

  it('opens 50 000 headings at once and makes items as the selection moves', () => {
    const text = Array.from({ length: 50_000 }, (_, i) => `# H${i}`).join('\n');
    const outline = setUp(text, 50_000);
    const started = performance.now();
    outline.toggleOutline();
    expect(performance.now() - started).toBeLessThan(1000);
    expect(selectedText()).toBe('H49999');
    type('H4999');
    expect(
      items()
        .map((n) => n.textContent)
        .slice(0, 2),
    ).toEqual(['H4999', 'H49990']);
    expect(selectedText()).toBe('H4999');
    for (let i = 0; i < 10; i++) key('ArrowDown');
    expect(selectedText()).toBe('H49999');
  });
});
