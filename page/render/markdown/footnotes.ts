// Rules 'footnote_def', 'footnote_ref' and 'footnote_tail': [^label] notes,
// gathered at the end of the text.

import type { StateBlock, StateCore, StateInline, Token } from 'markdown-it';
import { type Footnotes, type RenderEnv } from './env';
import { highlights } from './highlight-marks';
import { lineText } from './math-rules';

const FOOTNOTE_DEF = /^\[\^([^\]\s]+)\]:[ \t]?(.*)$/;

function footnotesOf(env: unknown): Footnotes {
  const e = env as Partial<RenderEnv>;
  return (e.footnotes ??= { defs: {}, order: [], refs: {} });
}

export function footnoteDef(state: StateBlock, startLine: number, _endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine] - state.blkIndent >= 4) return false;
  const match = FOOTNOTE_DEF.exec(lineText(state, startLine));
  if (!match) return false;
  if (silent) return true;
  const defs = footnotesOf(state.env).defs;
  if (!Object.hasOwn(defs, match[1])) defs[match[1]] = match[2];
  state.line = startLine + 1;
  return true;
}

export function footnoteRef(state: StateInline, silent: boolean): boolean {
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

export function footnoteId(label: string): string {
  return encodeURIComponent(label).replace(/%/g, '');
}

export function footnoteTail(state: StateCore): void {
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
