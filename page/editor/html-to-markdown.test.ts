// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { cleanHtml, htmlToMarkdown, htmlToMarkdownInPieces, splitHtml } from './html-to-markdown';

describe('HTML to Markdown', () => {
  const cases: [string, string, string][] = [
    [
      'headings, emphasis and links',
      '<h2>Title</h2><p><em>a</em> <strong>b</strong> <a href="https://x.org">c</a></p>',
      '## Title\n\n*a* **b** [c](https://x.org)',
    ],
    ['bullets with "-"', '<ul><li>one</li><li>two</li></ul>', '- one\n- two'],
    ['an ordered list with a start number', '<ol start="3"><li>a</li><li>b</li><li>c</li></ol>', '3. a\n4. b\n5. c'],
    ['a nested list indents by the prefix', '<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>', '1. a\n   - b\n2. c'],
    ['paragraphs in an item', '<ul><li><p>a</p><p>b</p></li></ul>', '- a\n  \n  b'],
    [
      'styled spans',
      '<span style="font-weight:700">bold</span> <span style="font-style: italic">it</span> <span style="font-weight:400">n</span>',
      '**bold** *it* n',
    ],
    ['underline, insert and mark', '<u>u</u> <ins>i</ins> <mark>m</mark> <mark> </mark>', '<u>u</u> <u>i</u> ==m=='],
    ['the Google Docs wrapper', '<b style="font-weight:normal;" id="docs"><p>plain</p></b>', 'plain'],
    [
      'strikethrough and a task list',
      '<p><del>gone</del></p><ul><li><input type="checkbox" checked> done</li></ul>',
      '~~gone~~\n\n- [x]  done',
    ],
    [
      'task boxes as the reading view draws them now',
      '<ul><li><span class="task-box checked" role="checkbox" aria-checked="true" aria-readonly="true" aria-label="Task: done"></span>done</li></ul>',
      '- [x] done',
    ],
    [
      'task boxes as the reading view drew them',
      '<ul><li><span class="task-box checked" role="img" aria-label="Done"></span>done</li><li><span class="task-box" role="img" aria-label="Not done"></span>to do</li></ul>',
      '- [x] done\n- [ ] to do',
    ],
    ['an empty span outside a task is nothing', '<p>a<span class="task-box"></span>b</p>', 'ab'],
    [
      'a table',
      '<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>',
      '| A   | B   |\n| --- | --- |\n| 1   | 2   |',
    ],
    [
      'a highlighted code block',
      '<div class="highlight highlight-source-js"><pre>let a = 1;</pre></div>',
      '```js\nlet a = 1;\n```',
    ],
    ['a rule', '<p>a</p><hr><p>b</p>', 'a\n\n---\n\nb'],
    [
      'scripts, styles and forms are dropped with their content',
      '<script>alert(1)</script><style>p{}</style><p onclick="x()">text</p><button>Go</button><textarea>t</textarea><select><option>o</option></select>',
      'text',
    ],
    [
      'blank runs squeezed and trimmed',
      '<p> </p><div><p>a</p></div>\n\n\n<div><p></p><p>b</p></div><p> </p>',
      'a\n\nb',
    ],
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
    const html =
      '<img src=x onerror="window.ran=true"><table><tr><td><table><tr><td>in</td></tr></table></td></tr></table><a href="javascript:window.ran=true">x</a>';
    const out = htmlToMarkdown(html);
    expect(out).toContain('in');
    expect((window as unknown as { ran?: boolean }).ran).toBe(false);
  });
});

describe('conversion in pieces', () => {
  const pause = () => Promise.resolve();
  it('gives what the whole conversion gives, with pauses between stretches of blocks', async () => {
    const blocks = Array.from(
      { length: 40 },
      (_, i) =>
        `<h3>T${i}</h3><p>a <b>b</b> <u>u</u></p><ol start="${i}"><li>x</li><li>y<ul><li>z</li></ul></li></ol><table><tr><th>A</th></tr><tr><td>${i}</td></tr></table>`,
    ).join('');
    for (const html of [
      blocks,
      `<meta charset="utf-8"><b style="font-weight:normal;" id="docs">${blocks}</b><br>`,
      `<!--StartFragment-->${blocks}<!--EndFragment-->x`,
    ]) {
      let pauses = 0;
      const pieces = await htmlToMarkdownInPieces(html, async () => void pauses++, 512);
      expect(pieces).toBe(htmlToMarkdown(html));
      expect(pauses).toBeGreaterThan(7);
    }
  });

  it('cuts only after top-level blocks, never inside scripts or unclosed elements', () => {
    expect(splitHtml('<p>a</p><p>b</p>x <i>y</i><ol><li><p>c</p></li></ol><p>d', 1)).toEqual([
      '<p>a</p>',
      '<p>b</p>',
      'x <i>y</i><ol><li><p>c</p></li></ol>',
      '<p>d',
    ]);
    expect(splitHtml('<script>if (a < b) "</p>"</script><p>a</p>', 1)).toEqual([
      '<script>if (a < b) "</p>"</script><p>a</p>',
    ]);
    expect(splitHtml('<div><p>a</p><p>b</p>', 1)).toEqual(['<div><p>a</p><p>b</p>']);
    expect(splitHtml('<p>a<br/>b<img src=x></p><p>c</p>', 1)).toEqual(['<p>a<br/>b<img src=x></p>', '<p>c</p>']);
  });

  it('keeps inline text together and runs nothing', async () => {
    (window as unknown as { ran?: boolean }).ran = false;
    const html =
      'lead <i>text</i><p>p</p>tail <b>x</b><script>window.ran = true</script><img src=x onerror="window.ran=true">';
    expect(await htmlToMarkdownInPieces(html, pause, 1)).toBe(htmlToMarkdown(html));
    await new Promise((r) => setTimeout(r, 20));
    expect((window as unknown as { ran?: boolean }).ran).toBe(false);
  });
});
