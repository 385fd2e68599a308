// The page-wide command registry: every named action (menu entry, shortcut,
// toolbar button) is a command here, and the menus, the formatting bar and the
// keyboard handler all read it.

import { COMMAND_GROUPS, type CommandId } from './command-ids';
import type { ViewMode } from './view-modes';
import { displayedShortcut, matchesShortcut, type Command, type ShortcutKeyEvent } from './shortcuts';
import { listenerSet } from './listeners';

export { displayedShortcut, matchesShortcut };
export type { Command };

export { COMMAND_GROUPS, type CommandId };

/** What a surface shows of a command right now. */
export interface CommandState {
  label: string;
  enabled: boolean;
  /** Absent for a command that is not a check item. */
  checked?: boolean;
  mixed: boolean;
  /** The displayed shortcut, or null. */
  shortcut: string | null;
}

export interface CommandRegistry {
  /** Adds or wholly replaces commands (a replaced id keeps its place), then tells the listeners. */
  registerCommands(...commands: Command[]): void;
  /** Fixes the places of ids not yet registered, in the given order. */
  reserveOrder(ids: Iterable<string>): void;
  getCommand(id: string): Command | undefined;
  /** The registered commands, in order. */
  allCommands(): Command[];
  /** Runs the command if it exists and is enabled; gives whether it ran. */
  run(id: string): boolean;
  onCommandsChanged(listener: () => void): () => void;
  /** Tells the listeners to re-read labels and states, without a change. */
  refreshCommands(): void;
  /** The first command, in order, with a shortcut matching the key (and whose `when` allows it, unless ignored). */
  commandForKey(event: ShortcutKeyEvent, ignoreWhen?: boolean): Command | undefined;
}

export function isEnabled(command: Command): boolean {
  return command.enabled ? command.enabled() : true;
}

export function commandLabel(command: Command): string {
  return typeof command.label === 'function' ? command.label() : command.label;
}

export function commandState(command: Command): CommandState {
  const state: CommandState = {
    label: commandLabel(command),
    enabled: isEnabled(command),
    mixed: command.mixed ? command.mixed() : false,
    shortcut: displayedShortcut(command),
  };
  if (command.checked) state.checked = command.checked();
  return state;
}

export function createCommandRegistry(): CommandRegistry {
  const commands = new Map<string, Command>();
  const order: string[] = [];
  const placed = new Set<string>();
  const listeners = listenerSet();

  const place = (id: string) => {
    if (placed.has(id)) return;
    placed.add(id);
    order.push(id);
  };

  // One failing listener must not keep the other surfaces from updating.
  const notify = (): void => listeners.call();

  const allCommands = () => order.flatMap((id) => commands.get(id) ?? []);

  return {
    registerCommands(...list) {
      for (const command of list) {
        place(command.id);
        commands.set(command.id, command);
      }
      notify();
    },
    reserveOrder(ids) {
      for (const id of ids) place(id);
    },
    getCommand: (id) => commands.get(id),
    allCommands,
    run(id) {
      const command = commands.get(id);
      if (!command || !isEnabled(command)) return false;
      command.run();
      return true;
    },
    onCommandsChanged: listeners.add,
    refreshCommands: notify,
    commandForKey(event, ignoreWhen = false) {
      return allCommands().find(
        (command) =>
          (command.keys ?? []).some((key) => matchesShortcut(event, key)) &&
          (ignoreWhen || !command.when || command.when()),
      );
    },
  };
}

/** The key-down members the handlers use. */
export type CommandKeyEvent = ShortcutKeyEvent &
  Pick<Event, 'preventDefault' | 'stopPropagation' | 'stopImmediatePropagation'>;

const anyDialogOpen = () => document.querySelector('dialog[open]') !== null;

/**
 * The global shortcut handling of one key: an open dialog keeps every key;
 * otherwise a matching command consumes the key and runs if it is enabled.
 * Gives whether the key was consumed.
 */
export function handleCommandKey(registry: CommandRegistry, event: CommandKeyEvent): boolean {
  if (anyDialogOpen()) return false;
  const command = registry.commandForKey(event);
  if (!command) return false;
  event.preventDefault();
  event.stopPropagation();
  // A disabled command still consumes its key, so that the editor does not act on it.
  if (isEnabled(command)) command.run();
  return true;
}

const GUARDED_MENUS = new Set(['edit', 'format', 'insert']);

/**
 * The key guard of the welcome screen: without a document, a key whose first
 * command edits, formats or inserts goes nowhere. Gives whether it was stopped.
 */
export function guardNoDocumentKey(
  registry: CommandRegistry,
  hasDocument: () => boolean,
  event: CommandKeyEvent,
): boolean {
  if (hasDocument()) return false;
  const command = registry.commandForKey(event, true);
  if (!command || !GUARDED_MENUS.has(command.menu)) return false;
  event.preventDefault();
  event.stopImmediatePropagation();
  return true;
}

// ---- the page's registry ----

export const pageRegistry = createCommandRegistry();

export const registerCommands = pageRegistry.registerCommands;
export const getCommand = pageRegistry.getCommand;
export const allCommands = pageRegistry.allCommands;
export const run = pageRegistry.run;
export const onCommandsChanged = pageRegistry.onCommandsChanged;
export const refreshCommands = pageRegistry.refreshCommands;

/** Fixes every listed command's place, group by group. */
export function reserveCommandOrder(registry: CommandRegistry = pageRegistry): void {
  registry.reserveOrder(COMMAND_GROUPS.flat());
}

/**
 * The window's capture-phase shortcut listener; installed last among the
 * page's capture-phase key listeners, so that it runs after them and before
 * the editor. Gives the function that removes it.
 */
export function installCommandKeys(target: EventTarget = window, registry: CommandRegistry = pageRegistry): () => void {
  const listener = (event: Event) => handleCommandKey(registry, event as KeyboardEvent);
  target.addEventListener('keydown', listener, true);
  return () => target.removeEventListener('keydown', listener, true);
}

/** The welcome screen's capture-phase key guard; install it before `installCommandKeys`. */
export function installNoDocumentKeyGuard(
  hasDocument: () => boolean,
  target: EventTarget = window,
  registry: CommandRegistry = pageRegistry,
): () => void {
  const listener = (event: Event) => guardNoDocumentKey(registry, hasDocument, event as KeyboardEvent);
  target.addEventListener('keydown', listener, true);
  return () => target.removeEventListener('keydown', listener, true);
}

// ---- mode commands ----

export interface ModeControl {
  mode(): ViewMode;
  setMode(mode: ViewMode): void;
}

const MODE_LABELS: Record<ViewMode, string> = { write: 'Write', read: 'Read', source: 'Source' };
const MODE_KEYS: Record<ViewMode, string> = { write: 'Ctrl+1', read: 'Ctrl+2', source: 'Ctrl+3' };

/** `view.write`, `view.read` and `view.source`, switching through the given control. */
export function modeCommands(control: ModeControl): Command[] {
  return (Object.keys(MODE_LABELS) as ViewMode[]).map((mode) => ({
    id: `view.${mode}`,
    label: MODE_LABELS[mode],
    menu: 'view',
    section: 'mode',
    keys: [MODE_KEYS[mode]],
    run: () => control.setMode(mode),
    checked: () => control.mode() === mode,
    radio: true,
  }));
}
