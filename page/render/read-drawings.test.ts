// @vitest-environment jsdom
// The reading view with the real renderers: KaTeX as it is, and a stand-in
// for Mermaid, which cannot lay out text in jsdom.
import { expect, test, vi } from 'vitest';
import { enhance, redrawDiagrams } from './enhance';
import { renderMarkdown } from './markdown';

vi.mock('mermaid', () => ({
  default: {
    initialize() {},
    async render(id: string, source: string) {
      if (source.includes('oops'))
        throw new Error('No diagram type detected matching given configuration for text: oops');
      return {
        svg: `<svg id="${id}"><a href="https://x.example/"><text>${source.trim()}</text></a><script>alert(1)</script></svg>`,
      };
    },
  },
}));

test('formulas and diagrams are drawn, sanitised, and their errors shown beside the source', async () => {
  const root = document.createElement('div');
  root.innerHTML = renderMarkdown(
    'a $x^2$ b $\\nope$\n\n$$\n\\frac12\n$$\n\n```mermaid\ngraph TD\n```\n\n```mermaid\noops\n```',
  );
  document.body.append(root);
  await enhance(root);
  const [inline, broken, block] = root.querySelectorAll<HTMLElement>('.math');
  expect(inline.className).toBe('math math-inline drawn');
  expect(inline.querySelector('.katex .katex-html')).not.toBeNull();
  expect(block.querySelector('.katex-display')).not.toBeNull();
  expect(broken.className).toBe('math math-inline math-error');
  expect(broken.textContent).toBe('$\\nope$');
  expect(broken.title).toMatch(/^Not drawn: Undefined control sequence: \\nope/);
  const [good, bad] = root.querySelectorAll<HTMLElement>('.diagram');
  expect(good.innerHTML).toBe(
    '<div class="diagram-drawing" role="img" aria-label="Diagram"><svg id="mirn-diagram-1"><text>graph TD</text></svg></div>',
  );
  expect(bad.classList.contains('drawn')).toBe(false);
  expect(bad.querySelector('.diagram-source')!.textContent).toBe('oops\n');
  expect(bad.querySelector('.diagram-error')!.textContent).toBe(
    'This diagram could not be drawn. No diagram type detected matching given configuration for text: oops',
  );
});

test('drawn diagrams are drawn again in new page colours, from their kept source', async () => {
  const root = document.createElement('div');
  root.innerHTML = renderMarkdown('```mermaid\ngraph LR\n```');
  document.body.append(root);
  await enhance(root);
  const first = root.querySelector('svg')!;
  document.documentElement.style.setProperty('--page', '#000000');
  await redrawDiagrams(root);
  const again = root.querySelector('svg')!;
  expect(again).not.toBe(first);
  expect(again.textContent).toBe('graph LR');
  document.documentElement.style.removeProperty('--page');
  // Back in the first colours: the first drawing comes from the cache.
  await redrawDiagrams(root);
  expect(root.querySelector('svg')!.id).toBe(first.id);
});
