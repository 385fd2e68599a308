// Copied web and office HTML to Markdown, for "Paste as Markdown". Loaded on
// first use. The HTML is parsed into an inert document: nothing in it runs or loads.

import TurndownService from 'turndown';
import { highlightedCodeBlock, strikethrough, tables, taskListItems } from '@joplin/turndown-plugin-gfm';

const DROPPED = ['script', 'style', 'title', 'meta', 'link', 'noscript', 'template', 'iframe', 'object', 'embed', 'button', 'select', 'textarea'] as const;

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
  return !!m && (m[1] === 'bold' || m[1] === 'bolder' || (/^\d+$/.test(m[1]) && Number(m[1]) >= 600 && Number(m[1]) <= 900));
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
      const body = content.replace(/^\n+/, '').replace(/\n+$/, '\n').replace(/\n(?!$)/g, `\n${' '.repeat(prefix.length)}`);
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

export function htmlToMarkdown(html: string): string {
  service ??= makeService();
  const markdown = service.turndown(cleanHtml(html));
  return markdown.replace(/\n{3,}/g, '\n\n').trim();
}
