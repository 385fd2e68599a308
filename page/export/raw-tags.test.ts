// @vitest-environment jsdom
// A raw tag may be dropped by the sanitiser, never the writer's text after it:
// every element name the sanitiser knows, as an opening tag alone on a line,
// unclosed inside a paragraph, and as a closing tag alone, in the reading view
// and in the exported document.
import { describe, expect, test, vi } from 'vitest';

vi.mock('../render/diagram', () => ({ drawDiagram: async () => ({ error: 'not here' }) }));
const { renderMarkdown } = await import('../render/markdown');
const { exportDocumentHtml } = await import('./export');

// The names as the sanitiser's own tables list them (HTML, SVG, MathML, allowed or not).
async function knownNames(): Promise<string[]> {
  const fs = (await import(/* @vite-ignore */ 'node:' + 'fs')) as {
    readFileSync(path: string, encoding: 'utf8'): string;
  };
  const source = fs.readFileSync('node_modules/dompurify/dist/purify.es.mjs', 'utf8');
  const names = new Set<string>();
  for (const table of ['html$1', 'svg$1', 'svgFilters', 'svgDisallowed', 'mathMl$1', 'mathMlDisallowed']) {
    const at = source.indexOf(`const ${table} = freeze([`);
    expect(at, table).toBeGreaterThan(0);
    const list = source.slice(at, source.indexOf(']);', at));
    for (const [, name] of list.matchAll(/"([^"]+)"/g)) names.add(name.toLowerCase());
  }
  return [...names].sort();
}
const NAMES = await knownNames();

const CASES: [string, (name: string) => string][] = [
  ['opening tag alone on a line', (n) => `Before the tag.\n\n<${n}>\n\nAfter the tag.\n`],
  ['unclosed inside a paragraph', (n) => `Before the tag <${n}> in the same paragraph.\n\nAfter the tag.\n`],
  ['closing tag alone on a line', (n) => `Before the tag.\n\n</${n}>\n\nAfter the tag.\n`],
];

const textOf = (html: string) => {
  const box = document.createElement('div');
  box.innerHTML = html;
  return box.textContent ?? '';
};

describe('the text after a raw tag', () => {
  test('the sanitiser knows hundreds of names, the troublesome ones among them', () => {
    expect(NAMES.length).toBeGreaterThan(200);
    for (const name of ['mtext', 'mi', 'desc', 'foreignobject', 'annotation-xml', 'div', 'svg', 'math'])
      expect(NAMES).toContain(name);
  });

  describe.each(CASES)('%s', (_kind, doc) => {
    test('is in the reading view for every name', () => {
      const lost = NAMES.filter((name) => {
        const text = textOf(renderMarkdown(doc(name)));
        return !text.includes('Before the tag') || !text.includes('After the tag.');
      });
      expect(lost).toEqual([]);
    });

    test('is in the exported document for every name', async () => {
      const lost: string[] = [];
      for (const name of NAMES) {
        const page = new DOMParser().parseFromString(await exportDocumentHtml(doc(name), 'Tags'), 'text/html');
        const text = page.body.textContent ?? '';
        if (!text.includes('Before the tag') || !text.includes('After the tag.')) lost.push(name);
      }
      expect(lost).toEqual([]);
    });
  });

  test('an unclosed formula name in a paragraph keeps the rest of the paragraph', () => {
    expect(textOf(renderMarkdown('One <mtext> two <mi> three.\n'))).toContain('two  three.');
  });
});
