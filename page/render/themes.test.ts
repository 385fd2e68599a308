// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { COLOUR_NAMES, DUO_STACK, luminance, mix, readThemeColours, watchTheme } from './themes';

// The test runner hands style sheets to modules as empty text, so read the
// file itself (tests run from the repository root).
async function readText(path: string): Promise<string> {
  const fs = (await import(/* @vite-ignore */ 'node:' + 'fs')) as { readFileSync(path: string, encoding: 'utf8'): string };
  return fs.readFileSync(path, 'utf8');
}
const css = await readText('page/render/themes.css');

// The rules of the sheet as selector text → declarations, in order.
function rules(text: string): { selectors: string[]; decls: Map<string, string> }[] {
  const out = [];
  for (const m of text.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const decls = new Map<string, string>();
    for (const d of m[2].split(';')) {
      const at = d.indexOf(':');
      if (at > 0) decls.set(d.slice(0, at).trim(), d.slice(at + 1).trim());
    }
    out.push({ selectors: m[1].split(',').map((s) => s.trim()), decls });
  }
  return out;
}

const sheet = rules(css);

function themeBlock(theme: string): Map<string, string> {
  const found = sheet.filter((r) => r.selectors.includes(`[data-theme="${theme}"]`) && r.decls.has('--page'));
  expect(found).toHaveLength(1);
  return found[0].decls;
}

//               page       ink        muted      tertiary   line       accent     on-accent  surface    selection  mark       keyword    string     number     comment    function   type       property   meta       red
const PALETTES: Record<string, string[]> = {
  paper: ['#f7f1e5', '#2a2418', '#6e6450', '#868074', '#e2d9c4', '#8a5a3b', '#f7f1e5', '#e5dfd3', '#e3cfb6', '#f3dc8f', '#7d3c5c', '#4a6527', '#94461a', '#6e6450', '#2f5875', '#6f5714', '#5c4a85', '#6e6450', '#a33b2b'],
  white: ['#ffffff', '#141414', '#6e6e6e', '#7e7e7e', '#e4e4e4', '#567195', '#ffffff', '#eaeaea', '#dde3ea', '#f5e08c', '#8a3c8f', '#2e6a37', '#9a4a10', '#6e6e6e', '#2b5c94', '#76560a', '#5d4b9a', '#6e6e6e', '#b0302e'],
  grey: ['#f8f8f8', '#141414', '#6e6e6e', '#7b7b7b', '#e4e4e4', '#567195', '#ffffff', '#e3e3e3', '#d8dde4', '#efdc8a', '#86398b', '#2c6635', '#954710', '#6e6e6e', '#29598f', '#725309', '#5a4895', '#6e6e6e', '#aa2e2c'],
  black: ['#000000', '#ededE8', '#8e8e88', '#828280', '#191919', '#9db6d6', '#0e1520', '#151515', '#2f3740', '#5c4a10', '#c9a8e3', '#a8c995', '#e3b08a', '#8e8e88', '#9db6d6', '#d8c68c', '#b9b0ea', '#8e8e88', '#ee9a90'],
};

describe('palettes', () => {
  test.each(Object.entries(PALETTES))('%s defines all 19 colours', (theme, values) => {
    const decls = themeBlock(theme);
    const expected = Object.fromEntries(COLOUR_NAMES.map((name, i) => [name, values[i].toLowerCase()]));
    const actual = Object.fromEntries(COLOUR_NAMES.map((name) => [name, decls.get(`--${name}`)?.toLowerCase()]));
    expect(actual).toEqual(expected);
    expect(decls.get('color-scheme')).toBe(theme === 'black' ? 'dark' : 'light');
  });

  test('comments and meta take the muted colour of their theme', () => {
    for (const theme of Object.keys(PALETTES)) {
      const decls = themeBlock(theme);
      expect(decls.get('--hl-comment')).toBe(decls.get('--muted'));
      expect(decls.get('--hl-meta')).toBe(decls.get('--muted'));
    }
  });

  test('the root without a theme is paper', () => {
    const paper = sheet.find((r) => r.selectors.includes('[data-theme="paper"]'))!;
    expect(paper.selectors).toContain(':root');
  });

  test('every code class takes its colour from its own variable', () => {
    const names = ['keyword', 'string', 'number', 'comment', 'function', 'type', 'property', 'meta', 'red'];
    for (const name of names) {
      const rule = sheet.find((r) => r.selectors.includes(`.tok-${name}`));
      expect(rule?.decls.get('color'), name).toBe(`var(--hl-${name})`);
    }
    expect(sheet.find((r) => r.selectors.includes('.tok-comment'))?.decls.get('font-style')).toBe('italic');
  });
});

describe('fonts', () => {
  const root = sheet.find((r) => r.selectors.length === 1 && r.selectors[0] === ':root' && r.decls.has('--ui'))!;
  const stack = (name: string) => root.decls.get(name)!.split(',').map((f) => f.trim().replace(/^"|"$/g, ''));

  // The interface and code stacks end in the generic families, which the host
  // points at the desktop's own faces; the writing and reading stacks name
  // Linux faces of their kind before theirs.
  test.each([
    ['--ui', ['Segoe UI Variable Text', 'Segoe UI'], ['system-ui', 'sans-serif'], false],
    ['--display', ['Segoe UI Variable Display', 'Segoe UI'], ['system-ui', 'sans-serif'], false],
    ['--write', ['iA Writer Duo S', 'iA Writer Mono', 'Cascadia Mono', 'Consolas'], ['monospace'], true],
    ['--mono', ['Cascadia Mono', 'Consolas'], ['monospace'], false],
    ['--read', ['Georgia', 'Times New Roman'], ['serif'], true],
  ])('%s starts with the Windows faces and ends with the generic family', (name, windows, generic, linux) => {
    const faces = stack(name);
    expect(faces.slice(0, windows.length)).toEqual(windows);
    expect(faces.slice(-generic.length)).toEqual(generic);
    expect(faces.some((f) => /DejaVu|Liberation|Noto/.test(f))).toBe(linux);
  });

  test('the duo stack in code is the style sheet default', () => {
    const norm = (s: string) => s.replace(/["']/g, '').replace(/\s+/g, ' ');
    expect(norm(DUO_STACK)).toBe(norm(root.decls.get('--write')!));
  });

  test('the bundled face: four styles, woff2 only, shown once loaded', () => {
    const faces = [...css.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => m[1]);
    expect(faces).toHaveLength(4);
    const styles = faces.map((face) => {
      expect(face).toMatch(/font-family:\s*'iA Writer Mono'/);
      expect(face).toMatch(/font-display:\s*block/);
      const urls = [...face.matchAll(/url\(([^)]*)\)/g)].map((m) => m[1]);
      expect(urls).toHaveLength(1);
      expect(urls[0]).toMatch(/\.woff2'$/);
      return `${/font-style:\s*(\w+)/.exec(face)![1]} ${/font-weight:\s*(\d+)/.exec(face)![1]}`;
    });
    expect(styles.sort()).toEqual(['italic 400', 'italic 700', 'normal 400', 'normal 700']);
  });
});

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

describe('colour arithmetic', () => {
  test.each([
    ['#ffffff', 1],
    ['fff', 1],
    ['#000', 0],
    ['#000000', 0],
    ['#808080', 0.2158605],
    ['#f7f1e5', 0.8834],
    ['rgb(0, 0, 0)', 1],
    ['#12345', 1],
  ])('luminance of %s', (colour, value) => {
    expect(luminance(colour)).toBeCloseTo(value, 3);
  });

  test.each([
    ['#000000', '#ffffff', 0.16, '#d6d6d6'],
    ['#000', '#fff', 0.5, '#808080'],
    ['#ff0000', '#0000ff', 0.25, '#4000bf'],
    ['#8a5a3b', '#f7f1e5', 1, '#8a5a3b'],
    ['#8a5a3b', '#f7f1e5', 0, '#f7f1e5'],
    ['red', '#ffffff', 0.5, 'red'],
    ['#123456', 'transparent', 0.5, '#123456'],
  ])('mix(%s, %s, %s) is %s', (colour, base, s, out) => {
    expect(mix(colour, base, s)).toBe(out);
  });
});
