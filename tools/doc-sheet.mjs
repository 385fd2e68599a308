// The style sheet of exported documents, made at build time from the reading
// view's own sources: the page colours and code colours (themes.css) and the
// document rules (doc.css). Comments and @font-face rules (which name files
// an export cannot load) are left out; every other rule stays as written.
import { readFileSync } from 'node:fs';
import path from 'node:path';

export const DOC_SHEET_SOURCES = ['page/render/themes.css', 'page/render/doc.css'];

/** Top-level blocks of a style sheet without its comments, in order. */
export function cssBlocks(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const blocks = [];
  let depth = 0;
  let start = 0;
  let quote = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '{') depth++;
    else if (c === '}' && --depth === 0) {
      blocks.push(text.slice(start, i + 1).trim());
      start = i + 1;
    }
  }
  return blocks;
}

export function docSheet(sources) {
  return sources
    .flatMap((css) => cssBlocks(css))
    .filter((block) => !/^@font-face\b/i.test(block))
    .join('\n');
}

export function readDocSheet(root) {
  return docSheet(DOC_SHEET_SOURCES.map((file) => readFileSync(path.join(root, file), 'utf8')));
}
