// Rule 'table_alignment': a column's alignment as a class, not a style the
// sanitiser would drop.

import type { StateCore, Token } from 'markdown-it';

export function tableAlignment(state: StateCore): void {
  for (const token of state.tokens) if (token.type === 'th_open' || token.type === 'td_open') alignCell(token);
}

function alignCell(token: Token): void {
  const style = token.attrGet('style');
  const match = /^text-align:(left|right|center)$/.exec(String(style ?? ''));
  if (!match) return;
  token.attrs = token.attrs!.filter(([name]) => name !== 'style');
  token.attrJoin('class', `align-${match[1]}`);
}
