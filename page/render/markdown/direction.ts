// Rule 'direction': each block goes the way of its own first strong character.

import type { StateCore, Token } from 'markdown-it';
import { firstStrongDirection, type TextDirection } from '../../text/direction';

// Each block goes the way of its own first strong character: a paragraph,
// heading, table cell or footnote by its words, and a list, list item, quote
// or table by its first words, so that its markers, bar or columns stand on
// that side. The direction is written only where it differs from the one the
// block would inherit, so a left-to-right text comes out as before. Write and
// Source mode find the same directions with the same rule.
const BLOCKS = new Set([
  'paragraph_open',
  'heading_open',
  'th_open',
  'td_open',
  'footnote_open',
  'blockquote_open',
  'bullet_list_open',
  'ordered_list_open',
  'list_item_open',
  'table_open',
]);

export function directionRule(state: StateCore): void {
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
