// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { isLoadablePicture, needsEnhance, renderMarkdown, slugify } from './markdown';

type Case = [name: string, markdown: string, html: string];

// Serialisers differ on escaping ">" in attribute values; both sides go through this one.
function serialised(html: string): string {
  const box = document.createElement('template');
  box.innerHTML = html;
  return box.innerHTML;
}

function table(cases: Case[]): void {
  test.each(cases)('%s', (_name, markdown, html) => {
    expect(serialised(renderMarkdown(markdown))).toBe(serialised(html));
  });
}

const tip = (label: string) => `<span class="callout-label">${label}</span><span class="callout-title">`;
const box = (done: boolean, text: string) =>
  `<span class="task-box${done ? ' checked' : ''}" role="checkbox" aria-checked="${done}" aria-readonly="true" aria-label="Task: ${text}"></span>`;
const remote = (alt: string) =>
  `<span class="image-placeholder remote" data-alt="${alt}" title="Pictures from the web are not loaded">Picture: ${alt || 'attachment'}</span>`;
const backref = (id: string) =>
  ` <a href="#user-content-fnref-${id}" class="footnote-backref" aria-label="Back to the text">\u21a9</a></li>\n`;

describe('front matter', () => {
  table([
    [
      'is shown escaped and shifts the lines after it',
      '---\ntitle: A & B\n---\n# T',
      '<pre class="frontmatter" data-line="0">title: A &amp; B</pre>\n<h1 data-line="3" id="user-content-t">T</h1>\n',
    ],
    [
      'may close with dots',
      '---\na\n...\nText',
      '<pre class="frontmatter" data-line="0">a</pre>\n<p data-line="3">Text</p>\n',
    ],
    ['may end the document', '---\na: 1\n---', '<pre class="frontmatter" data-line="0">a: 1</pre>\n'],
    [
      'needs a line between its fences',
      '---\n---\ntext',
      '<hr data-line="0">\n<hr data-line="1">\n<p data-line="2">text</p>\n',
    ],
    [
      'only at the very start',
      'x\n\n---\na\n---',
      '<p data-line="0">x</p>\n<hr data-line="2">\n<h2 data-line="3" id="user-content-a">a</h2>\n',
    ],
  ]);

  test('is left out for export but still shifts the lines', () => {
    expect(renderMarkdown('---\na: 1\n---\n\nText', { frontmatter: false })).toBe('<p data-line="4">Text</p>\n');
  });
});

describe('inline math', () => {
  table([
    ['two prices stay text', 'Costs $5 and $6 today.', '<p data-line="0">Costs $5 and $6 today.</p>\n'],
    [
      'single and double dollars',
      'a $x^2$ b $$\\sum$$ c',
      '<p data-line="0">a <span class="math math-inline" data-tex="x^2">$x^2$</span> b ' +
        '<span class="math math-inline math-display-inline" data-tex="\\sum" data-display="true">$$\\sum$$</span> c</p>\n',
    ],
    ['no blank after a single opener', 'a $ x$ b', '<p data-line="0">a $ x$ b</p>\n'],
    ['no blank before the closer', 'a $x $ b', '<p data-line="0">a $x $ b</p>\n'],
    ['no digit after the closer', 'a $x$5 b', '<p data-line="0">a $x$5 b</p>\n'],
    ['an escaped dollar opens nothing', '\\$x$', '<p data-line="0">$x$</p>\n'],
    [
      'a backslash skips the next character',
      '$a\\$b$',
      '<p data-line="0"><span class="math math-inline" data-tex="a\\$b">$a\\$b$</span></p>\n',
    ],
    ['a line break ends it', '$a\nb$', '<p data-line="0">$a\nb$</p>\n'],
    ['double dollars need a second closing dollar', 'a $$x $ b', '<p data-line="0">a $$x $ b</p>\n'],
    ['empty or dollar-led content is no math', 'a $$$$ b', '<p data-line="0">a $$$$ b</p>\n'],
    [
      'a failed double opener leaves its second dollar to open',
      'a $$x$ b',
      '<p data-line="0">a $<span class="math math-inline" data-tex="x">$x$</span> b</p>\n',
    ],
    ['inside inline code it is code', '`$x$`', '<p data-line="0"><code>$x$</code></p>\n'],
  ]);
});

describe('math blocks', () => {
  table([
    [
      'fenced by dollar lines',
      '$$\na+b\n$$',
      '<div class="math math-display" data-line="0" data-tex="a+b" data-display="true">$$\na+b\n$$</div>\n',
    ],
    [
      'text before the closing dollars belongs to the formula',
      '$$\na\nb $$',
      '<div class="math math-display" data-line="0" data-tex="a\nb" data-display="true">$$\na\nb $$</div>\n',
    ],
    [
      'interrupts a paragraph',
      'para\n$$\nx\n$$',
      '<p data-line="0">para</p>\n<div class="math math-display" data-line="1" data-tex="x" data-display="true">$$\nx\n$$</div>\n',
    ],
    [
      'on one line',
      '$$ c $$',
      '<div class="math math-display" data-line="0" data-tex="c" data-display="true">$$ c $$</div>\n',
    ],
    ['a dollar line with other text is no block', '$$x\n\n$$$', '<p data-line="0">$$x</p>\n<p data-line="2">$$$</p>\n'],
    [
      'unclosed runs to the end of the document',
      '$$\na\n\nb',
      '<div class="math math-display" data-line="0" data-tex="a\n\nb" data-display="true">$$\na\n\nb$$</div>\n',
    ],
    [
      'inside a list item',
      '- $$\n  x\n  $$\n- next',
      '<ul data-line="0">\n<li data-line="0">\n' +
        '<div class="math math-display" data-line="0" data-tex="x" data-display="true">$$\nx\n$$</div>\n' +
        '</li>\n<li data-line="3">next</li>\n</ul>\n',
    ],
    [
      'unclosed in a quote ends with the quote',
      '> $$\n> a\n\nafter',
      '<blockquote data-line="0">\n' +
        '<div class="math math-display" data-line="0" data-tex="a" data-display="true">$$\na$$</div>\n' +
        '</blockquote>\n<p data-line="3">after</p>\n',
    ],
    [
      'unclosed in a list ends at a line indented less',
      '- $$\n  a\nb',
      '<ul data-line="0">\n<li data-line="0">\n' +
        '<div class="math math-display" data-line="0" data-tex="a" data-display="true">$$\na$$</div>\n' +
        '</li>\n</ul>\n<p data-line="2">b</p>\n',
    ],
    ['indented four columns it is code', '    $$x$$', '<pre><code>$$x$$\n</code></pre>\n'],
  ]);
});

describe('footnotes', () => {
  table([
    [
      'references, a repeated label and one without a definition',
      'Text[^1] and again[^1] and [^none] and [^a b].\n\n[^1]: The *note*',
      '<p data-line="0">Text<sup class="footnote-ref"><a href="#user-content-fn-1" id="user-content-fnref-1">1</a></sup>' +
        ' and again<sup class="footnote-ref"><a href="#user-content-fn-1" id="user-content-fnref-1-2">1</a></sup>' +
        ' and [^none] and [^a b].</p>\n' +
        '<section class="footnotes">\n<hr>\n<ol>\n' +
        '<li id="user-content-fn-1">The <em>note</em>' +
        backref('1') +
        '</ol>\n</section>\n',
    ],
    [
      'numbered in order of first reference',
      'b[^b] a[^a] b[^b]\n\n[^a]: A\n[^b]: B',
      '<p data-line="0">b<sup class="footnote-ref"><a href="#user-content-fn-b" id="user-content-fnref-b">1</a></sup>' +
        ' a<sup class="footnote-ref"><a href="#user-content-fn-a" id="user-content-fnref-a">2</a></sup>' +
        ' b<sup class="footnote-ref"><a href="#user-content-fn-b" id="user-content-fnref-b-2">1</a></sup></p>\n' +
        '<section class="footnotes">\n<hr>\n<ol>\n' +
        '<li id="user-content-fn-b">B' +
        backref('b') +
        '<li id="user-content-fn-a">A' +
        backref('a') +
        '</ol>\n</section>\n',
    ],
    [
      'the first definition wins',
      '[^x]: one\n[^x]: two\n\nr[^x]',
      '<p data-line="3">r<sup class="footnote-ref"><a href="#user-content-fn-x" id="user-content-fnref-x">1</a></sup></p>\n' +
        '<section class="footnotes">\n<hr>\n<ol>\n<li id="user-content-fn-x">one' +
        backref('x') +
        '</ol>\n</section>\n',
    ],
    [
      'ids are percent-encoded without the percent signs',
      'r[^é]\n\n[^é]: acute',
      '<p data-line="0">r<sup class="footnote-ref"><a href="#user-content-fn-C3A9" id="user-content-fnref-C3A9">1</a></sup></p>\n' +
        '<section class="footnotes">\n<hr>\n<ol>\n<li id="user-content-fn-C3A9">acute' +
        backref('C3A9') +
        '</ol>\n</section>\n',
    ],
    [
      'a definition interrupts a paragraph and shows nowhere',
      'para\n[^1]: def\nmore\n\nref[^1]',
      '<p data-line="0">para</p>\n<p data-line="2">more</p>\n' +
        '<p data-line="4">ref<sup class="footnote-ref"><a href="#user-content-fn-1" id="user-content-fnref-1">1</a></sup></p>\n' +
        '<section class="footnotes">\n<hr>\n<ol>\n<li id="user-content-fn-1">def' +
        backref('1') +
        '</ol>\n</section>\n',
    ],
    ['an unused definition gives no section', '[^1]: unused\n\ntext', '<p data-line="2">text</p>\n'],
    [
      'an indented definition is code',
      '    [^1]: code\n\nr[^1]',
      '<pre><code>[^1]: code\n</code></pre>\n<p data-line="2">r[^1]</p>\n',
    ],
    [
      'a footnote may cite another',
      'a[^1]\n\n[^1]: see[^2]\n[^2]: two',
      '<p data-line="0">a<sup class="footnote-ref"><a href="#user-content-fn-1" id="user-content-fnref-1">1</a></sup></p>\n' +
        '<section class="footnotes">\n<hr>\n<ol>\n' +
        '<li id="user-content-fn-1">see<sup class="footnote-ref"><a href="#user-content-fn-2" id="user-content-fnref-2">2</a></sup>' +
        backref('1') +
        '<li id="user-content-fn-2">two' +
        backref('2') +
        '</ol>\n</section>\n',
    ],
  ]);
});

describe('pictures', () => {
  table([
    [
      'web addresses are remote; local ones keep their title',
      '![alt](https://x.com/a.png "T") ![](pics/a.png "Shot") ![](pics/b.png)',
      `<p data-line="0">${remote('alt')} ` +
        '<span class="image-placeholder" data-src="pics/a.png" data-alt="" title="Shot">Picture: attachment</span> ' +
        '<span class="image-placeholder" data-src="pics/b.png" data-alt="">Picture: attachment</span></p>\n',
    ],
    [
      'drive paths, escaped spaces and file addresses load',
      '![x](C:\\pics\\a.png) ![y](<pics/a b.png>) ![f](file:///c:/x.png)',
      '<p data-line="0"><span class="image-placeholder" data-src="C:/pics/a.png" data-alt="x">Picture: x</span> ' +
        '<span class="image-placeholder" data-src="pics/a%20b.png" data-alt="y">Picture: y</span> ' +
        '<span class="image-placeholder" data-src="file:///c:/x.png" data-alt="f">Picture: f</span></p>\n',
    ],
    [
      'only picture data of the listed types loads',
      '![d](data:image/png;base64,AAA=) ![s](data:image/svg+xml;base64,AAA=) ![n](//host/x.png) ![h](#top) ![m](mailto:a@b.c)',
      '<p data-line="0"><span class="image-placeholder" data-src="data:image/png;base64,AAA=" data-alt="d">Picture: d</span> ' +
        `${remote('s')} ${remote('n')} ${remote('h')} ${remote('m')}</p>\n`,
    ],
    [
      'the alternative text is plain',
      '![a *b* `c`](x.png)',
      '<p data-line="0"><span class="image-placeholder" data-src="x.png" data-alt="a b c">Picture: a b c</span></p>\n',
    ],
    [
      'raw img tags in a block',
      '<div>\n<img src="a.png" alt="A" title="T"><img src=https://x/y.png>\n</div>',
      '<div>\n<span class="image-placeholder" data-src="a.png" data-alt="A" title="T">Picture: A</span>' +
        `${remote('')}\n</div>`,
    ],
    [
      'a raw img tag inline, with a quoted angle bracket',
      'see <img alt="a>b" src="p.png"> here',
      '<p data-line="0">see <span class="image-placeholder" data-src="p.png" data-alt="a&gt;b">Picture: a&gt;b</span> here</p>\n',
    ],
  ]);

  test.each([
    ['pics/a.png', true],
    ['a.png', true],
    ['../up/a.png', true],
    ['C:\\x\\a.png', true],
    ['c:/x/a.png', true],
    ['file:///c:/a.png', true],
    ['data:image/png;base64,AA==', true],
    ['data:image/JPG;base64,AA==', true],
    ['data:image/avif;base64,AA==', true],
    ['data:image/png,raw', false],
    ['data:image/svg+xml;base64,AA==', false],
    ['data:text/html;base64,AA==', false],
    ['https://x.com/a.png', false],
    ['http://x.com/a.png', false],
    ['//x.com/a.png', false],
    ['#frag', false],
    ['', false],
    ['  ', false],
    ['javascript:alert(1)', false],
  ])('%s loadable: %s', (address, loadable) => {
    expect(isLoadablePicture(address)).toBe(loadable);
  });
});

describe('raw HTML', () => {
  table([
    [
      'a script block is shown as text',
      '<script>alert(1)</script>',
      '<pre class="raw-html">&lt;script&gt;alert(1)&lt;/script&gt;</pre>\n',
    ],
    [
      'a comment hiding a tag',
      '<!-- <script>x</script> -->',
      '<pre class="raw-html">&lt;!-- &lt;script&gt;x&lt;/script&gt; --&gt;</pre>\n',
    ],
    [
      'inline forbidden tags in any case; harmless ones stay',
      'a <button>x</button> b <kbd>K</kbd> <Style>',
      '<p data-line="0">a <code class="raw-html">&lt;button&gt;</code>x<code class="raw-html">&lt;/button&gt;</code>' +
        ' b <kbd>K</kbd> <code class="raw-html">&lt;Style&gt;</code></p>\n',
    ],
    [
      'names that merely begin like one are not forbidden',
      '<scripts>x</scripts> <titlebar>y</titlebar>',
      '<p data-line="0">x y</p>\n',
    ],
    [
      'a details block passes',
      '<details>\n<summary>S</summary>\nbody\n</details>',
      '<details>\n<summary>S</summary>\nbody\n</details>',
    ],
  ]);
});

describe('code blocks', () => {
  table([
    [
      'the first word of the info names the language',
      '```js {1,3}\nlet a = 1 < 2;\n```',
      '<pre class="code" data-line="0" data-lang="js"><code class="language-js">let a = 1 &lt; 2;\n</code></pre>\n',
    ],
    [
      'diagrams, a blank diagram, no info and an escaped info',
      '```MerMaid\ngraph TD\n```\n\n```mermaid\n\n```\n\n```\nplain\n```\n\n```c\\+\\+\nx\n```',
      '<div class="diagram" data-line="0"><pre class="diagram-source"><code>graph TD\n</code></pre></div>\n' +
        '<pre class="code" data-line="4" data-lang="mermaid"><code class="language-mermaid">\n</code></pre>\n' +
        '<pre class="code" data-line="8"><code>plain\n</code></pre>\n' +
        '<pre class="code" data-line="12" data-lang="c++"><code class="language-c++">x\n</code></pre>\n',
    ],
    ['indented code stays plain', '    indented', '<pre><code>indented\n</code></pre>\n'],
    [
      'lines count the front matter',
      '---\na\n---\n```\nx\n```',
      '<pre class="frontmatter" data-line="0">a</pre>\n<pre class="code" data-line="3"><code>x\n</code></pre>\n',
    ],
  ]);
});

describe('tables, strikethrough and links', () => {
  table([
    [
      'alignment becomes a class',
      '| a | b | c | d |\n|:-|-:|:-:|-|\n|1|2|3|4|',
      '<div class="table-wrap"><table data-line="0">\n<thead data-line="0">\n<tr data-line="0">\n' +
        '<th class="align-left">a</th>\n<th class="align-right">b</th>\n<th class="align-center">c</th>\n<th>d</th>\n' +
        '</tr>\n</thead>\n<tbody data-line="2">\n<tr data-line="2">\n' +
        '<td class="align-left">1</td>\n<td class="align-right">2</td>\n<td class="align-center">3</td>\n<td>4</td>\n' +
        '</tr>\n</tbody>\n</table>\n</div>\n',
    ],
    ['strikethrough is del', '~~gone~~', '<p data-line="0"><del>gone</del></p>\n'],
    [
      'bare web addresses link; quotes stay straight; soft breaks stay',
      'see https://example.com/a "quoted"\nnext -- notes.md',
      '<p data-line="0">see <a href="https://example.com/a">https://example.com/a</a> "quoted"\nnext -- notes.md</p>\n',
    ],
  ]);
});

describe('headings', () => {
  table([
    [
      'a repeated heading and a link to it',
      '# Intro\n\n## Intro\n\n[x](#intro) [y](#) [z](#user-content-intro)',
      '<h1 data-line="0" id="user-content-intro">Intro</h1>\n<h2 data-line="2" id="user-content-intro-1">Intro</h2>\n' +
        '<p data-line="4"><a href="#user-content-intro">x</a> <a href="#">y</a> <a href="#user-content-intro">z</a></p>\n',
    ],
    [
      'the first free suffix',
      '# A\n# A-1\n# A\n# A',
      '<h1 data-line="0" id="user-content-a">A</h1>\n<h1 data-line="1" id="user-content-a-1">A-1</h1>\n' +
        '<h1 data-line="2" id="user-content-a-2">A</h1>\n<h1 data-line="3" id="user-content-a-3">A</h1>\n',
    ],
    [
      'letters of any script, no id when nothing is left, breaks as spaces',
      '# Héllo Wörld!\n# !!!\n# snake_case — dash\nTwo\nlines\n===',
      '<h1 data-line="0" id="user-content-héllo-wörld">Héllo Wörld!</h1>\n<h1 data-line="1">!!!</h1>\n' +
        '<h1 data-line="2" id="user-content-snake_case--dash">snake_case — dash</h1>\n' +
        '<h1 data-line="3" id="user-content-two-lines">Two\nlines</h1>\n',
    ],
    [
      'code and math count, markup does not',
      '# Sum $a+b$ and `c` <b>x</b>',
      '<h1 data-line="0" id="user-content-sum-ab-and-c-x">Sum <span class="math math-inline" data-tex="a+b">$a+b$</span>' +
        ' and <code>c</code> <b>x</b></h1>\n',
    ],
  ]);

  test.each([
    ['Hello World', 'hello-world'],
    ['  Two  spaces ', '--two--spaces-'],
    ['C++ & C#', 'c--c'],
    ['Ünïcode 東京', 'ünïcode-東京'],
    ['under_score-dash', 'under_score-dash'],
  ])('slug of %j is %j', (text, slug) => {
    expect(slugify(text)).toBe(slug);
  });
});

describe('anchors, callouts, tasks and highlights', () => {
  table([
    [
      'an anchor alone takes no space',
      '<a id="top"></a>\n\n<a name="x"></a> text\n\n<span></span>',
      '<p data-line="0" class="anchor-only"><a id="user-content-top"></a></p>\n' +
        '<p data-line="2"><a name="user-content-x"></a> text</p>\n<p data-line="4"><span></span></p>\n',
    ],
    [
      'a tip with no title',
      '> [!tip]\n> Body',
      `<blockquote data-line="0" class="callout callout-tip">\n<p data-line="0">${tip('Tip')}</span><br>\nBody</p>\n</blockquote>\n`,
    ],
    [
      'a folded warning with a title',
      '> [!WARNING]- Careful *now*\n> body',
      '<blockquote data-line="0" class="callout callout-warning">\n' +
        `<p data-line="0">${tip('Warning')}Careful <em>now</em></span><br>\nbody</p>\n</blockquote>\n`,
    ],
    [
      'a title alone; plain quotes and other markers stay quotes',
      '> [!note]+ Title\n\n> plain\n\n> **[!tip]** x\n\n> [!bad type] x',
      `<blockquote data-line="0" class="callout callout-note">\n<p data-line="0">${tip('Note')}Title</span></p>\n</blockquote>\n` +
        '<blockquote data-line="2">\n<p data-line="2">plain</p>\n</blockquote>\n' +
        '<blockquote data-line="4">\n<p data-line="4"><strong>[!tip]</strong> x</p>\n</blockquote>\n' +
        '<blockquote data-line="6">\n<p data-line="6">[!bad type] x</p>\n</blockquote>\n',
    ],
    [
      'tasks need the marker and a blank',
      '- [ ] a\n- [x] b\n- [X] c\n- [ ]\n- [y] no\n- [x]tight',
      '<ul data-line="0">\n' +
        `<li data-line="0" class="task">${box(false, 'a')}a</li>\n` +
        `<li data-line="1" class="task">${box(true, 'b')}b</li>\n` +
        `<li data-line="2" class="task">${box(true, 'c')}c</li>\n` +
        '<li data-line="3">[ ]</li>\n<li data-line="4">[y] no</li>\n<li data-line="5">[x]tight</li>\n</ul>\n',
    ],
    [
      'tasks in a loose ordered list',
      '1. [x] one\n\n2. [ ] two',
      '<ol data-line="0">\n' +
        `<li data-line="0" class="task">\n<p data-line="0">${box(true, 'one')}one</p>\n</li>\n` +
        `<li data-line="2" class="task">\n<p data-line="2">${box(false, 'two')}two</p>\n</li>\n</ol>\n`,
    ],
    [
      'nested tasks',
      '- [ ] a\n  - [x] nested',
      `<ul data-line="0">\n<li data-line="0" class="task">${box(false, 'a')}a\n<ul data-line="1">\n` +
        `<li data-line="1" class="task">${box(true, 'nested')}nested</li>\n</ul>\n</li>\n</ul>\n`,
    ],
    [
      'highlights take the shortest pair',
      '==a== x ==a b== y ==c==',
      '<p data-line="0"><mark>a</mark> x <mark>a b</mark> y <mark>c</mark></p>\n',
    ],
    [
      'highlights need non-blank ends and do not cross markup or code',
      '== a == ==a == **==bold==** ==a *b* c== `==code==` ==x==y==',
      '<p data-line="0">== a == ==a == <strong><mark>bold</mark></strong> ==a <em>b</em> c== <code>==code==</code> <mark>x</mark>y==</p>\n',
    ],
    ['a highlight escapes its text', '==a &lt; b==', '<p data-line="0"><mark>a &lt; b</mark></p>\n'],
    [
      'a highlight in a callout title and a task',
      '> [!tip] ==hot==\n\n- [ ] ==now==',
      `<blockquote data-line="0" class="callout callout-tip">\n<p data-line="0">${tip('Tip')}<mark>hot</mark></span></p>\n</blockquote>\n` +
        `<ul data-line="2">\n<li data-line="2" class="task">${box(false, 'now')}<mark>now</mark></li>\n</ul>\n`,
    ],
  ]);
});

describe('directions', () => {
  // A block says its direction only where it differs from the one around it.
  table([
    [
      'a left-to-right text says none',
      '# Title\n\n- item\n\n> quote',
      '<h1 data-line="0" id="user-content-title">Title</h1>\n<ul data-line="2">\n<li data-line="2">item</li>\n</ul>\n<blockquote data-line="4">\n<p data-line="4">quote</p>\n</blockquote>\n',
    ],
    [
      'each paragraph and heading by its first strong character',
      '# עברית\n\nمرحبا\n\n12 Hello',
      '<h1 data-line="0" dir="rtl" id="user-content-עברית">עברית</h1>\n<p data-line="2" dir="rtl">مرحبا</p>\n<p data-line="4">12 Hello</p>\n',
    ],
    [
      'emphasis, links and code count as words; a picture does not',
      '**Hi** שלום\n\n![x](a.png) שלום',
      '<p data-line="0"><strong>Hi</strong> שלום</p>\n<p data-line="2" dir="rtl"><span class="image-placeholder" data-src="a.png" data-alt="x">Picture: x</span> שלום</p>\n',
    ],
    [
      'a quote by its first words, and a paragraph in it that differs',
      '> اقتباس\n>\n> English',
      '<blockquote data-line="0" dir="rtl">\n<p data-line="0">اقتباس</p>\n<p data-line="2" dir="ltr">English</p>\n</blockquote>\n',
    ],
    [
      'a callout by its words, not its label',
      '> [!NOTE]\n> ملاحظة',
      '<blockquote data-line="0" class="callout callout-note" dir="rtl">\n<p data-line="0"><span class="callout-label">Note</span><span class="callout-title"></span><br>\nملاحظة</p>\n</blockquote>\n',
    ],
    [
      'a list by its first item, each item by its own words',
      '- عنصر\n- Item',
      '<ul data-line="0" dir="rtl">\n<li data-line="0">عنصر</li>\n<li data-line="1" dir="ltr">Item</li>\n</ul>\n',
    ],
    [
      'a loose list item with all its paragraphs',
      '1. عنصر\n\n   فقرة\n\n2. Item',
      '<ol data-line="0" dir="rtl">\n<li data-line="0">\n<p data-line="0">عنصر</p>\n<p data-line="2">فقرة</p>\n</li>\n<li data-line="4" dir="ltr">\n<p data-line="4">Item</p>\n</li>\n</ol>\n',
    ],
    [
      'a task by its words',
      '- [ ] مهمة',
      `<ul data-line="0" dir="rtl">\n<li data-line="0" class="task">${box(false, 'مهمة')}مهمة</li>\n</ul>\n`,
    ],
    [
      'a table by its first cell, each cell by its own words',
      '| الاسم | Age |\n|---|---|\n| Ali | 30 |',
      '<div class="table-wrap"><table data-line="0" dir="rtl">\n<thead data-line="0">\n<tr data-line="0">\n<th>الاسم</th>\n<th dir="ltr">Age</th>\n</tr>\n</thead>\n<tbody data-line="2">\n<tr data-line="2">\n<td dir="ltr">Ali</td>\n<td>30</td>\n</tr>\n</tbody>\n</table>\n</div>\n',
    ],
    [
      'a footnote by its text',
      'نص[^1]\n\n[^1]: ملاحظة',
      `<p data-line="0" dir="rtl">نص<sup class="footnote-ref"><a href="#user-content-fn-1" id="user-content-fnref-1">1</a></sup></p>\n<section class="footnotes">\n<hr>\n<ol>\n<li dir="rtl" id="user-content-fn-1">ملاحظة${backref('1')}</ol>\n</section>\n`,
    ],
    [
      'code says none: the style sheet keeps it left to right',
      '- عربي\n\n  ```\n  عربي\n  ```',
      '<ul data-line="0" dir="rtl">\n<li data-line="0">\n<p data-line="0">عربي</p>\n<pre class="code" data-line="2"><code>عربي\n</code></pre>\n</li>\n</ul>\n',
    ],
  ]);
});

describe('needsEnhance', () => {
  test.each([
    ['```js\nx\n```', true],
    ['```\nx\n```', false],
    ['$x$', true],
    ['```mermaid\ngraph\n```', true],
    ['![a](a.png)', true],
    ['![a](https://x/a.png)', false],
    ['plain *text*', false],
  ])('%j: %s', (markdown, needed) => {
    const root = document.createElement('div');
    root.innerHTML = renderMarkdown(markdown);
    expect(needsEnhance(root)).toBe(needed);
  });
});

describe('rendering never fails', () => {
  // Unbalanced and half-written constructs of every kind, cut at every point.
  const text =
    '---\na\n---\n# H $x\n> [!tip] t\n> - [x] ==a\n$$\n\\frac{1\n```js\n<div><img src="a.png"\n[^1] ![a](b\n[^1]: n[^1]\n| a |\n|-|\n';
  test('on every prefix of a mixed document', () => {
    for (let i = 0; i <= text.length; i++) expect(typeof renderMarkdown(text.slice(0, i))).toBe('string');
  });
});
