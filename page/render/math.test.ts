// @vitest-environment jsdom
// The real KaTeX: hostile formulas give a drawing or an error, never a link,
// a picture or script, and always in good time.
import { beforeEach, describe, expect, test, vi } from 'vitest';

type MathModule = typeof import('./math');
let math: MathModule;

beforeEach(async () => {
  vi.resetModules();
  math = await import('./math');
});

function parse(html: string): HTMLElement {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
}

describe('typesetting', () => {
  test('inline and display formulas give HTML and MathML', async () => {
    const inline = await math.renderFormula('x^2', false);
    const display = await math.renderFormula('x^2', true);
    expect(typeof inline).toBe('string');
    const i = parse(inline as string);
    expect(i.querySelector('.katex math')?.textContent).toContain('x');
    expect(i.querySelector('.katex-html')).not.toBeNull();
    expect(i.querySelector('.katex-display')).toBeNull();
    expect(parse(display as string).querySelector('.katex-display')).not.toBeNull();
  });

  test('an unknown command is an error without the parser prefix', async () => {
    const result = await math.renderFormula('\\nosuchthing{x}', false);
    expect(result).toEqual({ error: expect.stringMatching(/^Undefined control sequence: \\nosuchthing/) });
  });

  test('sizes beyond 40em are capped', async () => {
    const html = (await math.renderFormula('\\rule{100em}{1em}', false)) as string;
    const rule = parse(html).querySelector<HTMLElement>('.rule')!;
    expect(rule.style.borderRightWidth).toBe('40em');
  });
});

describe('hostile formulas', () => {
  const links = (el: HTMLElement) =>
    el.querySelectorAll('a, [href], [xlink\\:href], img, script, iframe, [src], style').length;
  // The source may show as text; no attribute may carry anything active.
  const activeAttributes = (el: HTMLElement) =>
    [...el.querySelectorAll('*')]
      .flatMap((e) => [...e.attributes])
      .filter((a) => /^on|javascript:|url\(\s*['"]?[^#'"\s]/i.test(a.name + '=' + a.value));

  test.each([
    ['\\href{javascript:alert(1)}{click}'],
    ['\\url{https://evil.example/}'],
    ['\\htmlData{foo=bar}{x}'],
    ['\\htmlId{x}{y}\\htmlClass{c}{z}\\htmlStyle{background:url(http://x)}{w}'],
    ['\\includegraphics[height=1em]{https://evil.example/a.png}'],
    ['x<script>alert(1)</script>'],
    ['\\text{<img src=x onerror=alert(1)>}'],
  ])('%s draws without links, pictures or script', async (tex) => {
    const result = await math.renderFormula(tex, false);
    if (typeof result !== 'string') return expect(result.error).not.toBe('');
    const el = parse(result);
    expect(links(el)).toBe(0);
    expect(activeAttributes(el)).toEqual([]);
  });

  test.each([
    ['\\def\\a{\\a\\a}\\a', /Too many expansions/],
    ['\\def\\a#1{#1#1}\\a{\\a{\\a{\\a{\\a{\\a{\\a{\\a{\\a{\\a{x}}}}}}}}}}', /Too many expansions/],
    ['\\newcommand{\\b}{\\b x}\\b', /Too many expansions/],
  ])('macro bomb %s ends in an error', async (tex, message) => {
    const started = performance.now();
    const result = await math.renderFormula(tex, true);
    expect(result).toEqual({ error: expect.stringMatching(message) });
    expect(performance.now() - started).toBeLessThan(2000);
  });

  test.each([['x+'.repeat(50_000) + 'x'], ['{'.repeat(50_000) + '}'.repeat(50_000)]])(
    'a 100 000-character source is refused at once',
    async (tex) => {
      const started = performance.now();
      expect(await math.renderFormula(tex, false)).toEqual({ error: 'This formula is longer than 3000 characters.' });
      expect(performance.now() - started).toBeLessThan(100);
    },
  );
});

describe('the cache', () => {
  test('results and errors are kept by display style and source', async () => {
    const first = await math.renderFormula('a', false);
    expect(await math.renderFormula('a', false)).toBe(first);
    expect(await math.renderFormula('a', true)).not.toBe(first);
    const error = await math.renderFormula('\\bad', false);
    expect(await math.renderFormula('\\bad', false)).toBe(error);
    expect(math.formulaCacheSize()).toBe(3);
  });

  test('it is emptied when a result comes while it holds more than 500', async () => {
    // Errors are results too, and cheap to make.
    for (let i = 0; i < 501; i++) await math.renderFormula(`\\nothing${i}`, false);
    expect(math.formulaCacheSize()).toBe(501);
    await math.renderFormula('y', false);
    expect(math.formulaCacheSize()).toBe(1);
  });
});
