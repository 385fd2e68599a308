// @vitest-environment jsdom
// Every CommonMark example through renderMarkdown. The
// output differs from the reference only where Mirn means it to: the
// differences are either undone by `comparable` (marks the reading view and
// the enhancement step use) or listed below with their reason. Any other
// difference, and any listed one that goes away, fails.
import { describe, expect, it } from 'vitest';
import commonmark from 'commonmark-spec';
import { renderMarkdown } from './markdown';

const { tests } = commonmark;

const INTENDED: Record<string, number[]> = {
  'a first line of three dashes starts front matter': [96],
  'sanitising: unknown and forbidden elements, comments, processing instructions, CDATA, attributes and ids': [
    150, 153, 154, 163, 169, 170, 171, 172, 173, 176, 177, 178, 179, 180, 182, 183, 201, 308, 309, 491, 501, 524, 536,
    613, 614, 615, 616, 617, 625, 626, 627, 628, 629,
  ],
  'links whose scheme the sanitiser does not allow lose their address': [596, 598, 599, 601],
  'bare web and mail addresses become links': [602, 608, 611, 612],
  'a raw picture becomes a placeholder with its alternative text': [475],
};

// Undoes the differences every document has: line numbers, heading anchors,
// code-block marks, anchor-only paragraphs and picture placeholders.
function comparable(html: string): string {
  const box = document.createElement('div');
  box.innerHTML = html;
  for (const el of [...box.querySelectorAll('*')]) {
    el.removeAttribute('data-line');
    if (/^H[1-6]$/.test(el.tagName)) el.removeAttribute('id');
    if (el.tagName === 'PRE') {
      el.classList.remove('code');
      el.removeAttribute('data-lang');
    }
    if (el.tagName === 'P') el.classList.remove('anchor-only');
    if (el.getAttribute('class') === '') el.removeAttribute('class');
    if (el.matches('span.image-placeholder')) {
      const img = document.createElement('img');
      img.setAttribute('src', el.getAttribute('data-src') ?? '');
      img.setAttribute('alt', el.getAttribute('data-alt') ?? '');
      if (el.hasAttribute('title')) img.setAttribute('title', el.getAttribute('title')!);
      el.replaceWith(img);
    }
  }
  return box.innerHTML.replace(/\n/g, '').replace(/>\s+</g, '><').trim();
}

// The CommonMark examples write tabs as arrows.
const tabs = (text: string) => text.replace(/→/g, '\t');

describe('the CommonMark examples', () => {
  const intended = new Map(
    Object.entries(INTENDED).flatMap(([reason, numbers]) => numbers.map((n) => [n, reason] as const)),
  );

  it('are all there', () => {
    expect(tests.length).toBeGreaterThan(600);
  });

  it('render as the reference does, apart from the listed differences', () => {
    const unexpected: string[] = [];
    const gone: number[] = [];
    for (const example of tests) {
      const want = comparable(tabs(example.html));
      const got = comparable(renderMarkdown(tabs(example.markdown)));
      if (want !== got && !intended.has(example.number)) {
        unexpected.push(
          `#${example.number} ${example.section}\n  markdown: ${JSON.stringify(tabs(example.markdown))}\n  want: ${want}\n  got:  ${got}`,
        );
      }
      if (want === got && intended.has(example.number)) gone.push(example.number);
    }
    expect(unexpected).toEqual([]);
    expect(gone).toEqual([]);
  });

  it('keep nothing executable in the listed differences', () => {
    for (const number of intended.keys()) {
      const example = tests.find((t) => t.number === number)!;
      const box = document.createElement('div');
      box.innerHTML = renderMarkdown(tabs(example.markdown));
      expect(box.querySelector('script, style, textarea, iframe, object, form')).toBeNull();
      for (const el of box.querySelectorAll('*')) {
        for (const attr of el.getAttributeNames()) expect(attr.startsWith('on')).toBe(false);
      }
    }
  });
});
