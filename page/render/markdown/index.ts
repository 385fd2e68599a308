// Markdown to inert HTML: markdown-it with Mirn's own rules, each a named
// rule in a file of its own, then DOMPurify. Pictures, formulas, diagrams and
// code colours are left as placeholders for the enhancement step, which loads
// separately. This module is the list of the rules and the way in.

import MarkdownIt from 'markdown-it';
import type { MarkdownIt as Md } from 'markdown-it';
import { allowLocalPictures, bareWebAddresses } from './addresses';
import { directionRule } from './direction';
import { type RenderEnv } from './env';
import { footnoteDef, footnoteRef, footnoteTail } from './footnotes';
import { anchorParagraphs } from './anchor-paragraphs';
import { callouts } from './callouts';
import { escapeHtml } from './escape';
import { headingAnchors } from './heading-anchors';
import { highlightRule } from './highlight-marks';
import { mathBlock, mathInline } from './math-rules';
import { Slugger } from './slugs';
import { sourceLines } from './source-lines';
import { tableAlignment } from './table-alignment';
import { tasks } from './tasks';
import { installRenderers } from './renderers';
import { cleanMarkup, sanitize } from './sanitize';

export { escapeHtml } from './escape';
export { Slugger, slugify } from './slugs';
export { isLoadablePicture, picturePlaceholder } from './pictures';
export { sanitizedId } from './sanitize';

export interface RenderOptions {
  /** Show a front-matter block as preformatted text (export turns it off). */
  frontmatter?: boolean;
  /** For a part of a longer text: the document line it starts on, and the anchor names already given. */
  part?: { line: number; slugs: Slugger };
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

// ---- the rules ----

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
  // Mirn's passes over the finished tokens, each by its name.
  md.core.ruler.push('source_lines', sourceLines);
  md.core.ruler.push('heading_anchors', headingAnchors);
  md.core.ruler.push('table_alignment', tableAlignment);
  md.core.ruler.push('anchor_paragraphs', anchorParagraphs);
  md.core.ruler.push('callouts', callouts);
  md.core.ruler.push('tasks', tasks);
  md.core.ruler.push('direction', directionRule);
  installRenderers(md);
  return (parser = md);
}
