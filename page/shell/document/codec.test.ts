import { mulberry32 } from '../../testing/random';
import { describe, expect, it } from 'vitest';
import {
  decodeDocument,
  DocumentDecodeError,
  encodeDocument,
  encodeDocumentSlices,
  MAX_DOCUMENT_BYTES,
  sniffEncoding,
  type DocumentEncoding,
} from './codec';

const TOO_LARGE = 'Mirn opens files up to 64 MB.';
const INCOMPLETE = 'This UTF-16 file is incomplete. It has not been changed.';
const DAMAGED = 'This UTF-16 file has damaged characters. It has not been changed.';
const NOT_TEXT = 'This file is not UTF-8 or UTF-16. It has not been changed.';

const bytes = (...values: number[]) => new Uint8Array(values);
const hex = (data: Uint8Array) => Array.from(data, (b) => b.toString(16).padStart(2, '0')).join(' ');

function failure(input: Uint8Array): string {
  try {
    decodeDocument(input);
  } catch (err) {
    expect(err).toBeInstanceOf(DocumentDecodeError);
    return (err as Error).message;
  }
  throw new Error(`accepted ${hex(input)}`);
}

describe('decodeDocument', () => {
  const accepted: [string, Uint8Array, string, DocumentEncoding][] = [
    ['empty file', bytes(), '', 'utf-8'],
    ['plain UTF-8', bytes(0x61, 0x0d, 0x0a, 0x62), 'a\r\nb', 'utf-8'],
    ['UTF-8 with a mark keeps it as U+FEFF', bytes(0xef, 0xbb, 0xbf, 0x61, 0x0d), '\ufeffa\r', 'utf-8'],
    ['UTF-8 of every length', bytes(0x24, 0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x98, 0x80), '$é€😀', 'utf-8'],
    ['UTF-8 U+FEFF inside the text', bytes(0x61, 0xef, 0xbb, 0xbf), 'a\ufeff', 'utf-8'],
    ['UTF-8 largest scalar U+10FFFF', bytes(0xf4, 0x8f, 0xbf, 0xbf), '\u{10ffff}', 'utf-8'],
    ['UTF-8 U+FFFE and U+FFFF', bytes(0xef, 0xbf, 0xbe, 0xef, 0xbf, 0xbf), '\ufffe\uffff', 'utf-8'],
    ['a lone FE is not a mark', bytes(0x61), 'a', 'utf-8'],
    ['only FF FE: empty UTF-16LE', bytes(0xff, 0xfe), '\ufeff', 'utf-16le'],
    ['only FE FF: empty UTF-16BE', bytes(0xfe, 0xff), '\ufeff', 'utf-16be'],
    ['UTF-16LE with CRLF', bytes(0xff, 0xfe, 0x61, 0, 0x0d, 0, 0x0a, 0, 0xe9, 0), '\ufeffa\r\né', 'utf-16le'],
    ['UTF-16BE with lone CR', bytes(0xfe, 0xff, 0, 0x61, 0, 0x0d, 0x20, 0xac), '\ufeffa\r€', 'utf-16be'],
    ['UTF-16BE pair D800 DC00', bytes(0xfe, 0xff, 0xd8, 0x00, 0xdc, 0x00), '\ufeff\u{10000}', 'utf-16be'],
    ['UTF-16LE pair DBFF DFFF', bytes(0xff, 0xfe, 0xff, 0xdb, 0xff, 0xdf), '\ufeff\u{10ffff}', 'utf-16le'],
    ['UTF-16LE second mark kept', bytes(0xff, 0xfe, 0xff, 0xfe), '\ufeff\ufeff', 'utf-16le'],
    ['UTF-16LE NUL', bytes(0xff, 0xfe, 0, 0), '\ufeff\u0000', 'utf-16le'],
  ];
  it.each(accepted)('%s', (_name, input, text, encoding) => {
    expect(decodeDocument(input)).toEqual({ text, encoding });
    expect(sniffEncoding(input)).toBe(encoding);
  });

  it('takes an ArrayBuffer and a view into a larger buffer', () => {
    const buffer = bytes(0x00, 0xff, 0xfe, 0x41, 0x00, 0x00).buffer;
    expect(decodeDocument(buffer.slice(1, 5))).toEqual({ text: '\ufeffA', encoding: 'utf-16le' });
    expect(decodeDocument(new Uint8Array(buffer, 1, 4))).toEqual({ text: '\ufeffA', encoding: 'utf-16le' });
  });

  const refused: [string, Uint8Array, string][] = [
    ['UTF-16LE odd length', bytes(0xff, 0xfe, 0x61), INCOMPLETE],
    ['UTF-16BE odd length', bytes(0xfe, 0xff, 0x00, 0x61, 0x00), INCOMPLETE],
    ['odd length wins over a damaged unit', bytes(0xff, 0xfe, 0x00, 0xdc, 0x00), INCOMPLETE],
    ['UTF-16BE lone low surrogate', bytes(0xfe, 0xff, 0xdc, 0x00), DAMAGED],
    ['UTF-16BE high surrogate at the end', bytes(0xfe, 0xff, 0xd8, 0x00), DAMAGED],
    ['UTF-16LE high surrogate then a letter', bytes(0xff, 0xfe, 0x00, 0xd8, 0x61, 0x00), DAMAGED],
    ['UTF-16LE two high surrogates', bytes(0xff, 0xfe, 0x00, 0xd8, 0x00, 0xd8, 0x00, 0xdc), DAMAGED],
    ['UTF-16LE low before high', bytes(0xff, 0xfe, 0x00, 0xdc, 0x00, 0xd8), DAMAGED],
    ['UTF-16LE two low surrogates', bytes(0xff, 0xfe, 0x00, 0xdc, 0x00, 0xdc), DAMAGED],
    ['UTF-16BE low surrogate then a letter', bytes(0xfe, 0xff, 0xdf, 0xff, 0x00, 0x61), DAMAGED],
    ['Windows-1252 é', bytes(0x43, 0x61, 0x66, 0xe9), NOT_TEXT],
    ['a single FF', bytes(0xff), NOT_TEXT],
    ['FF followed by something else', bytes(0xff, 0x61), NOT_TEXT],
    ['overlong NUL', bytes(0xc0, 0x80), NOT_TEXT],
    ['overlong three-byte form', bytes(0xe0, 0x80, 0xaf), NOT_TEXT],
    ['encoded surrogate', bytes(0xed, 0xa0, 0x80), NOT_TEXT],
    ['above U+10FFFF', bytes(0xf4, 0x90, 0x80, 0x80), NOT_TEXT],
    ['truncated sequence at the end', bytes(0x61, 0xe2, 0x82), NOT_TEXT],
    ['stray continuation byte', bytes(0x61, 0x80, 0x62), NOT_TEXT],
  ];
  it.each(refused)('refuses %s', (_name, input, message) => {
    expect(failure(input)).toBe(message);
  });

  it('opens exactly 64 MiB and refuses one byte more, before looking at the content', () => {
    const limit = new Uint8Array(MAX_DOCUMENT_BYTES);
    limit[MAX_DOCUMENT_BYTES - 1] = 0x7a;
    const decoded = decodeDocument(limit);
    expect(decoded.text.length).toBe(67_108_864);
    expect(decoded.text.endsWith('\u0000z')).toBe(true);
    // Odd length behind a UTF-16 mark: without the size rule this would be "incomplete".
    const over = new Uint8Array(67_108_865);
    over[0] = 0xff;
    over[1] = 0xfe;
    expect(failure(over)).toBe(TOO_LARGE);
  });
});

describe('encodeDocument', () => {
  const cases: [string, string, DocumentEncoding, Uint8Array][] = [
    ['UTF-8 without a mark adds none', 'a\nb', 'utf-8', bytes(0x61, 0x0a, 0x62)],
    ['UTF-8 keeps its mark and CRLF', '\ufeffa\r\n', 'utf-8', bytes(0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x0a)],
    ['UTF-8 astral', 'é😀', 'utf-8', bytes(0xc3, 0xa9, 0xf0, 0x9f, 0x98, 0x80)],
    ['UTF-16LE low byte first', '\ufeffa\r\n€', 'utf-16le', bytes(0xff, 0xfe, 0x61, 0, 0x0d, 0, 0x0a, 0, 0xac, 0x20)],
    ['UTF-16BE high byte first', '\ufeffa\r€', 'utf-16be', bytes(0xfe, 0xff, 0, 0x61, 0, 0x0d, 0x20, 0xac)],
    ['UTF-16BE surrogate pair', '\ufeff😀', 'utf-16be', bytes(0xfe, 0xff, 0xd8, 0x3d, 0xde, 0x00)],
    ['UTF-16LE adds no mark', 'a', 'utf-16le', bytes(0x61, 0x00)],
    ['lone high surrogate becomes U+FFFD in UTF-16LE', 'a\ud800b', 'utf-16le', bytes(0x61, 0, 0xfd, 0xff, 0x62, 0)],
    ['lone low surrogate becomes U+FFFD in UTF-16BE', '\udc00', 'utf-16be', bytes(0xff, 0xfd)],
    ['high surrogate at the end becomes U+FFFD', 'a\ud83d', 'utf-16le', bytes(0x61, 0, 0xfd, 0xff)],
    ['lone surrogate becomes U+FFFD in UTF-8', 'a\udc00', 'utf-8', bytes(0x61, 0xef, 0xbf, 0xbd)],
  ];
  it.each(cases)('%s', (_name, raw, encoding, expected) => {
    expect(hex(encodeDocument(raw, encoding))).toBe(hex(expected));
  });

  it('writes a damaged text so that it can be read back', () => {
    for (const encoding of ['utf-8', 'utf-16le', 'utf-16be'] as const) {
      const mark = encoding === 'utf-8' ? '' : '\ufeff';
      expect(decodeDocument(encodeDocument(`${mark}x\udc00\ud800`, encoding)).text).toBe(`${mark}x\ufffd\ufffd`);
    }
  });
});

// ---- round trip over random accepted files ----

type Rng = () => number;
const int = (rng: Rng, lo: number, hi: number) => lo + Math.floor(rng() * (hi - lo + 1));

// Builds valid UTF-8 byte by byte from the byte ranges of well-formed sequences,
// not through any encoder, so the generator shares nothing with the code tested.
function randomUtf8(rng: Rng): Uint8Array {
  const out: number[] = [];
  if (rng() < 0.3) out.push(0xef, 0xbb, 0xbf);
  const count = int(rng, 0, 40);
  const cont = () => int(rng, 0x80, 0xbf);
  for (let i = 0; i < count; i++) {
    const kind = int(rng, 0, 9);
    if (kind <= 2) out.push([0x0a, 0x0d, 0x0d, 0x0a, 0x00, 0x7f][int(rng, 0, 5)]);
    else if (kind <= 4) out.push(int(rng, 0x20, 0x7e));
    else if (kind === 5) out.push(int(rng, 0xc2, 0xdf), cont());
    else if (kind === 6) out.push(0xe0, int(rng, 0xa0, 0xbf), cont());
    else if (kind === 7) {
      const lead = [0xe1, 0xec, 0xed, 0xee, 0xef][int(rng, 0, 4)];
      out.push(lead, lead === 0xed ? int(rng, 0x80, 0x9f) : cont(), cont());
    } else if (kind === 8) out.push(0xf0, int(rng, 0x90, 0xbf), cont(), cont());
    else {
      const lead = int(rng, 0xf1, 0xf4);
      out.push(lead, lead === 0xf4 ? int(rng, 0x80, 0x8f) : cont(), cont(), cont());
    }
  }
  return new Uint8Array(out);
}

function randomUtf16(rng: Rng, bigEndian: boolean): Uint8Array {
  const units: number[] = [0xfeff];
  const count = int(rng, 0, 40);
  for (let i = 0; i < count; i++) {
    const kind = int(rng, 0, 5);
    if (kind === 0) units.push([0x0a, 0x0d, 0xfeff, 0xfffe, 0xffff, 0x0000][int(rng, 0, 5)]);
    else if (kind === 1) units.push(int(rng, 0xd800, 0xdbff), int(rng, 0xdc00, 0xdfff));
    else if (kind === 2) units.push(int(rng, 0xe000, 0xffff));
    else units.push(int(rng, 0, 0xd7ff));
  }
  const out = new Uint8Array(units.length * 2);
  units.forEach((unit, i) => {
    out[2 * i + (bigEndian ? 0 : 1)] = unit >> 8;
    out[2 * i + (bigEndian ? 1 : 0)] = unit & 0xff;
  });
  return out;
}

// The host's acceptance rule, written from its description, used as the oracle
// for byte strings drawn without regard to validity.
function referenceVerdict(data: Uint8Array): string | null {
  if (data.length > MAX_DOCUMENT_BYTES) return TOO_LARGE;
  const le = data.length >= 2 && data[0] === 0xff && data[1] === 0xfe;
  const be = data.length >= 2 && data[0] === 0xfe && data[1] === 0xff;
  if (le || be) {
    if (data.length % 2) return INCOMPLETE;
    const unit = (i: number) => (be ? (data[i] << 8) | data[i + 1] : (data[i + 1] << 8) | data[i]);
    for (let i = 2; i < data.length; i += 2) {
      const u = unit(i);
      if (u >= 0xdc00 && u <= 0xdfff) return DAMAGED;
      if (u >= 0xd800 && u <= 0xdbff) {
        if (i + 2 >= data.length) return DAMAGED;
        const v = unit(i + 2);
        if (v < 0xdc00 || v > 0xdfff) return DAMAGED;
        i += 2;
      }
    }
    return null;
  }
  for (let i = 0; i < data.length;) {
    const b = data[i];
    let need: number;
    let lo = 0x80;
    let hi = 0xbf;
    if (b < 0x80) need = 0;
    else if (b >= 0xc2 && b <= 0xdf) need = 1;
    else if (b >= 0xe0 && b <= 0xef) {
      need = 2;
      if (b === 0xe0) lo = 0xa0;
      if (b === 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      need = 3;
      if (b === 0xf0) lo = 0x90;
      if (b === 0xf4) hi = 0x8f;
    } else return NOT_TEXT;
    for (let k = 1; k <= need; k++) {
      const c = data[i + k];
      const min = k === 1 ? lo : 0x80;
      const max = k === 1 ? hi : 0xbf;
      if (c === undefined || c < min || c > max) return NOT_TEXT;
    }
    i += need + 1;
  }
  return null;
}

describe('round trip', () => {
  it('decodes every accepted file and encodes it back to the same bytes', () => {
    const rng = mulberry32(0x6d69726e);
    const seen = new Set<DocumentEncoding>();
    for (let n = 0; n < 3000; n++) {
      const pick = n % 3;
      const input = pick === 0 ? randomUtf8(rng) : randomUtf16(rng, pick === 2);
      const decoded = decodeDocument(input);
      seen.add(decoded.encoding);
      const back = encodeDocument(decoded.text, decoded.encoding);
      if (hex(back) !== hex(input)) expect.fail(`case ${n}: ${hex(input)} came back as ${hex(back)}`);
    }
    expect([...seen].sort()).toEqual(['utf-16be', 'utf-16le', 'utf-8']);
  });

  it('accepts and refuses random bytes exactly as the host rule does', () => {
    const rng = mulberry32(42);
    const verdicts = new Map<string | null, number>();
    for (let n = 0; n < 20000; n++) {
      const length = int(rng, 0, 8);
      const data = new Uint8Array(length);
      for (let i = 0; i < length; i++) {
        // Lean towards the bytes that matter: marks, surrogate halves, leads.
        data[i] =
          rng() < 0.5
            ? [0xff, 0xfe, 0xd8, 0xdc, 0x00, 0xe0, 0xed, 0xf0, 0xf4, 0x80, 0xbf][int(rng, 0, 10)]
            : int(rng, 0, 255);
      }
      const expected = referenceVerdict(data);
      verdicts.set(expected, (verdicts.get(expected) ?? 0) + 1);
      let actual: string | null = null;
      let text = '';
      try {
        text = decodeDocument(data).text;
      } catch (err) {
        actual = (err as Error).message;
      }
      if (actual !== expected) expect.fail(`${hex(data)}: expected ${expected}, got ${actual}`);
      if (actual === null && hex(encodeDocument(text, sniffEncoding(data))) !== hex(data)) {
        expect.fail(`${hex(data)} did not round-trip`);
      }
    }
    // The draw must have reached every verdict, or the comparison proves little.
    expect([...verdicts.keys()].sort()).toEqual([null, DAMAGED, INCOMPLETE, NOT_TEXT].sort());
  });
});

describe('encodeDocumentSlices', () => {
  const ALPHABET = ['a', 'é', '\r\n', '\n', '\ud83d\ude00', '\ud800', '\udc00', '中', '\ufeff'];
  const join = (chunks: Uint8Array[]) => {
    const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  };
  const collect = async (pieces: string[], encoding: DocumentEncoding, sliceBytes: number) => {
    const chunks: Uint8Array[] = [];
    let turns = 0;
    const between = async () => {
      turns++;
    };
    // Copied at once: the encoder writes its buffers again.
    for await (const chunk of encodeDocumentSlices(pieces, encoding, { sliceBytes, between }))
      chunks.push(chunk.slice());
    return { bytes: join(chunks), chunks: chunks.length, turns };
  };

  it('gives the bytes of the joined text, pairs cut between pieces or slices included', async () => {
    const random = mulberry32(7);
    for (let round = 0; round < 300; round++) {
      let text = '';
      const length = Math.floor(random() * 40);
      for (let i = 0; i < length; i++) text += ALPHABET[Math.floor(random() * ALPHABET.length)];
      // Cut anywhere, surrogate pairs and CRLF pairs included.
      const pieces: string[] = [];
      for (let at = 0; at < text.length;) {
        const size = 1 + Math.floor(random() * 5);
        pieces.push(text.slice(at, at + size));
        at += size;
      }
      const sliceBytes = 4 + Math.floor(random() * 12);
      for (const encoding of ['utf-8', 'utf-16le', 'utf-16be'] as const) {
        const { bytes: got, chunks } = await collect(pieces, encoding, sliceBytes);
        expect(hex(got), `${JSON.stringify(pieces)} ${encoding} chunks of ${sliceBytes}`).toBe(
          hex(encodeDocument(text, encoding)),
        );
        expect(chunks).toBeGreaterThanOrEqual(Math.ceil(got.length / sliceBytes));
      }
    }
  });

  it('hands the work over between chunks, and an empty text is one empty chunk', async () => {
    const pieces = Array.from({ length: 10 }, () => 'abcd');
    const sliced = await collect(pieces, 'utf-8', 8);
    expect([sliced.chunks, sliced.turns]).toEqual([5, 4]);
    // Kept without copying, a chunk holds its bytes until the one after the next is asked for.
    const iterator = encodeDocumentSlices(['aaaabbbbccccdddd'], 'utf-8', { sliceBytes: 4, between: async () => {} });
    const first = (await iterator.next()).value as Uint8Array;
    const second = (await iterator.next()).value as Uint8Array;
    expect(new TextDecoder().decode(first) + new TextDecoder().decode(second)).toBe('aaaabbbb');
    const empty = await collect([], 'utf-16le', 8);
    expect([empty.bytes.length, empty.chunks, empty.turns]).toEqual([0, 1, 0]);
  });
});
