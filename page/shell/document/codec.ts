// Turns a document's bytes into its raw text and back. The raw text keeps a
// byte-order mark as a leading U+FEFF and every line break as it was, so an
// unedited document encodes to exactly the bytes it was decoded from.

export type DocumentEncoding = 'utf-8' | 'utf-16le' | 'utf-16be';

/** 64 MiB: the largest document the page decodes (the host reads no more). */
export const MAX_DOCUMENT_BYTES = 67_108_864;

export const TOO_LARGE = 'Mirn opens files up to 64 MB.';
export const UTF16_INCOMPLETE = 'This UTF-16 file is incomplete. It has not been changed.';
export const UTF16_DAMAGED = 'This UTF-16 file has damaged characters. It has not been changed.';
export const NOT_TEXT = 'This file is not UTF-8 or UTF-16. It has not been changed.';

/** A refused document; `message` is the sentence shown to the user. */
export class DocumentDecodeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'DocumentDecodeError';
  }
}

export interface DecodedDocument {
  /** The raw text: a leading U+FEFF for a byte-order mark, line breaks as stored. */
  text: string;
  encoding: DocumentEncoding;
}

function asBytes(bytes: Uint8Array | ArrayBuffer): Uint8Array {
  return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
}

/** FF FE is UTF-16LE, FE FF UTF-16BE, anything else UTF-8 (its mark is ordinary UTF-8). */
export function sniffEncoding(input: Uint8Array | ArrayBuffer): DocumentEncoding {
  const bytes = asBytes(input);
  if (bytes.length >= 2) {
    if (bytes[0] === 0xff && bytes[1] === 0xfe) return 'utf-16le';
    if (bytes[0] === 0xfe && bytes[1] === 0xff) return 'utf-16be';
  }
  return 'utf-8';
}

// Decoders are stateless between full decode() calls, so one of each serves.
// ignoreBOM keeps the mark in the text instead of swallowing it.
let utf8Decoder: TextDecoder | undefined;
let utf16Decoder: TextDecoder | undefined;

function decodeUtf16(bytes: Uint8Array, bigEndian: boolean): string {
  if (bytes.length % 2 !== 0) throw new DocumentDecodeError(UTF16_INCOMPLETE);
  let le = bytes;
  if (bigEndian) {
    le = new Uint8Array(bytes.length);
    for (let i = 0; i < bytes.length; i += 2) {
      le[i] = bytes[i + 1];
      le[i + 1] = bytes[i];
    }
  }
  // Checked by hand: a decoder's own strictness about lone surrogates differs
  // between engines, and this must refuse exactly what the host refuses.
  const units = le.length >> 1;
  for (let i = 0; i < units; i++) {
    const unit = le[2 * i] | (le[2 * i + 1] << 8);
    if (unit < 0xd800 || unit > 0xdfff) continue;
    if (unit >= 0xdc00 || i + 1 >= units) throw new DocumentDecodeError(UTF16_DAMAGED);
    const next = le[2 * i + 2] | (le[2 * i + 3] << 8);
    if (next < 0xdc00 || next > 0xdfff) throw new DocumentDecodeError(UTF16_DAMAGED);
    i++;
  }
  utf16Decoder ??= new TextDecoder('utf-16le', { ignoreBOM: true });
  return utf16Decoder.decode(le);
}

function decodeUtf8(bytes: Uint8Array): string {
  utf8Decoder ??= new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  try {
    return utf8Decoder.decode(bytes);
  } catch {
    throw new DocumentDecodeError(NOT_TEXT);
  }
}

/** A document's bytes, or its text already decoded from strict UTF-8 by the host. */
export type DocumentSource = Uint8Array | ArrayBuffer | { readonly text: string };

/**
 * Decodes a document's bytes strictly. Throws a `DocumentDecodeError` whose
 * message is the user-facing sentence.
 */
export function decodeDocument(input: DocumentSource): DecodedDocument {
  // The host reads no more than the limit, so its text needs no measuring.
  // (Asked by shape: byte arrays may come from another realm.)
  if ('text' in input && typeof input.text === 'string') return { text: input.text, encoding: 'utf-8' };
  const bytes = asBytes(input as Uint8Array | ArrayBuffer);
  if (bytes.length > MAX_DOCUMENT_BYTES) throw new DocumentDecodeError(TOO_LARGE);
  const encoding = sniffEncoding(bytes);
  const text = encoding === 'utf-8' ? decodeUtf8(bytes) : decodeUtf16(bytes, encoding === 'utf-16be');
  return { text, encoding };
}

/**
 * Encodes raw text for saving. No byte-order mark is added or removed: the raw
 * text carries its own. A lone surrogate (which no valid file can hold) is
 * written as U+FFFD in every encoding, so the host never refuses the save.
 */
export function encodeDocument(raw: string, encoding: DocumentEncoding): Uint8Array {
  if (encoding === 'utf-8') return new TextEncoder().encode(raw);
  return encodeUtf16(raw, encoding === 'utf-16be');
}

/** The size of the chunks a large text is encoded in. */
export const SLICE_BYTES = 2 << 20;

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const TURN_EVERY_MS = 8;

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;

/**
 * The bytes of a text given as pieces in order (its join is the text), as
 * chunks of at most `sliceBytes`, with turns of the page's other work between
 * chunks, so that a large document is written without stopping the window.
 * The bytes equal `encodeDocument` of the joined text: a surrogate pair cut
 * between pieces is encoded whole.
 *
 * Chunks are written into two buffers in turn (fresh memory costs more than
 * encoding into it): a chunk stays valid until the one after the next is
 * asked for, so a consumer sends or copies each before then.
 */
export async function* encodeDocumentSlices(
  pieces: readonly string[],
  encoding: DocumentEncoding,
  options: { sliceBytes?: number; between?: () => Promise<void> } = {},
): AsyncGenerator<Uint8Array> {
  // By default the page's other work gets a turn once a chunk has taken more
  // than a few milliseconds since the last turn; a small text takes none.
  let lastTurn = performance.now();
  const between =
    options.between ??
    (async () => {
      if (performance.now() - lastTurn < TURN_EVERY_MS) return;
      await nextTurn();
      lastTurn = performance.now();
    });
  const utf8 = encoding === 'utf-8';
  const high = encoding === 'utf-16be' ? 0 : 1;
  const low = 1 - high;
  let units = 0;
  for (const piece of pieces) units += piece.length;
  // Room for the longest character, four bytes, in any chunk.
  const size = Math.max(4, Math.min(options.sliceBytes ?? SLICE_BYTES, units * (utf8 ? 3 : 2)));
  const buffers: Uint8Array<ArrayBuffer>[] = [];
  let turn = 0;
  let buffer = (buffers[0] = new Uint8Array(size));
  let at = 0;
  let chunks = 0;
  const encoder = utf8 ? new TextEncoder() : null;

  // Writes text from `from`; gives how far it got before the buffer filled.
  const write = (text: string, from: number): number => {
    if (encoder) {
      const { read, written } = encoder.encodeInto(from === 0 ? text : text.slice(from), buffer.subarray(at));
      at += written;
      return from + read;
    }
    let i = from;
    for (; i < text.length && at + 4 <= buffer.length; i++) {
      let unit = text.charCodeAt(i);
      if (unit >= 0xd800 && unit <= 0xdfff) {
        const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
        if (isHigh(unit) && next >= 0xdc00 && next <= 0xdfff) {
          buffer[at + low] = unit & 0xff;
          buffer[at + high] = unit >> 8;
          at += 2;
          unit = next;
          i++;
        } else {
          unit = 0xfffd;
        }
      }
      buffer[at + low] = unit & 0xff;
      buffer[at + high] = unit >> 8;
      at += 2;
    }
    return i;
  };

  let carry = '';
  // Gives each chunk as its buffer fills; the next buffer is written only
  // once the consumer has asked for more.
  function* encodePiece(piece: string): Generator<Uint8Array> {
    let text = carry + piece;
    carry = '';
    // A high surrogate at the end waits for its partner in the next piece.
    if (isHigh(text.charCodeAt(text.length - 1))) {
      carry = text.slice(-1);
      text = text.slice(0, -1);
    }
    let from = 0;
    while (from < text.length) {
      from = write(text, from);
      if (from < text.length) {
        yield buffer.subarray(0, at);
        turn = 1 - turn;
        buffer = buffers[turn] ??= new Uint8Array(size);
        at = 0;
      }
    }
  }
  const all = function* (): Generator<Uint8Array> {
    for (const piece of pieces) yield* encodePiece(piece);
    if (carry) {
      // A lone high surrogate at the very end is written as U+FFFD, as in a
      // whole text; the NUL that keeps it from waiting again is taken back.
      const last = carry;
      carry = '';
      yield* encodePiece(last + '\u0000');
      at -= utf8 ? 1 : 2;
    }
    if (at > 0 || chunks === 0) yield buffer.subarray(0, at);
  };
  for (const chunk of all()) {
    if (chunks++ > 0) await between();
    yield chunk;
  }
}

function encodeUtf16(raw: string, bigEndian: boolean): Uint8Array {
  const out = new Uint8Array(raw.length * 2);
  const high = bigEndian ? 0 : 1;
  const low = 1 - high;
  for (let i = 0; i < raw.length; i++) {
    let unit = raw.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdfff) {
      const next = i + 1 < raw.length ? raw.charCodeAt(i + 1) : 0;
      if (unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
        out[2 * i + low] = unit & 0xff;
        out[2 * i + high] = unit >> 8;
        i++;
        unit = next;
      } else {
        unit = 0xfffd;
      }
    }
    out[2 * i + low] = unit & 0xff;
    out[2 * i + high] = unit >> 8;
  }
  return out;
}
