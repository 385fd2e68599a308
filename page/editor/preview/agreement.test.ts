// @vitest-environment jsdom
// Write mode and the reading view read the same text the same way: the bare
// addresses each takes for a link, and the highlights each draws.
import { describe, expect, it } from 'vitest';
import { analyse } from './preview';
import { stateOf } from '../../testing/preview-fixture';
import { renderMarkdown } from '../../render/markdown';

function write(text: string) {
  const state = stateOf(text);
  const record = analyse(state, { from: 0, to: state.doc.length });
  return {
    links: record.marks.filter((m) => m.cls === 'cm-link').map((m) => state.doc.sliceString(m.from, m.to)),
    highlights: record.spans.filter((s) => s.kind === 'highlight').length,
  };
}

function read(text: string) {
  const box = document.createElement('div');
  box.innerHTML = renderMarkdown(text);
  return {
    links: [...box.querySelectorAll('a')].map((a) => a.textContent),
    highlights: box.querySelectorAll('mark').length,
  };
}

describe('Write and Read agree', () => {
  it.each([
    ['visit www.example.com now', ['www.example.com']],
    ['a newer name: www.example.dev.', ['www.example.dev']],
    ['(see www.a.org/x)', ['www.a.org/x']],
    ['www.example.com/a_(b)?', ['www.example.com/a_(b)']],
    ['see example.com and notes.md', []],
    ['www.example alone', []],
    ['www.a_b.org', []],
    ['WWW.EXAMPLE.COM', []],
    ['https://example.org/x', ['https://example.org/x']],
  ])('on the bare addresses in %j', (text, links) => {
    expect(read(text).links).toEqual(links);
    expect(write(text).links).toEqual(links);
  });

  it.each([
    ['==yes==', 1],
    ['\\==escaped== and ==yes==', 1],
    ['=\\=no==', 0],
    ['==a \\= b==', 1],
    ['\\\\==real==', 1],
    ['==a== x ==b c==', 2],
    ['== a ==', 0],
  ])('on the highlights in %j', (text, count) => {
    expect(read(text).highlights).toBe(count);
    expect(write(text).highlights).toBe(count);
  });

  it('on highlights in a footnote, escaped or not', () => {
    const box = document.createElement('div');
    box.innerHTML = renderMarkdown('See[^1].\n\n[^1]: \\==no== but ==yes==');
    expect([...box.querySelectorAll('.footnotes mark')].map((m) => m.textContent)).toEqual(['yes']);
  });
});
