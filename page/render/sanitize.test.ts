// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { renderMarkdown } from './markdown';

const ACTIVE =
  'script, style, form, svg, math, iframe, frame, object, embed, img, input, button, textarea, select, ' +
  'meta, link, base, video, audio, source, template, noscript, xmp, portal, dialog, applet, isindex';

// Browsers drop tabs and line breaks inside addresses, so compare without them.
const DANGEROUS_URL = /^(?:javascript|vbscript|data:text\/html)/i;

function problems(html: string): string[] {
  const doc = new DOMParser().parseFromString(`<!doctype html><body>${html}`, 'text/html');
  const found: string[] = [];
  for (const el of doc.body.querySelectorAll(ACTIVE)) found.push(`element ${el.tagName.toLowerCase()}`);
  for (const el of doc.body.querySelectorAll('*')) {
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on')) found.push(`handler ${name}`);
      if (name === 'style' || name === 'srcset') found.push(`attribute ${name}`);
      if ((name === 'id' || name === 'name') && !attr.value.startsWith('user-content-'))
        found.push(`${name} ${attr.value}`);
      // data-tex, data-alt and titles are text shown to the user, not addresses.
      if (name.startsWith('data-') || name === 'title' || name.startsWith('aria-')) continue;
      if (DANGEROUS_URL.test(attr.value.replace(/[\x00-\x20]/g, ''))) found.push(`${name}=${attr.value}`);
    }
  }
  return found;
}

const hostile: [string, string][] = [
  ['script block', '<script>alert(1)</script>'],
  ['script with a source, upper case', '<SCRIPT SRC=//x/y.js></SCRIPT>'],
  ['inline script', 'a <script>alert(1)</script> b'],
  ['style block', '<style>body{display:none}</style>'],
  ['style attribute', '<div style="background:url(javascript:alert(1))">x</div>'],
  ['picture with an error handler', '<img src=x onerror=alert(1)>'],
  ['handlers on a div', '<div onclick="alert(1)" onmouseover=alert(2)>x</div>'],
  ['handler on a tag across lines', '<div\nonclick=alert(1)>x</div>'],
  ['javascript link', '<a href="javascript:alert(1)">x</a>'],
  ['javascript link in mixed case', '<a href="JaVaScRiPt:alert(1)">x</a>'],
  ['javascript link with a tab entity', '<a href="java&#x09;script:alert(1)">x</a>'],
  ['javascript link with an entity', '<a href="&#106;avascript:alert(1)">x</a>'],
  ['vbscript link', '<a href="vbscript:msgbox(1)">x</a>'],
  ['Markdown javascript link', '[x](javascript:alert(1))'],
  ['Markdown javascript link with a reference', '[x][r]\n\n[r]: javascript:alert(1)'],
  ['Markdown data:text/html link', '[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)'],
  ['raw data:text/html link', '<a href="data:text/html,<script>alert(1)</script>">x</a>'],
  ['Markdown javascript picture', '![x](javascript:alert(1))'],
  ['Markdown data:text/html picture', '![x](data:text/html,hi)'],
  ['autolink with javascript', '<javascript:alert(1)>'],
  ['SVG with onload and script', '<svg onload=alert(1)><script>alert(1)</script></svg>'],
  ['SVG link', '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>'],
  ['inline SVG in a paragraph', 'a <svg><circle r=5 /></svg> b'],
  ['MathML confusion', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>'],
  ['MathML link', '<math href="javascript:alert(1)"><mi>x</mi></math>'],
  ['form with an action', '<form action="javascript:alert(1)"><input type=submit></form>'],
  ['button with formaction', '<button formaction="javascript:alert(1)">x</button>'],
  ['input with autofocus', '<input onfocus=alert(1) autofocus>'],
  ['meta refresh', '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">'],
  ['iframe', '<iframe src="javascript:alert(1)"></iframe>'],
  ['object and embed', '<object data="x.swf"></object><embed src="x.swf">'],
  ['base address', '<base href="javascript:/">'],
  ['style sheet link', '<link rel=stylesheet href=x.css>'],
  ['unclosed tags', '<div><p>unclosed <b>bold <i>it'],
  ['unclosed script', '<script>alert(1)'],
  ['comment hiding a script', '<!-- <script>alert(1)</script> -->'],
  ['comment that ends early', '<!--><script>alert(1)</script>-->'],
  ['comment inside a paragraph', 'a <!-- x --><script>alert(1)</script> b'],
  ['noscript breakout', '<noscript><p title="</noscript><img src=x onerror=alert(1)>">'],
  ['template', '<template><script>alert(1)</script></template>'],
  ['details toggle', '<details open ontoggle=alert(1)><summary>s</summary></details>'],
  ['video source', '<video><source onerror=alert(1)></video>'],
  ['audio', '<audio src=x onerror=alert(1)>'],
  ['focus handler', '<a href="#x" onfocus=alert(1) autofocus>x</a>'],
  ['xmp', '<xmp><script>alert(1)</script></xmp>'],
  ['table background', '<table><tr><td background="javascript:alert(1)">x</td></tr></table>'],
  ['isindex', '<isindex action=javascript:alert(1) type=image>'],
  ['code fence breakout', '```\n</code></pre><script>alert(1)</script>\n```'],
  ['math breakout', '$</span><script>alert(1)</script>$'],
  ['math block breakout', '$$\n</div><img src=x onerror=alert(1)>\n$$'],
  ['footnote text', 'a[^1]\n\n[^1]: <script>alert(1)</script><img src=x onerror=alert(1)>'],
  ['callout title', '> [!tip] <img src=x onerror=alert(1)>'],
  ['picture title breakout', '![a](x.png "\\"><script>alert(1)</script>")'],
  ['raw img with handler', '<img src="pics/a.png" onerror=alert(1) alt="a">'],
  ['code info breakout', '```"><script>alert(1)</script>\nx\n```'],
  ['DOM clobbering', '<form id="x"><input name="attributes"></form><div id="__proto__" name="constructor">y</div>'],
  ['anchor names', '<a name="top"></a><a id="user-content-kept"></a>'],
  ['heading ids', '# constructor\n# __proto__'],
];

describe('nothing executable survives', () => {
  test.each(hostile)('%s', (_name, markdown) => {
    expect(problems(renderMarkdown(markdown))).toEqual([]);
  });

  test('the checker itself sees the things it looks for', () => {
    expect(problems('<img src=x onerror=alert(1)><a href=" java\tscript:x" id="y">')).toEqual([
      'element img',
      'handler onerror',
      'href= java\tscript:x',
      'id y',
    ]);
  });
});

describe('what the sanitiser keeps', () => {
  test('ids and names get the prefix once, in-document links follow them', () => {
    const html = renderMarkdown(
      '<a id="user-content-kept"></a><a name="n"></a>\n\n[k](#kept) [n](#n) [x](#user-content-x) [top](#) [web](https://x.org/#a)',
    );
    expect(html).toContain('<a id="user-content-kept"></a><a name="user-content-n"></a>');
    expect(html).toContain(
      '<a href="#user-content-kept">k</a> <a href="#user-content-n">n</a> <a href="#user-content-x">x</a> <a href="#">top</a> <a href="https://x.org/#a">web</a>',
    );
  });

  test('harmless raw HTML stays', () => {
    expect(renderMarkdown('<kbd>Ctrl</kbd> <sub>2</sub> <abbr title="x">y</abbr>')).toBe(
      '<p data-line="0"><kbd>Ctrl</kbd> <sub>2</sub> <abbr title="x">y</abbr></p>\n',
    );
  });
});
