// The theme colour table: what drawings and export need to know about the
// page colours, read from the live styles so that it always matches the CSS.

export const THEMES = ['paper', 'white', 'grey', 'black'] as const;
export type Theme = (typeof THEMES)[number];

export const COLOUR_NAMES = [
  'page',
  'ink',
  'muted',
  'tertiary',
  'line',
  'accent',
  'on-accent',
  'surface',
  'selection',
  'mark',
  'hl-keyword',
  'hl-string',
  'hl-number',
  'hl-comment',
  'hl-function',
  'hl-type',
  'hl-property',
  'hl-meta',
  'hl-red',
] as const;
export type ColourName = (typeof COLOUR_NAMES)[number];

/** The face that ships with Mirn; "iA Writer Duo S" is used when installed. */
export const BUNDLED_WRITING_FACE = 'iA Writer Mono';

/** The "duo" writing stack, the same as the style sheet's default `--write`. */
export const DUO_STACK =
  "'iA Writer Duo S', 'iA Writer Mono', 'Cascadia Mono', Consolas, 'DejaVu Sans Mono', 'Liberation Mono', monospace";

export type ThemeColours = Record<ColourName, string> & {
  dark: boolean;
  ui: string;
  mono: string;
  read: string;
  /** The 19 colours joined by commas: names the theme a drawing was made for. */
  key: string;
};

// Missing colours borrow from the page (backgrounds) or the ink (the rest).
const FROM_PAGE = new Set<ColourName>(['on-accent', 'surface', 'line', 'selection', 'mark']);

export function readThemeColours(element: Element = document.documentElement): ThemeColours {
  const style = getComputedStyle(element);
  const prop = (name: string) => style.getPropertyValue(`--${name}`).trim();
  const page = prop('page') || '#ffffff';
  const ink = prop('ink') || '#000000';
  const colours = {} as Record<ColourName, string>;
  for (const name of COLOUR_NAMES) {
    colours[name] = prop(name) || (name === 'page' ? page : name === 'ink' ? ink : FROM_PAGE.has(name) ? page : ink);
  }
  return {
    ...colours,
    dark: luminance(page) < 0.4,
    ui: prop('ui') || 'system-ui, sans-serif',
    mono: prop('mono') || 'monospace',
    read: prop('read') || 'serif',
    key: COLOUR_NAMES.map((name) => colours[name]).join(','),
  };
}

function channels(colour: string): [number, number, number] | null {
  const hex = colour.trim().replace(/^#/, '');
  if (/^[0-9a-f]{3}$/i.test(hex))
    return [0, 1, 2].map((i) => parseInt(hex[i] + hex[i], 16)) as [number, number, number];
  if (/^[0-9a-f]{6}$/i.test(hex))
    return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
  return null;
}

/** Relative luminance of #rgb or #rrggbb; any other form counts as light (1). */
export function luminance(colour: string): number {
  const rgb = channels(colour);
  if (!rgb) return 1;
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** Blends `colour` into `base` with weight s; unparsable input gives `colour` back. */
export function mix(colour: string, base: string, s: number): string {
  const a = channels(colour);
  const b = channels(base);
  if (!a || !b) return colour;
  return (
    '#' +
    a
      .map((v, i) =>
        Math.round(v * s + b[i] * (1 - s))
          .toString(16)
          .padStart(2, '0'),
      )
      .join('')
  );
}

/**
 * Calls the listener with a fresh colour table whenever the root's
 * `data-theme` changes. Returns the function that stops watching.
 */
export function watchTheme(listener: (colours: ThemeColours) => void): () => void {
  const root = document.documentElement;
  let last = root.getAttribute('data-theme');
  const observer = new MutationObserver(() => {
    const now = root.getAttribute('data-theme');
    if (now === last) return;
    last = now;
    listener(readThemeColours(root));
  });
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}
