// How Mirn's tokens and some of markdown-it's own are written as HTML.

import type { MarkdownIt as Md, Token } from 'markdown-it';
import { type RenderEnv } from './env';
import { footnoteId } from './footnotes';
import { escapeHtml } from './escape';
import { picturePlaceholder, withPlaceholders } from './pictures';

const FORBIDDEN_TAGS = [
  'script',
  'style',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
  'form',
  'input',
  'button',
  'select',
  'option',
  'textarea',
  'video',
  'audio',
  'source',
  'track',
  'link',
  'meta',
  'base',
  'svg',
  'math',
  'canvas',
  'template',
  'noscript',
  'portal',
  'dialog',
  'title',
  'head',
  'body',
  'html',
  'xmp',
  'plaintext',
  'noembed',
  'noframes',
  'marquee',
  'picture',
  'slot',
];
const FORBIDDEN = new RegExp(`<\\/?(?:${FORBIDDEN_TAGS.join('|')})\\b`, 'i');

function lineAttr(token: Token, env: unknown): string {
  if (!token.map) return '';
  return ` data-line="${token.map[0] + ((env as Partial<RenderEnv>).lineOffset ?? 0)}"`;
}

export function installRenderers(md: Md): void {
  const rules = md.renderer.rules;

  rules.math_inline = (tokens, i) => {
    const t = tokens[i];
    const display = t.markup === '$$';
    const cls = display ? 'math math-inline math-display-inline' : 'math math-inline';
    const data = ` data-tex="${escapeHtml(t.content)}"${display ? ' data-display="true"' : ''}`;
    return `<span class="${cls}"${data}>${escapeHtml(t.markup + t.content + t.markup)}</span>`;
  };
  rules.math_block = (tokens, i, _options, env) => {
    const t = tokens[i];
    return (
      `<div class="math math-display"${lineAttr(t, env)} data-tex="${escapeHtml(t.content)}" data-display="true">` +
      `${escapeHtml('$$' + t.content + '$$')}</div>\n`
    );
  };

  rules.footnote_ref = (tokens, i) => {
    const { label, number, count } = tokens[i].meta as { label: string; number: number; count: number };
    const id = footnoteId(label);
    const refId = count > 1 ? `fnref-${id}-${count}` : `fnref-${id}`;
    return `<sup class="footnote-ref"><a href="#fn-${id}" id="${refId}">${number}</a></sup>`;
  };
  rules.footnote_block_open = () => '<section class="footnotes">\n<hr>\n<ol>\n';
  rules.footnote_block_close = () => '</ol>\n</section>\n';
  rules.footnote_open = (tokens, i) => {
    const dir = tokens[i].attrGet('dir');
    return `<li id="fn-${footnoteId((tokens[i].meta as { label: string }).label)}"${dir ? ` dir="${dir}"` : ''}>`;
  };
  rules.footnote_close = (tokens, i) => {
    const id = footnoteId((tokens[i].meta as { label: string }).label);
    return ` <a href="#fnref-${id}" class="footnote-backref" aria-label="Back to the text">\u21a9</a></li>\n`;
  };

  rules.callout_label = (tokens, i) => `<span class="callout-label">${escapeHtml(tokens[i].content)}</span>`;
  rules.callout_title_open = () => '<span class="callout-title">';
  rules.callout_title_close = () => '</span>';
  rules.callout_title_break = () => '</span><br>\n';
  rules.task_box = (tokens, i) => {
    const { done, name } = tokens[i].meta as { done: boolean; name: string };
    // A box a screen reader names by its task and reads as ticked or not; it is not for ticking here.
    return `<span class="task-box${done ? ' checked' : ''}" role="checkbox" aria-checked="${done}" aria-readonly="true" aria-label="${escapeHtml(name)}"></span>`;
  };

  rules.s_open = () => '<del>';
  rules.s_close = () => '</del>';

  rules.image = (tokens, i, options, env, self) => {
    const t = tokens[i];
    const alt = self.renderInlineAsText(t.children ?? [], options, env);
    return picturePlaceholder(String(t.attrGet('src') ?? ''), alt, String(t.attrGet('title') ?? ''));
  };

  rules.html_block = (tokens, i) => {
    const html = tokens[i].content;
    return FORBIDDEN.test(html) ? `<pre class="raw-html">${escapeHtml(html)}</pre>\n` : withPlaceholders(html);
  };
  rules.html_inline = (tokens, i) => {
    const html = tokens[i].content;
    return FORBIDDEN.test(html) ? `<code class="raw-html">${escapeHtml(html)}</code>` : withPlaceholders(html);
  };

  rules.fence = (tokens, i, _options, env) => {
    const t = tokens[i];
    const info = md.utils.unescapeAll(t.info).trim();
    const word = info ? info.split(/\s+/)[0] : '';
    if (word.toLowerCase() === 'mermaid' && t.content.trim() !== '') {
      return (
        `<div class="diagram"${lineAttr(t, env)}><pre class="diagram-source"><code>` +
        `${escapeHtml(t.content)}</code></pre></div>\n`
      );
    }
    const lang = word ? ` data-lang="${escapeHtml(word)}"` : '';
    const cls = word ? ` class="language-${escapeHtml(word)}"` : '';
    return `<pre class="code"${lineAttr(t, env)}${lang}><code${cls}>${escapeHtml(t.content)}</code></pre>\n`;
  };

  rules.table_open = (tokens, i, options, _env, self) =>
    '<div class="table-wrap">' + self.renderToken(tokens, i, options);
  rules.table_close = (tokens, i, options, _env, self) => self.renderToken(tokens, i, options) + '</div>\n';
}
