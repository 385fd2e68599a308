// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  COMMAND_GROUPS,
  commandState,
  createCommandRegistry,
  guardNoDocumentKey,
  handleCommandKey,
  installCommandKeys,
  installNoDocumentKeyGuard,
  modeCommands,
  reserveCommandOrder,
  type Command,
  type CommandRegistry,
} from './commands';
import type { CommandId } from './command-ids';
import type { ViewMode } from './view-modes';

// A check's own commands may take any id.
const command = (id: string, extra: Partial<Command> = {}): Command => ({
  id: id as CommandId,
  label: id,
  menu: 'none',
  section: 's',
  run: () => {},
  ...extra,
});

describe('registry', () => {
  let registry: CommandRegistry;
  beforeEach(() => {
    registry = createCommandRegistry();
  });

  it('keeps first-registration order; a second registration replaces every member in place', () => {
    const firstRun = vi.fn();
    registry.registerCommands(
      command('a'),
      command('b', { run: firstRun, enabled: () => false, checked: () => true, keys: ['Ctrl+B'] }),
      command('c'),
    );
    const secondRun = vi.fn();
    registry.registerCommands(command('b', { label: 'B2', run: secondRun }));
    expect(registry.allCommands().map((c) => c.id)).toEqual(['a', 'b', 'c']);
    const b = registry.getCommand('b')!;
    expect([b.label, b.enabled, b.checked, b.keys]).toEqual(['B2', undefined, undefined, undefined]);
    expect(registry.run('b')).toBe(true);
    expect([firstRun.mock.calls.length, secondRun.mock.calls.length]).toEqual([0, 1]);
  });

  it('reserved places hold for commands that register later, and unlisted ids go last', () => {
    registry.reserveOrder(['x', 'y', 'z']);
    registry.registerCommands(command('late'), command('z'));
    expect(registry.allCommands().map((c) => c.id)).toEqual(['z', 'late']);
    registry.registerCommands(command('x'));
    expect(registry.allCommands().map((c) => c.id)).toEqual(['x', 'z', 'late']);
    expect(registry.getCommand('y')).toBeUndefined();
  });

  it.each<[string, Partial<Command> | null, boolean]>([
    ['an enabled command', {}, true],
    ['a command enabled by its test', { enabled: () => true }, true],
    ['a disabled command', { enabled: () => false }, false],
    ['a missing command', null, false],
    ['a command whose `when` is false (it gates keys only)', { when: () => false }, true],
  ])('run: %s', (_, extra, runs) => {
    const spy = vi.fn();
    if (extra) registry.registerCommands(command('t', { ...extra, run: spy }));
    expect(registry.run('t')).toBe(runs);
    expect(spy).toHaveBeenCalledTimes(runs ? 1 : 0);
  });

  it('tells change listeners on registration and refresh, until removed, past a failing one', () => {
    const seen: string[] = [];
    const removeA = registry.onCommandsChanged(() => seen.push('A'));
    registry.onCommandsChanged(() => {
      throw new Error('failing surface');
    });
    registry.onCommandsChanged(() => seen.push('C'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    registry.registerCommands(command('a'), command('b'));
    registry.refreshCommands();
    removeA();
    registry.refreshCommands();
    error.mockRestore();
    expect(seen).toEqual(['A', 'C', 'A', 'C', 'C']);
  });

  it.each<[string, Partial<Command>, ReturnType<typeof commandState>]>([
    [
      'a plain command',
      { label: 'Open…', keys: ['Ctrl+O', 'Ctrl+Shift+O'] },
      { label: 'Open…', enabled: true, mixed: false, shortcut: 'Ctrl+O' },
    ],
    [
      'a check item',
      { label: () => 'Mark as Done', enabled: () => false, checked: () => false },
      { label: 'Mark as Done', enabled: false, checked: false, mixed: false, shortcut: null },
    ],
    [
      'a mixed check item',
      { label: 'Bold', keys: ['Ctrl+B'], checked: () => true, mixed: () => true },
      { label: 'Bold', enabled: true, checked: true, mixed: true, shortcut: 'Ctrl+B' },
    ],
  ])('state of %s', (_, extra, expected) => {
    expect(commandState(command('x', extra))).toEqual(expected);
  });

  it('shows the editor shortcut of a command that leaves its key to the editor', () => {
    expect(commandState(command('edit.undo', { keys: [] })).shortcut).toBe('Ctrl+Z');
    expect(commandState(command('edit.find')).shortcut).toBe('Ctrl+F');
  });
});

describe('registration groups', () => {
  it('list every id once, in group order', () => {
    const ids: readonly string[] = COMMAND_GROUPS.flat();
    expect(new Set(ids).size).toBe(ids.length);
    const registry = createCommandRegistry();
    reserveCommandOrder(registry);
    // Registered backwards, the commands still stand in group order.
    registry.registerCommands(...[...ids].reverse().map((id) => command(id)));
    expect(registry.allCommands().map((c) => c.id)).toEqual(ids);
  });

  it.each([
    ['file.open', 'edit.undo'],
    ['format.code', 'insert.link'],
    ['view.page.black', 'view.focus'],
    ['view.book', 'file.new'],
    ['file.recent.clear', 'format.table.rowAbove'],
    ['view.unfoldAll', 'file.exportPdf'],
    ['format.strong', 'format.toggleTask'],
  ])('%s comes before %s', (before, after) => {
    const ids: readonly string[] = COMMAND_GROUPS.flat();
    expect(ids.indexOf(before)).toBeGreaterThanOrEqual(0);
    expect(ids.indexOf(before)).toBeLessThan(ids.indexOf(after));
  });
});

interface KeyStroke {
  key: string;
  code?: string;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

const keyEvent = ({ key, code = '', ctrl = false, alt = false, shift = false }: KeyStroke) =>
  new KeyboardEvent('keydown', {
    key,
    code,
    ctrlKey: ctrl,
    altKey: alt,
    shiftKey: shift,
    bubbles: true,
    cancelable: true,
  });

/** Dispatches a key at an element inside the page and reports who saw it. */
function press(target: EventTarget, stroke: KeyStroke) {
  const event = keyEvent(stroke);
  let reachedTarget = false;
  const onTarget = () => (reachedTarget = true);
  target.addEventListener('keydown', onTarget);
  target.dispatchEvent(event);
  target.removeEventListener('keydown', onTarget);
  return { prevented: event.defaultPrevented, reachedTarget };
}

describe('global key handler and no-document guard', () => {
  let registry: CommandRegistry;
  let ran: string[];
  let state: { mode: ViewMode; hasDocument: boolean; focus: boolean };
  let removers: (() => void)[];
  let target: HTMLElement;

  beforeEach(() => {
    ran = [];
    state = { mode: 'write', hasDocument: true, focus: false };
    registry = createCommandRegistry();
    const log = (id: string) => () => ran.push(id);
    const notRead = () => state.mode !== 'read';
    registry.registerCommands(
      command('file.open', { menu: 'file', keys: ['Ctrl+O'], run: log('file.open') }),
      command('format.bullet', { menu: 'format', keys: ['Ctrl+Shift+8'], enabled: notRead, run: log('format.bullet') }),
      command('format.strong', { menu: 'format', keys: ['Ctrl+B'], enabled: notRead, run: log('format.strong') }),
      command('insert.link', { menu: 'insert', keys: ['Ctrl+K'], enabled: notRead, run: log('insert.link') }),
      command('view.formatBar', { menu: 'view', keys: ['Ctrl+Shift+B'], run: log('view.formatBar') }),
      command('later.bold', { menu: 'view', keys: ['Ctrl+B'], run: log('later.bold') }),
      command('view.exitFocus', { keys: ['Escape'], when: () => state.focus, run: log('view.exitFocus') }),
      command('view.focusFullScreen', {
        menu: 'view',
        keys: ['F11'],
        when: () => state.focus,
        enabled: () => state.focus,
        run: log('full'),
      }),
      ...modeCommands({
        mode: () => state.mode,
        setMode: (m) => {
          state.mode = m;
          ran.push(`mode:${m}`);
        },
      }),
    );
    target = document.createElement('div');
    document.body.replaceChildren(target);
    removers = [
      installNoDocumentKeyGuard(() => state.hasDocument, window, registry),
      installCommandKeys(window, registry),
    ];
  });
  afterEach(() => removers.forEach((remove) => remove()));

  it.each<[string, Partial<typeof state>, KeyStroke, string[], boolean, boolean]>([
    // name, state, key, commands run, default prevented, key reached the page element
    ['Ctrl+B runs the first of two commands sharing it', {}, { key: 'b', ctrl: true }, ['format.strong'], true, false],
    ['Ctrl+B in Read mode is consumed and does nothing', { mode: 'read' }, { key: 'b', ctrl: true }, [], true, false],
    ['O without Ctrl is typing, not Open', {}, { key: 'o', code: 'KeyO' }, [], false, true],
    ['Ctrl+Shift+B is not Ctrl+B', {}, { key: 'B', ctrl: true, shift: true }, ['view.formatBar'], true, false],
    [
      'Ctrl+Shift+8 matches the digit key on any layout',
      {},
      { key: '(', code: 'Digit8', ctrl: true, shift: true },
      ['format.bullet'],
      true,
      false,
    ],
    ['Ctrl+2 switches to Read', {}, { key: '2', ctrl: true }, ['mode:read'], true, false],
    ['Ctrl+3 switches to Source', {}, { key: '3', ctrl: true }, ['mode:source'], true, false],
    ['Escape outside focus mode is not consumed', {}, { key: 'Escape' }, [], false, true],
    ['Escape in focus mode leaves it', { focus: true }, { key: 'Escape' }, ['view.exitFocus'], true, false],
    ['F11 outside focus mode passes (its `when` is false)', {}, { key: 'F11' }, [], false, true],
    ['an unbound key passes', {}, { key: 'q', ctrl: true }, [], false, true],
    ['no document: Ctrl+K (insert) reaches nothing', { hasDocument: false }, { key: 'k', ctrl: true }, [], true, false],
    ['no document: Ctrl+B (format) reaches nothing', { hasDocument: false }, { key: 'b', ctrl: true }, [], true, false],
    ['no document: Ctrl+O still opens', { hasDocument: false }, { key: 'o', ctrl: true }, ['file.open'], true, false],
    [
      'no document: Ctrl+2 still switches',
      { hasDocument: false },
      { key: '2', ctrl: true },
      ['mode:read'],
      true,
      false,
    ],
    ['no document: an unbound key passes', { hasDocument: false }, { key: 'x' }, [], false, true],
  ])('%s', (_, patch, stroke, expectedRuns, prevented, reached) => {
    Object.assign(state, patch);
    expect(press(target, stroke)).toEqual({ prevented, reachedTarget: reached });
    expect(ran).toEqual(expectedRuns);
  });

  it('Meta+O runs like Ctrl+O', () => {
    const event = new KeyboardEvent('keydown', { key: 'o', metaKey: true, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect([ran, event.defaultPrevented]).toEqual([['file.open'], true]);
  });

  it('the guard ignores `when`: without a document a format key with a false `when` is still stopped', () => {
    registry.registerCommands(
      command('format.toggleTask', { menu: 'format', keys: ['Ctrl+Enter'], when: () => false }),
    );
    state.hasDocument = false;
    expect(press(target, { key: 'Enter', ctrl: true })).toEqual({ prevented: true, reachedTarget: false });
    state.hasDocument = true;
    expect(press(target, { key: 'Enter', ctrl: true })).toEqual({ prevented: false, reachedTarget: true });
  });

  describe('with a dialog open', () => {
    let dialog: HTMLDialogElement;
    beforeEach(() => {
      dialog = document.createElement('dialog');
      const input = document.createElement('input');
      dialog.append(input);
      document.body.append(dialog);
      dialog.setAttribute('open', '');
      target = input;
    });

    it.each<[string, KeyStroke]>([
      ['Ctrl+B', { key: 'b', ctrl: true }],
      ['Ctrl+2', { key: '2', ctrl: true }],
      ['Ctrl+O', { key: 'o', ctrl: true }],
    ])('%s reaches the dialog, not the command', (_, stroke) => {
      expect(press(target, stroke)).toEqual({ prevented: false, reachedTarget: true });
      expect(ran).toEqual([]);
    });

    it('commands take their keys again once the dialog closes', () => {
      dialog.removeAttribute('open');
      expect(press(target, { key: 'b', ctrl: true })).toEqual({ prevented: true, reachedTarget: false });
      expect(ran).toEqual(['format.strong']);
    });
  });

  it('removing the listeners gives the keys back', () => {
    removers.forEach((remove) => remove());
    removers = [];
    state.hasDocument = false;
    expect(press(target, { key: 'k', ctrl: true })).toEqual({ prevented: false, reachedTarget: true });
    expect(press(target, { key: '2', ctrl: true })).toEqual({ prevented: false, reachedTarget: true });
    expect(ran).toEqual([]);
  });
});

describe('key handling as functions', () => {
  const fakeEvent = (key: string, ctrl = true) => ({
    key,
    code: '',
    ctrlKey: ctrl,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    preventDefault: vi.fn(),
    stopPropagation: vi.fn(),
    stopImmediatePropagation: vi.fn(),
  });

  it('the handler stops propagation of a consumed key', () => {
    const registry = createCommandRegistry();
    registry.registerCommands(command('a', { keys: ['Ctrl+J'] }));
    const event = fakeEvent('j');
    expect(handleCommandKey(registry, event)).toBe(true);
    expect([event.preventDefault.mock.calls.length, event.stopPropagation.mock.calls.length]).toEqual([1, 1]);
  });

  it('the guard stops later listeners on the same target', () => {
    const registry = createCommandRegistry();
    registry.registerCommands(command('edit.copyMarkdown', { menu: 'edit', keys: ['Ctrl+J'] }));
    const event = fakeEvent('j');
    expect(guardNoDocumentKey(registry, () => false, event)).toBe(true);
    expect([event.preventDefault.mock.calls.length, event.stopImmediatePropagation.mock.calls.length]).toEqual([1, 1]);
  });
});

describe('mode commands', () => {
  it.each<[ViewMode, string, string, string]>([
    ['write', 'view.write', 'Write', 'Ctrl+1'],
    ['read', 'view.read', 'Read', 'Ctrl+2'],
    ['source', 'view.source', 'Source', 'Ctrl+3'],
  ])('%s: %s "%s" on %s, checked only in its mode', (mode, id, label, key) => {
    let current: ViewMode = 'write';
    const set: ViewMode[] = [];
    const cmd = modeCommands({ mode: () => current, setMode: (m) => set.push(m) }).find((c) => c.id === id)!;
    expect([cmd.label, cmd.menu, cmd.section, cmd.keys]).toEqual([label, 'view', 'mode', [key]]);
    for (const other of ['write', 'read', 'source'] as ViewMode[]) {
      current = other;
      expect(cmd.checked!()).toBe(other === mode);
    }
    cmd.run();
    expect(set).toEqual([mode]);
  });
});
