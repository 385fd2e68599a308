// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { sources } from 'virtual:mirn-doc-sheet';
import katexCss from 'virtual:mirn-katex-sheet';

// Drawings are the real web view's business; here a diagram always fails,
// and formulas are drawn by KaTeX itself.
vi.mock('../render/diagram', () => ({ drawDiagram: async () => ({ error: 'not here' }) }));

const {
  docSheet,
  documentHtml,
  escapeTitle,
  exportDocumentHtml,
  exportName,
  formulaSheet,
  pageRule,
  preparePrint,
  printPartHtml,
  printParts,
  PRINT_PART_SIZE,
  readerSelectionText,
  richText,
  themeRule,
  CSP,
} = await import('./export');
const { COLOUR_NAMES, readThemeColours } = await import('../render/themes');
const { Slugger } = await import('../render/markdown');

// The page's colours, as the reading view has them.
beforeEach(() => {
  const colours = document.createElement('style');
  colours.textContent = sources[0];
  document.head.append(colours);
});
afterEach(() => {
  document.body.innerHTML = '';
  document.head.innerHTML = '';
  document.body.className = '';
});

describe('exportName', () => {
  test.each([
    ['notes.md', 'html', 'notes.html'],
    ['notes.MD', 'html', 'notes.html'],
    ['notes.markdown', 'pdf', 'notes.pdf'],
    ['notes.mdown', 'html', 'notes.html'],
    ['notes.mkd', 'html', 'notes.html'],
    ['notes.txt', 'html', 'notes.html'],
    ['notes.md.md', 'html', 'notes.md.html'],
    ['notes.html', 'html', 'notes.html.html'],
    ['notes.mdx', 'html', 'notes.mdx.html'],
    ['notes', 'html', 'notes.html'],
    ['.md', 'html', 'Untitled.html'],
    ['', 'pdf', 'Untitled.pdf'],
    ['Untitled.md', 'pdf', 'Untitled.pdf'],
    ['CON.md', 'html', 'CON.html'],
  ])('%j with %s gives %s', (name, ext, want) => {
    expect(exportName(name, ext)).toBe(want);
  });
});

/** A style sheet's rules as the engine reads them. */
function rulesOf(css: string): string[] {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.append(style);
  const rules = [...style.sheet!.cssRules].map((rule) => rule.cssText);
  style.remove();
  return rules;
}

describe('the exported style sheet', () => {
  test('holds every rule of the reading view, in order, and no font files', () => {
    const [themesCss, docCss] = sources;
    expect(themesCss).toContain('[data-theme="black"]');
    expect(docCss).toContain('.doc blockquote');
    const reading = [...rulesOf(themesCss), ...rulesOf(docCss)].filter((rule) => !rule.startsWith('@font-face'));
    expect(reading.length).toBeGreaterThan(60);
    expect(rulesOf(docSheet)).toEqual(reading);
    expect(docSheet).not.toMatch(/url\(|@font-face|@import/);
  });

  test('carries the colour properties of the root and of the white, grey and black pages, and the token colours', () => {
    const rules = rulesOf(docSheet).map((r) => r.replace(/\s+/g, ' '));
    for (const selector of [
      ':root, [data-theme="paper"]',
      '[data-theme="white"]',
      '[data-theme="grey"]',
      '[data-theme="black"]',
    ]) {
      const rule = rules.find((r) => r.startsWith(selector + ' {'));
      expect(rule, selector).toBeDefined();
      for (const name of COLOUR_NAMES) expect(rule, `${selector} --${name}`).toContain(`--${name}:`);
    }
    for (const token of ['keyword', 'string', 'number', 'comment', 'function', 'type', 'property', 'meta', 'red']) {
      expect(rules.some((r) => r.startsWith(`.tok-${token} {`))).toBe(true);
    }
  });
});

describe('formulaSheet', () => {
  const fonts = {
    'KaTeX_Main-Regular': 'data:font/woff2;base64,AAAA',
    'KaTeX_Size1-Regular': 'fonts/KaTeX_Size1-Regular.woff2',
  };
  test.each([
    [
      'a face with its woff2 file first takes the one data address',
      '@font-face{font-family:KaTeX_Main;src:url(fonts/KaTeX_Main-Regular.woff2) format("woff2"),url(fonts/KaTeX_Main-Regular.woff) format("woff"),url(fonts/KaTeX_Main-Regular.ttf) format("truetype")}',
      '@font-face{font-family:KaTeX_Main;src:url(data:font/woff2;base64,AAAA) format("woff2")}',
    ],
    [
      'a face whose data is not a data address takes the local face',
      '@font-face{font-family:KaTeX_Size1;src:url("fonts/KaTeX_Size1-Regular.woff2") format("woff2");font-style:normal}',
      '@font-face{font-family:KaTeX_Size1;src:local("KaTeX");font-style:normal}',
    ],
    [
      'a face not embedded at all takes the local face',
      '@font-face{font-family:KaTeX_X;src:url(fonts/KaTeX_X.woff2) format("woff2")}',
      '@font-face{font-family:KaTeX_X;src:local("KaTeX")}',
    ],
    [
      'any other address is removed',
      '.a{background:url(x.png)}.b{background:url(data:image/png;base64,AA)}',
      '.a{background:none}.b{background:url(data:image/png;base64,AA)}',
    ],
  ])('%s', (_what, css, want) => {
    expect(formulaSheet(css, fonts)).toBe(want);
  });

  test("KaTeX's own sheet ends with its 20 faces embedded and nothing to load", async () => {
    const embedded = formulaSheet(
      katexCss,
      Object.fromEntries([...katexCss.matchAll(/([\w-]+)\.woff2/g)].map(([, n]) => [n, `data:font/woff2;base64,${n}`])),
    );
    const faces = embedded.match(/@font-face\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(20);
    for (const face of faces)
      expect(face).toMatch(/src:url\(data:font\/woff2;base64,KaTeX_[\w-]+\) format\("woff2"\)[;}]/);
    expect(embedded.replace(/url\(data:[^)]*\)/g, '')).not.toMatch(/url\(/);
  });
});

describe('the HTML document', () => {
  test('is the fixed frame around the style and the rendered body', () => {
    const html = documentHtml('p{}', '<p>Hi</p>', 'A "quoted" <b> & more');
    expect(html.split('\n')).toEqual([
      '<!doctype html>',
      '<html lang="en">',
      '<head>',
      '<meta charset="utf-8">',
      '<meta name="viewport" content="width=device-width,initial-scale=1">',
      `<meta http-equiv="Content-Security-Policy" content="${CSP}">`,
      '<meta name="generator" content="Mirn">',
      '<title>A &quot;quoted&quot; &lt;b&gt; &amp; more</title>',
      '<style>',
      'p{}',
      '</style>',
      '</head>',
      '<body>',
      '<article class="doc">',
      '<p>Hi</p>',
      '</article>',
      '</body>',
      '</html>',
      '',
    ]);
    expect(escapeTitle('&amp;')).toBe('&amp;amp;');
  });

  test('the theme rule names the 19 colours in order, then the fonts and the colour scheme', () => {
    const colours = readThemeColours(document.documentElement);
    const rule = themeRule({
      ...colours,
      page: '#000000',
      ink: '#ffffff',
      dark: true,
      ui: 'UI',
      mono: 'Mono',
      read: 'Read',
    });
    expect(rule.startsWith(':root{--page:#000000;--ink:#ffffff;--muted:')).toBe(true);
    const names = [...rule.matchAll(/--([\w-]+):/g)].map((m) => m[1]);
    expect(names).toEqual([...COLOUR_NAMES, 'ui', 'mono', 'read']);
    expect(rule.endsWith(';--ui:UI;--mono:Mono;--read:Read;color-scheme:dark}')).toBe(true);
  });

  const styleOf = (html: string) => html.slice(html.indexOf('<style>\n') + 8, html.indexOf('\n</style>'));
  const bodyOf = (html: string) =>
    html.slice(html.indexOf('<article class="doc">\n') + 22, html.indexOf('\n</article>'));

  test('leaves out front matter and scripts, and embeds formula fonts only for a formula', async () => {
    const plain = await exportDocumentHtml(
      '---\ntitle: secret\n---\n# Hello\n\n<script>alert(1)</script>\n\n```js\nconst a = 1;\n```\n',
      'Hello',
    );
    expect(bodyOf(plain)).toContain('Hello</h1>');
    expect(plain).not.toContain('secret');
    expect(plain).not.toMatch(/<script/i);
    expect(plain).not.toContain('@font-face');
    expect(bodyOf(plain)).toContain('tok-keyword');
    // The page's colours come last, so that they win over the fixed sheet's.
    const style = styleOf(plain);
    expect(style.startsWith(docSheet + '\n:root{--page:')).toBe(true);
    expect(style.endsWith('.doc{max-width:calc(68ch + 64px);margin:0 auto}@media print{body{padding:0}}')).toBe(true);
    // Nothing offscreen is left behind.
    expect(document.querySelector('.mirn-offscreen')).toBeNull();

    const formula = await exportDocumentHtml('Energy $E = mc^2$ here.\n', 'Energy');
    expect(bodyOf(formula)).toContain('class="katex"');
    const faces = styleOf(formula).match(/@font-face\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(20);
    for (const face of faces)
      expect(face).toMatch(/src:url\(data:font\/woff2;base64,[A-Za-z0-9+/]{100,}={0,2}\) format\("woff2"\)/);
  });

  test('a long text written a part at a time gives the same body as the same text written whole', async () => {
    const words = 'Words with *emphasis*, `code` and a [link](https://example.com/). '.repeat(3);
    const section = (i: number) => `## Part ${i}\n\n${words}\n\n- one\n- two\n`;
    const sections = Array.from({ length: 1200 }, (_, i) => section(i));
    const long = sections.join('\n');
    expect(long.length).toBeGreaterThan(256 * 1024);
    const body = bodyOf(await exportDocumentHtml(long, 'Long'));
    expect([...body.matchAll(/<h2[^>]*>Part (\d+)<\/h2>/g)].map((m) => Number(m[1]))).toEqual(
      sections.map((_, i) => i),
    );
    // Whole (a link definition keeps it from being cut), each heading's id and each block's line are the same.
    const whole = bodyOf(await exportDocumentHtml(long + '\n[ref]: https://example.com/\n', 'Long'));
    expect(whole.replace(/\n$/, '')).toBe(body.replace(/\n$/, ''));
    // A quarter of a mebibyte rendered twice in jsdom: seconds on a busy two-core machine.
  }, 60000);

  test('a picture that cannot be read and a diagram that cannot be drawn leave their placeholders', async () => {
    const html = await exportDocumentHtml(
      '![gone](missing.png)\n\n```mermaid\ngraph TD\n  A-->B\n```\n\nAfter.\n',
      'x',
    );
    const body = bodyOf(html);
    expect(body).toContain('image-placeholder');
    expect(body).toContain('class="diagram');
    expect(body).toContain('After.');
  });
});

describe('printPartHtml', () => {
  const words = 'Words with *emphasis*, `code` and a [link](https://example.com/). '.repeat(3);
  const section = (i: number) => `## Part ${i}\n\n${words}\n\n### Same\n\n- one\n- two\n`;
  const long = Array.from({ length: 1600 }, (_, i) => section(i)).join('\n');
  const inner = (html: string) => /<article[^>]*>\n([\s\S]*)\n<\/article>/.exec(html)![1];
  const unkept = (html: string) => html.replace(/<div class="keep-with-next">|<\/div>/g, '').replace(/\n/g, '');

  test('the parts, each a whole document, give the body of the whole text: every block once, ids running on', async () => {
    const parts = printParts(long);
    expect(parts.length).toBeGreaterThan(2);
    const slugs = new Slugger();
    const documents: string[] = [];
    for (const part of parts) documents.push(await printPartHtml(part, slugs, 'a4'));
    for (const html of documents) {
      expect(html).toContain(`<meta http-equiv="Content-Security-Policy" content="${CSP}">`);
      expect(html).toContain('<body class="mirn-printing">');
      expect(html).toContain('<article class="doc" id="print-root">');
      expect(html).toContain('@page{size:A4;');
      expect(html).not.toMatch(/<script/i);
    }
    // The offscreen piece each part was rendered in is gone.
    expect(document.querySelectorAll('article').length).toBe(0);
    const printed = documents.map(inner).join('');
    expect(unkept(printed)).toBe(unkept(inner(await exportDocumentHtml(long, 'Long'))));
    const ids = [...printed.matchAll(/<h3 [^>]*id="user-content-([^"]+)"/g)].map((m) => m[1]);
    expect(ids.length).toBe(1600);
    expect(new Set(ids).size).toBe(1600);
    // A heading never ends a part's page alone: it is kept with its block.
    expect(printed).toContain('<div class="keep-with-next"><h2');
  }, 60000);
});

describe('readerSelectionText', () => {
  const text = ['# One', '', 'para two', '', '- a', '- b', '', 'last'].join('\n');
  function reader(parts: boolean): HTMLElement {
    const view = document.createElement('div');
    view.id = 'reader';
    const blocks =
      '<h1 data-line="0">One</h1><p data-line="2">para two</p><ul data-line="4"><li data-line="4">a</li><li data-line="5">b</li></ul><p data-line="7">last</p>';
    view.innerHTML = parts ? `<div class="read-group"><div class="read-part">${blocks}</div></div>` : blocks;
    document.body.append(view);
    return view;
  }
  function select(from: Node, fromOffset: number, to: Node, toOffset: number): Selection {
    const selection = document.getSelection()!;
    const range = document.createRange();
    range.setStart(from, fromOffset);
    range.setEnd(to, toOffset);
    selection.removeAllRanges();
    selection.addRange(range);
    return selection;
  }
  test.each([false, true])('runs from the first touched block to the block after the last (in parts: %s)', (parts) => {
    const view = reader(parts);
    const [, p, ul, last] = [...view.querySelectorAll('h1, p, ul')].map((el) => el.firstChild!);
    expect(readerSelectionText(view, text, select(p, 2, p, 5))).toBe('para two\n');
    expect(readerSelectionText(view, text, select(p, 0, ul.firstChild!, 1))).toBe('para two\n\n- a\n- b\n');
    expect(readerSelectionText(view, text, select(view.querySelector('li:last-child')!.firstChild!, 0, last, 2))).toBe(
      '- a\n- b\n\nlast',
    );
  });
  test('a selection outside the view, or none, gives nothing', () => {
    const view = reader(false);
    const outside = document.createElement('p');
    outside.textContent = 'elsewhere';
    document.body.append(outside);
    expect(
      readerSelectionText(view, text, select(outside.firstChild!, 0, view.querySelector('p')!.firstChild!, 2)),
    ).toBeNull();
    expect(
      readerSelectionText(
        view,
        text,
        select(view.querySelector('p')!.firstChild!, 1, view.querySelector('p')!.firstChild!, 1),
      ),
    ).toBeNull();
    expect(readerSelectionText(view, text, null)).toBeNull();
  });
});

describe('richText', () => {
  test('gives styled HTML and plain text without line marks, formulas as MathML and task boxes as marks', async () => {
    const { html, plain } = await richText(
      '# Title\n\n- [x] done\n- [ ] open\n\n> quoted\n\n```\ncode\n```\n\n| a |\n|---|\n| b |\n\nSum $x^2$.\n\n\n\n',
    );
    expect(html.startsWith('<meta charset="utf-8">')).toBe(true);
    expect(html).not.toContain('data-line');
    expect(html).toMatch(
      /<pre[^>]* style="font-family:[^"]*;font-size:10pt;background:#eaeaea;padding:8px;white-space:pre-wrap"/,
    );
    expect(html).toMatch(
      /<blockquote style="border-left:3px solid #567195;margin-left:0;padding-left:12px;color:#6e6e6e"/,
    );
    expect(html).toMatch(/<th[^>]* style="border-bottom:1px solid #e4e4e4;padding:4px 8px;text-align:left"/);
    expect(html).toContain('<math');
    expect(html).not.toContain('<annotation');
    expect(html).not.toContain('class="katex"');
    expect(html).not.toContain('task-box');
    expect(plain).toContain('☑ done');
    expect(plain).toContain('☐ open');
    expect(plain).not.toMatch(/\n{3}/);
    expect(plain).toBe(plain.trim());
    expect(document.querySelector('.mirn-offscreen')).toBeNull();
  });

  test('puts the bar of a right-to-left quote and the words of its cells on the right', async () => {
    const { html } = await richText('> اقتباس\n\n> quote\n\n| الاسم | Name |\n|---|---|\n| علي | Ali |\n');
    expect(html).toMatch(
      /<blockquote dir="rtl" style="border-right:3px solid #567195;margin-right:0;padding-right:12px;color:#6e6e6e">/,
    );
    expect(html).toMatch(
      /<blockquote style="border-left:3px solid #567195;margin-left:0;padding-left:12px;color:#6e6e6e">/,
    );
    expect(html).toMatch(/<th style="[^"]*text-align:right">الاسم/);
    expect(html).toMatch(/<th dir="ltr" style="[^"]*text-align:left">Name/);
  });
});

describe('preparePrint', () => {
  test.each([
    ['a4' as const, 'size:A4;'],
    ['letter' as const, 'size:letter;'],
    [null, ''],
  ])(
    'paper %s: a white print root, the page rule and the printing mark, all gone after the clean-up',
    async (paper, size) => {
      const cleanup = await preparePrint(
        '# Title\n\n<details><summary>More</summary>\n\nInside\n\n</details>\n',
        paper,
      );
      const root = document.getElementById('print-root')!;
      expect(root.getAttribute('data-theme')).toBe('white');
      expect(root.classList.contains('doc')).toBe(true);
      expect(root.classList.contains('mirn-offscreen')).toBe(false);
      expect(root.hasAttribute('style')).toBe(false);
      expect([...root.querySelectorAll('details')].every((d) => d.open)).toBe(true);
      expect(root.querySelectorAll('details').length).toBe(1);
      const rule = document.getElementById('print-page')!.textContent!;
      expect(
        rule.startsWith(
          `@page{${size}margin:18mm 18mm 20mm;@bottom-center{content:counter(page) " of " counter(pages);font:8.5pt `,
        ),
      ).toBe(true);
      expect(document.body.classList.contains('mirn-printing')).toBe(true);
      cleanup();
      expect(document.getElementById('print-root')).toBeNull();
      expect(document.getElementById('print-page')).toBeNull();
      expect(document.body.classList.contains('mirn-printing')).toBe(false);
    },
  );

  test('a second print root replaces the first', async () => {
    await preparePrint('first', 'a4');
    const cleanup = await preparePrint('second', 'letter');
    expect(document.querySelectorAll('#print-root')).toHaveLength(1);
    expect(document.getElementById('print-root')!.textContent).toContain('second');
    expect(document.querySelectorAll('#print-page')).toHaveLength(1);
    cleanup();
    expect(document.body.classList.contains('mirn-printing')).toBe(false);
  });

  test('the page rule takes the colour table’s font and muted colour', () => {
    expect(pageRule('a4', { ui: 'Sans', muted: '#6e6e6e' })).toBe(
      '@page{size:A4;margin:18mm 18mm 20mm;@bottom-center{content:counter(page) " of " counter(pages);font:8.5pt Sans;color:#6e6e6e}}',
    );
  });
});

describe('printParts', () => {
  const section = (i: number) => `## Section ${i}\n\n${'Words of a long paragraph. '.repeat(40)}\n\n- one\n- two\n`;
  const long = Array.from({ length: 400 }, (_, i) => section(i)).join('\n');

  test('a long text is cut at block starts, every part but the last at least a part long, nothing lost or doubled', () => {
    const parts = printParts(long);
    expect(parts.length).toBeGreaterThan(2);
    expect(parts.map((p) => p.text).join('')).toBe(long);
    for (const part of parts.slice(0, -1)) expect(part.text.length).toBeGreaterThanOrEqual(PRINT_PART_SIZE);
    for (const part of parts.slice(1)) expect(part.text).toMatch(/^## Section \d+\n/);
    // Each part knows the line it starts on.
    for (const part of parts) expect(long.split('\n')[part.line]).toBe(part.text.split('\n')[0]);
  });

  test.each([
    ['a short text', 'Just a few words.\n'],
    ['a text whose link definition reaches across it', long + '\n[far]: https://example.com/\n'],
    ['a text with a footnote defined at the end', long + '\nSee[^1].\n\n[^1]: The note.\n'],
    ['one long code block', '```\n' + 'code line\n'.repeat(30000) + '```\n'],
  ])('%s is printed whole', (_name, text) => {
    expect(printParts(text).map((p) => p.text)).toEqual([text]);
  });
});
