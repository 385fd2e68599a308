// Copied web and office HTML to Markdown, for "Paste as Markdown". Loaded on
// first use. The HTML is parsed into an inert document: nothing in it runs or loads.

import TurndownService from 'turndown';
import { highlightedCodeBlock, strikethrough, tables, taskListItems } from '@joplin/turndown-plugin-gfm';

const DROPPED = [
  'script',
  'style',
  'title',
  'meta',
  'link',
  'noscript',
  'template',
  'iframe',
  'object',
  'embed',
  'button',
  'select',
  'textarea',
] as const;

/** The copied fragment alone, without comments and Office's `o:p` tags. */
export function cleanHtml(html: string): string {
  const start = html.indexOf('<!--StartFragment-->');
  const end = html.indexOf('<!--EndFragment-->');
  let part = start >= 0 && end > start ? html.slice(start + '<!--StartFragment-->'.length, end) : html;
  part = part.replace(/<!--[\s\S]*?(?:-->|$)/g, '');
  return part.replace(/<\/?o:p\b[^>]*>/gi, '');
}

const styleOf = (node: HTMLElement) => (node.getAttribute('style') ?? '').toLowerCase();
const boldStyle = (node: HTMLElement) => {
  const m = /font-weight\s*:\s*([a-z0-9]+)/.exec(styleOf(node));
  return (
    !!m && (m[1] === 'bold' || m[1] === 'bolder' || (/^\d+$/.test(m[1]) && Number(m[1]) >= 600 && Number(m[1]) <= 900))
  );
};
const italicStyle = (node: HTMLElement) => /font-style\s*:\s*italic/.test(styleOf(node));
const hasText = (node: HTMLElement) => (node.textContent ?? '').trim() !== '';

let service: TurndownService | null = null;

function makeService(): TurndownService {
  const td = new TurndownService({
    headingStyle: 'atx',
    hr: '---',
    bulletListMarker: '-',
    codeBlockStyle: 'fenced',
    emDelimiter: '*',
    strongDelimiter: '**',
    linkStyle: 'inlined',
    // The reading view draws a task's box as an empty span, which would count as blank.
    blankReplacement: (_content, node) => {
      const el = node as HTMLElement;
      if (el.nodeName === 'SPAN' && el.classList.contains('task-box') && el.closest('li'))
        return el.classList.contains('checked') ? '[x] ' : '[ ] ';
      return (node as { isBlock?: boolean }).isBlock ? '\n\n' : '';
    },
  });
  td.use([highlightedCodeBlock, strikethrough, tables, taskListItems]);
  td.remove([...DROPPED]);
  td.addRule('listItem', {
    filter: 'li',
    replacement(content, node) {
      const item = node as HTMLElement;
      const parent = item.parentNode as HTMLElement | null;
      let prefix = '- ';
      if (parent?.nodeName === 'OL') {
        const start = Number.parseInt(parent.getAttribute('start') ?? '', 10);
        prefix = `${(Number.isFinite(start) ? start : 1) + Array.prototype.indexOf.call(parent.children, item)}. `;
      }
      const body = content
        .replace(/^\n+/, '')
        .replace(/\n+$/, '\n')
        .replace(/\n(?!$)/g, `\n${' '.repeat(prefix.length)}`);
      const more = item.nextElementSibling !== null && !body.endsWith('\n');
      return prefix + body + (more ? '\n' : '');
    },
  });
  td.addRule('styledBold', {
    filter: (node) => node.nodeName === 'SPAN' && boldStyle(node) && hasText(node),
    replacement: (content) => `**${content.trim()}**`,
  });
  td.addRule('styledItalic', {
    filter: (node) => node.nodeName === 'SPAN' && italicStyle(node) && hasText(node),
    replacement: (content) => `*${content.trim()}*`,
  });
  td.addRule('underline', {
    filter: ['u', 'ins'],
    replacement: (content) => (content.trim() ? `<u>${content}</u>` : content),
  });
  td.addRule('mark', {
    filter: 'mark',
    replacement: (content) => (content.trim() ? `==${content}==` : content),
  });
  // Google Docs wraps a whole copy in <b style="font-weight:normal">.
  td.addRule('documentWrapper', {
    filter: (node) => node.nodeName === 'B' && /font-weight\s*:\s*normal/.test(styleOf(node)),
    replacement: (content) => content,
  });
  return td;
}

const tidy = (markdown: string) => markdown.replace(/\n{3,}/g, '\n\n').trim();

export function htmlToMarkdown(html: string): string {
  service ??= makeService();
  return tidy(service.turndown(cleanHtml(html)));
}

const VOID = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'link',
  'meta',
  'param',
  'source',
  'track',
  'wbr',
]);
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'noscript', 'template', 'xmp']);
const BLOCK_ENDS = new Set([
  'p',
  'div',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'ul',
  'ol',
  'table',
  'pre',
  'blockquote',
  'section',
  'article',
  'dl',
  'figure',
]);
// Google Docs wraps a whole copy in one <b style="font-weight:normal">, which converts to its content.
const DOCS_WRAPPER =
  /^(\s*(?:<meta[^>]*>\s*)*)<b\b[^>]*font-weight\s*:\s*normal[^>]*>([\s\S]*)<\/b>(\s*(?:<br[^>]*>\s*)*)$/i;

/**
 * Cuts HTML into stretches of about `budget` characters, each ending with the
 * close of a block that stands at the top level; HTML whose nesting cannot be
 * followed stays in one stretch.
 */
export function splitHtml(html: string, budget: number): string[] {
  const wrapped = DOCS_WRAPPER.exec(html);
  const text = wrapped ? wrapped[1] + wrapped[2] + wrapped[3] : html;
  const pieces: string[] = [];
  const tag = /<(\/?)([a-zA-Z][\w:-]*)[^>]*?(\/?)>/g;
  let depth = 0;
  let from = 0;
  for (let m = tag.exec(text); m; m = tag.exec(text)) {
    const name = m[2].toLowerCase();
    if (!m[1] && RAW_TEXT.has(name)) {
      const close = new RegExp(`</${name}`, 'gi');
      close.lastIndex = tag.lastIndex;
      const end = close.exec(text);
      if (!end) break;
      tag.lastIndex = end.index;
      continue;
    }
    if (VOID.has(name) || m[3]) continue;
    if (!m[1]) {
      depth++;
      continue;
    }
    depth = Math.max(0, depth - 1);
    if (depth === 0 && BLOCK_ENDS.has(name) && tag.lastIndex - from >= budget) {
      pieces.push(text.slice(from, tag.lastIndex));
      from = tag.lastIndex;
    }
  }
  if (from < text.length) pieces.push(text.slice(from));
  return pieces;
}

/**
 * The same conversion a stretch of blocks at a time, waiting for `pause`
 * between stretches, so that a large copy does not stop the window.
 */
export async function htmlToMarkdownInPieces(
  html: string,
  pause: () => Promise<void>,
  budget = 32 * 1024,
): Promise<string> {
  service ??= makeService();
  const pieces = splitHtml(cleanHtml(html), budget);
  const parts: string[] = [];
  for (const piece of pieces) {
    await pause();
    const markdown = tidy(service.turndown(piece));
    if (markdown) parts.push(markdown);
  }
  return tidy(parts.join('\n\n'));
}
