// Rule 'highlight': ==marked text==.

import type { StateCore, Token } from 'markdown-it';

export function highlightRule(state: StateCore): void {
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
export function highlights(state: StateCore, children: Token[]): Token[] {
  const out: Token[] = [];
  for (let i = 0; i < children.length;) {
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
