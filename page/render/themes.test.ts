// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { PALETTES } from '../testing/palettes';
import { COLOUR_NAMES, DUO_STACK, luminance, mix } from './themes';

// The test runner hands style sheets to modules as empty text, so read the
// file itself (tests run from the repository root).
async function readText(path: string): Promise<string> {
  const fs = (await import(/* @vite-ignore */ 'node:' + 'fs')) as {
    readFileSync(path: string, encoding: 'utf8'): string;
  };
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
  const stack = (name: string) =>
    root.decls
      .get(name)!
      .split(',')
      .map((f) => f.trim().replace(/^"|"$/g, ''));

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
