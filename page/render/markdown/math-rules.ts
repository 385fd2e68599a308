// Rules 'math_inline' and 'math_block': $…$ and $$…$$ as formulas.

import type { StateBlock, StateInline } from 'markdown-it';

const isBlank = (c: string | undefined) => c === ' ' || c === '\t';

export function mathInline(state: StateInline, silent: boolean): boolean {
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

export function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line] + state.tShift[line], state.eMarks[line]);
}

export function mathBlock(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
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
