// Rule 'callouts': a quote opening with [!NOTE] and the like becomes a callout
// with its label and title.

import type { StateCore, Token } from 'markdown-it';

export function callouts(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) if (tokens[i].type === 'blockquote_open') callout(state, tokens, i);
}

/** The text token that opens a block's first paragraph, if that is how it starts. */
export function firstParagraphText(tokens: Token[], i: number): Token | undefined {
  if (tokens[i + 1]?.type !== 'paragraph_open' || tokens[i + 2]?.type !== 'inline') return undefined;
  const first = tokens[i + 2].children?.[0];
  return first?.type === 'text' ? first : undefined;
}

const CALLOUT = /^\[!(\w+)\][+-]?[ \t]*/;

export function callout(state: StateCore, tokens: Token[], i: number): void {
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
