// Rule 'source_lines': every block opened carries the document line it
// starts on, for the reading view's place and the preview's agreement.

import type { StateCore } from 'markdown-it';
import { type RenderEnv } from './env';

export function sourceLines(state: StateCore): void {
  const offset = (state.env as Partial<RenderEnv>).lineOffset ?? 0;
  for (const token of state.tokens) {
    if (token.map && (token.nesting === 1 || token.type === 'hr'))
      token.attrSet('data-line', String(token.map[0] + offset));
  }
}
