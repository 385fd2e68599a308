// Sanitisers for what Mermaid and KaTeX produce. Each has its own DOMPurify
// instance, so their settings and hooks never leak into the document sanitiser.

import DOMPurify, { type Config } from 'dompurify';

type Purifier = ReturnType<typeof DOMPurify>;

const DIAGRAM_FORBID_TAGS = [
  'script',
  'iframe',
  'frame',
  'object',
  'embed',
  'form',
  'input',
  'button',
  'textarea',
  'select',
  'img',
  'image',
  'feImage',
  'video',
  'audio',
  'source',
  'link',
  'meta',
  'base',
  'animate',
  'set',
  'animateMotion',
  'animateTransform',
  'a',
];

const DIAGRAM_CONFIG: Config = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject', 'style'],
  FORBID_TAGS: DIAGRAM_FORBID_TAGS,
  FORBID_ATTR: ['srcset', 'src', 'action', 'formaction'],
  HTML_INTEGRATION_POINTS: { foreignobject: true },
};

const FORMULA_CONFIG: Config = {
  USE_PROFILES: { html: true, mathMl: true, svg: true },
  FORBID_TAGS: [...DIAGRAM_FORBID_TAGS, 'style', 'foreignObject', 'use'],
  FORBID_ATTR: ['srcset', 'href', 'xlink:href', 'src', 'action'],
};

// CSS escapes could spell `url(` or `@import` past the rules below, so
// letters and digits are decoded first; quotes, brackets and breaks stay escaped.
function decodeEscapes(css: string): string {
  return css.replace(
    /\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?|\\([^\n\r\f0-9a-fA-F])/g,
    (all, hex: string | undefined, ch: string | undefined) => {
      const c = hex !== undefined ? String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff) || 0xfffd) : ch!;
      return /^[\p{L}\p{N}@:_-]$/u.test(c) ? c : all;
    },
  );
}

/** Makes style text inert: no imports, no outside addresses, no script. */
export function cleanStyle(css: string): string {
  return decodeEscapes(css)
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/@import[^;]*;?/gi, '')
    .replace(/url\s*\(\s*(["']?)([\s\S]*?)\1\s*\)/gi, (all, _q: string, target: string) =>
      target.trim().startsWith('#') ? all : 'none',
    )
    .replace(/expression\s*\(/gi, '(')
    .replace(/[^;{}]*(?:javascript\s*:|-moz-binding)[^;{}]*;?/gi, '');
}

function addHooks(purifier: Purifier): Purifier {
  purifier.addHook('uponSanitizeElement', (node, data) => {
    if (data.tagName === 'style' && node.textContent) node.textContent = cleanStyle(node.textContent);
  });
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName === 'style') data.attrValue = cleanStyle(data.attrValue);
    else if ((data.attrName === 'href' || data.attrName === 'xlink:href') && !data.attrValue.trim().startsWith('#')) {
      data.keepAttr = false;
    }
  });
  return purifier;
}

let diagramPurifier: Purifier | undefined;
let formulaPurifier: Purifier | undefined;

export function sanitizeDiagramSvg(svg: string): string {
  diagramPurifier ??= addHooks(DOMPurify(window));
  return diagramPurifier.sanitize(svg, { ...DIAGRAM_CONFIG, RETURN_TRUSTED_TYPE: false }) as string;
}

export function sanitizeFormulaHtml(html: string): string {
  formulaPurifier ??= addHooks(DOMPurify(window));
  return formulaPurifier.sanitize(html, { ...FORMULA_CONFIG, RETURN_TRUSTED_TYPE: false }) as string;
}
