// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { cleanStyle, sanitizeDiagramSvg, sanitizeFormulaHtml } from './drawing-sanitize';

describe('style text', () => {
  test.each([
    ['@import url(http://evil/x.css); .a{fill:red}', ' .a{fill:red}'],
    ['.a{fill:url(#grad)}', '.a{fill:url(#grad)}'],
    ['.a{fill:url( "#grad" )}', '.a{fill:url( "#grad" )}'],
    ['.a{background:url(http://evil/x.png)}', '.a{background:none}'],
    ["background:url('//evil/x.png') no-repeat", 'background:none no-repeat'],
    ['background:url(data:image/png;base64,AAAA)', 'background:none'],
    ['width:expression(alert(1))', 'width:(alert(1))'],
    ['color:red;background:javascript:alert(1);margin:0', 'color:red;margin:0'],
    ['color:red;-moz-binding:url(x.xml#b)', 'color:red;'],
    // Escapes that spell the forbidden words are read as those words.
    ['background:\\75rl(http://evil/x.png)', 'background:none'],
    ['background:\\000075 rl(http://evil/x.png)', 'background:none'],
    ['@\\69mport "http://evil/x.css";.a{}', '.a{}'],
    ['background:u/**/rl(http://evil)', 'background:none'],
    // Escapes in strings that do not spell anything stay as written.
    ['content:"\\201C"', 'content:"\\201C"'],
  ])('%s', (input, output) => {
    expect(cleanStyle(input)).toBe(output);
  });
});

describe('diagram SVG', () => {
  test.each([
    [
      'link to a web address',
      '<svg><a href="https://evil.example/"><text>t</text></a></svg>',
      '<svg><text>t</text></svg>',
    ],
    [
      'links to fragments stay, other links go',
      '<svg><linearGradient id="g" href="#base"></linearGradient><linearGradient xlink:href="http://evil/x.svg#a"></linearGradient>' +
        '<text><textPath xlink:href="#p">t</textPath><textPath href="javascript:alert(1)">u</textPath></text></svg>',
      '<svg><linearGradient id="g" href="#base"></linearGradient><linearGradient></linearGradient>' +
        '<text><textPath xlink:href="#p">t</textPath><textPath>u</textPath></text></svg>',
    ],
    ['script', '<svg><script>alert(1)</script><g></g></svg>', '<svg><g></g></svg>'],
    [
      'event attributes',
      '<svg><rect onerror="alert(1)" onclick="alert(2)" width="3"></rect></svg>',
      '<svg><rect width="3"></rect></svg>',
    ],
    [
      'style element',
      '<svg><style>@import url(http://x/a.css);#g .n{fill:url(#p);stroke:url(http://x/b)}</style></svg>',
      '<svg><style>#g .n{fill:url(#p);stroke:none}</style></svg>',
    ],
    [
      'style attribute',
      '<svg><rect style="fill:url(https://x/p.png);behavior:expression(alert(1))"></rect></svg>',
      '<svg><rect style="fill:none;behavior:(alert(1))"></rect></svg>',
    ],
    [
      'outside resources and animation',
      '<svg><image href="http://x/a.png"></image><filter><feImage href="http://x/b.png"></feImage></filter>' +
        '<animate attributeName="href" to="javascript:alert(1)"></animate><set attributeName="onload" to="alert(1)"></set></svg>',
      '<svg><filter></filter></svg>',
    ],
    [
      'HTML labels inside foreignObject',
      '<svg><foreignObject width="9"><div class="l" onclick="x()">hi<img src="x" onerror="y()"><iframe src="http://x"></iframe></div></foreignObject></svg>',
      '<svg><foreignObject width="9"><div class="l">hi</div></foreignObject></svg>',
    ],
    [
      'forms',
      '<svg><foreignObject><form action="http://x"><input><button formaction="http://x">b</button></form></foreignObject></svg>',
      '<svg><foreignObject>b</foreignObject></svg>',
    ],
  ])('%s', (_name, input, output) => {
    expect(sanitizeDiagramSvg(input)).toBe(output);
  });

  test('a clean Mermaid-like drawing keeps its shapes, ids and style', () => {
    const svg =
      '<svg id="mirn-diagram-1" width="100%" viewBox="0 0 10 10" style="max-width: 80px;"><style>#mirn-diagram-1 .node rect{fill:#e5dfd3;}</style>' +
      '<defs><marker id="arrow"><path d="M0,0 L1,1"></path></marker></defs>' +
      '<g class="node"><rect x="1" y="1" width="8" height="8"></rect><text x="2" y="5">Start</text></g>' +
      '<path marker-end="url(#arrow)" d="M1,1 L9,9"></path></svg>';
    expect(sanitizeDiagramSvg(svg)).toBe(svg);
  });
});

describe('formula markup', () => {
  test.each([
    ['links', '<span class="x"><a href="http://evil">y</a></span>', '<span class="x">y</span>'],
    [
      'href on MathML',
      '<math><mi href="http://evil">x</mi><mi xlink:href="#a">y</mi></math>',
      '<math><mi>x</mi><mi>y</mi></math>',
    ],
    ['style elements', '<span><style>*{background:red}</style>a</span>', '<span>a</span>'],
    [
      'use and foreignObject in SVG',
      '<svg><use href="#a"></use><foreignObject><p>x</p></foreignObject><path d="M0 0"></path></svg>',
      '<svg><path d="M0 0"></path></svg>',
    ],
    [
      'inline styles are cleaned, not dropped',
      '<span style="height:0.68em;background:url(http://x)">a</span>',
      '<span style="height:0.68em;background:none">a</span>',
    ],
    ['pictures', '<span><img src="http://x/a.png" onerror="alert(1)">b</span>', '<span>b</span>'],
  ])('%s', (_name, input, output) => {
    expect(sanitizeFormulaHtml(input)).toBe(output);
  });
});
