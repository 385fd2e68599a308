// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { commandEditor } from '../testing/command-fixture';
import { menuEntries, type MenuEntry } from './menus/entries';

let current: { destroy(): void } | null = null;
afterEach(() => {
  current?.destroy();
  current = null;
});

const titles = (entries: MenuEntry[]): string[] =>
  entries.map((e) =>
    e.kind === 'separator'
      ? '|'
      : e.kind === 'submenu'
        ? `${e.title} ▸`
        : e.kind === 'command'
          ? typeof e.command.label === 'function'
            ? e.command.label()
            : e.command.label
          : '?',
  );

describe('the editing commands in the menus', () => {
  it('fill the Format and Insert menus in order', () => {
    const fixture = commandEditor('text');
    current = fixture;
    const { registry } = fixture;
    expect(titles(menuEntries('format', registry.allCommands())).join(', ')).toBe(
      'Body, Heading 1, Heading 2, Heading 3, More Headings ▸, |, Bulleted List, Numbered List, Task, Quote, Code Block, |, ' +
        'Bold, Italic, Underline, Strikethrough, Highlight, Inline Code, |, Hard Wrap Paragraph at 80 Columns, |, Mark as Done',
    );
    expect(titles(menuEntries('insert', registry.allCommands())).join(', ')).toBe(
      "Link…, |, Divider, |, Callout ▸, |, Today's Date, |, Footnote",
    );
  });
});
