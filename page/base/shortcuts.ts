// The command record and the shortcut notation: "Ctrl", "Alt", "Shift" and a
// final key joined by "+" ("Ctrl+Shift+S", "Ctrl+Alt+[", "F11", "Ctrl+,").

import type { CommandId } from './command-ids';

export type MenuName = 'file' | 'edit' | 'format' | 'insert' | 'view' | 'help' | 'none';

export interface Command {
  /** Unique dotted id, for example "format.strong". */
  id: CommandId;
  /** The menu text, or a function giving it. */
  label: string | (() => string);
  /** The native menu that shows the command; "none" shows it in no menu. */
  menu: MenuName;
  /** Group within the menu; a separator stands between different sections. */
  section: string;
  /** Title of the submenu that holds the command. */
  submenu?: string;
  /** Shortcut texts; the first is the one displayed. */
  keys?: string[];
  run: () => unknown;
  /** Absent: always enabled. */
  enabled?: () => boolean;
  /** Its presence makes the command a check item. */
  checked?: () => boolean;
  /** A check item that is one of a choice: its neighbours with `radio` in its section are the others. */
  radio?: true;
  /** Partial state, shown as "mixed". */
  mixed?: () => boolean;
  /** Gates the keyboard shortcut only. */
  when?: () => boolean;
}

/** The members of a key-down event that matching reads (a `KeyboardEvent` has them). */
export interface ShortcutKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface ParsedShortcut {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  key: string;
}

/**
 * Splits a shortcut text into its modifiers and key. Gives null for a text
 * that no key can match (an unknown or repeated modifier, or no key).
 */
export function parseShortcut(text: string): ParsedShortcut | null {
  // A "+" key ("Ctrl++") would otherwise split into two empty parts.
  const plusKey = text === '+' || text.endsWith('++');
  const parts = (plusKey ? text.slice(0, -1) : text).split('+');
  const key = plusKey ? '+' : parts.pop()!;
  if (plusKey) parts.pop();
  if (key === '') return null;
  const parsed: ParsedShortcut = { ctrl: false, alt: false, shift: false, key };
  for (const part of parts) {
    const name = part === 'Ctrl' ? 'ctrl' : part === 'Alt' ? 'alt' : part === 'Shift' ? 'shift' : null;
    if (!name || parsed[name]) return null;
    parsed[name] = true;
  }
  return parsed;
}

const sameKey = (a: string, b: string) =>
  a === b || (a.length === 1 && b.length === 1 && a.toLowerCase() === b.toLowerCase());

/** Whether a key event matches a shortcut text. */
export function matchesShortcut(event: ShortcutKeyEvent, shortcut: string): boolean {
  const parsed = parseShortcut(shortcut);
  if (!parsed) return false;
  const ctrl = event.ctrlKey || event.metaKey;
  if (ctrl !== parsed.ctrl || event.altKey !== parsed.alt || event.shiftKey !== parsed.shift) return false;
  const { key } = parsed;
  // With Shift a digit key produces a layout-dependent character: match the key's place.
  if (parsed.shift && key.length === 1 && key >= '0' && key <= '9') return event.code === `Digit${key}`;
  // Ctrl+Alt is AltGr on many layouts, where "[" and "]" come from other keys.
  if (parsed.ctrl && parsed.alt && (key === '[' || key === ']')) {
    return key === '['
      ? event.code === 'BracketLeft' && (event.key === '[' || event.key === '{')
      : event.code === 'BracketRight' && (event.key === ']' || event.key === '}');
  }
  return sameKey(event.key, key);
}

/** Shortcuts the editor handles itself, displayed for commands that leave their keys empty. */
export const EDITOR_SHORTCUTS: Readonly<Record<string, string>> = {
  'edit.undo': 'Ctrl+Z',
  'edit.redo': 'Ctrl+Y',
  'edit.selectAll': 'Ctrl+A',
  'edit.find': 'Ctrl+F',
};

/** The shortcut shown for a command: its first key, else the editor's own, else none. */
/**
 * Shows a shortcut beside a control's label: drawn, but left out of the
 * control's name, and told to assistive technology as its key shortcut.
 */
export function appendShortcutHint(control: HTMLElement, shortcut: string): void {
  const kbd = control.ownerDocument.createElement('kbd');
  kbd.textContent = shortcut;
  kbd.setAttribute('aria-hidden', 'true');
  control.append(kbd);
  control.setAttribute('aria-keyshortcuts', shortcut.replace(/\bCtrl\b/g, 'Control'));
}

export function displayedShortcut(command: Pick<Command, 'id' | 'keys'>): string | null {
  return command.keys?.[0] ?? (Object.hasOwn(EDITOR_SHORTCUTS, command.id) ? EDITOR_SHORTCUTS[command.id] : null);
}
