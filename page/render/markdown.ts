// Markdown to inert HTML: markdown-it with Mirn's own rules, then DOMPurify.
// Pictures, formulas, diagrams and code colours are left as placeholders for
// the enhancement step, which loads separately.

import MarkdownIt from 'markdown-it';
import type { MarkdownIt as Md, StateBlock, StateCore, StateInline, Token } from 'markdown-it';
import DOMPurify from 'dompurify';
import { taskName } from '../text/analysis';
import { firstStrongDirection, type TextDirection } from '../text/direction';

export interface RenderOptions {
  /** Show a front-matter block as preformatted text (export turns it off). */
  frontmatter?: boolean;
  /** For a part of a longer text: the document line it starts on, and the anchor names already given. */
  part?: { line: number; slugs: Slugger };
}

interface Footnotes {
  defs: Record<string, string>;
  order: string[];
  refs: Record<string, number>;
}

interface RenderEnv {
  lineOffset: number;
  slugs?: Slugger;
  footnotes: Footnotes;
  [key: string | symbol]: unknown;
}

/** Elements the enhancement step fills in; without any, it need not load. */
export const ENHANCE_SELECTOR = 'pre.code[data-lang], .math[data-tex], .diagram, .image-placeholder[data-src]';

export function needsEnhance(root: ParentNode): boolean {
  return root.querySelector(ENHANCE_SELECTOR) !== null;
}

const FRONT_MATTER = /^---\n([\s\S]*?)\n(?:---|\.\.\.)(?:\n|$)/;

export function renderMarkdown(text: string, options: RenderOptions = {}): string {
  return sanitize(markup(text, options).html);
}

/**
 * Fills an element with the rendered text, exactly as
 * `box.innerHTML = renderMarkdown(text, options)` would, at a fraction of the
 * cost: markup made by the Markdown rules alone has its attributes put
 * through the sanitiser's own rules as text and is parsed once, instead of
 * being parsed, walked, written out and parsed again. Text holding raw HTML
 * takes the full way.
 */
export function renderMarkdownInto(box: Element, text: string, options: RenderOptions = {}): void {
  const { html, raw } = markup(text, options);
  box.innerHTML = (raw ? null : cleanMarkup(html)) ?? sanitize(html);
}

// The HTML markdown-it makes of a text, not yet sanitised, and whether any of
// it was written by hand.
function markup(text: string, options: RenderOptions): { html: string; raw: boolean } {
  let body = text;
  let head = '';
  let lineOffset = 0;
  const front = FRONT_MATTER.exec(text);
  if (front) {
    body = text.slice(front[0].length);
    lineOffset = front[0].replace(/\n$/, '').split('\n').length;
    if (options.frontmatter !== false) head = `<pre class="frontmatter" data-line="0">${escapeHtml(front[1])}</pre>\n`;
  }
  if (options.part) lineOffset += options.part.line;
  const env: RenderEnv = { lineOffset, slugs: options.part?.slugs, footnotes: { defs: {}, order: [], refs: {} } };
  const md = markdown();
  const tokens = md.parse(body, env);
  const raw = tokens.some((t) => t.type === 'html_block' || t.children?.some((c) => c.type === 'html_inline'));
  return { html: head + md.renderer.render(tokens, md.options, env), raw };
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
}

// ---- parser set-up ----

let parser: Md | undefined;

function markdown(): Md {
  if (parser) return parser;
  const md = new MarkdownIt('default', { html: true, linkify: true, typographer: false });
  allowLocalPictures(md);
  bareWebAddresses(md);
  md.inline.ruler.after('escape', 'math_inline', mathInline);
  md.block.ruler.before('fence', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.block.ruler.before('reference', 'footnote_def', footnoteDef, { alt: ['paragraph', 'reference'] });
  md.inline.ruler.after('image', 'footnote_ref', footnoteRef);
  // Before the escaped characters join the text around them: an escaped `=` marks no highlight.
  md.core.ruler.before('text_join', 'highlight', highlightRule);
  md.core.ruler.push('footnote_tail', footnoteTail);
  md.core.ruler.after('footnote_tail', 'mirn', mirnRule);
  md.core.ruler.after('mirn', 'direction', directionRule);
  installRenderers(md);
  return (parser = md);
}

const DRIVE_PATH = /^[A-Za-z]:[\\/]/;

// markdown-it refuses file: and most data: addresses and would percent-encode
// the backslashes of a drive path; pictures need the first and the last, and
// other addresses must still become (remote) placeholders. Links that come out
// with such addresses lose them in the sanitiser.
function allowLocalPictures(md: Md): void {
  const normalize = md.normalizeLink.bind(md);
  md.normalizeLink = (url: string) => normalize(DRIVE_PATH.test(url) ? url.replace(/\\/g, '/') : url);
  md.validateLink = (url: string) => !/^(?:vbscript|javascript):/i.test(url.trim());
}

// A bare address without a scheme is a link when it begins with www., by the
// rule Write mode's parser follows (GitHub's): a host of two or more parts,
// no underscore in its last two, and no closing punctuation at the end. So
// both views link the same addresses, and a name like notes.md stays text.
const WWW_TAIL = /[\w-]+(\.[\w-]+)+(:\d+)?(\/[^\s<]*)?/y;
const LAST_TWO_PARTS = /[\w-]+\.[\w-]+($|[/:])/;

/** The length of the address after "www." at pos, or 0 when there is none. */
function wwwAddressLength(text: string, pos: number): number {
  if (text.slice(pos - 4, pos) !== 'www.') return 0;
  WWW_TAIL.lastIndex = pos;
  const m = WWW_TAIL.exec(text);
  if (!m || LAST_TWO_PARTS.exec(m[0])![0].includes('_')) return 0;
  let end = pos + m[0].length;
  const count = (c: string) => [...text.slice(pos, end)].filter((x) => x === c).length;
  for (;;) {
    const last = text[end - 1];
    let entity: RegExpExecArray | null;
    if (/[?!.,:*_~]/.test(last) || (last === ')' && count(')') > count('('))) end--;
    else if (last === ';' && (entity = /&(?:#\d+|#x[a-f\d]+|\w+);$/.exec(text.slice(pos, end)))) end = pos + entity.index;
    else break;
  }
  return Math.max(0, end - pos);
}

function bareWebAddresses(md: Md): void {
  md.linkify.add('www.', {
    validate: (text: string, pos: number) => wwwAddressLength(text, pos),
    normalize: (match: { url: string }) => {
      match.url = `http://${match.url}`;
    },
  });
}

// ---- math ----

const isBlank = (c: string | undefined) => c === ' ' || c === '\t';

function mathInline(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  const start = state.pos;
  if (src[start] !== '$') return false;
  const display = src[start + 1] === '$';
  const open = start + (display ? 2 : 1);
  const first = src[open];
  if (open >= state.posMax || first === '$' || first === '\n' || (!display && isBlank(first))) return false;
  let pos = open;
  while (pos < state.posMax) {
    const c = src[pos];
    if (c === '\n') return false;
    if (c === '\\') {
      pos += 2;
      continue;
    }
    if (c === '$') break;
    pos++;
  }
  if (pos >= state.posMax) return false;
  let end: number;
  if (display) {
    if (src[pos + 1] !== '$' || pos === open) return false;
    end = pos + 2;
  } else {
    if (isBlank(src[pos - 1]) || /[0-9]/.test(src[pos + 1] ?? '')) return false;
    end = pos + 1;
  }
  if (!silent) {
    const token = state.push('math_inline', 'span', 0);
    token.content = src.slice(open, pos);
    token.markup = display ? '$$' : '$';
  }
  state.pos = end;
  return true;
}

function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line] + state.tShift[line], state.eMarks[line]);
}

function mathBlock(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine] - state.blkIndent >= 4) return false;
  const first = lineText(state, startLine);
  if (!first.startsWith('$$')) return false;
  const rest = first.slice(2);
  let content: string;
  let next = startLine + 1;
  if (rest.trim() === '') {
    if (silent) return true;
    const indent = state.sCount[startLine];
    const lines: string[] = [];
    for (; next < endLine; next++) {
      const text = lineText(state, next);
      if (text !== '' && state.sCount[next] < state.blkIndent) break;
      const full = state.getLines(next, next + 1, indent, false);
      const trimmed = full.trimEnd();
      if (trimmed.endsWith('$$')) {
        lines.push(trimmed.slice(0, -2));
        next++;
        break;
      }
      lines.push(full);
    }
    content = '\n' + lines.join('\n');
  } else {
    const trimmed = rest.trim();
    if (trimmed.length < 2 || !trimmed.endsWith('$$')) return false;
    if (silent) return true;
    content = rest.trimEnd().slice(0, -2);
  }
  const token = state.push('math_block', 'div', 0);
  token.block = true;
  token.markup = '$$';
  token.content = content;
  token.map = [startLine, next];
  state.line = next;
  return true;
}

// ---- footnotes ----

const FOOTNOTE_DEF = /^\[\^([^\]\s]+)\]:[ \t]?(.*)$/;

function footnotesOf(env: unknown): Footnotes {
  const e = env as Partial<RenderEnv>;
  return (e.footnotes ??= { defs: {}, order: [], refs: {} });
}

function footnoteDef(state: StateBlock, startLine: number, _endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine] - state.blkIndent >= 4) return false;
  const match = FOOTNOTE_DEF.exec(lineText(state, startLine));
  if (!match) return false;
  if (silent) return true;
  const defs = footnotesOf(state.env).defs;
  if (!Object.hasOwn(defs, match[1])) defs[match[1]] = match[2];
  state.line = startLine + 1;
  return true;
}

function footnoteRef(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  const start = state.pos;
  if (src[start] !== '[' || src[start + 1] !== '^') return false;
  let pos = start + 2;
  while (pos < state.posMax && !/[\]\s[^]/.test(src[pos])) pos++;
  if (pos === start + 2 || src[pos] !== ']') return false;
  const label = src.slice(start + 2, pos);
  const notes = footnotesOf(state.env);
  if (!Object.hasOwn(notes.defs, label)) return false;
  if (!silent) {
    if (!notes.order.includes(label)) notes.order.push(label);
    const count = (notes.refs[label] = (notes.refs[label] ?? 0) + 1);
    const token = state.push('footnote_ref', 'sup', 0);
    token.meta = { label, number: notes.order.indexOf(label) + 1, count };
  }
  state.pos = pos + 1;
  return true;
}

function footnoteId(label: string): string {
  return encodeURIComponent(label).replace(/%/g, '');
}

function footnoteTail(state: StateCore): void {
  const notes = footnotesOf(state.env);
  if (notes.order.length === 0) return;
  state.tokens.push(new state.Token('footnote_block_open', 'section', 1));
  // A footnote's own text may cite a further footnote, which joins the order.
  for (let i = 0; i < notes.order.length; i++) {
    const label = notes.order[i];
    const open = new state.Token('footnote_open', 'li', 1);
    open.meta = { label };
    const inline = new state.Token('inline', '', 0);
    inline.content = notes.defs[label];
    inline.children = [];
    state.md.inline.parse(inline.content, state.md, state.env, inline.children);
    inline.children = highlights(state, inline.children);
    joinText(inline.children);
    const close = new state.Token('footnote_close', 'li', -1);
    close.meta = { label };
    state.tokens.push(open, inline, close);
  }
  state.tokens.push(new state.Token('footnote_block_close', 'section', -1));
}

// The core pass that does this for the document has already run when the
// footnote texts are parsed.
function joinText(children: Token[]): void {
  let last = -1;
  let out = 0;
  for (const token of children) {
    if (token.type === 'text_special') token.type = 'text';
    if (token.type === 'text' && last >= 0 && children[last].type === 'text') {
      children[last].content += token.content;
      continue;
    }
    children[out] = token;
    last = out++;
  }
  children.length = out;
}

// ---- the mirn pass: lines, slugs, alignment, anchors, callouts, tasks ----

function mirnRule(state: StateCore): void {
  const env = state.env as Partial<RenderEnv>;
  const offset = env.lineOffset ?? 0;
  const slugs = env.slugs ?? new Slugger();
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.map && (token.nesting === 1 || token.type === 'hr')) {
      token.attrSet('data-line', String(token.map[0] + offset));
    }
    switch (token.type) {
      case 'heading_open': {
        const slug = slugs.take(headingText(tokens[i + 1]));
        if (slug) token.attrSet('id', slug);
        break;
      }
      case 'th_open':
      case 'td_open':
        alignCell(token);
        break;
      case 'paragraph_open':
        if (anchorOnly(tokens[i + 1])) token.attrJoin('class', 'anchor-only');
        break;
      case 'blockquote_open':
        callout(state, tokens, i);
        break;
      case 'list_item_open':
        task(state, tokens, i);
        break;
    }
  }
}

export class Slugger {
  private readonly used = new Set<string>();
  private readonly next = new Map<string, number>();

  take(text: string): string {
    const base = slugify(text);
    if (!base) return '';
    let slug = base;
    if (this.used.has(base)) {
      let n = this.next.get(base) ?? 1;
      while (this.used.has(`${base}-${n}`)) n++;
      slug = `${base}-${n}`;
      this.next.set(base, n + 1);
    }
    this.used.add(slug);
    return slug;
  }
}

/** A heading's anchor name before duplicates are numbered. */
export function slugify(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, '')
    .replace(/ /g, '-');
}

function headingText(inline: Token | undefined): string {
  let text = '';
  for (const child of inline?.children ?? []) {
    if (child.type === 'text' || child.type === 'code_inline' || child.type === 'math_inline') text += child.content;
    else if (child.type === 'softbreak' || child.type === 'hardbreak') text += ' ';
  }
  return text.trim();
}

function alignCell(token: Token): void {
  const style = token.attrGet('style');
  const match = /^text-align:(left|right|center)$/.exec(String(style ?? ''));
  if (!match) return;
  token.attrs = token.attrs!.filter(([name]) => name !== 'style');
  token.attrJoin('class', `align-${match[1]}`);
}

const ANCHOR_TAG = /^<\/?a(?:\s[^>]*)?>$/i;

function anchorOnly(inline: Token | undefined): boolean {
  const children = inline?.children;
  if (!children?.some((c) => c.type === 'html_inline')) return false;
  return children.every(
    (c) =>
      (c.type === 'html_inline' && ANCHOR_TAG.test(c.content.trim())) ||
      c.type === 'softbreak' ||
      (c.type === 'text' && c.content.trim() === ''),
  );
}

function firstParagraphText(tokens: Token[], i: number): Token | undefined {
  if (tokens[i + 1]?.type !== 'paragraph_open' || tokens[i + 2]?.type !== 'inline') return undefined;
  const first = tokens[i + 2].children?.[0];
  return first?.type === 'text' ? first : undefined;
}

const CALLOUT = /^\[!(\w+)\][+-]?[ \t]*/;

function callout(state: StateCore, tokens: Token[], i: number): void {
  const text = firstParagraphText(tokens, i);
  const match = text && CALLOUT.exec(text.content);
  if (!text || !match) return;
  const type = match[1];
  tokens[i].attrJoin('class', `callout callout-${type.toLowerCase()}`);
  text.content = text.content.slice(match[0].length);
  const children = tokens[i + 2].children!;
  const label = new state.Token('callout_label', 'span', 0);
  label.content = type[0].toUpperCase() + type.slice(1).toLowerCase();
  const open = new state.Token('callout_title_open', 'span', 1);
  const breakAt = children.findIndex((c) => c.type === 'softbreak');
  if (breakAt >= 0) children[breakAt] = new state.Token('callout_title_break', 'span', -1);
  else children.push(new state.Token('callout_title_close', 'span', -1));
  children.unshift(label, open);
}

const TASK = /^\[([ xX])\][ \t]+/;

function task(state: StateCore, tokens: Token[], i: number): void {
  const text = firstParagraphText(tokens, i);
  const match = text && TASK.exec(text.content);
  if (!text || !match) return;
  tokens[i].attrJoin('class', 'task');
  text.content = text.content.slice(match[0].length);
  const box = new state.Token('task_box', 'span', 0);
  // Named from the item's source, which other rules leave whole.
  const source = tokens[i + 2].content.replace(TASK, '').split('\n')[0];
  box.meta = { done: match[1] !== ' ', name: taskName(source) };
  tokens[i + 2].children!.unshift(box);
}

// ---- directions ----

// Each block goes the way of its own first strong character: a paragraph,
// heading, table cell or footnote by its words, and a list, list item, quote
// or table by its first words, so that its markers, bar or columns stand on
// that side. The direction is written only where it differs from the one the
// block would inherit, so a left-to-right text comes out as before. Write and
// Source mode find the same directions with the same rule.
const BLOCKS = new Set([
  'paragraph_open', 'heading_open', 'th_open', 'td_open', 'footnote_open',
  'blockquote_open', 'bullet_list_open', 'ordered_list_open', 'list_item_open', 'table_open',
]);

function directionRule(state: StateCore): void {
  const tokens = state.tokens;
  const inherited: TextDirection[] = ['ltr'];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.nesting === -1) {
      inherited.pop();
      continue;
    }
    if (token.nesting !== 1) continue;
    const outer = inherited[inherited.length - 1];
    const own = BLOCKS.has(token.type) && !token.hidden ? firstDirection(tokens, i) : null;
    if (own && own !== outer) token.attrSet('dir', own);
    inherited.push(own ?? outer);
  }
}

function firstDirection(tokens: Token[], open: number): TextDirection | null {
  let depth = 0;
  for (let j = open; j < tokens.length; j++) {
    depth += tokens[j].nesting;
    if (depth === 0) break;
    if (tokens[j].type !== 'inline') continue;
    for (const child of tokens[j].children ?? []) {
      if (child.type !== 'text' && child.type !== 'code_inline') continue;
      const dir = firstStrongDirection(child.content);
      if (dir) return dir;
    }
  }
  return null;
}

function highlightRule(state: StateCore): void {
  for (const token of state.tokens) {
    if (token.type === 'inline' && token.children) token.children = highlights(state, token.children);
  }
}

const isText = (t: Token) => t.type === 'text' || t.type === 'text_special';
const nonBlank = (c: string | undefined) => c !== undefined && !/\s/.test(c);

/**
 * The `==` pairs of a run of text, shortest first: each gives the start of
 * its opening and of its closing mark. A mark is two plain `=`; one written
 * as an escape or an entity (a special text part) marks nothing.
 */
function highlightPairs(text: string, special: readonly boolean[]): [number, number][] {
  const mark = (at: number) => text[at] === '=' && text[at + 1] === '=' && !special[at] && !special[at + 1];
  const pairs: [number, number][] = [];
  for (let open = 0; open + 4 < text.length + 1; open++) {
    if (!mark(open) || !nonBlank(text[open + 2])) continue;
    let close = open + 3;
    while (close + 1 < text.length && !(mark(close) && nonBlank(text[close - 1]))) close++;
    if (close + 1 >= text.length) continue;
    pairs.push([open, close]);
    open = close + 1;
  }
  return pairs;
}

// Highlights within one run of text, so that they never cross other markup.
function highlights(state: StateCore, children: Token[]): Token[] {
  const out: Token[] = [];
  for (let i = 0; i < children.length; ) {
    if (!isText(children[i])) {
      out.push(children[i++]);
      continue;
    }
    const start = i;
    let text = '';
    const special: boolean[] = [];
    for (; i < children.length && isText(children[i]); i++) {
      const part = children[i];
      text += part.content;
      for (let k = 0; k < part.content.length; k++) special.push(part.type === 'text_special');
    }
    const pairs = text.includes('==') ? highlightPairs(text, special) : [];
    if (pairs.length === 0) {
      out.push(...children.slice(start, i));
      continue;
    }
    const level = children[start].level;
    const plain = (content: string, at: number) => {
      if (!content) return;
      const t = new state.Token('text', '', 0);
      t.content = content;
      t.level = at;
      out.push(t);
    };
    let last = 0;
    for (const [open, close] of pairs) {
      plain(text.slice(last, open), level);
      out.push(new state.Token('mark_open', 'mark', 1));
      plain(text.slice(open + 2, close), level + 1);
      out.push(new state.Token('mark_close', 'mark', -1));
      last = close + 2;
    }
    plain(text.slice(last), level);
  }
  return out;
}

// ---- renderer ----

const FORBIDDEN_TAGS = [
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'input', 'button',
  'select', 'option', 'textarea', 'video', 'audio', 'source', 'track', 'link', 'meta', 'base', 'svg', 'math',
  'canvas', 'template', 'noscript', 'portal', 'dialog', 'title', 'head', 'body', 'html', 'xmp', 'plaintext',
  'noembed', 'noframes', 'marquee', 'picture', 'slot',
];
const FORBIDDEN = new RegExp(`<\\/?(?:${FORBIDDEN_TAGS.join('|')})\\b`, 'i');
const IMG_TAG = /<img\b(?:[^>"']|"[^"]*"|'[^']*')*>/gi;

function lineAttr(token: Token, env: unknown): string {
  if (!token.map) return '';
  return ` data-line="${token.map[0] + ((env as Partial<RenderEnv>).lineOffset ?? 0)}"`;
}

function installRenderers(md: Md): void {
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

// ---- pictures ----

/** Whether an address names a picture Mirn may load (on this computer or inline data). */
export function isLoadablePicture(address: string): boolean {
  if (/^data:/i.test(address)) return /^data:image\/(?:png|jpe?g|gif|webp|avif|bmp);base64,/i.test(address);
  if (/^file:/i.test(address) || DRIVE_PATH.test(address)) return true;
  if (address.trim() === '' || address.startsWith('#') || address.startsWith('//')) return false;
  return !/^[a-z][a-z0-9+.-]*:/i.test(address);
}

export function picturePlaceholder(address: string, alt: string, title: string): string {
  const loadable = isLoadablePicture(address);
  const attrs = loadable
    ? ` class="image-placeholder" data-src="${escapeHtml(address)}" data-alt="${escapeHtml(alt)}"` +
      (title ? ` title="${escapeHtml(title)}"` : '')
    : ` class="image-placeholder remote" data-alt="${escapeHtml(alt)}" title="Pictures from the web are not loaded"`;
  return `<span${attrs}>Picture: ${escapeHtml(alt || 'attachment')}</span>`;
}

function withPlaceholders(html: string): string {
  return html.replace(IMG_TAG, (tag) => {
    const holder = document.createElement('template');
    holder.innerHTML = tag;
    const img = holder.content.querySelector('img');
    if (!img) return '';
    return picturePlaceholder(img.getAttribute('src') ?? '', img.getAttribute('alt') ?? '', img.getAttribute('title') ?? '');
  });
}

// ---- sanitiser ----

const PREFIX = 'user-content-';

// The sanitiser drops these MathML and SVG names together with everything
// inside them; outside a formula or a drawing (both of which never get here
// as elements) they are unknown HTML elements, so an unclosed one would take
// the rest of the document with it. Only the tag goes; its content stays.
const KEEP_CONTENT_OF = new Set(['annotation-xml', 'desc', 'foreignobject', 'mi', 'mn', 'mo', 'ms', 'mtext', 'selectedcontent']);
// The sanitiser's own list of names whose content goes with them, less those.
const FORBID_CONTENTS = [
  'annotation-xml', 'audio', 'colgroup', 'desc', 'foreignobject', 'head', 'iframe', 'math', 'mi', 'mn', 'mo', 'ms',
  'mtext', 'noembed', 'noframes', 'noscript', 'plaintext', 'script', 'selectedcontent', 'style', 'svg', 'template',
  'thead', 'title', 'video', 'xmp',
].filter((name) => !KEEP_CONTENT_OF.has(name));

const SANITIZE_CONFIG = {
  USE_PROFILES: { html: true },
  FORBID_CONTENTS,
  FORBID_TAGS: ['img', 'iframe', 'style', 'form', 'input', 'video', 'audio', 'source', 'object', 'embed', 'link', 'meta', 'svg', 'math'],
  FORBID_ATTR: ['style', 'srcset'],
  SANITIZE_NAMED_PROPS: true,
};

// Ids get the prefix, so in-document links must follow them.
function prefixedHref(href: string): string {
  return href.length > 1 && href.startsWith('#') && !href.startsWith('#' + PREFIX) ? '#' + PREFIX + href.slice(1) : href;
}

function followPrefixedIds(node: Element): void {
  const href = node.getAttribute('href');
  if (href && prefixedHref(href) !== href) node.setAttribute('href', prefixedHref(href));
}

let purifier: ReturnType<typeof DOMPurify> | undefined;

// Configured once: a configuration handed to every call is parsed anew each time.
function sanitizer(): ReturnType<typeof DOMPurify> {
  if (!purifier) {
    purifier = DOMPurify(window);
    purifier.setConfig(SANITIZE_CONFIG);
    purifier.addHook('afterSanitizeAttributes', followPrefixedIds);
  }
  return purifier;
}

function sanitize(html: string): string {
  return sanitizer().sanitize(html);
}

/** The id the sanitiser leaves on an element given this one, or null when it removes it. */
export function sanitizedId(id: string): string | null {
  const value = id.startsWith(PREFIX) ? id : PREFIX + id;
  return sanitizer().isValidAttribute('h1', 'id', value) ? value : null;
}

// Every element the Markdown rules make (without raw HTML); all of them are
// kept by the sanitiser as they are, only their attributes are looked at.
const RULE_TAGS = new Set([
  'a', 'blockquote', 'br', 'code', 'del', 'div', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'li', 'mark', 'ol',
  'p', 'pre', 's', 'section', 'span', 'strong', 'sup', 'table', 'tbody', 'td', 'th', 'thead', 'tr', 'ul',
]);

const START_TAG = /<([a-z][a-z0-9]*)((?:\s[^>]*)?)>/g;
const ATTRIBUTE = /\s+([^\s"'>/=]+)(?:="([^"]*)")?/g;
// A pre whose text starts with a second line break: the sanitiser's extra
// parse drops it, this one would keep it.
const PRE_BREAKS = /<pre\b[^>]*>(?:\r\n?|\n)(?:\r\n?|\n)/;
const ENTITY = /&(?:amp|lt|gt|quot);/g;
const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"' };

/**
 * The Markdown rules' HTML with its attributes changed as the sanitiser
 * would change them, or null when it holds anything the shortcut does not
 * cover. The rules write every tag alike: a known name, lower-case attribute
 * names, values in double quotes with `&<>"` escaped and nothing else, and no
 * `<` in text; so the attributes are read from the text exactly as a parse
 * would give them.
 */
function cleanMarkup(html: string): string | null {
  if (PRE_BREAKS.test(html)) return null;
  const check = sanitizer();
  let unknown = false;
  const out = html.replace(START_TAG, (tag, name: string, rest: string) => {
    if (!RULE_TAGS.has(name)) unknown = true;
    if (unknown || rest.trim() === '' || rest.trim() === '/') return tag;
    // As parsed: the first of a repeated name counts.
    const attributes: [string, string][] = [];
    for (const [, attribute, value = ''] of rest.matchAll(ATTRIBUTE)) {
      if (!attributes.some(([n]) => n === attribute)) attributes.push([attribute, value.replace(ENTITY, (e) => ENTITIES[e])]);
    }
    // As the sanitiser goes through an element's attributes: last first,
    // values trimmed, ids prefixed (and so moved to the end), each value
    // checked by its own rules.
    for (let i = attributes.length - 1; i >= 0; i--) {
      const [attribute, given] = attributes[i];
      let value = attribute === 'value' ? given : given.trim();
      if ((attribute === 'id' || attribute === 'name') && !value.startsWith(PREFIX)) {
        attributes.splice(i, 1);
        value = PREFIX + value;
        if (check.isValidAttribute(name, attribute, value)) attributes.push([attribute, value]);
      } else if (!check.isValidAttribute(name, attribute, value)) {
        attributes.splice(i, 1);
      } else {
        attributes[i][1] = value;
      }
    }
    const href = attributes.find(([n]) => n === 'href');
    if (href) href[1] = prefixedHref(href[1]);
    return `<${name}${attributes.map(([n, v]) => ` ${n}="${escapeHtml(v)}"`).join('')}>`;
  });
  return unknown ? null : out;
}
