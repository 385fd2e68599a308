// What each menu holds, in order, from the command registry: the entries of
// the native menu bar and of popup menus, their texts and accelerators.

import type { MenuItem } from '../../host';
import { commandLabel, commandState, isEnabled } from '../../base/commands';
import { type Command, type MenuName, displayedShortcut, parseShortcut } from '../../base/shortcuts';

export const MENU_TITLES: readonly (readonly [Exclude<MenuName, 'none'>, string])[] = [
  ['file', '&File'],
  ['edit', '&Edit'],
  ['format', 'F&ormat'],
  ['insert', '&Insert'],
  ['view', '&View'],
  ['help', '&Help'],
];

const SECTION_ORDER: Partial<Record<MenuName, readonly string[]>> = {
  file: ['new', 'open', 'save', '*', 'export', 'print', 'close', 'settings', 'quit'],
  edit: ['undo', 'clip', '*', 'find'],
  view: ['mode', '*'],
  help: ['*', 'shortcuts', 'about'],
};

export const OPEN_RECENT = 'Open Recent';

export type PredefinedRole = 'cut' | 'copy' | 'paste';
const PREDEFINED: readonly (readonly [PredefinedRole, string, string])[] = [
  ['cut', 'Cu&t', 'Ctrl+X'],
  ['copy', '&Copy', 'Ctrl+C'],
  ['paste', '&Paste', 'Ctrl+V'],
];

export interface RecentMenuItem {
  text: string;
  enabled: boolean;
  /** Index into the recent list, or -1 for the "No recent files" line. */
  index: number;
}

export type MenuEntry =
  | { kind: 'separator' }
  | { kind: 'predefined'; role: PredefinedRole; text: string; shortcut: string; section: string }
  | { kind: 'recent'; item: RecentMenuItem }
  | { kind: 'command'; command: Command; section: string }
  | { kind: 'submenu'; title: string; section: string; entries: MenuEntry[] };

type Sectioned = Exclude<MenuEntry, { kind: 'separator' } | { kind: 'recent' }>;

function withSeparators(entries: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  let last: string | null = null;
  for (const entry of entries) {
    const section = 'section' in entry ? entry.section : null;
    if (section !== null && last !== null && section !== last) out.push({ kind: 'separator' });
    if (section !== null) last = section;
    out.push(entry);
  }
  return out;
}

/**
 * One menu's entries: commands in section order, the predefined clipboard
 * items in Edit, submenus, the recent items, and separators between sections.
 */
export function menuEntries(
  menu: MenuName,
  commands: readonly Command[],
  recent: readonly RecentMenuItem[] = [],
): MenuEntry[] {
  const order = SECTION_ORDER[menu];
  const rank = (section: string) => {
    if (!order) return 0;
    const at = order.indexOf(section);
    return at >= 0 ? at : order.indexOf('*');
  };
  // Array sort is stable: registration order holds within a section.
  const mine = commands.filter((c) => c.menu === menu).sort((a, b) => rank(a.section) - rank(b.section));

  const flat: Sectioned[] = mine.map((command) => ({ kind: 'command', command, section: command.section }));
  if (menu === 'edit') {
    let at = flat.findIndex((e) => e.section === 'clip');
    if (at < 0) at = flat.findIndex((e) => e.section !== 'undo');
    if (at < 0) at = flat.length;
    flat.splice(
      at,
      0,
      ...PREDEFINED.map(([role, text, shortcut]) => ({
        kind: 'predefined' as const,
        role,
        text,
        shortcut,
        section: 'clip',
      })),
    );
  }

  const top: MenuEntry[] = [];
  const submenus = new Map<string, Extract<MenuEntry, { kind: 'submenu' }>>();
  for (const entry of flat) {
    const title = entry.kind === 'command' ? entry.command.submenu : undefined;
    if (!title) {
      top.push(entry);
      continue;
    }
    let sub = submenus.get(title);
    if (!sub) {
      sub = { kind: 'submenu', title, section: entry.section, entries: [] };
      submenus.set(title, sub);
      top.push(sub);
    }
    sub.entries.push(entry);
  }
  for (const sub of submenus.values()) {
    const inner = withSeparators(sub.entries);
    if (sub.title === OPEN_RECENT) {
      const items: MenuEntry[] = recent.map((item) => ({ kind: 'recent', item }));
      sub.entries = inner.length ? [...items, { kind: 'separator' }, ...inner] : items;
    } else {
      sub.entries = inner;
    }
  }
  return withSeparators(top);
}

const ACCELERATOR_KEYS: Readonly<Record<string, string>> = {
  ',': 'Comma',
  '.': 'Period',
  '/': 'Slash',
  '=': 'Equal',
  '-': 'Minus',
  '+': 'Plus',
  ';': 'Semicolon',
  '[': 'BracketLeft',
  ']': 'BracketRight',
  '\\': 'Backslash',
  "'": 'Quote',
  '`': 'Backquote',
};

/** The native accelerator of a displayed shortcut, or null when it gets none. */
export function acceleratorFor(shortcut: string | null): string | null {
  if (!shortcut) return null;
  const parsed = parseShortcut(shortcut);
  if (!parsed || parsed.alt) return null;
  if (!parsed.ctrl && !/^F\d{1,2}$/.test(parsed.key)) return null;
  const key = ACCELERATOR_KEYS[parsed.key] ?? parsed.key;
  const mods = [parsed.ctrl ? 'CmdOrCtrl' : '', parsed.shift ? 'Shift' : ''].filter(Boolean);
  return [...mods, key].join('+');
}

const literal = (text: string) => text.replaceAll('&', '&&');

/** The text and accelerator of a command's item; `plain` puts the shortcut in the text. */
export function commandItemText(command: Command, plain = false): { text: string; accelerator: string | null } {
  const shortcut = displayedShortcut(command);
  const accelerator = plain ? null : acceleratorFor(shortcut);
  const label = literal(commandLabel(command));
  return { text: shortcut && !accelerator ? `${label}\t${shortcut}` : label, accelerator };
}

export const recentItemId = (index: number) => `recent:${index}`;

/** The shell's item for one entry; `plain` names commands whose accelerator the shell refused. */
export function shellItem(entry: MenuEntry, plain: ReadonlySet<string> = new Set()): MenuItem {
  switch (entry.kind) {
    case 'separator':
      return { kind: 'separator' };
    case 'predefined':
      return { kind: 'predefined', role: entry.role, text: entry.text };
    case 'recent':
      return {
        kind: 'item',
        id: recentItemId(entry.item.index),
        text: literal(entry.item.text),
        enabled: entry.item.enabled,
      };
    case 'submenu':
      return { kind: 'submenu', text: literal(entry.title), items: entry.entries.map((e) => shellItem(e, plain)) };
    case 'command': {
      const { command } = entry;
      const { text, accelerator } = commandItemText(command, plain.has(command.id));
      const kind = command.checked ? (command.radio ? 'radio' : 'check') : 'item';
      const item: MenuItem = { kind, id: command.id, text, enabled: isEnabled(command) };
      if (accelerator) item.accelerator = accelerator;
      if (command.checked) {
        const state = commandState(command);
        item.checked = state.checked === true;
        if (state.mixed) item.mixed = true;
      }
      return item;
    }
  }
}

/** The whole native menu: top-level menus without entries are left out. */
export function nativeMenu(
  commands: readonly Command[],
  recent: readonly RecentMenuItem[],
  plain?: ReadonlySet<string>,
): MenuItem[] {
  return MENU_TITLES.flatMap(([menu, title]) => {
    const entries = menuEntries(menu, commands, recent);
    return entries.length
      ? [{ kind: 'submenu' as const, text: title, items: entries.map((e) => shellItem(e, plain)) }]
      : [];
  });
}

/** Changes in it, and only those, need a rebuild rather than a patch. */
export function menuSignature(commands: readonly Command[]): string {
  return commands
    .filter((c) => c.menu !== 'none')
    .map((c) =>
      [
        c.id,
        commandLabel(c),
        c.submenu ?? '',
        c.section,
        displayedShortcut(c) ?? '',
        c.checked ? (c.radio ? 2 : 1) : 0,
      ].join('|'),
    )
    .join('\n');
}
