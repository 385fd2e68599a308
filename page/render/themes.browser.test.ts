// The colour table read from the cascade of a real browser: custom
// properties, their inheritance and fallbacks are what it depends on.
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import css from './themes.css?raw';
import { PALETTES } from '../testing/palettes';
import { COLOUR_NAMES, readThemeColours, watchTheme } from './themes';

describe('colour table', () => {
  let style: HTMLStyleElement;
  beforeAll(() => {
    style = document.createElement('style');
    style.textContent = css;
    document.head.append(style);
  });
  afterEach(() => {
    document.body.replaceChildren();
    document.documentElement.removeAttribute('data-theme');
  });

  const themed = (theme: string) => {
    const el = document.createElement('div');
    el.dataset.theme = theme;
    document.body.append(el);
    return el;
  };

  test('the root without a theme reads as paper', () => {
    const table = readThemeColours();
    expect(COLOUR_NAMES.map((n) => table[n])).toEqual(PALETTES.paper);
    expect(table.dark).toBe(false);
    expect(table.key).toBe(PALETTES.paper.join(','));
  });

  test.each(Object.entries(PALETTES))('read from an element of theme %s', (theme, values) => {
    const table = readThemeColours(themed(theme));
    expect(COLOUR_NAMES.map((n) => table[n])).toEqual(values.map((v) => v.toLowerCase()));
    expect(table.dark).toBe(theme === 'black');
    expect(table.key).toBe(values.map((v) => v.toLowerCase()).join(','));
    expect(table.mono).toMatch(/^"Cascadia Mono"/);
    expect(table.read).toMatch(/^Georgia/);
  });

  test('an element inside a themed one inherits its colours', () => {
    const inner = document.createElement('span');
    themed('black').append(inner);
    expect(readThemeColours(inner).page).toBe('#000000');
  });

  test('missing properties borrow from page and ink; fonts have defaults', () => {
    style.remove();
    try {
      const bare = readThemeColours();
      expect(bare.page).toBe('#ffffff');
      expect(bare.ink).toBe('#000000');
      expect([bare['on-accent'], bare.surface, bare.line, bare.selection, bare.mark]).toEqual(Array(5).fill('#ffffff'));
      expect([bare.muted, bare.accent, bare['hl-red'], bare.tertiary]).toEqual(Array(4).fill('#000000'));
      expect([bare.ui, bare.mono, bare.read]).toEqual(['system-ui, sans-serif', 'monospace', 'serif']);

      const el = document.createElement('div');
      el.style.setProperty('--page', ' #222 ');
      el.style.setProperty('--ink', '#eee');
      document.body.append(el);
      const partial = readThemeColours(el);
      expect([partial.page, partial.surface, partial.accent]).toEqual(['#222', '#222', '#eee']);
      expect(partial.dark).toBe(true);
    } finally {
      document.head.append(style);
    }
  });

  test('a theme change on the root reaches the watcher with a fresh table', async () => {
    const seen = vi.fn();
    const stop = watchTheme(seen);
    document.documentElement.dataset.theme = 'black';
    await vi.waitFor(() => expect(seen).toHaveBeenCalledTimes(1));
    expect(seen.mock.calls[0][0].dark).toBe(true);
    document.documentElement.setAttribute('data-theme', 'black');
    document.documentElement.title = 'not a theme';
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toHaveBeenCalledTimes(1);
    stop();
    document.documentElement.dataset.theme = 'white';
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toHaveBeenCalledTimes(1);
    document.documentElement.removeAttribute('title');
  });
});
