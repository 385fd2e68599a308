// Popup menus in the page: the menu a button or a right click opens.

import { keepFocus } from '../../editor/focus-return';
import { type CommandRegistry, commandState } from '../../base/commands';
import { type MenuName, appendShortcutHint } from '../../base/shortcuts';

let openPopup: { menu: HTMLElement; anchor: HTMLElement; close(): void } | null = null;

export function openPopupMenu(registry: CommandRegistry, menu: MenuName, anchor: HTMLElement): HTMLElement | null {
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
