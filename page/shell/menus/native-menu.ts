// The native menu bar kept current with the commands, and the guard that
// lets a key and its menu item run a command once.

import type { MenuItem, MenuItemChange } from '../../host';
import { type CommandRegistry, commandState } from '../../base/commands';
import { type Command, type ShortcutKeyEvent, displayedShortcut, matchesShortcut } from '../../base/shortcuts';
import { acceleratorFor, menuSignature, nativeMenu, type RecentMenuItem } from './entries';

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
    onKeyDown(
      event: ShortcutKeyEvent & Pick<Event, 'defaultPrevented' | 'preventDefault' | 'stopImmediatePropagation'>,
    ): boolean {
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
      shown.set(c.id, {
        enabled: state.enabled,
        ...(state.checked !== undefined ? { checked: state.checked, mixed: state.mixed === true } : {}),
      });
    }
  }

  async function rebuild(commands: readonly Command[], sig: string): Promise<void> {
    const recent = options.recentItems();
    try {
      await shell.setMenu(nativeMenu(commands, recent, plain));
    } catch (err) {
      // An item the shell refused goes in again without its accelerator.
      const refused = commands.filter(
        (c) => c.menu !== 'none' && !plain.has(c.id) && acceleratorFor(displayedShortcut(c)),
      );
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
      if (state.checked !== undefined && (state.mixed === true) !== (was.mixed === true))
        change.mixed = state.mixed === true;
      if (Object.keys(change).length === 0) continue;
      shown.set(c.id, {
        enabled: state.enabled,
        ...(state.checked !== undefined ? { checked: state.checked, mixed: state.mixed === true } : {}),
      });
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
