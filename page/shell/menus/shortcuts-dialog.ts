// The keyboard-shortcuts dialog.

import { keepFocusForDialog } from '../../editor/focus-return';
import { commandLabel } from '../../base/commands';
import { type Command, type MenuName, displayedShortcut } from '../../base/shortcuts';
import { MENU_TITLES, menuEntries, type MenuEntry } from './entries';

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
