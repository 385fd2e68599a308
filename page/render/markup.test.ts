// @vitest-environment jsdom
// renderMarkdownInto gives the very nodes `innerHTML = renderMarkdown(...)`
// gives, whether it takes the shortcut (markup made by the Markdown rules
// alone) or the sanitiser's full way.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import commonmark from 'commonmark-spec';
import { renderMarkdown, renderMarkdownInto, sanitizedId, Slugger } from './markdown';

// Counts the sanitiser's full runs, to tell which way a text took.
const runs = vi.hoisted(() => ({ sanitize: 0 }));
vi.mock('dompurify', async (importOriginal) => {
  const real = (await importOriginal<typeof import('dompurify')>()).default;
  return {
    default: (win: Window & typeof globalThis) => {
      const purifier = real(win);
      const sanitize = purifier.sanitize.bind(purifier);
      purifier.sanitize = ((...args: Parameters<typeof sanitize>) => {
        runs.sanitize++;
        return sanitize(...args);
      }) as typeof purifier.sanitize;
      return purifier;
    },
  };
});

beforeEach(() => {
  runs.sanitize = 0;
});

// The tree with its text nodes told apart, so that split text shows.
function shape(node: Node): string {
  return [...node.childNodes]
    .map((c) => (c.nodeType === Node.TEXT_NODE ? `#${(c as Text).data.length}` : `${c.nodeName}(${shape(c)})`))
    .join(',');
}

// Options are made afresh for each render: a part's anchor names are used up by rendering.
function both(text: string, options: () => Parameters<typeof renderMarkdown>[1] = () => ({})) {
  const whole = document.createElement('div');
  whole.innerHTML = renderMarkdown(text, options());
  const before = runs.sanitize;
  const into = document.createElement('div');
  renderMarkdownInto(into, text, options());
  return { whole, into, sanitised: runs.sanitize > before };
}

const RULES_ONLY: [string, string][] = [
  [
    'headings, anchors and repeated names',
    '# A b\n\n## A b\n\n### User content x\n\n#### `co de` and $x$\n\n# a-1\n\n# A b',
  ],
  ['links to anchors, empty and bare hashes', '[a](#a-b) [b](#user-content-a) [c](#) [d]() [e](# "x")'],
  [
    'addresses the sanitiser refuses or keeps',
    '[a](data:text/html,x) [b](file:///x.md) [c](C:\\x\\y.md) [d](mailto:a@b.c) [e](ftp://x) [f](x:y) [g](//h/p)',
  ],
  [
    'titles: trimmed, with breakouts and self-closing marks',
    '[a](u " t ") [b](u "x-->y") [c](u "a/>b") [d](u "</style>") [e](u "]>")',
  ],
  [
    'bare addresses and autolinks',
    'www.example.com/a_b, <https://e.org/x?y=1&z=2>, <mailto:a@b.c>, a@b.co and https://e.org.',
  ],
  ['formulas with spaces and marks', '$$ a $$ and $x<y/>$\n\n$$\n  a -->\n$$'],
  [
    'code with odd information',
    '```x/>\ncode\n```\n\n``` -->\nx\n```\n\n```  spaced  \ny\n```\n\n    indented\n\n```mermaid\ngraph\n```',
  ],
  ['pictures', '![a "b" c](p.png "t") ![x](https://e.org/p.png) ![](data:image/png;base64,AA==) ![y](C:\\p q.png)'],
  [
    'lists, tasks, quotes and callouts',
    '3. c\n4. d\n\n- [ ] a\n- [x] b\n\n> [!Note] title\n> body\n\n> [!warning]\n> x\n\n> plain',
  ],
  ['tables with alignment', '| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |'],
  ['highlights, strikes, breaks and entities', '==mark== ~~del~~ a  \nb\\\nc &nbsp; &amp; &#0; &lt;x&gt; \\==no=='],
  ['footnotes', 'a[^1] b[^x y] c[^1]\n\n[^1]: one [^2]\n[^2]: two'],
  ['front matter', '---\ntitle: "x"\n---\n\n# After'],
];

describe('renderMarkdownInto', () => {
  it.each(RULES_ONLY)('takes the shortcut and gives the same nodes: %s', (_, text) => {
    const { whole, into, sanitised } = both(text);
    expect(sanitised).toBe(false);
    expect(into.innerHTML).toBe(whole.innerHTML);
    expect(shape(into)).toBe(shape(whole));
  });

  it.each([
    ['raw HTML', 'a <span title=" x ">b</span>\n\n<div onclick="x()">c</div>'],
    [
      'a front matter starting with a blank line, whose first break the sanitiser drops',
      '---\n\n\ntitle: x\n---\n\ntext',
    ],
  ])('leaves to the sanitiser what the shortcut does not cover: %s', (_, text) => {
    const { whole, into, sanitised } = both(text);
    expect(sanitised).toBe(true);
    expect(into.innerHTML).toBe(whole.innerHTML);
  });

  it('gives the same nodes for every CommonMark example', () => {
    let shortcuts = 0;
    for (const { markdown, number } of commonmark.tests) {
      const { whole, into, sanitised } = both(markdown);
      if (!sanitised) shortcuts++;
      expect(`${number}: ${into.innerHTML}`).toBe(`${number}: ${whole.innerHTML}`);
      expect(`${number}: ${shape(into)}`).toBe(`${number}: ${shape(whole)}`);
    }
    // Most examples hold no raw HTML: the shortcut was what was compared.
    expect(shortcuts).toBeGreaterThan(commonmark.tests.length / 2);
  });

  it('renders a part of a longer text as renderMarkdown does', () => {
    const text = '# A\n\nx\n\n# A\n\n[to A](#a-1)';
    const { whole, into } = both(text, () => ({ part: { line: 40, slugs: new Slugger() }, frontmatter: false }));
    expect(into.innerHTML).toBe(whole.innerHTML);
    expect(into.querySelector('h1:last-of-type')?.getAttribute('data-line')).toBe('44');
  });
});

describe('sanitizedId', () => {
  it.each([
    ['a-b', 'user-content-a-b'],
    ['user-content-x', 'user-content-x'],
  ])('gives %s the id the sanitiser gives it', (slug, expected) => {
    expect(sanitizedId(slug)).toBe(expected);
    const box = document.createElement('div');
    box.innerHTML = renderMarkdown(`<h2 id="${slug}">x</h2>`);
    expect(box.querySelector('h2')?.id).toBe(expected);
  });
});
