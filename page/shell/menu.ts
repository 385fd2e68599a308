// The surfaces fed by the command registry besides the keyboard: the native
// window menu, popup menus, the formatting bar and the shortcuts dialog.

import { keepFocus, keepFocusForDialog } from '../editor/focus-return';
import { FORMAT_BUTTONS, formatButton } from '../editor/format-buttons';
import type { MenuItem, MenuItemChange } from '../host';
import { commandLabel, commandState, isEnabled, type CommandRegistry } from '../base/commands';
import { appendShortcutHint, displayedShortcut, matchesShortcut, parseShortcut, type Command, type MenuName, type ShortcutKeyEvent } from '../base/shortcuts';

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
export function menuEntries(menu: MenuName, commands: readonly Command[], recent: readonly RecentMenuItem[] = []): MenuEntry[] {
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
    flat.splice(at, 0, ...PREDEFINED.map(([role, text, shortcut]) => ({ kind: 'predefined' as const, role, text, shortcut, section: 'clip' })));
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
  ',': 'Comma', '.': 'Period', '/': 'Slash', '=': 'Equal', '-': 'Minus', '+': 'Plus', ';': 'Semicolon',
  '[': 'BracketLeft', ']': 'BracketRight', '\\': 'Backslash', "'": 'Quote', '`': 'Backquote',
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
      return { kind: 'item', id: recentItemId(entry.item.index), text: literal(entry.item.text), enabled: entry.item.enabled };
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
export function nativeMenu(commands: readonly Command[], recent: readonly RecentMenuItem[], plain?: ReadonlySet<string>): MenuItem[] {
  return MENU_TITLES.flatMap(([menu, title]) => {
    const entries = menuEntries(menu, commands, recent);
    return entries.length ? [{ kind: 'submenu' as const, text: title, items: entries.map((e) => shellItem(e, plain)) }] : [];
  });
}

/** Changes in it, and only those, need a rebuild rather than a patch. */
export function menuSignature(commands: readonly Command[]): string {
  return commands
    .filter((c) => c.menu !== 'none')
    .map((c) => [c.id, commandLabel(c), c.submenu ?? '', c.section, displayedShortcut(c) ?? '', c.checked ? (c.radio ? 2 : 1) : 0].join('|'))
    .join('\n');
}

// ---- the duplicate guard ----

export const DUPLICATE_MS = 400;

interface RememberedKey {
  event: ShortcutKeyEvent & { defaultPrevented: boolean };
  at: number;
}

/**
 * Keeps a shortcut from running its command twice when both the native
 * accelerator and the page's key handling see it, in either order.
 */
export function createDuplicateGuard(now: () => number = () => performance.now()) {
  let lastKey: RememberedKey | null = null;
  let lastMenu: { shortcut: string; at: number } | null = null;

  return {
    /** Capture-phase key-down, before the global handler; gives whether it swallowed the key. */
    onKeyDown(event: ShortcutKeyEvent & Pick<Event, 'defaultPrevented' | 'preventDefault' | 'stopImmediatePropagation'>): boolean {
      const at = now();
      lastKey = { event, at };
      if (lastMenu && at - lastMenu.at < DUPLICATE_MS && matchesShortcut(event, lastMenu.shortcut)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        lastMenu = null;
        return true;
      }
      return false;
    },
    /** A native menu item's command; gives whether it ran. */
    onMenuAction(command: Command, runCommand: () => unknown): boolean {
      const shortcut = displayedShortcut(command);
      const hasAccelerator = acceleratorFor(shortcut) !== null;
      const at = now();
      if (
        hasAccelerator &&
        lastKey &&
        at - lastKey.at < DUPLICATE_MS &&
        lastKey.event.defaultPrevented &&
        matchesShortcut(lastKey.event, shortcut!)
      ) {
        return false;
      }
      if (hasAccelerator) lastMenu = { shortcut: shortcut!, at };
      runCommand();
      return true;
    },
  };
}

// ---- keeping the native menu current ----

export interface NativeMenuShell {
  setMenu(menu: MenuItem[]): Promise<unknown>;
  updateMenuItem(id: string, change: MenuItemChange): Promise<unknown>;
}

export interface NativeMenuOptions {
  registry: CommandRegistry;
  shell: NativeMenuShell;
  recentItems(): RecentMenuItem[];
  openRecent(index: number): void;
  guard: ReturnType<typeof createDuplicateGuard>;
  quietMs?: number;
}

export const MENU_QUIET_MS = 120;

export function createNativeMenu(options: NativeMenuOptions) {
  const { registry, shell, guard } = options;
  const quietMs = options.quietMs ?? MENU_QUIET_MS;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let forced = false;
  let building: Promise<void> = Promise.resolve();
  let signature: string | null = null;
  // The states the shell shows, as last set or patched.
  const shown = new Map<string, { enabled: boolean; checked?: boolean; mixed?: boolean }>();
  const plain = new Set<string>();
  const stats = { rebuilds: 0, patches: 0 };

  function remember(commands: readonly Command[]): void {
    shown.clear();
    for (const c of commands) {
      if (c.menu === 'none') continue;
      const state = commandState(c);
      shown.set(c.id, { enabled: state.enabled, ...(state.checked !== undefined ? { checked: state.checked, mixed: state.mixed === true } : {}) });
    }
  }

  async function rebuild(commands: readonly Command[], sig: string): Promise<void> {
    const recent = options.recentItems();
    try {
      await shell.setMenu(nativeMenu(commands, recent, plain));
    } catch (err) {
      // An item the shell refused goes in again without its accelerator.
      const refused = commands.filter((c) => c.menu !== 'none' && !plain.has(c.id) && acceleratorFor(displayedShortcut(c)));
      if (refused.length === 0) throw err;
      for (const c of refused) plain.add(c.id);
      await shell.setMenu(nativeMenu(commands, recent, plain));
    }
    signature = sig;
    remember(commands);
    stats.rebuilds++;
  }

  async function patch(commands: readonly Command[]): Promise<void> {
    const changes: Promise<unknown>[] = [];
    for (const c of commands) {
      const was = shown.get(c.id);
      if (!was) continue;
      const state = commandState(c);
      const change: MenuItemChange = {};
      if (state.enabled !== was.enabled) change.enabled = state.enabled;
      if (state.checked !== undefined && state.checked !== was.checked) change.checked = state.checked;
      if (state.checked !== undefined && (state.mixed === true) !== (was.mixed === true)) change.mixed = state.mixed === true;
      if (Object.keys(change).length === 0) continue;
      shown.set(c.id, { enabled: state.enabled, ...(state.checked !== undefined ? { checked: state.checked, mixed: state.mixed === true } : {}) });
      stats.patches++;
      changes.push(shell.updateMenuItem(c.id, change).catch(() => {}));
    }
    await Promise.all(changes);
  }

  async function update(): Promise<void> {
    const force = forced;
    forced = false;
    const commands = registry.allCommands();
    const sig = menuSignature(commands);
    try {
      if (force || sig !== signature) await rebuild(commands, sig);
      else await patch(commands);
    } catch (err) {
      console.error('Menu bar', err);
    }
  }

  /** Collapses requests into one update after a quiet spell; `rebuild` forces a new menu. */
  function request(rebuildMenu = false): void {
    if (rebuildMenu) forced = true;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      building = building.then(update);
    }, quietMs);
  }

  /** A native item was chosen. */
  function onMenu(id: string): void {
    // A page dialog is modal: neither the menu bar nor its accelerators reach past it.
    if (document.querySelector('dialog[open]')) return;
    if (id.startsWith('recent:')) {
      options.openRecent(Number(id.slice('recent:'.length)));
      return;
    }
    const command = registry.getCommand(id);
    if (!command) return;
    const was = shown.get(id);
    // The shell flips the visible mark itself; a radio item is only ever chosen.
    if (was && was.checked !== undefined) was.checked = command.radio ? true : !was.checked;
    guard.onMenuAction(command, () => registry.run(id));
    request();
  }

  registry.onCommandsChanged(() => request());
  return { request, onMenu, stats, settled: () => building };
}

// ---- popup menus ----

let openPopup: { menu: HTMLElement; anchor: HTMLElement; close(): void } | null = null;

export function openPopupMenu(
  registry: CommandRegistry,
  menu: MenuName,
  anchor: HTMLElement,
): HTMLElement | null {
  const doc = anchor.ownerDocument;
  if (openPopup) {
    const same = openPopup.anchor === anchor;
    openPopup.close();
    if (same) return null;
  }
  const giveBack = keepFocus(doc);
  const box = doc.createElement('div');
  box.className = 'menu';
  box.setAttribute('role', 'menu');
  let section: string | null = null;
  for (const command of registry.allCommands().filter((c) => c.menu === menu)) {
    if (section !== null && command.section !== section) box.append(doc.createElement('hr'));
    section = command.section;
    const state = commandState(command);
    const button = doc.createElement('button');
    button.type = 'button';
    button.dataset.command = command.id;
    if (state.checked !== undefined) {
      button.setAttribute('role', command.radio ? 'menuitemradio' : 'menuitemcheckbox');
      button.setAttribute('aria-checked', state.mixed ? 'mixed' : String(state.checked));
    } else {
      button.setAttribute('role', 'menuitem');
    }
    button.disabled = !state.enabled;
    button.append(`${command.submenu ? `${command.submenu}: ` : ''}${state.label}`);
    const shortcut = command.keys?.[0];
    if (shortcut) appendShortcutHint(button, shortcut);
    button.addEventListener('click', () => {
      close();
      registry.run(command.id);
    });
    box.append(button);
  }
  // Measured as it will stand: fixed, it takes its own size, not the page's
  // width; unseen until it is in its place.
  box.style.position = 'fixed';
  box.style.top = '0px';
  box.style.left = '0px';
  box.style.visibility = 'hidden';
  doc.body.append(box);

  const view = doc.defaultView!;
  const a = anchor.getBoundingClientRect();
  const height = box.offsetHeight;
  const width = box.offsetWidth;
  let top = a.bottom + 4;
  if (top + height > view.innerHeight - 8) top = Math.max(8, a.top - 4 - height);
  const left = Math.max(8, Math.min(a.left, view.innerWidth - 8 - width));
  box.style.top = `${top}px`;
  box.style.left = `${left}px`;
  box.style.visibility = '';
  anchor.setAttribute('aria-expanded', 'true');

  const enabled = () => [...box.querySelectorAll<HTMLButtonElement>('button:not(:disabled)')];
  const onDown = (event: Event) => {
    const target = event.target as Node | null;
    if (target && (box.contains(target) || anchor.contains(target))) return;
    close();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
      giveBack();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      event.stopPropagation();
      const list = enabled();
      if (!list.length) return;
      const at = list.indexOf(doc.activeElement as HTMLButtonElement);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      list[(at + step + list.length) % list.length].focus();
    }
  };
  function close(): void {
    box.remove();
    anchor.setAttribute('aria-expanded', 'false');
    doc.removeEventListener('mousedown', onDown, true);
    doc.removeEventListener('keydown', onKey, true);
    if (openPopup?.menu === box) openPopup = null;
  }
  doc.addEventListener('mousedown', onDown, true);
  doc.addEventListener('keydown', onKey, true);
  openPopup = { menu: box, anchor, close };
  enabled()[0]?.focus();
  return box;
}

// ---- the formatting bar ----

export interface FormatBarOptions {
  registry: CommandRegistry;
  /** The heading level of the caret's line (1–6), or 0 for any other kind. */
  headingLevel(): number;
  visible(): boolean;
  focusEditor(): void;
}

export function buildFormatBar(doc: Document, options: FormatBarOptions) {
  const { registry } = options;
  const bar = doc.createElement('div');
  bar.id = 'format-bar';
  bar.className = 'format-bar';
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Formatting');
  const divider = () => Object.assign(doc.createElement('span'), { className: 'divider' });

  const select = doc.createElement('select');
  select.id = 'block-style';
  select.setAttribute('aria-label', 'Paragraph style');
  select.title = 'Paragraph style';
  select.append(new Option('Body', 'paragraph'));
  for (let level = 1; level <= 6; level++) select.append(new Option(`Heading ${level}`, `h${level}`));
  select.addEventListener('change', () => {
    const level = options.headingLevel();
    const current = level ? `h${level}` : 'paragraph';
    if (select.value !== current) registry.run(`format.${select.value}`);
    options.focusEditor();
  });
  bar.append(select, divider());

  const buttons: HTMLButtonElement[] = [];
  for (const row of FORMAT_BUTTONS) {
    if (!row) {
      bar.append(divider());
      continue;
    }
    const button = formatButton(doc, row);
    const id = row[0];
    button.addEventListener('click', () => registry.run(id));
    buttons.push(button);
    bar.append(button);
  }
  const insert = doc.createElement('button');
  insert.type = 'button';
  insert.id = 'insert-button';
  insert.textContent = '+ Insert';
  insert.title = 'Insert';
  insert.setAttribute('aria-haspopup', 'menu');
  insert.addEventListener('click', () => openPopupMenu(registry, 'insert', insert));
  bar.append(divider(), insert);

  // The editor keeps its selection and focus while the bar is used.
  bar.addEventListener('mousedown', (event) => {
    if (event.target !== select) event.preventDefault();
  });

  // Runs on every keystroke: writes only what changed, so an unchanged bar
  // costs the page no style work.
  const setPressed = (button: HTMLButtonElement, value: string) => {
    if (button.getAttribute('aria-pressed') !== value) button.setAttribute('aria-pressed', value);
  };
  function refresh(): void {
    const hidden = !options.visible();
    if (bar.hidden !== hidden) bar.hidden = hidden;
    if (hidden) return;
    for (const button of buttons) {
      const id = button.dataset.command!;
      const command = registry.getCommand(id);
      const name = button.getAttribute('aria-label')!;
      const shortcut = command ? displayedShortcut(command) : null;
      const title = shortcut ? `${name} (${shortcut})` : name;
      if (button.title !== title) button.title = title;
      if (!command) {
        if (!button.disabled) button.disabled = true;
        setPressed(button, 'false');
        continue;
      }
      const state = commandState(command);
      if (button.disabled !== !state.enabled) button.disabled = !state.enabled;
      setPressed(button, state.mixed ? 'mixed' : String(state.checked === true));
    }
    const level = options.headingLevel();
    const value = level >= 1 && level <= 6 ? `h${level}` : 'paragraph';
    if (select.value !== value) select.value = value;
  }

  registry.onCommandsChanged(refresh);
  refresh();
  return { bar, refresh };
}

// ---- the keyboard-shortcuts dialog ----

export interface ShortcutGroup {
  title: string;
  rows: [string, string][];
}

/** Every entry with a shortcut, grouped by menu as the native menu orders them, then "Other". */
export function shortcutGroups(commands: readonly Command[]): ShortcutGroup[] {
  const menus: (readonly [MenuName, string])[] = [...MENU_TITLES, ['none', 'Other']];
  const groups: ShortcutGroup[] = [];
  for (const [menu, title] of menus) {
    const rows: [string, string][] = [];
    const walk = (entries: MenuEntry[], prefix: string) => {
      for (const entry of entries) {
        if (entry.kind === 'submenu') walk(entry.entries, `${entry.title}: `);
        else if (entry.kind === 'predefined') rows.push([entry.text.replace('&', ''), entry.shortcut]);
        else if (entry.kind === 'command') {
          const shortcut = displayedShortcut(entry.command);
          if (shortcut) rows.push([prefix + commandLabel(entry.command).replace(/…$/, ''), shortcut]);
        }
      }
    };
    walk(menuEntries(menu, commands), '');
    if (rows.length) groups.push({ title: title.replace('&', ''), rows });
  }
  return groups;
}

export function buildShortcutsDialog(doc: Document): HTMLDialogElement {
  const dialog = doc.createElement('dialog');
  dialog.id = 'shortcuts';
  dialog.setAttribute('aria-labelledby', 'shortcuts-title');
  const heading = doc.createElement('h2');
  heading.id = 'shortcuts-title';
  heading.textContent = 'Keyboard Shortcuts';
  const body = doc.createElement('div');
  body.id = 'shortcuts-body';
  const actions = doc.createElement('div');
  actions.className = 'dialog-actions';
  const done = doc.createElement('button');
  done.type = 'button';
  done.id = 'shortcuts-close';
  done.className = 'save';
  done.textContent = 'Done';
  done.addEventListener('click', () => dialog.close());
  actions.append(done);
  dialog.append(heading, body, actions);
  doc.body.append(dialog);
  return dialog;
}

export function showShortcuts(doc: Document, commands: readonly Command[]): void {
  const dialog = doc.getElementById('shortcuts') as HTMLDialogElement | null;
  const body = doc.getElementById('shortcuts-body');
  if (!dialog || !body) return;
  // Built as nodes, so every text is escaped.
  body.replaceChildren(
    ...shortcutGroups(commands).map((group) => {
      const section = doc.createElement('section');
      const h3 = doc.createElement('h3');
      h3.textContent = group.title;
      const table = doc.createElement('table');
      for (const [label, shortcut] of group.rows) {
        const tr = table.insertRow();
        tr.insertCell().textContent = label;
        const kbd = doc.createElement('kbd');
        kbd.textContent = shortcut;
        tr.insertCell().append(kbd);
      }
      section.append(h3, table);
      return section;
    }),
  );
  if (!dialog.open) keepFocusForDialog(dialog);
  dialog.showModal();
  // Done sits below a long list: focusing it must not scroll the heading away.
  doc.getElementById('shortcuts-close')?.focus({ preventScroll: true });
  dialog.scrollTop = 0;
}
