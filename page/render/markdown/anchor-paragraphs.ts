// Rule 'anchor_paragraphs': a paragraph of nothing but HTML anchors takes no
// room in the reading view.

import type { StateCore, Token } from 'markdown-it';

export function anchorParagraphs(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type === 'paragraph_open' && anchorOnly(tokens[i + 1])) tokens[i].attrJoin('class', 'anchor-only');
  }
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
