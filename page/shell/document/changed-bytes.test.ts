import { describe, expect, it } from 'vitest';
import { RawText } from '../../editor/rawfield';
import type { EditorChange } from '../../editor/rawtext';
import { changedBytes, changedBytesBody, nameAhead, type ChangedBytes, type Digest } from './changed-bytes';
import { encodeDocument, type DocumentEncoding } from './codec';
import { mulberry32 } from '../../testing/random';

// The page's engine has WebCrypto; Node 18 keeps it in its crypto module.
const cryptoModule = 'node:crypto';
const subtle: SubtleCrypto =
  globalThis.crypto?.subtle ?? (await import(/* @vite-ignore */ cryptoModule)).webcrypto.subtle;
const digest: Digest = (bytes) => subtle.digest('SHA-256', bytes as BufferSource);
const sha = async (bytes: Uint8Array) =>
  [...new Uint8Array(await digest(bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');

function concat(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// What the host does with the edits, written plainly.
function applyEdits(held: Uint8Array, changes: ChangedBytes): Uint8Array {
  const inserted = concat(changes.inserted);
  const out: Uint8Array[] = [];
  let from = 0;
  let taken = 0;
  for (const [at, removed, added] of changes.edits) {
    expect(at).toBeGreaterThanOrEqual(from);
    out.push(held.subarray(from, at), inserted.subarray(taken, taken + added));
    taken += added;
    from = at + removed;
  }
  expect(taken).toBe(inserted.length);
  out.push(held.subarray(from));
  return concat(out);
}

async function expectNamesTheResult(changes: ChangedBytes, expected: Uint8Array): Promise<void> {
  expect(changes.size).toBe(expected.length);
  let at = 0;
  for (const [size, name] of changes.pieces) {
    expect(name).toBe(await sha(expected.subarray(at, at + size)));
    at += size;
  }
  expect(at).toBe(expected.length);
}

function random(seed: number) {
  const next = mulberry32(seed);
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(xs: readonly T[]) => xs[int(xs.length)];
  return { next, int, pick };
}

// Letters, every kind of line break, characters of two, three and four bytes.
const ALPHABET = ['a', 'b', ' ', '\n', '\r\n', '\r', 'é', '日', '😀', '\ufeff', '#'];

function text(r: ReturnType<typeof random>, length: number): string {
  let out = '';
  while (out.length < length) out += r.pick(ALPHABET);
  return out;
}

function edits(r: ReturnType<typeof random>, length: number): EditorChange[] {
  const changes: EditorChange[] = [];
  let at = 0;
  const count = 1 + r.int(4);
  for (let i = 0; i < count && at <= length; i++) {
    const from = at + r.int(Math.max(1, Math.floor((length - at) / 2)));
    if (from > length) break;
    // Short edits mostly; now and then one that crosses several pieces.
    const span = r.next() < 0.15 ? r.int(200) : r.int(6);
    const to = Math.min(length, from + span);
    changes.push({ from, to, insert: r.next() < 0.3 ? '' : text(r, r.int(r.next() < 0.1 ? 120 : 8)) });
    at = to + 1;
  }
  return changes;
}

describe('a save that carries only what changed', () => {
  const encodings: DocumentEncoding[] = ['utf-8', 'utf-16le', 'utf-16be'];

  it.each(encodings.flatMap((encoding) => [1, 2, 3, 4, 5, 6].map((seed) => [encoding, seed] as const)))(
    'gives the bytes of the whole text, %s, seed %i',
    async (encoding, seed) => {
      const r = random(seed * 7919 + encoding.length);
      const mark = seed % 3 === 0 ? '\ufeff' : '';
      const pieceSize = 8 + r.int(40);
      let value = RawText.of(mark + text(r, 300 + r.int(600)), pieceSize);
      const versions = [value];
      let held = value;
      let told = 0;
      for (let step = 0; step < 60; step++) {
        if (r.next() < 0.15 && versions.length > 1) {
          // Undo and redo set an earlier value outright.
          value = versions[r.int(versions.length)];
        } else {
          value = value.apply(edits(r, value.editorLength));
          versions.push(value);
        }
        if (r.next() < 0.4) continue;
        const changes = await changedBytes(held, value, encoding, digest);
        const expected = encodeDocument(value.toString(), encoding);
        if (changes) {
          told++;
          expect(changes.base).toBe(encodeDocument(held.toString(), encoding).length);
          expect(applyEdits(encodeDocument(held.toString(), encoding), changes)).toEqual(expected);
          await expectNamesTheResult(changes, expected);
        } else {
          expect(held.mark !== value.mark || value.toString().includes('\ud83d')).toBe(true);
        }
        held = value;
      }
      // The walk must have gone through the short path, not only around it.
      expect(told).toBeGreaterThan(0);
    },
  );

  it('sends the edited pieces alone, and names a piece once for every save it survives', async () => {
    let encodedAtAll = 0;
    const counting: Digest = (bytes) => {
      encodedAtAll += bytes.length;
      return digest(bytes);
    };
    const before = RawText.of('x'.repeat(1000) + '\n' + 'y'.repeat(1000), 100);
    const first = await changedBytes(before, before, 'utf-8', counting);
    expect(first!.edits).toEqual([]);
    expect(first!.encoded).toBe(2001);
    const after = before.apply([{ from: 1500, to: 1501, insert: 'Z' }]);
    const second = await changedBytes(before, after, 'utf-8', counting);
    expect(second!.edits).toHaveLength(1);
    const [at, removed, added] = second!.edits[0];
    expect(at).toBeLessThanOrEqual(1500);
    expect(removed).toBe(added);
    expect(removed).toBeLessThan(300);
    expect(second!.encoded).toBe(added);
    expect(encodedAtAll).toBe(2001 + added);
  });

  it('names a text ahead, so that its save encodes only the edit; and stops when told', async () => {
    const value = RawText.of('\ufeff' + 'ab\r\n'.repeat(500), 64);
    await nameAhead(value, 'utf-16le', () => false, digest);
    const after = value.apply([{ from: 30, to: 31, insert: 'Q' }]);
    const changes = (await changedBytes(value, after, 'utf-16le', digest))!;
    expect(changes.encoded).toBe(changes.edits.reduce((n, [, , added]) => n + added, 0));
    await expectNamesTheResult(changes, encodeDocument(after.toString(), 'utf-16le'));

    const other = RawText.of('cd\n'.repeat(500), 64);
    let asked = 0;
    await nameAhead(other, 'utf-8', () => ++asked > 2, digest);
    const unnamed = (await changedBytes(other, other, 'utf-8', digest))!;
    expect(unnamed.encoded).toBeGreaterThan(1000);
  });

  it.each([
    ['a mark added', 'abc', '\ufeffabc'],
    ['a mark removed', '\ufeffabc', 'abc'],
  ])('sends the whole text when %s', async (_what, from, to) => {
    const before = RawText.of(from, 8);
    const after = RawText.of(to, 8);
    expect(await changedBytes(before, after, 'utf-8', digest)).toBeNull();
  });

  it('never cuts a surrogate pair between pieces, so such a text still goes in edits', async () => {
    const before = RawText.of('😀'.repeat(200), 7);
    const after = before.apply([{ from: 10, to: 12, insert: 'é' }]);
    const changes = await changedBytes(before, after, 'utf-16le', digest);
    expect(changes).not.toBeNull();
    expect(applyEdits(encodeDocument(before.toString(), 'utf-16le'), changes!)).toEqual(
      encodeDocument(after.toString(), 'utf-16le'),
    );
  });

  it('writes the description as one line before the bytes', async () => {
    const before = RawText.of('one\r\ntwo\r\n', 4);
    const after = before.apply([{ from: 4, to: 7, insert: 'TWO' }]);
    const changes = (await changedBytes(before, after, 'utf-8', digest))!;
    const [head, ...rest] = changedBytesBody(changes);
    const line = new TextDecoder().decode(head);
    expect(line.endsWith('\n')).toBe(true);
    expect(line.indexOf('\n')).toBe(line.length - 1);
    expect(JSON.parse(line)).toEqual({
      base: changes.base,
      size: changes.size,
      edits: changes.edits,
      pieces: changes.pieces,
    });
    expect(new TextDecoder().decode(concat(rest))).toContain('TWO');
  });
});
