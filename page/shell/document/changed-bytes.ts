// A save that carries only what changed since the bytes the host holds: the
// edits as byte ranges of those bytes, and a name (length and SHA-256) for
// every piece of the new bytes, by which the host checks what it built before
// writing it. Pieces an edit left alone are the same objects in both raw
// texts, so finding the edits reads no text, and a piece is encoded and named
// once for all the saves it survives.

import type { RawPart, RawText } from '../../editor/rawfield';
import { encodeDocument, type DocumentEncoding } from './codec';

/** An edit of the held bytes: at `at`, `removed` bytes give way to `inserted` new ones. */
export type ByteEdit = [at: number, removed: number, inserted: number];

export interface ChangedBytes {
  /** Length of the bytes the edits apply to. */
  base: number;
  /** Length of the result. */
  size: number;
  edits: ByteEdit[];
  /** The result piece by piece: length and SHA-256 (hex). */
  pieces: [size: number, digest: string][];
  /** The inserted bytes of every edit, in order. */
  inserted: Uint8Array[];
  /** Bytes encoded and named for this save (the rest were known). */
  encoded: number;
}

export type Digest = (bytes: Uint8Array) => Promise<ArrayBuffer>;

interface Named {
  encoding: DocumentEncoding;
  size: number;
  digest: Promise<string>;
}

// Per piece object, so a piece no version holds any longer is forgotten with it.
const named = new WeakMap<RawPart, Named>();

const hex = (buffer: ArrayBuffer): string => {
  const bytes = new Uint8Array(buffer);
  let out = '';
  for (let i = 0; i < bytes.length; i++) out += bytes[i].toString(16).padStart(2, '0');
  return out;
};

function remember(part: RawPart, encoding: DocumentEncoding, bytes: Uint8Array, digest: Digest): Named {
  const entry: Named = {
    encoding,
    size: bytes.length,
    digest: digest(bytes).then(hex, (err) => {
      // Named again next time rather than by a digest that never came.
      if (named.get(part) === entry) named.delete(part);
      throw err;
    }),
  };
  // A removed piece's digest is never waited for.
  entry.digest.catch(() => {});
  named.set(part, entry);
  return entry;
}

const webDigest: Digest = (bytes) => globalThis.crypto.subtle.digest('SHA-256', bytes as BufferSource);

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

// A surrogate pair cut between pieces encodes differently apart than whole.
function cutsAPair(parts: readonly RawPart[]): boolean {
  for (let i = 1; i < parts.length; i++) {
    const before = parts[i - 1].text;
    if (isHigh(before.charCodeAt(before.length - 1)) && isLow(parts[i].text.charCodeAt(0))) return true;
  }
  return false;
}

/**
 * The edits that turn the bytes of `before` into the bytes of `after`, both
 * in `encoding`; null when they cannot be told piece by piece (the mark came
 * or went, or a piece boundary cuts a surrogate pair), and the whole text
 * must go instead.
 */
export async function changedBytes(
  before: RawText,
  after: RawText,
  encoding: DocumentEncoding,
  digest: Digest = webDigest,
): Promise<ChangedBytes | null> {
  if (before.mark !== after.mark) return null;
  const old = before.parts();
  const now = after.parts();
  if (cutsAPair(old) || cutsAPair(now)) return null;

  let encoded = 0;
  // Encodes a piece that has no name in this encoding yet, or whose bytes
  // are to be sent; the digest runs meanwhile.
  const nameOf = (part: RawPart, keep: boolean): { size: number; bytes?: Uint8Array } => {
    const known = named.get(part);
    if (known && known.encoding === encoding && !keep) return { size: known.size };
    const bytes = encodeDocument(part.text, encoding);
    if (!known || known.encoding !== encoding) {
      encoded += bytes.length;
      remember(part, encoding, bytes, digest);
    }
    return { size: bytes.length, bytes };
  };
  // A removed piece needs only its length.
  const sizeOf = (part: RawPart): number => nameOf(part, false).size;

  const index = new Map<RawPart, number>();
  for (let i = 0; i < old.length; i++) index.set(old[i], i);

  const edits: ByteEdit[] = [];
  const inserted: Uint8Array[] = [];
  let oldNext = 0;
  let nowNext = 0;
  let at = 0;
  for (let j = 0; j <= now.length; j++) {
    const i = j < now.length ? index.get(now[j]) : old.length;
    // Not in the old text, or out of its order: part of an edit.
    if (i === undefined || i < oldNext) continue;
    let removed = 0;
    for (let k = oldNext; k < i; k++) removed += sizeOf(old[k]);
    let added = 0;
    for (let k = nowNext; k < j; k++) {
      const { bytes } = nameOf(now[k], true);
      inserted.push(bytes!);
      added += bytes!.length;
    }
    if (removed > 0 || added > 0) edits.push([at, removed, added]);
    at += removed + (i < old.length ? sizeOf(old[i]) : 0);
    oldNext = i + 1;
    nowNext = j + 1;
  }

  let size = 0;
  const entries = now.map((part) => {
    nameOf(part, false);
    const entry = named.get(part)!;
    size += entry.size;
    return entry;
  });
  const digests = await Promise.all(entries.map((entry) => entry.digest));
  const pieces = entries.map((entry, k): [number, string] => [entry.size, digests[k]]);
  return { base: at, size, edits, pieces, inserted, encoded };
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Names the pieces of a raw text ahead of its next save, a few milliseconds
 * at a time with turns of the page's other work between, until `stop` says
 * so. Called once the text is first edited, so that the save finds them named.
 */
export async function nameAhead(
  value: RawText,
  encoding: DocumentEncoding,
  stop: () => boolean,
  digest: Digest = webDigest,
): Promise<void> {
  let turn = performance.now();
  const waiting: Promise<string>[] = [];
  for (const part of value.parts()) {
    if (stop()) break;
    const known = named.get(part);
    if (known && known.encoding === encoding) continue;
    waiting.push(remember(part, encoding, encodeDocument(part.text, encoding), digest).digest);
    if (performance.now() - turn > 8) {
      // The digests run beside the page; not too many at once.
      await Promise.allSettled(waiting.splice(0));
      await nextTurn();
      turn = performance.now();
    }
  }
  await Promise.allSettled(waiting);
}

/** The body the host takes: the description as one JSON line, then the inserted bytes. */
export function changedBytesBody(changes: ChangedBytes): Uint8Array[] {
  const head = JSON.stringify({
    base: changes.base,
    size: changes.size,
    edits: changes.edits,
    pieces: changes.pieces,
  });
  return [new TextEncoder().encode(head + '\n'), ...changes.inserted];
}
