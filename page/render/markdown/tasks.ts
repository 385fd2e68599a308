// Rule 'tasks': a list item opening with [ ] or [x] becomes a task with its box,
// named by its text.

import type { StateCore, Token } from 'markdown-it';
import { taskName } from '../../text/analysis';
import { firstParagraphText } from './callouts';

export function tasks(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) if (tokens[i].type === 'list_item_open') task(state, tokens, i);
}

const TASK = /^\[([ xX])\][ \t]+/;

export function task(state: StateCore, tokens: Token[], i: number): void {
  const text = firstParagraphText(tokens, i);
  const match = text && TASK.exec(text.content);
  if (!text || !match) return;
  tokens[i].attrJoin('class', 'task');
  text.content = text.content.slice(match[0].length);
  const box = new state.Token('task_box', 'span', 0);
  // Named from the item's source, which other rules leave whole.
  const source = tokens[i + 2].content.replace(TASK, '').split('\n')[0];
  box.meta = { done: match[1] !== ' ', name: taskName(source) };
  tokens[i + 2].children!.unshift(box);
}
