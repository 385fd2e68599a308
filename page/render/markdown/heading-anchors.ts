// Rule 'heading_anchors': each heading gets its anchor name, numbered when
// an earlier heading (of this part or one before) took it.

import type { StateCore, Token } from 'markdown-it';
import { type RenderEnv } from './env';
import { Slugger } from './slugs';

export function headingAnchors(state: StateCore): void {
  const slugs = (state.env as Partial<RenderEnv>).slugs ?? new Slugger();
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== 'heading_open') continue;
    const slug = slugs.take(headingText(tokens[i + 1]));
    if (slug) tokens[i].attrSet('id', slug);
  }
}

function headingText(inline: Token | undefined): string {
  let text = '';
  for (const child of inline?.children ?? []) {
    if (child.type === 'text' || child.type === 'code_inline' || child.type === 'math_inline') text += child.content;
    else if (child.type === 'softbreak' || child.type === 'hardbreak') text += ' ';
  }
  return text.trim();
}
