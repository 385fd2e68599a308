import { describe, expect, it } from 'vitest';
import { mulberry32 } from '../../testing/random';
import { decodeDocument } from '../document/codec';
import { compareInPieces, compareNow, splitWords, type Comparison, type Part } from './compare';
import { sideText } from './rows';

const changes = (c: Comparison) => c.parts.filter((p) => p.kind !== 'same');
// Each side of the comparison gives back its text exactly.
function expectSides(c: Comparison, earlier: string, later: string): void {
  expect(sideText(c.parts, 'del')).toBe(earlier);
  expect(sideText(c.parts, 'ins')).toBe(later);
}

const WORDS = [
  'the',
  'quick',
  'brown',
  'fox',
  'jumps',
  'over',
  'lazy',
  'dog',
  'and',
  'writes',
  'a',
  'long',
  'letter',
  'home',
];
function prose(random: () => number, paragraphs: number): string {
  const out: string[] = [];
  for (let p = 0; p < paragraphs; p++) {
    const n = 4 + Math.floor(random() * 30);
    const words: string[] = [];
    for (let w = 0; w < n; w++) words.push(WORDS[Math.floor(random() * WORDS.length)]);
    out.push(`${p % 7 === 0 ? '## ' : ''}Paragraph ${p}: ${words.join(' ')}.\n\n`);
  }
  return out.join('');
}

describe('comparing two texts', () => {
  it('marks only the words that differ within a line', () => {
    const c = compareNow('The quick brown fox jumps.\nSecond line.\n', 'The slow brown fox leaps.\nSecond line.\n');
    expect(c.parts).toEqual<Part[]>([
      { kind: 'same', text: 'The ' },
      { kind: 'del', text: 'quick' },
      { kind: 'ins', text: 'slow' },
      { kind: 'same', text: ' brown fox ' },
      { kind: 'del', text: 'jumps' },
      { kind: 'ins', text: 'leaps' },
      { kind: 'same', text: '.\nSecond line.\n' },
    ]);
    expect([c.added, c.removed]).toEqual([2, 2]);
  });

  it('takes neighbouring changed words, and the spaces between them, as one change', () => {
    const c = compareNow('one two three four\n', 'one six seven four\n');
    expect(changes(c)).toEqual([
      { kind: 'del', text: 'two three' },
      { kind: 'ins', text: 'six seven' },
    ]);
  });

  it('shows a moved paragraph as taken out in one place and put in at the other, and nothing else', () => {
    const random = mulberry32(7);
    const paragraphs = prose(random, 40).split(/(?<=\n\n)/);
    const moved = paragraphs.splice(5, 1)[0];
    const earlier = [...paragraphs.slice(0, 5), moved, ...paragraphs.slice(5)].join('');
    const later = [...paragraphs.slice(0, 30), moved, ...paragraphs.slice(30)].join('');
    const c = compareNow(earlier, later);
    expect(changes(c)).toEqual([
      { kind: 'del', text: moved },
      { kind: 'ins', text: moved },
    ]);
    const words = moved.match(/[\p{L}\p{N}]+/gu)!.length;
    expect([c.added, c.removed]).toEqual([words, words]);
    expectSides(c, earlier, later);
  });

  it('shows an emptied document as all of it removed', () => {
    const earlier = '# Notes\n\nEvery word of twenty kilobytes, gone.\n';
    const c = compareNow(earlier, '');
    expect(c.parts).toEqual([{ kind: 'del', text: earlier }]);
    expect([c.added, c.removed]).toEqual([0, 7]);
    expect(compareNow('', earlier).parts).toEqual([{ kind: 'ins', text: earlier }]);
    expect(compareNow('', '').parts).toEqual([]);
  });

  it('compares CRLF and UTF-16 documents as text: no line-break, mark or encoding differences', () => {
    const utf16 = (text: string) => {
      const out = new Uint8Array(2 + text.length * 2);
      out.set([0xff, 0xfe]);
      for (let i = 0; i < text.length; i++)
        [out[2 + 2 * i], out[3 + 2 * i]] = [text.charCodeAt(i) & 0xff, text.charCodeAt(i) >> 8];
      return out;
    };
    const version = decodeDocument(utf16('# Café\r\nline two\r\nline three\r\n')).text;
    expect(version.startsWith('\ufeff')).toBe(true);
    const c = compareNow(version, '# Café\nline 2\nline three\n');
    expect(changes(c)).toEqual([
      { kind: 'del', text: 'two' },
      { kind: 'ins', text: '2' },
    ]);
    for (const part of c.parts) expect(part.text).not.toMatch(/[\r\ufeff]/);
    expect(changes(compareNow('a\r\nb\rc\n', '\ufeffa\nb\nc\n'))).toEqual([]);
  });

  it('gives both texts back from any edits (seeded)', () => {
    const random = mulberry32(20250301);
    for (let round = 0; round < 40; round++) {
      const earlier = prose(random, 1 + Math.floor(random() * 30));
      const tokens = splitWords(earlier);
      for (let e = Math.floor(random() * 12); e > 0; e--) {
        const at = Math.floor(random() * (tokens.length + 1));
        const pick = random();
        if (pick < 0.4) tokens.splice(at, 1 + Math.floor(random() * 5));
        else if (pick < 0.8) tokens.splice(at, 0, ' ', WORDS[Math.floor(random() * WORDS.length)]);
        else tokens.splice(at, 0, '\n\nNew paragraph here.\n\n');
      }
      const later = tokens.join('');
      const c = compareNow(earlier, later);
      expectSides(c, earlier, later);
      // Neighbours are never of one kind.
      for (let i = 1; i < c.parts.length; i++) expect(c.parts[i].kind === c.parts[i - 1].kind).toBe(false);
    }
  });

  it('compares two 10 MiB texts in short steps with turns between, and stops when asked', async () => {
    const random = mulberry32(10);
    const earlier = prose(random, 120_000);
    expect(earlier.length).toBeGreaterThan(10 << 20);
    const lines = earlier.split('\n');
    // A word changed every few thousand lines, and a paragraph moved from the start to the end.
    let edited = 0;
    for (let i = 100; i < lines.length; i += 3000) {
      lines[i] = lines[i].replace(/^((?:## )?Paragraph \d+:)/, '$1 changed');
      edited++;
    }
    const moved = lines.splice(4, 2);
    lines.push(...moved);
    const later = lines.join('\n');
    let turns = 0;
    const c = await compareInPieces(earlier, later, { between: async () => void turns++, sliceMs: 0 });
    expect(turns).toBeGreaterThan(50);
    expectSides(c, earlier, later);
    const changed = changes(c);
    expect(changed.length).toBeLessThan(2 * 90);
    expect(changed.filter((p) => p.kind === 'ins' && p.text.trim() === 'changed').length).toBe(edited);

    const stop = new AbortController();
    let after = 0;
    const stopped = compareInPieces(earlier, later, {
      sliceMs: 0,
      signal: stop.signal,
      between: async () => {
        if (++after === 3) stop.abort();
      },
    });
    await expect(stopped).rejects.toThrow('The comparison was stopped.');
    expect(after).toBe(3);
  });

  it('takes a rewrite with no line in common as replaced whole', () => {
    const earlier = Array.from({ length: 3000 }, (_, i) => `old line ${i}`).join('\n');
    const later = Array.from({ length: 3000 }, (_, i) => `new row ${i}`).join('\n');
    const c = compareNow(earlier, later);
    expectSides(c, earlier, later);
    expect(c.added).toBeGreaterThan(0);
  });
});
