// @vitest-environment jsdom
// Drawings in a real Write-mode editor: KaTeX as it is, a stand-in for
// Mermaid (it cannot lay out text in jsdom).
import { ensureSyntaxTree, forceParsing } from '@codemirror/language';
import { afterAll, afterEach, describe, expect, test, vi } from 'vitest';
import { drawDiagram } from '../../render/diagram';
import { currentThemeColours } from './draw';
import { appliedContent, closeSourcePopover } from './popover';
import { blockDrawables, blockDrawablesField, installDrawings, inlineDrawables, type Drawable } from './drawings';
import { writeEditor, type WriteEditor } from '../../testing/write-fixture';

HTMLDialogElement.prototype.show ??= function (this: HTMLDialogElement) {
  this.open = true;
};
HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
  this.open = false;
};

vi.mock('mermaid', () => ({
  default: {
    initialize() {},
    async render(id: string, source: string) {
      if (source.includes('oops')) throw new Error('Syntax error in text\nline 2');
      return { svg: `<svg id="${id}"><text>${source.trim()}</text></svg>` };
    },
  },
}));

let fixture: WriteEditor | null = null;
let uninstall: () => void = () => {};

function open(text: string): WriteEditor {
  fixture = writeEditor(text);
  uninstall = installDrawings(fixture.editor);
  ensureSyntaxTree(fixture.view.state, fixture.view.state.doc.length, 5000);
  fixture.view.dispatch({});
  return fixture;
}

afterEach(() => {
  closeSourcePopover(false);
  uninstall();
  fixture?.destroy();
  fixture = null;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 30));

type Seen = Pick<Drawable, 'kind' | 'source' | 'nested'> & { replaced: string; content: string };
function seen(text: string, list: readonly Drawable[]): Seen[] {
  return list.map((d) => ({
    kind: d.kind,
    source: d.source,
    nested: d.nested,
    replaced: text.slice(d.from, d.to),
    content: text.slice(d.contentFrom, d.contentTo),
  }));
}

describe('what is drawn', () => {
  test.each<[string, string, Seen[]]>([
    [
      'a diagram',
      '```mermaid\ngraph TD\nA-->B\n```\nafter',
      [
        {
          kind: 'diagram',
          source: 'graph TD\nA-->B',
          nested: false,
          replaced: '```mermaid\ngraph TD\nA-->B\n```',
          content: 'graph TD\nA-->B',
        },
      ],
    ],
    [
      'an unclosed diagram',
      '```Mermaid\ngraph TD',
      [{ kind: 'diagram', source: 'graph TD', nested: false, replaced: '```Mermaid\ngraph TD', content: 'graph TD' }],
    ],
    ['info text with more words', '```mermaid later\ngraph TD\n```', []],
    ['a blank diagram', '```mermaid\n  \n```', []],
    [
      'a math block',
      'x\n\n$$\n  a + b\n$$\n',
      [{ kind: 'math', source: 'a + b', nested: false, replaced: '$$\n  a + b\n$$', content: '\n  a + b\n' }],
    ],
    ['a one-line math block', '$$a$$', [{ kind: 'math', source: 'a', nested: false, replaced: '$$a$$', content: 'a' }]],
    ['a blank math block', '$$\n\n$$', []],
    [
      'a math block in a quote',
      '> $$\n> a\n> $$',
      [{ kind: 'math', source: 'a', nested: true, replaced: '> $$\n> a\n> $$', content: '\n> a\n> ' }],
    ],
    [
      'a diagram in a list',
      '- item\n\n  ```mermaid\n  graph LR\n  ```',
      [
        {
          kind: 'diagram',
          source: 'graph LR',
          nested: true,
          replaced: '  ```mermaid\n  graph LR\n  ```',
          content: '  graph LR',
        },
      ],
    ],
    ['a diagram inside other code is not entered', '~~~\n```mermaid\ngraph\n```\n~~~', []],
  ])('%s', (_name, text, expected) => {
    const { view } = open(text);
    expect(seen(text, view.state.field(blockDrawablesField))).toEqual(expected);
  });

  test('inline formulas, not inside code', () => {
    const text = 'a $x$ b $$y$$ `$z$`\n\n```\n$w$\n```';
    const { view } = open(text);
    const found = inlineDrawables(view.state, 0, text.length);
    expect(found.map((d) => [d.source, d.display, text.slice(d.from, d.to)])).toEqual([
      ['x', false, '$x$'],
      ['y', true, '$$y$$'],
    ]);
  });

  test('drawn elements, their labels and the error look', async () => {
    const { view } = open(
      '$x^2$ and $\\nope$\n\n```mermaid\ngraph TD\n```\n\n```mermaid\noops\n```\n\n$$\n\\frac12\n$$',
    );
    const drawings = [...view.dom.querySelectorAll<HTMLElement>('.cm-drawing')];
    // The first formula waits for KaTeX to load, the diagrams for their turn in the queue.
    await vi.waitFor(() => {
      expect(drawings[4].querySelector('.katex')).not.toBeNull();
      expect(drawings[2].querySelector('svg')).not.toBeNull();
      expect(drawings[3].classList.contains('cm-drawing-error')).toBe(true);
    });
    expect(drawings.map((el) => [el.tagName, el.className, el.getAttribute('aria-label')])).toEqual([
      ['SPAN', 'cm-drawing cm-drawing-math cm-drawing-inline', 'Equation x^2'],
      ['SPAN', 'cm-drawing cm-drawing-math cm-drawing-inline cm-drawing-error', 'Equation \\nope'],
      ['DIV', 'cm-drawing cm-drawing-diagram cm-drawing-block', 'Diagram'],
      ['DIV', 'cm-drawing cm-drawing-diagram cm-drawing-block cm-drawing-error', 'Diagram'],
      ['DIV', 'cm-drawing cm-drawing-math cm-drawing-block', 'Equation \\frac12'],
    ]);
    const [inline, broken, diagram, failed, block] = drawings;
    expect(inline.querySelector('.katex')).not.toBeNull();
    expect(inline.title).toBe('Equation: click to see its source');
    expect(broken.textContent).toBe('$\\nope$');
    expect(broken.title).toMatch(/^Not drawn: Undefined control sequence/);
    expect(diagram.innerHTML).toMatch(/^<svg id="mirn-diagram-\d+"><text>graph TD<\/text><\/svg>$/);
    expect(failed.textContent).toBe('oops');
    expect(failed.dataset.error).toBe('This diagram could not be drawn. Syntax error in text\nline 2');
    expect(block.querySelector('.katex-display')).not.toBeNull();
    expect(view.state.doc.toString()).toContain('$\\nope$');
  });

  test('nothing is drawn with show-syntax on', async () => {
    const { view, settings } = open('$x$\n\n```mermaid\ngraph TD\n```');
    settings.showSyntax.set(true);
    expect(view.dom.querySelectorAll('.cm-drawing')).toHaveLength(0);
    expect(view.state.field(blockDrawablesField)).toEqual([]);
    settings.showSyntax.set(false);
    expect(view.dom.querySelectorAll('.cm-drawing')).toHaveLength(2);
  });

  test('a theme change draws again; the same theme keeps the drawings', async () => {
    const { view } = open('```mermaid\ngraph TD\n```');
    await settle();
    const first = view.dom.querySelector('.cm-drawing');
    view.dispatch({ changes: { from: view.state.doc.length, insert: '\n\nmore' } });
    expect(view.dom.querySelector('.cm-drawing')).toBe(first);
    const root = document.documentElement;
    root.style.setProperty('--page', '#000000');
    root.dataset.theme = 'black';
    await settle();
    expect(view.dom.querySelector('.cm-drawing')).not.toBe(first);
    root.style.removeProperty('--page');
    delete root.dataset.theme;
    await settle();
  });
});

describe('the cursor', () => {
  const text = 'above\n```mermaid\ngraph TD\n```\nbelow';
  const block = { from: 6, to: 6 + '```mermaid\ngraph TD\n```'.length };

  test.each([
    ['moving forwards into the block goes to the line after', 0, block.from + 3, block.to + 1],
    ['moving back into the block goes to the line before', text.length, block.to - 2, block.from - 1],
    ['landing on its start from above', 0, block.from, block.to + 1],
    ['landing on its end from below', text.length, block.to, block.from - 1],
  ])('%s', (_name, start, target, expected) => {
    const { view } = open(text);
    view.dispatch({ selection: { anchor: start } });
    view.dispatch({ selection: { anchor: target } });
    expect(view.state.selection.main.head).toBe(expected);
  });

  test('a drawing at the end of the document sends the cursor before it', () => {
    const { view } = open('above\n$$\nx\n$$');
    view.dispatch({ selection: { anchor: 0 } });
    view.dispatch({ selection: { anchor: 8 } });
    expect(view.state.selection.main.head).toBe(5);
  });
});

describe('the source popover', () => {
  function popoverFor(view: WriteEditor['view'], index: number): HTMLDialogElement {
    const el = view.dom.querySelectorAll<HTMLElement>('.cm-drawing')[index];
    el.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true }));
    return document.querySelector<HTMLDialogElement>('dialog.drawing-popover')!;
  }
  const area = (dialog: HTMLDialogElement) => dialog.querySelector('textarea')!;
  const button = (dialog: HTMLDialogElement, text: string) =>
    [...dialog.querySelectorAll('button')].find((b) => b.textContent === text)!;

  test('shows the source and applies the edit as one change', async () => {
    const { view } = open('a $x^2$ b\n\n$$\n  \\frac12\n$$\n');
    const dialog = popoverFor(view, 1);
    expect(dialog.open).toBe(true);
    expect(dialog.querySelector('.drawing-popover-title')!.textContent).toBe('Equation');
    expect(dialog.querySelector('.drawing-popover-hint')!.textContent).toBe('Ctrl+Enter applies · Esc closes');
    expect(area(dialog).value).toBe('\\frac12');
    expect(area(dialog).rows).toBe(3);
    area(dialog).value = ' \\frac13 ';
    button(dialog, 'Apply').click();
    expect(view.state.doc.toString()).toBe('a $x^2$ b\n\n$$\n  \\frac13\n$$\n');
    expect(document.querySelector('dialog.drawing-popover')).toBeNull();
  });

  test('Ctrl+Enter applies; an inline formula becomes one line', () => {
    const { view } = open('a $x$ b');
    const dialog = popoverFor(view, 0);
    area(dialog).value = 'x +\n  y\n';
    area(dialog).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    expect(view.state.doc.toString()).toBe('a $x + y$ b');
  });

  test('the preview follows the typing, errors as text', async () => {
    const { view } = open('```mermaid\ngraph TD\n```');
    const dialog = popoverFor(view, 0);
    expect(area(dialog).value).toBe('graph TD');
    await vi.waitFor(() => expect(dialog.querySelector('.drawing-popover-preview svg')).not.toBeNull());
    area(dialog).value = 'oops';
    area(dialog).dispatchEvent(new Event('input'));
    await new Promise((resolve) => setTimeout(resolve, 250));
    expect(dialog.querySelector('.drawing-popover-preview')!.textContent).toBe(
      'This diagram could not be drawn. Syntax error in text\nline 2',
    );
  });

  test('a change made in the document meanwhile makes Apply close without changing anything', () => {
    const { view } = open('$x$ and more');
    const dialog = popoverFor(view, 0);
    view.dispatch({ changes: { from: view.state.doc.length, insert: '!' } });
    area(dialog).value = 'y';
    button(dialog, 'Apply').click();
    expect(view.state.doc.toString()).toBe('$x$ and more!');
    expect(document.querySelector('dialog.drawing-popover')).toBeNull();
  });

  test('inside a quote or list it is read-only, with a note', () => {
    const { view } = open('> $$\n> a\n> $$');
    const dialog = popoverFor(view, 0);
    expect(area(dialog).readOnly).toBe(true);
    expect(area(dialog).value).toBe('a');
    expect(button(dialog, 'Apply').disabled).toBe(true);
    expect(dialog.querySelector('.drawing-popover-note')!.textContent).toBe(
      'Inside a quote or list: change this in Source (Ctrl+3).',
    );
  });

  test('Escape, Cancel and a press outside close it; keys stay inside', () => {
    const { view } = open('$x$');
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    let dialog = popoverFor(view, 0);
    area(dialog).dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(document.querySelector('dialog.drawing-popover')).toBeNull();
    expect(outer).not.toHaveBeenCalled();
    window.removeEventListener('keydown', outer);
    dialog = popoverFor(view, 0);
    button(dialog, 'Cancel').click();
    expect(document.querySelector('dialog.drawing-popover')).toBeNull();
    popoverFor(view, 0);
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(document.querySelector('dialog.drawing-popover')).toBeNull();
    expect(view.state.doc.toString()).toBe('$x$');
  });
});

test.each([
  ['diagram: trailing blanks go', { kind: 'diagram', block: true }, 'graph', 'graph TD\n  \n', 'graph TD'],
  ['block formula: keeps the old surrounding blanks', { kind: 'math', block: true }, '\n  a\n', ' b \n', '\n  b\n'],
  ['one-line block formula', { kind: 'math', block: true }, ' a ', 'b', ' b '],
  ['inline formula: line breaks become one space', { kind: 'math', block: false }, 'a', ' x \n\n y\t\n z ', 'x y z'],
] as const)('applied content: %s', (_name, d, old, typed, expected) => {
  expect(appliedContent(d, old, typed)).toBe(expected);
});

// Last: the drawings these walks make queue up ahead of any that come after them.
describe('kept up to date by edits', () => {
  // Diagrams are drawn one after another: one queued last is drawn once all of theirs are.
  afterAll(() => drawDiagram('graph TD\n%% after the walks', currentThemeColours()));

  // A small generator, so that a failing walk can be run again.
  const random = (seed: number) => () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const pieces = [
    '```mermaid\n',
    '```\n',
    '~~~\n',
    '$$\n',
    '$$',
    '> ',
    '- ',
    '  ',
    '\n',
    '\n\n',
    'graph TD\n',
    'x',
    '`',
    '$',
  ];
  const blocks = [
    '```mermaid\ngraph TD\n```\n\n',
    '$$\na^2\n$$\n\n',
    '> $$\n> b\n> $$\n\n',
    '- item\n\n  ```mermaid\n  graph LR\n  ```\n\n',
    '```js\nlet a;\n```\n\n',
    'Some words.\n\n',
    '## Heading\n\n',
  ];

  test.each(Array.from({ length: 40 }, (_, i) => i + 1))(
    'typing, pasting and deleting anywhere, walk %i, gives what a full walk finds',
    (seed) => {
      const next = random(seed);
      const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
      const { view } = open(Array.from({ length: 40 }, () => pick(blocks)).join(''));
      for (let step = 0; step < 150; step++) {
        const length = view.state.doc.length;
        const at = Math.floor(next() * (length + 1));
        const roll = next();
        if (roll < 0.55) view.dispatch({ changes: { from: at, insert: pick(pieces) } });
        else if (roll < 0.85)
          view.dispatch({ changes: { from: at, to: Math.min(length, at + 1 + Math.floor(next() * 12)) } });
        else view.dispatch({ changes: { from: at, insert: pick(blocks) } });
        forceParsing(view, view.state.doc.length, 1000);
        expect(view.state.field(blockDrawablesField)).toEqual(blockDrawables(view.state));
      }
    },
  );

  test('while the parser is still reaching the end of a long text, and once it has', () => {
    const text = Array.from({ length: 3000 }, (_, i) => blocks[i % blocks.length]).join('');
    fixture = writeEditor(text);
    uninstall = installDrawings(fixture.editor);
    const { view } = fixture;
    view.dispatch({ changes: { from: 0, insert: 'Words.\n\n' } });
    expect(view.state.field(blockDrawablesField)).toEqual(blockDrawables(view.state));
    for (let upto = 20000; upto < text.length; upto += 20000) {
      forceParsing(view, upto, 1000);
      expect(view.state.field(blockDrawablesField)).toEqual(blockDrawables(view.state));
    }
    forceParsing(view, view.state.doc.length, 5000);
    const all = view.state.field(blockDrawablesField);
    expect(all).toEqual(blockDrawables(view.state));
    // Every mermaid block and formula block of the text, the list's diagram too.
    expect(all.length).toBe(4 * 428 + 4);
  });

  test('the editor made read-only and back, as for a save, leaves the drawings as they were, unread', () => {
    const { view } = open('Words.\n\n' + blocks[0].repeat(3) + blocks[1].repeat(2));
    forceParsing(view, view.state.doc.length, 1000);
    const before = view.state.field(blockDrawablesField);
    expect(before).toHaveLength(5);
    fixture!.editor.setBusy(true);
    fixture!.editor.setBusy(false);
    // The same list, not a copy: no block was walked again.
    expect(view.state.field(blockDrawablesField)).toBe(before);
  });

  test('opening a fence far up hides the drawings below it; closing it brings them back', () => {
    const { view } = open('Words.\n\n' + blocks[0].repeat(3) + blocks[1].repeat(2));
    expect(view.state.field(blockDrawablesField)).toHaveLength(5);
    view.dispatch({ changes: { from: 0, insert: '~~~\n' } });
    forceParsing(view, view.state.doc.length, 1000);
    expect(view.state.field(blockDrawablesField)).toEqual([]);
    view.dispatch({ changes: { from: 0, to: 4 } });
    forceParsing(view, view.state.doc.length, 1000);
    expect(view.state.field(blockDrawablesField)).toHaveLength(5);
    expect(view.state.field(blockDrawablesField)).toEqual(blockDrawables(view.state));
  });
});
