// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { enhance } from './enhance';
import { renderMarkdown } from './markdown';

// Until formulas and diagrams are drawn, their source must stay readable.
test('formulas and diagrams keep their source with the reason beside it', async () => {
  const root = document.createElement('div');
  root.innerHTML = renderMarkdown('a $x^2$ b\n\n```mermaid\ngraph TD\n```');
  document.body.append(root);
  await enhance(root);
  const math = root.querySelector<HTMLElement>('.math')!;
  expect(math.textContent).toBe('$x^2$');
  expect(math.classList.contains('math-error')).toBe(true);
  expect(math.title).toMatch(/^Not drawn: \S/);
  const diagram = root.querySelector('.diagram')!;
  expect(diagram.querySelector('.diagram-source')!.textContent).toBe('graph TD\n');
  expect(diagram.classList.contains('drawn')).toBe(false);
  expect(diagram.querySelector('.diagram-error')!.textContent).toMatch(/^This diagram could not be drawn\. \S/);
});
