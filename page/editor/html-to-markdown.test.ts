// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { cleanHtml, htmlToMarkdown } from './html-to-markdown';

describe('HTML to Markdown', () => {
  const cases: [string, string, string][] = [
    ['headings, emphasis and links', '<h2>Title</h2><p><em>a</em> <strong>b</strong> <a href="https://x.org">c</a></p>', '## Title\n\n*a* **b** [c](https://x.org)'],
    ['bullets with "-"', '<ul><li>one</li><li>two</li></ul>', '- one\n- two'],
    ['an ordered list with a start number', '<ol start="3"><li>a</li><li>b</li><li>c</li></ol>', '3. a\n4. b\n5. c'],
    ['a nested list indents by the prefix', '<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>', '1. a\n   - b\n2. c'],
    ['paragraphs in an item', '<ul><li><p>a</p><p>b</p></li></ul>', '- a\n  \n  b'],
    ['styled spans', '<span style="font-weight:700">bold</span> <span style="font-style: italic">it</span> <span style="font-weight:400">n</span>', '**bold** *it* n'],
    ['underline, insert and mark', '<u>u</u> <ins>i</ins> <mark>m</mark> <mark> </mark>', '<u>u</u> <u>i</u> ==m=='],
    ['the Google Docs wrapper', '<b style="font-weight:normal;" id="docs"><p>plain</p></b>', 'plain'],
    ['strikethrough and a task list', '<p><del>gone</del></p><ul><li><input type="checkbox" checked> done</li></ul>', '~~gone~~\n\n- [x]  done'],
    ['a table', '<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>', '| A   | B   |\n| --- | --- |\n| 1   | 2   |'],
    ['a highlighted code block', '<div class="highlight highlight-source-js"><pre>let a = 1;</pre></div>', '```js\nlet a = 1;\n```'],
    ['a rule', '<p>a</p><hr><p>b</p>', 'a\n\n---\n\nb'],
    ['scripts, styles and forms are dropped with their content',
      '<script>alert(1)</script><style>p{}</style><p onclick="x()">text</p><button>Go</button><textarea>t</textarea><select><option>o</option></select>', 'text'],
    ['blank runs squeezed and trimmed', '<p> </p><div><p>a</p></div>\n\n\n<div><p></p><p>b</p></div><p> </p>', 'a\n\nb'],
  ];
  it.each(cases)('%s', (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });

  it('office HTML: only the fragment, without comments and o:p tags', () => {
    const html =
      '<html><head><style>x</style></head><body><!--StartFragment--><p class=MsoNormal>One<o:p></o:p></p>' +
      '<!--[if !supportLists]--><p>Two<o:p>&nbsp;</o:p></p><!--EndFragment--><p>outside</p></body></html>';
    expect(cleanHtml(html)).toBe('<p class=MsoNormal>One</p><p>Two&nbsp;</p>');
    expect(htmlToMarkdown(html)).toBe('One\n\nTwo');
  });

  it('nested tables and a javascript: link come out as text, with nothing run', () => {
    (window as unknown as { ran?: boolean }).ran = false;
    const html = '<img src=x onerror="window.ran=true"><table><tr><td><table><tr><td>in</td></tr></table></td></tr></table><a href="javascript:window.ran=true">x</a>';
    const out = htmlToMarkdown(html);
    expect(out).toContain('in');
    expect((window as unknown as { ran?: boolean }).ran).toBe(false);
  });
});
