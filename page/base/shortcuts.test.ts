import { describe, expect, it } from 'vitest';
import { displayedShortcut, matchesShortcut, parseShortcut, type Command, type ShortcutKeyEvent } from './shortcuts';
import type { CommandId } from './command-ids';

// A key event as the browser reports it: "C" is Ctrl, "M" Meta, "A" Alt, "S" Shift.
function press(mods: string, key: string, code: string): ShortcutKeyEvent {
  return {
    key,
    code,
    ctrlKey: mods.includes('C'),
    metaKey: mods.includes('M'),
    altKey: mods.includes('A'),
    shiftKey: mods.includes('S'),
  };
}

describe('matchesShortcut', () => {
  const cases: [string, string, ShortcutKeyEvent, boolean][] = [
    // Letters, case and modifiers.
    ['Ctrl+B', 'plain Ctrl+B', press('C', 'b', 'KeyB'), true],
    ['Ctrl+B', 'with Caps Lock', press('C', 'B', 'KeyB'), true],
    ['Ctrl+B', 'Meta counts as Ctrl', press('M', 'b', 'KeyB'), true],
    ['Ctrl+B', 'Ctrl and Meta together', press('CM', 'b', 'KeyB'), true],
    ['Ctrl+B', 'without Ctrl', press('', 'b', 'KeyB'), false],
    ['Ctrl+B', 'with an extra Shift', press('CS', 'B', 'KeyB'), false],
    ['Ctrl+B', 'with an extra Alt', press('CA', 'b', 'KeyB'), false],
    ['Ctrl+B', 'another letter', press('C', 'i', 'KeyI'), false],
    ['Ctrl+B', 'the B key producing another letter on this layout', press('C', 'x', 'KeyB'), false],
    ['Ctrl+Shift+S', 'Shift produces a capital', press('CS', 'S', 'KeyS'), true],
    ['Ctrl+Shift+S', 'Shift missing', press('C', 's', 'KeyS'), false],
    ['Ctrl+Shift+Alt+C', 'three modifiers, in any written order', press('CAS', 'C', 'KeyC'), true],
    ['Ctrl+Alt+Shift+D', 'three modifiers', press('CAS', 'D', 'KeyD'), true],
    ['Ctrl+Alt+Shift+D', 'Alt missing', press('CS', 'D', 'KeyD'), false],
    // Punctuation and named keys.
    ['Ctrl+,', 'comma', press('C', ',', 'Comma'), true],
    ['Ctrl+/', 'slash', press('C', '/', 'Slash'), true],
    ['Ctrl+/', 'a slash from another key on this layout', press('C', '/', 'Digit7'), true],
    ['F11', 'F11', press('', 'F11', 'F11'), true],
    ['F11', 'f11 spelt in lower case is not the key name', press('', 'f11', 'F11'), false],
    ['F11', 'with Ctrl', press('C', 'F11', 'F11'), false],
    ['Escape', 'Escape', press('', 'Escape', 'Escape'), true],
    ['Escape', 'Shift+Escape', press('S', 'Escape', 'Escape'), false],
    ['Ctrl+Enter', 'Ctrl+Enter', press('C', 'Enter', 'Enter'), true],
    ['Ctrl+Enter', 'Ctrl+Enter on the keypad', press('C', 'Enter', 'NumpadEnter'), true],
    // Digits without Shift compare the produced character.
    ['Ctrl+1', 'Ctrl+1', press('C', '1', 'Digit1'), true],
    ['Ctrl+1', 'the 1 key producing "&"', press('C', '&', 'Digit1'), false],
    ['Ctrl+Alt+0', 'Ctrl+Alt+0', press('CA', '0', 'Digit0'), true],
    ['Ctrl+Alt+3', 'keypad 3', press('CA', '3', 'Numpad3'), true],
    // With Shift a digit is the physical key, whatever character it makes.
    ['Ctrl+Shift+8', 'US layout "*"', press('CS', '*', 'Digit8'), true],
    ['Ctrl+Shift+8', 'German layout "("', press('CS', '(', 'Digit8'), true],
    ['Ctrl+Shift+8', 'French layout "8"', press('CS', '8', 'Digit8'), true],
    ['Ctrl+Shift+8', 'a produced "8" from another key', press('CS', '8', 'Numpad8'), false],
    ['Ctrl+Shift+8', 'the 7 key', press('CS', '&', 'Digit7'), false],
    ['Ctrl+Shift+8', 'Shift missing', press('C', '8', 'Digit8'), false],
    ['Ctrl+Shift+7', 'US layout "&"', press('CS', '&', 'Digit7'), true],
    ['Ctrl+Shift+9', 'Meta as Ctrl', press('MS', '(', 'Digit9'), true],
    ['Ctrl+Shift+9', 'Alt too', press('CAS', '(', 'Digit9'), false],
    // Brackets with Ctrl+Alt: the physical key and "[" or "{" (resp. "]" or "}").
    ['Ctrl+Alt+[', 'US layout', press('CA', '[', 'BracketLeft'), true],
    ['Ctrl+Alt+[', 'the key producing "{"', press('CA', '{', 'BracketLeft'), true],
    ['Ctrl+Alt+[', 'AltGr+8 producing "[" on a German layout', press('CA', '[', 'Digit8'), false],
    ['Ctrl+Alt+[', 'the bracket key producing "ü"', press('CA', 'ü', 'BracketLeft'), false],
    ['Ctrl+Alt+[', 'the right bracket key', press('CA', ']', 'BracketRight'), false],
    ['Ctrl+Alt+[', 'Alt missing', press('C', '[', 'BracketLeft'), false],
    ['Ctrl+Alt+]', 'US layout', press('CA', ']', 'BracketRight'), true],
    ['Ctrl+Alt+]', 'the key producing "}"', press('CA', '}', 'BracketRight'), true],
    ['Ctrl+Alt+]', 'AltGr+9 producing "]" on a German layout', press('CA', ']', 'Digit9'), false],
    ['Ctrl+Alt+]', 'with Shift', press('CAS', '}', 'BracketRight'), false],
    ['Ctrl+Alt+Shift+]', 'US layout gives "}"', press('CAS', '}', 'BracketRight'), true],
    ['Ctrl+Alt+Shift+]', 'without Shift', press('CA', ']', 'BracketRight'), false],
    // Without Ctrl+Alt a bracket is an ordinary character.
    ['Ctrl+[', 'Ctrl and the produced "["', press('C', '[', 'Digit5'), true],
    ['Ctrl+[', 'Ctrl and "{"', press('C', '{', 'BracketLeft'), false],
    // Texts that no key can match.
    ['Cmd+B', 'an unknown modifier', press('', 'b', 'KeyB'), false],
    ['Ctrl+Ctrl+B', 'a repeated modifier', press('C', 'b', 'KeyB'), false],
    ['Ctrl+', 'no key', press('C', '', ''), false],
    ['Ctrl++', 'a "+" key', press('C', '+', 'Equal'), true],
    ['Ctrl++', 'a "+" key without Ctrl', press('', '+', 'Equal'), false],
  ];
  it.each(cases)('%s, %s', (shortcut, _name, event, expected) => {
    expect(matchesShortcut(event, shortcut)).toBe(expected);
  });
});

describe('parseShortcut', () => {
  it.each([
    ['Ctrl+Shift+S', { ctrl: true, alt: false, shift: true, key: 'S' }],
    ['Ctrl+Alt+[', { ctrl: true, alt: true, shift: false, key: '[' }],
    ['Ctrl+,', { ctrl: true, alt: false, shift: false, key: ',' }],
    ['F11', { ctrl: false, alt: false, shift: false, key: 'F11' }],
    ['Alt++', { ctrl: false, alt: true, shift: false, key: '+' }],
    ['Ctrl+', null],
    ['Super+A', null],
    ['', null],
  ])('%j', (text, expected) => {
    expect(parseShortcut(text)).toEqual(expected);
  });
});

describe('displayedShortcut', () => {
  const command = (id: string, keys?: string[]): Command => ({
    id: id as CommandId,
    label: () => id,
    menu: 'edit',
    section: 'undo',
    keys,
    run: () => undefined,
  });
  it.each([
    ['its first key', command('file.save', ['Ctrl+S', 'Ctrl+Alt+S']), 'Ctrl+S'],
    ['the editor undo', command('edit.undo'), 'Ctrl+Z'],
    ['the editor redo with empty keys', command('edit.redo', []), 'Ctrl+Y'],
    ['the editor select all', command('edit.selectAll'), 'Ctrl+A'],
    ['the editor find', command('edit.find', []), 'Ctrl+F'],
    ['a key of its own before the editor one', command('edit.find', ['Ctrl+H']), 'Ctrl+H'],
    ['nothing', command('insert.divider'), null],
    ['nothing for an inherited name', command('toString'), null],
  ])('%s', (_name, cmd, expected) => {
    expect(displayedShortcut(cmd)).toBe(expected);
  });
});
