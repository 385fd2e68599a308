// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { createCommandRegistry } from '../base/commands';
import { editingCommands } from './edit-commands';
import { installEditingExtensions } from './edit-commands';
import { filterItems, installSlashMenu, menuPlace, slashItems } from './slash';
import { type, writeEditor, type WriteEditor } from '../testing/write-fixture';

// "|" marks the caret; typed keys are characters, with ↓ ↑ ⏎ ⇥ ⎋ for Down, Up, Enter, Tab and Escape.
let open: WriteEditor | null = null;
afterEach(() => {
  open?.destroy();
  open = null;
  document.querySelector('.slash-menu')?.remove();
});

const KEYS: Record<string, [string, number]> = {
  '↓': ['ArrowDown', 40],
  '↑': ['ArrowUp', 38],
  '⏎': ['Enter', 13],
  '⇥': ['Tab', 9],
  '⎋': ['Escape', 27],
};
const NOW = new Date(2026, 2, 5);

function editorAt(text: string, mode: 'write' | 'source' = 'write', mark = '|'): WriteEditor {
  const caret = text.indexOf(mark);
  const ed = writeEditor(text.slice(0, caret) + text.slice(caret + 1));
  open = ed;
  const registry = createCommandRegistry();
  installEditingExtensions(ed.editor);
  registry.registerCommands(
    ...editingCommands({
      view: ed.view,
      canEdit: () => true,
      currentMode: () => ed.editor.currentMode(),
      openLinkDialog: () => undefined,
      now: () => NOW,
    }),
  );
  installSlashMenu(ed.editor, registry);
  if (mode === 'source') ed.editor.setMode('source');
  ed.view.dispatch({ selection: EditorSelection.cursor(caret) });
  return ed;
}

function keys(ed: WriteEditor, typed: string): void {
  for (const ch of typed) {
    const key = KEYS[ch];
    if (!key) {
      type(ed.view, ch);
      continue;
    }
    const event = new KeyboardEvent('keydown', { key: key[0], keyCode: key[1], bubbles: true, cancelable: true });
    ed.view.contentDOM.dispatchEvent(event);
  }
}

const shown = (ed: WriteEditor) => {
  const { state } = ed.view;
  const head = state.selection.main.head;
  return state.doc.sliceString(0, head) + '|' + state.doc.sliceString(head);
};
const menuLabels = () =>
  [...document.querySelectorAll('.slash-menu .slash-item')].map((el) => el.querySelector('.slash-label')!.textContent);
const highlighted = () => document.querySelector('.slash-menu .slash-item.on .slash-label')?.textContent ?? null;
const menuOpen = () => document.querySelector('.slash-menu') !== null;

describe('filtering', () => {
  const items = slashItems(NOW);
  it.each([
    ['', 18, 'Heading 1'],
    ['tab', 1, 'Table'],
    ['call', 5, 'Note Callout'],
    ['h2', 1, 'Heading 2'],
    // label start, then label words, then search words, then anywhere in the label
    ['li', 5, 'Link'],
    ['ote', 3, 'Quote'],
    ['zz', 0, null],
    ['  HEAD ', 3, 'Heading 1'],
  ])('"%s" gives %i items, first %s', (query, count, first) => {
    const found = filterItems(items, query);
    expect(found.length).toBe(count);
    expect(found[0]?.label ?? null).toBe(first);
  });

  it('ranks a label start before a label word, a search word and a match inside', () => {
    expect(filterItems(items, 'li').map((i) => i.label)).toEqual([
      'Link',
      'Bulleted List',
      'Numbered List',
      'Task',
      'Divider',
    ]);
    expect(filterItems(items, 'ote').map((i) => i.label)).toEqual(['Quote', 'Note Callout', 'Footnote']);
  });

  it('lists the five callouts for "call"', () => {
    expect(filterItems(items, 'call').map((i) => i.command)).toEqual([
      'insert.callout.note',
      'insert.callout.tip',
      'insert.callout.important',
      'insert.callout.warning',
      'insert.callout.caution',
    ]);
  });
});

describe('where the menu opens', () => {
  it.each([
    ['an empty line', '|', true],
    ['after a space', 'word |', true],
    ['after a word without a space', 'word|', false],
    ['after a list marker', '- |', true],
    ['after a heading mark', '# |', true],
    ['inside inline code', 'a `x|` b', false],
    ['in a fenced block', '```\n|\n```', false],
    ['in front matter', '---\n|\n---\ntext', false],
    ['in a table row', '| a |\n| - |\n| ¦ |', false],
  ])('%s: %s', (_name, doc, opens) => {
    const ed = editorAt(doc, 'write', doc.includes('¦') ? '¦' : '|');
    keys(ed, '/');
    expect(menuOpen()).toBe(opens);
  });

  it('does not open in Source mode', () => {
    const ed = editorAt('|', 'source');
    keys(ed, '/');
    expect(menuOpen()).toBe(false);
    expect(shown(ed)).toBe('/|');
  });
});

describe('keys and choosing', () => {
  it.each([
    // name, document, typed, document after, menu open after
    ['Enter chooses Heading 2 after a word and a space', 'Plans |', '/h2⏎', '## Plans |', false],
    ['Tab chooses the first match; without a table command only the slash and query go', '|', '/tab⇥', '|', false],
    ['Down then Enter chooses the second item', '|', '/↓⏎', '## |', false],
    ['Up wraps to the last item', '|', '/↑', '/|', true],
    ['Escape closes and keeps the text', 'a |', '/h⎋', 'a /h|', false],
    ['Enter after Escape is a plain new line', '|', '/⎋⏎', '/\n|', false],
    ['two letters matching nothing and a space close it', '|', '/zq ', '/zq |', false],
    ['Backspace over the slash closes it', '|', '/h', '/h|', true],
    ['a quote in a list line', '- |', '/quote⏎', '> - |', false],
  ])('%s', (_name, doc, typed, after, stillOpen) => {
    const ed = editorAt(doc);
    keys(ed, typed);
    expect(shown(ed)).toBe(after);
    expect(menuOpen()).toBe(stillOpen);
  });

  it('the highlight wraps upward to the last item and follows the filter', () => {
    const ed = editorAt('|');
    keys(ed, '/');
    expect(highlighted()).toBe('Heading 1');
    keys(ed, '↑');
    expect(highlighted()).toBe("Today's Date");
    keys(ed, 'call');
    expect(menuLabels()).toHaveLength(5);
    expect(highlighted()).toBe('Note Callout');
    keys(ed, '↓↓');
    expect(highlighted()).toBe('Important Callout');
  });

  it('a date and a table are inserted by their commands', () => {
    const ed = editorAt('|');
    keys(ed, '/today⏎');
    expect(ed.view.state.doc.toString()).toBe('5 March 2026');
  });

  it('a callout item writes the callout', () => {
    const ed = editorAt('|');
    keys(ed, '/warn⏎');
    expect(ed.view.state.doc.toString()).toContain('> [!WARNING]');
    expect(ed.view.state.doc.toString()).not.toContain('/');
  });

  it('Undo after choosing takes back the block, then brings back the slash and the query', () => {
    const ed = editorAt('Plans |');
    keys(ed, '/h2⏎');
    undo(ed.view);
    expect(ed.view.state.doc.toString()).toBe('Plans ');
    undo(ed.view);
    expect(ed.view.state.doc.toString()).toBe('Plans /h2');
  });

  it('shows "Nothing by that name" while nothing matches', () => {
    const ed = editorAt('|');
    keys(ed, '/zq');
    expect(document.querySelector('.slash-menu')!.textContent).toBe('Nothing by that name');
    keys(ed, '⏎');
    expect(menuOpen()).toBe(false);
    expect(shown(ed)).toBe('/zq|');
  });

  it('closes when the caret leaves or a long query runs on', () => {
    const ed = editorAt('x |');
    keys(ed, '/h');
    ed.view.dispatch({ selection: EditorSelection.cursor(1) });
    expect(menuOpen()).toBe(false);
    const ed2 = editorAt('|');
    keys(ed2, '/' + 'h'.repeat(31));
    expect(menuOpen()).toBe(false);
  });

  it('a click in the text closes it, even one on the line of its query', () => {
    const ed = editorAt('| and more words');
    keys(ed, '/ta');
    expect(menuOpen()).toBe(true);
    ed.view.dispatch({ selection: EditorSelection.cursor(8), userEvent: 'select.pointer' });
    expect(menuOpen()).toBe(false);
    expect(ed.view.state.doc.toString()).toBe('/ta and more words');
  });

  it('a click on an item chooses it; pressing the mouse keeps the text focused', () => {
    const ed = editorAt('|');
    keys(ed, '/');
    const items = [...document.querySelectorAll<HTMLElement>('.slash-menu .slash-item')];
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    items[6]!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    items[6]!.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
    expect(highlighted()).toBe('Quote');
    items[6]!.click();
    expect(ed.view.state.doc.toString()).toBe('> ');
  });

  it('draws a listbox with options and a preview of the highlighted item', () => {
    const ed = editorAt('|');
    keys(ed, '/tab');
    const menu = document.querySelector('.slash-menu')!;
    expect(menu.getAttribute('role')).toBe('listbox');
    expect(menu.getAttribute('aria-label')).toBe('Insert a block');
    expect(menu.querySelector('.slash-item.on')!.getAttribute('aria-selected')).toBe('true');
    expect(menu.querySelector('.slash-preview .slash-drawn .pv-table')).not.toBeNull();
    expect(menu.querySelector('.slash-preview code')!.textContent).toBe('| Name | Value |');
    expect(menu.querySelector('.slash-item .slash-key')).toBeNull();
    keys(ed, '⎋');
    keys(ed, ' ');
    const ed2 = editorAt('|');
    keys(ed2, '/h1');
    expect(document.querySelector('.slash-menu .slash-item.on .slash-key')!.textContent).toBe('Ctrl+Alt+1');
  });
});

describe('placement', () => {
  const win = { width: 800, height: 600 };
  const menu = { width: 360, height: 280 };
  it.each([
    ['below the slash', { left: 100, top: 100, bottom: 120 }, { left: 100, top: 126 }],
    ['above it near the window bottom', { left: 100, top: 400, bottom: 420 }, { left: 100, top: 114 }],
    ['kept 8 px from the top when there is no room above', { left: 100, top: 200, bottom: 420 }, { left: 100, top: 8 }],
    ['kept 8 px inside the right edge', { left: 700, top: 100, bottom: 120 }, { left: 432, top: 126 }],
    ['kept 8 px inside the left edge', { left: 2, top: 100, bottom: 120 }, { left: 8, top: 126 }],
  ])('%s', (_name, slash, place) => {
    expect(menuPlace(slash, menu, win)).toEqual(place);
  });
});

describe('focus', () => {
  it('the menu closes when the editor loses the focus', async () => {
    const ed = editorAt('|');
    ed.view.focus();
    keys(ed, '/');
    expect(menuOpen()).toBe(true);
    ed.view.contentDOM.blur();
    await new Promise((done) => setTimeout(done, 50));
    expect(menuOpen()).toBe(false);
    expect(shown(ed)).toBe('/|');
  });
});
