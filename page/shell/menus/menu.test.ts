// @vitest-environment jsdom
import { noteFocusHome } from '../../testing/focus-home';
import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';
import type { MenuItem, MenuItemChange } from '../../host';
import { createCommandRegistry, reserveCommandOrder } from '../../base/commands';
import { acceleratorFor, menuEntries, menuSignature, nativeMenu, type MenuEntry } from './entries';
import { buildFormatBar } from './format-bar';
import { createDuplicateGuard, createNativeMenu } from './native-menu';
import { openPopupMenu } from './popup-menu';
import { buildShortcutsDialog, shortcutGroups, showShortcuts } from './shortcuts-dialog';
import type { Command, MenuName } from '../../base/shortcuts';
import { recentMenuItems } from '../welcome';
import type { CommandId } from '../../base/command-ids';

// The final registry as every module registers it: id, label, menu, section, submenu, keys.
type Row = [string, string, MenuName, string, string?, string?];
const ROWS: Row[] = [
  ['file.open', 'Open…', 'file', 'open', undefined, 'Ctrl+O'],
  ['file.save', 'Save', 'file', 'save', undefined, 'Ctrl+S'],
  ['file.saveAs', 'Save As…', 'file', 'save', undefined, 'Ctrl+Shift+S'],
  ['edit.undo', 'Undo', 'edit', 'undo'],
  ['edit.redo', 'Redo', 'edit', 'undo'],
  ['edit.copyMarkdown', 'Copy as Markdown', 'edit', 'clip', undefined, 'Ctrl+Shift+C'],
  ['edit.selectAll', 'Select All', 'edit', 'clip'],
  ['edit.find', 'Find and Replace…', 'edit', 'find'],
  ['format.paragraph', 'Body', 'format', 'para', undefined, 'Ctrl+Alt+0'],
  ['format.h1', 'Heading 1', 'format', 'para', undefined, 'Ctrl+Alt+1'],
  ['format.h2', 'Heading 2', 'format', 'para', undefined, 'Ctrl+Alt+2'],
  ['format.h3', 'Heading 3', 'format', 'para', undefined, 'Ctrl+Alt+3'],
  ['format.h4', 'Heading 4', 'format', 'para', 'More Headings', 'Ctrl+Alt+4'],
  ['format.h5', 'Heading 5', 'format', 'para', 'More Headings', 'Ctrl+Alt+5'],
  ['format.h6', 'Heading 6', 'format', 'para', 'More Headings', 'Ctrl+Alt+6'],
  ['format.bullet', 'Bulleted List', 'format', 'block', undefined, 'Ctrl+Shift+8'],
  ['format.number', 'Numbered List', 'format', 'block', undefined, 'Ctrl+Shift+7'],
  ['format.task', 'Task', 'format', 'block', undefined, 'Ctrl+Shift+9'],
  ['format.quote', 'Quote', 'format', 'block'],
  ['format.codeBlock', 'Code Block', 'format', 'block', undefined, 'Ctrl+Alt+C'],
  ['format.strong', 'Bold', 'format', 'inline', undefined, 'Ctrl+B'],
  ['format.em', 'Italic', 'format', 'inline', undefined, 'Ctrl+I'],
  ['format.underline', 'Underline', 'format', 'inline', undefined, 'Ctrl+U'],
  ['format.strike', 'Strikethrough', 'format', 'inline'],
  ['format.highlight', 'Highlight', 'format', 'inline'],
  ['format.code', 'Inline Code', 'format', 'inline'],
  ['insert.link', 'Link…', 'insert', 'link', undefined, 'Ctrl+K'],
  ['insert.divider', 'Divider', 'insert', 'block'],
  ['insert.table', 'Table…', 'insert', 'block'],
  ['insert.callout.note', 'Note', 'insert', 'callout', 'Callout'],
  ['insert.callout.tip', 'Tip', 'insert', 'callout', 'Callout'],
  ['insert.date', "Today's Date", 'insert', 'date'],
  ['view.write', 'Write', 'view', 'mode', undefined, 'Ctrl+1'],
  ['view.read', 'Read', 'view', 'mode', undefined, 'Ctrl+2'],
  ['view.source', 'Source', 'view', 'mode', undefined, 'Ctrl+3'],
  ['view.showSyntax', 'Show Markdown Syntax', 'view', 'show', undefined, 'Ctrl+Alt+E'],
  ['view.formatBar', 'Formatting Bar', 'view', 'show', undefined, 'Ctrl+Shift+B'],
  ['view.page.paper', 'Paper', 'view', 'page', 'Page Colour'],
  ['view.page.black', 'Black', 'view', 'page', 'Page Colour'],
  ['view.typeLarger', 'Larger Type', 'view', 'size', undefined, 'Ctrl++'],
  ['view.typeSmaller', 'Smaller Type', 'view', 'size', undefined, 'Ctrl+-'],
  ['view.typeDefault', 'Default Type Size', 'view', 'size', undefined, 'Ctrl+0'],
  ['view.focus', 'Focus', 'view', 'focus', undefined, 'Ctrl+Shift+F'],
  ['view.exitFocus', 'Leave Focus', 'none', 'focus', undefined, 'Escape'],
  ['view.focusFullScreen', 'Full Screen', 'view', 'focus', undefined, 'F11'],
  ['view.outline', 'Outline', 'view', 'outline', undefined, 'Ctrl+Shift+O'],
  ['view.writingGoal', 'Writing Goal…', 'view', 'goal'],
  ['view.writingAids', 'Writing Aids', 'view', 'aids', undefined, 'Ctrl+Alt+Shift+D'],
  ['app.settings', 'Settings…', 'file', 'settings', undefined, 'Ctrl+,'],
  ['view.dim', 'Dim Other Sentences', 'view', 'writing', 'Writing Options'],
  ['file.new', 'New', 'file', 'new', undefined, 'Ctrl+N'],
  ['file.newWindow', 'New Window', 'file', 'new', undefined, 'Ctrl+Shift+N'],
  ['file.close', 'Close Window', 'file', 'close', undefined, 'Ctrl+W'],
  ['file.quit', 'Quit', 'file', 'quit', undefined, 'Ctrl+Q'],
  ['help.shortcuts', 'Keyboard Shortcuts', 'help', 'shortcuts', undefined, 'Ctrl+/'],
  ['help.about', 'About Mirn', 'help', 'about'],
  ['file.print', 'Print…', 'file', 'print', undefined, 'Ctrl+P'],
  ['file.recent.clear', 'Clear Menu', 'file', 'open', 'Open Recent'],
  ['format.table.rowAbove', 'Insert Row Above', 'format', 'table', 'Table'],
  ['format.hardWrap', 'Hard Wrap Paragraph at 80 Columns', 'format', 'wrap'],
  ['format.toggleTask', 'Mark as Done', 'format', 'block', undefined, 'Ctrl+Enter'],
  ['insert.footnote', 'Footnote', 'insert', 'block', undefined, 'Ctrl+Alt+N'],
  ['edit.pasteMarkdown', 'Paste as Markdown', 'edit', 'clip', undefined, 'Ctrl+Shift+V'],
  ['view.foldSection', 'Fold Section', 'view', 'fold', undefined, 'Ctrl+Alt+['],
  ['file.exportPdf', 'PDF…', 'file', 'export', 'Export'],
  ['file.exportHtml', 'HTML…', 'file', 'export', 'Export'],
  ['edit.copyRich', 'Copy as Rich Text', 'edit', 'clip', undefined, 'Ctrl+Shift+Alt+C'],
];
const CHECKED = new Set([
  'view.write',
  'view.read',
  'view.source',
  'view.showSyntax',
  'view.formatBar',
  'view.page.paper',
  'view.page.black',
]);
const RADIO = new Set(['view.write', 'view.read', 'view.source']);

function registryOf(rows: Row[] = ROWS) {
  const registry = createCommandRegistry();
  reserveCommandOrder(registry);
  const ran: string[] = [];
  const commands = rows.map(([id, label, menu, section, submenu, key]): Command => ({
    id: id as CommandId,
    label,
    menu,
    section,
    ...(submenu ? { submenu } : {}),
    ...(key ? { keys: [key] } : {}),
    ...(CHECKED.has(id) ? { checked: () => false } : {}),
    ...(RADIO.has(id) ? { radio: true as const } : {}),
    run: () => void ran.push(id),
  }));
  // Registered out of order on purpose: reserved places decide.
  registry.registerCommands(...commands.reverse());
  return { registry, ran };
}

// The menu as one line: "|" for a separator, "Title ▸ (…)" for a submenu.
function outline(entries: MenuEntry[]): string {
  return entries
    .map((e) => {
      switch (e.kind) {
        case 'separator':
          return '|';
        case 'predefined':
          return e.text.replace('&', '');
        case 'recent':
          return `«${e.item.text}»`;
        case 'command':
          return typeof e.command.label === 'string' ? e.command.label : e.command.label();
        case 'submenu':
          return `${e.title} ▸ (${outline(e.entries)})`;
      }
    })
    .join(', ')
    .replaceAll(', |,', ' |');
}

describe('menu derivation', () => {
  const { registry } = registryOf();
  const all = registry.allCommands();

  it.each([
    [
      'file',
      'New, New Window | Open…, Open Recent ▸ («No recent files» | Clear Menu) | Save, Save As… | Export ▸ (PDF…, HTML…) | Print… | Close Window | Settings… | Quit',
    ],
    [
      'edit',
      'Undo, Redo | Cut, Copy, Paste, Copy as Markdown, Select All, Paste as Markdown, Copy as Rich Text | Find and Replace…',
    ],
    [
      'format',
      'Body, Heading 1, Heading 2, Heading 3, More Headings ▸ (Heading 4, Heading 5, Heading 6) | Bulleted List, Numbered List, Task, Quote, Code Block | Bold, Italic, Underline, Strikethrough, Highlight, Inline Code | Table ▸ (Insert Row Above) | Hard Wrap Paragraph at 80 Columns | Mark as Done',
    ],
    ['insert', "Link… | Divider, Table… | Callout ▸ (Note, Tip) | Today's Date | Footnote"],
    [
      'view',
      'Write, Read, Source | Show Markdown Syntax, Formatting Bar | Page Colour ▸ (Paper, Black) | Larger Type, Smaller Type, Default Type Size | Focus, Full Screen | Outline | Writing Goal… | Writing Aids | Writing Options ▸ (Dim Other Sentences) | Fold Section',
    ],
    ['help', 'Keyboard Shortcuts | About Mirn'],
  ] as const)('%s', (menu, expected) => {
    expect(outline(menuEntries(menu, all, recentMenuItems([])))).toBe(expected);
  });

  it('places Cut, Copy and Paste before the first clip command, else after undo, else at the end', () => {
    const only = (rows: Row[]) => outline(menuEntries('edit', registryOf(rows).registry.allCommands()));
    expect(
      only([
        ['edit.undo', 'Undo', 'edit', 'undo'],
        ['edit.find', 'Find', 'edit', 'find'],
      ]),
    ).toBe('Undo | Cut, Copy, Paste | Find');
    expect(only([['edit.undo', 'Undo', 'edit', 'undo']])).toBe('Undo | Cut, Copy, Paste');
  });

  it('puts recent items first in Open Recent, ampersands doubled in the shell items', () => {
    const items = recentMenuItems([
      { path: '/d/Tom & Jerry.md', name: 'Tom & Jerry.md', exists: true },
      { path: '/d/gone.md', name: 'gone.md', exists: false },
    ]);
    const file = nativeMenu(all, items).find((m) => m.text === '&File')!;
    const openRecent = file.items!.find((i) => i.text === 'Open Recent')!;
    expect(openRecent.items).toEqual([
      { kind: 'item', id: 'recent:0', text: 'Tom && Jerry.md', enabled: true },
      { kind: 'item', id: 'recent:1', text: 'gone.md (missing)', enabled: true },
      { kind: 'separator' },
      { kind: 'item', id: 'file.recent.clear', text: 'Clear Menu', enabled: true },
    ]);
  });

  it('leaves out empty top-level menus and keeps the titles with their access keys', () => {
    const { registry: small } = registryOf([
      ['file.save', 'Save', 'file', 'save', undefined, 'Ctrl+S'],
      ['help.about', 'About Mirn', 'help', 'about'],
    ]);
    expect(nativeMenu(small.allCommands(), []).map((m) => m.text)).toEqual(['&File', '&Edit', '&Help']);
  });

  it('makes check and radio items with their state, and items with accelerators or the shortcut after a tab', () => {
    const view = nativeMenu(all, []).find((m) => m.text === '&View')!.items!;
    expect(view[0]).toEqual({
      kind: 'radio',
      id: 'view.write',
      text: 'Write',
      enabled: true,
      accelerator: 'CmdOrCtrl+1',
      checked: false,
    });
    expect(view.find((i) => i.id === 'view.formatBar')).toMatchObject({ kind: 'check' });
    expect(view.find((i) => i.id === 'view.typeLarger')).toMatchObject({
      kind: 'item',
      text: 'Larger Type',
      accelerator: 'CmdOrCtrl+Plus',
    });
    const format = nativeMenu(all, []).find((m) => m.text === 'F&ormat')!.items!;
    expect(format[0]).toMatchObject({ id: 'format.paragraph', text: 'Body\tCtrl+Alt+0' });
    expect(format[0].accelerator).toBeUndefined();
  });
});

describe('acceleratorFor', () => {
  it.each([
    ['Ctrl+S', 'CmdOrCtrl+S'],
    ['Ctrl+Shift+S', 'CmdOrCtrl+Shift+S'],
    ['Ctrl+,', 'CmdOrCtrl+Comma'],
    ['Ctrl+/', 'CmdOrCtrl+Slash'],
    ['Ctrl+.', 'CmdOrCtrl+Period'],
    ['Ctrl+=', 'CmdOrCtrl+Equal'],
    ['Ctrl+-', 'CmdOrCtrl+Minus'],
    ['Ctrl++', 'CmdOrCtrl+Plus'],
    ['Ctrl+Shift++', 'CmdOrCtrl+Shift+Plus'],
    ['Ctrl+;', 'CmdOrCtrl+Semicolon'],
    ['Ctrl+[', 'CmdOrCtrl+BracketLeft'],
    ['Ctrl+]', 'CmdOrCtrl+BracketRight'],
    ['Ctrl+\\', 'CmdOrCtrl+Backslash'],
    ["Ctrl+'", 'CmdOrCtrl+Quote'],
    ['Ctrl+`', 'CmdOrCtrl+Backquote'],
    ['F11', 'F11'],
    ['Shift+F5', 'Shift+F5'],
    ['Ctrl+Enter', 'CmdOrCtrl+Enter'],
    ['Ctrl+Alt+E', null],
    ['Ctrl+Shift+Alt+C', null],
    ['Escape', null],
    ['Shift+X', null],
    ['F123', null],
    [null, null],
  ] as const)('%s → %s', (shortcut, accelerator) => {
    expect(acceleratorFor(shortcut)).toBe(accelerator);
  });
});

describe('menuSignature', () => {
  const base = (): Command => ({
    id: 'format.toggleTask',
    label: 'Mark as Done',
    menu: 'format',
    section: 'block',
    keys: ['Ctrl+Enter'],
    run: () => {},
  });
  it('changes with a label, and not with enabled or checked states', () => {
    let label = 'Mark as Done';
    let enabled = true;
    const command = { ...base(), label: () => label, enabled: () => enabled };
    const before = menuSignature([command]);
    enabled = false;
    expect(menuSignature([command])).toBe(before);
    label = 'Mark as Not Done';
    expect(menuSignature([command])).not.toBe(before);
  });
  it('ignores commands in no menu and reads shortcut, submenu and checkability', () => {
    const none = { ...base(), menu: 'none' as const };
    expect(menuSignature([none])).toBe('');
    expect(menuSignature([{ ...base(), checked: () => true }])).toBe(
      'format.toggleTask|Mark as Done||block|Ctrl+Enter|1',
    );
    expect(menuSignature([{ ...base(), submenu: 'Sub', keys: undefined }])).toBe(
      'format.toggleTask|Mark as Done|Sub|block||0',
    );
  });
});

describe('duplicate guard', () => {
  const save: Command = {
    id: 'file.save',
    label: 'Save',
    menu: 'file',
    section: 'save',
    keys: ['Ctrl+S'],
    run: () => {},
  };
  const key = (over: Partial<KeyboardEvent> = {}) => {
    const event = {
      key: 's',
      code: 'KeyS',
      ctrlKey: true,
      metaKey: false,
      altKey: false,
      shiftKey: false,
      defaultPrevented: false,
      ...over,
    } as KeyboardEvent & { swallowed?: boolean };
    event.preventDefault = () => ((event as { defaultPrevented: boolean }).defaultPrevented = true);
    event.stopImmediatePropagation = () => (event.swallowed = true);
    return event;
  };

  it('menu first: the key that follows within 400 ms is swallowed, once', () => {
    let t = 1000;
    const guard = createDuplicateGuard(() => t);
    let runs = 0;
    expect(guard.onMenuAction(save, () => runs++)).toBe(true);
    t += 50;
    const first = key();
    expect(guard.onKeyDown(first)).toBe(true);
    expect([first.defaultPrevented, first.swallowed]).toEqual([true, true]);
    expect(guard.onKeyDown(key())).toBe(false);
    expect(runs).toBe(1);
  });

  it('key first: a handled key drops the menu action that follows', () => {
    let t = 0;
    const guard = createDuplicateGuard(() => t);
    const event = key();
    guard.onKeyDown(event);
    event.preventDefault();
    t += 399;
    let runs = 0;
    expect(guard.onMenuAction(save, () => runs++)).toBe(false);
    expect(runs).toBe(0);
  });

  it('runs both when they are 400 ms apart, when the key was not handled, or is another key', () => {
    let t = 0;
    const guard = createDuplicateGuard(() => t);
    const handled = key();
    guard.onKeyDown(handled);
    handled.preventDefault();
    t = 400;
    expect(guard.onMenuAction(save, () => {})).toBe(true);
    t = 1000;
    guard.onKeyDown(key());
    expect(guard.onMenuAction(save, () => {})).toBe(true);
    t = 2000;
    const other = key({ key: 'o', code: 'KeyO' });
    guard.onKeyDown(other);
    other.preventDefault();
    expect(guard.onMenuAction(save, () => {})).toBe(true);
  });

  it('never guards a command without an accelerator', () => {
    let t = 0;
    const guard = createDuplicateGuard(() => t);
    const body: Command = {
      id: 'format.paragraph',
      label: 'Body',
      menu: 'format',
      section: 'para',
      keys: ['Ctrl+Alt+0'],
      run: () => {},
    };
    const event = key({ key: '0', code: 'Digit0', altKey: true });
    guard.onKeyDown(event);
    event.preventDefault();
    expect(guard.onMenuAction(body, () => {})).toBe(true);
    expect(guard.onKeyDown(key({ key: '0', code: 'Digit0', altKey: true }))).toBe(false);
  });
});

describe('keeping the native menu current', () => {
  afterEach(() => vi.useRealTimers());

  function setUp() {
    vi.useFakeTimers();
    const registry = createCommandRegistry();
    let enabled = true;
    let checked = false;
    let label = 'Mark as Done';
    const ran: string[] = [];
    registry.registerCommands(
      {
        id: 'file.save',
        label: 'Save',
        menu: 'file',
        section: 'save',
        keys: ['Ctrl+S'],
        enabled: () => enabled,
        run: () => void ran.push('save'),
      },
      {
        id: 'view.showSyntax',
        label: 'Show Markdown Syntax',
        menu: 'view',
        section: 'show',
        keys: ['Ctrl+Alt+E'],
        checked: () => checked,
        run: () => void (checked = !checked),
      },
      { id: 'format.toggleTask', label: () => label, menu: 'format', section: 'block', run: () => {} },
    );
    const sets: MenuItem[][] = [];
    const patches: [string, MenuItemChange][] = [];
    let refuse = false;
    const menu = createNativeMenu({
      registry,
      shell: {
        setMenu: async (m) => {
          if (refuse && JSON.stringify(m).includes('accelerator')) throw new Error('refused');
          sets.push(m);
        },
        updateMenuItem: async (id, change) => void patches.push([id, change]),
      },
      recentItems: () => [],
      openRecent: () => {},
      guard: createDuplicateGuard(),
    });
    return {
      registry,
      menu,
      sets,
      patches,
      ran,
      setEnabled: (v: boolean) => (enabled = v),
      setChecked: (v: boolean) => (checked = v),
      setLabel: (v: string) => (label = v),
      refuse: () => (refuse = true),
      settle: async () => {
        await vi.advanceTimersByTimeAsync(120);
        await menu.settled();
      },
    };
  }

  it('collapses a burst of requests into one update 120 ms after the last', async () => {
    const s = setUp();
    s.menu.request(true);
    for (let i = 0; i < 10; i++) {
      await vi.advanceTimersByTimeAsync(100);
      s.registry.refreshCommands();
    }
    expect(s.sets.length).toBe(0);
    await s.settle();
    expect(s.sets.length).toBe(1);
  });

  it('patches states in place and rebuilds only for a changed signature', async () => {
    const s = setUp();
    s.menu.request(true);
    await s.settle();
    s.setEnabled(false);
    s.setChecked(true);
    s.registry.refreshCommands();
    await s.settle();
    expect(s.sets.length).toBe(1);
    expect(s.patches).toEqual([
      ['file.save', { enabled: false }],
      ['view.showSyntax', { checked: true }],
    ]);
    s.registry.refreshCommands();
    await s.settle();
    expect(s.patches.length).toBe(2);
    s.setLabel('Mark as Not Done');
    s.registry.refreshCommands();
    await s.settle();
    expect(s.sets.length).toBe(2);
    expect(JSON.stringify(s.sets[1])).toContain('Mark as Not Done');
  });

  it('a chosen check item flips its remembered mark, so no patch undoes the shell', async () => {
    const s = setUp();
    s.menu.request(true);
    await s.settle();
    s.menu.onMenu('view.showSyntax');
    await s.settle();
    expect(s.patches).toEqual([]);
  });

  it('a chosen radio item stays chosen: the shell moves the mark, and only the one it left is patched', async () => {
    const s = setUp();
    let mode = 'write';
    s.registry.registerCommands(
      ...['write', 'read'].map((m) => ({
        id: `view.${m}` as CommandId,
        label: m,
        menu: 'view' as const,
        section: 'mode',
        radio: true as const,
        checked: () => mode === m,
        run: () => void (mode = m),
      })),
    );
    s.menu.request(true);
    await s.settle();
    expect(JSON.stringify(s.sets.at(-1))).toContain('"kind":"radio"');
    // The mode already shown, chosen again: GTK keeps its mark, and so does the page.
    s.menu.onMenu('view.write');
    await s.settle();
    expect(s.patches).toEqual([]);
    s.menu.onMenu('view.read');
    await s.settle();
    expect(mode).toBe('read');
    expect(s.patches).toEqual([['view.write', { checked: false }]]);
  });

  it('makes a refused menu again without accelerators, the shortcut after a tab', async () => {
    const s = setUp();
    s.refuse();
    s.menu.request(true);
    await s.settle();
    expect(s.sets.length).toBe(1);
    expect(JSON.stringify(s.sets[0])).toContain('Save\\tCtrl+S');
  });
});

describe('popup menus', () => {
  afterEach(() => document.body.replaceChildren());

  function setUp() {
    const { registry, ran } = registryOf();
    const anchor = document.createElement('button');
    document.body.append(anchor);
    return { registry, ran, anchor };
  }

  it('lists the menu in registration order with rules between sections, and runs a click', () => {
    const { registry, ran, anchor } = setUp();
    const menu = openPopupMenu(registry, 'insert', anchor)!;
    expect([...menu.children].map((c) => (c.tagName === 'HR' ? '|' : c.textContent))).toEqual([
      'Link…Ctrl+K',
      '|',
      'Divider',
      'Table…',
      '|',
      'Callout: Note',
      'Callout: Tip',
      '|',
      "Today's Date",
      '|',
      'FootnoteCtrl+Alt+N',
    ]);
    expect([
      menu.getAttribute('role'),
      anchor.getAttribute('aria-expanded'),
      document.activeElement?.textContent,
    ]).toEqual(['menu', 'true', 'Link…Ctrl+K']);
    (menu.querySelectorAll('button')[1] as HTMLButtonElement).click();
    expect(ran).toEqual(['insert.divider']);
    expect(menu.isConnected).toBe(false);
  });

  it('toggles from the same anchor, and moves focus with the arrows, wrapping', () => {
    const { registry, anchor } = setUp();
    const menu = openPopupMenu(registry, 'help', anchor)!;
    const [first, second] = menu.querySelectorAll('button');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown' }));
    expect(document.activeElement).toBe(second);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown' }));
    expect(document.activeElement).toBe(first);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp' }));
    expect(document.activeElement).toBe(second);
    expect(openPopupMenu(registry, 'help', anchor)).toBeNull();
    expect(menu.isConnected).toBe(false);
    expect(anchor.getAttribute('aria-expanded')).toBe('false');
  });

  it('closes on Escape, handing focus to the editor, and on a mouse-down outside', () => {
    const { registry, anchor } = setUp();
    const sent = noteFocusHome();
    const menu = openPopupMenu(registry, 'view', anchor)!;
    expect(menu.querySelector('[role=menuitemcheckbox]')?.getAttribute('aria-checked')).toBe('false');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect([menu.isConnected, sent]).toEqual([false, ['editor']]);
    const again = openPopupMenu(registry, 'view', anchor)!;
    again.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(again.isConnected).toBe(true);
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(again.isConnected).toBe(false);
  });

  describe('placement', () => {
    // jsdom has no layout. As a browser lays it out, the popup is 180 × 240 px
    // once fixed; in the page's flow it would be a block as wide as the window,
    // and outside the document it has no size at all.
    const sizes = (el: HTMLElement) => {
      if (!el.classList.contains('menu') || !el.isConnected) return [0, 0];
      return el.style.position === 'fixed' ? [180, 240] : [window.innerWidth, 240];
    };
    const width = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return sizes(this)[0];
    });
    const height = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return sizes(this)[1];
    });
    afterAll(() => {
      width.mockRestore();
      height.mockRestore();
    });

    // The window is 1024 × 768.
    it.each([
      ['below the anchor, at its left edge', [300, 400, 30], [434, 300]],
      ['kept 8 px inside the right edge', [950, 400, 30], [434, 836]],
      ['above the anchor when below it would come within 8 px of the bottom', [300, 500, 30], [256, 300]],
      ['not above the window when there is no room either way', [300, 200, 400], [8, 300]],
    ])('%s', (_case, [left, top, tall], [wantTop, wantLeft]) => {
      const { registry, anchor } = setUp();
      anchor.getBoundingClientRect = () => new DOMRect(left, top, 80, tall);
      const menu = openPopupMenu(registry, 'insert', anchor)!;
      expect([
        menu.style.position,
        parseFloat(menu.style.top),
        parseFloat(menu.style.left),
        menu.style.visibility,
      ]).toEqual(['fixed', wantTop, wantLeft, '']);
    });
  });
});

describe('shortcut groups', () => {
  it('follow the menus, name submenus, drop the ellipsis, and end with Other', () => {
    const groups = shortcutGroups(registryOf().registry.allCommands());
    expect(groups.map((g) => g.title)).toEqual(['File', 'Edit', 'Format', 'Insert', 'View', 'Help', 'Other']);
    const rows = Object.fromEntries(groups.map((g) => [g.title, g.rows]));
    expect(rows.File.slice(0, 3)).toEqual([
      ['New', 'Ctrl+N'],
      ['New Window', 'Ctrl+Shift+N'],
      ['Open', 'Ctrl+O'],
    ]);
    expect(rows.Edit.slice(0, 5)).toEqual([
      ['Undo', 'Ctrl+Z'],
      ['Redo', 'Ctrl+Y'],
      ['Cut', 'Ctrl+X'],
      ['Copy', 'Ctrl+C'],
      ['Paste', 'Ctrl+V'],
    ]);
    expect(rows.Format).toContainEqual(['More Headings: Heading 4', 'Ctrl+Alt+4']);
    expect(rows.Other).toEqual([['Leave Focus', 'Escape']]);
  });
});

describe('the keyboard-shortcuts dialog', () => {
  afterEach(() => document.body.replaceChildren());

  it('opens at the top, its heading in view and Done focused', () => {
    const dialog = buildShortcutsDialog(document);
    const done = document.getElementById('shortcuts-close')!;
    // As a browser does: the dialog's own focus step, and a focus that scrolls
    // Done, at the bottom of the long list, into view unless told not to.
    dialog.showModal = () => dialog.setAttribute('open', '');
    let scrollTop = 0;
    Object.defineProperty(dialog, 'scrollTop', { get: () => scrollTop, set: (v: number) => (scrollTop = v) });
    const focus = done.focus.bind(done);
    done.focus = (options?: FocusOptions) => {
      focus(options);
      if (!options?.preventScroll) scrollTop = 900;
    };
    scrollTop = 300;
    showShortcuts(document, registryOf().registry.allCommands());
    expect([dialog.open, document.activeElement, scrollTop]).toEqual([true, done, 0]);
    expect(dialog.querySelector('h2')?.textContent).toBe('Keyboard Shortcuts');
    expect(document.getElementById('shortcuts-body')!.querySelectorAll('section').length).toBeGreaterThan(0);
  });
});

describe('the formatting bar refresh', () => {
  function bar() {
    const registry = createCommandRegistry();
    const state = { bold: false, italicEnabled: true, level: 0 };
    registry.registerCommands(
      {
        id: 'format.strong',
        label: 'Bold',
        menu: 'format',
        section: 'inline',
        keys: ['Ctrl+B'],
        checked: () => state.bold,
        run: () => {},
      },
      {
        id: 'format.em',
        label: 'Italic',
        menu: 'format',
        section: 'inline',
        enabled: () => state.italicEnabled,
        run: () => {},
      },
    );
    const formatBar = buildFormatBar(document, {
      registry,
      headingLevel: () => state.level,
      visible: () => true,
      focusEditor: () => {},
    });
    document.body.append(formatBar.bar);
    const button = (id: string) => formatBar.bar.querySelector<HTMLButtonElement>(`[data-command="${id}"]`)!;
    const select = formatBar.bar.querySelector('select')!;
    return { formatBar, state, button, select };
  }
  // Records what a refresh writes to the bar.
  function writes(target: Element, refresh: () => void): string[] {
    const observer = new MutationObserver(() => {});
    observer.observe(target, { attributes: true, subtree: true, childList: true });
    refresh();
    const records = observer
      .takeRecords()
      .map(
        (r) => `${(r.target as Element).getAttribute('data-command') ?? (r.target as Element).id}:${r.attributeName}`,
      );
    observer.disconnect();
    return records;
  }
  afterEach(() => {
    document.body.textContent = '';
  });

  it('writes nothing when nothing changed, as on a keystroke that keeps the caret in plain text', () => {
    const { formatBar } = bar();
    expect(writes(formatBar.bar, formatBar.refresh)).toEqual([]);
  });

  it('still shows a change of pressed, enabled and heading level', () => {
    const { formatBar, state, button, select } = bar();
    Object.assign(state, { bold: true, italicEnabled: false, level: 2 });
    expect(writes(formatBar.bar, formatBar.refresh)).toEqual(
      expect.arrayContaining(['format.strong:aria-pressed', 'format.em:disabled']),
    );
    expect(button('format.strong').getAttribute('aria-pressed')).toBe('true');
    expect(button('format.strong').title).toBe('Bold (Ctrl+B)');
    expect(button('format.em').disabled).toBe(true);
    expect(select.value).toBe('h2');
    Object.assign(state, { bold: false, italicEnabled: true, level: 0 });
    formatBar.refresh();
    expect(button('format.strong').getAttribute('aria-pressed')).toBe('false');
    expect(button('format.em').disabled).toBe(false);
    expect(select.value).toBe('paragraph');
  });
});
