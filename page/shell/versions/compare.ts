// A word-level comparison of two texts: lines first, then the words of the
// lines that differ. Large texts are first cut at lines found once in each
// (which also keeps a moved paragraph from turning the rest into changes),
// and every step of the work is short, so the comparison of two 10 MiB texts
// can give the page a turn between steps.

import { editorTextOf } from '../../editor/rawtext';
import { frontMatterLines, lineWords, sentenceWordCount } from '../../text/analysis';

export type PartKind = 'same' | 'del' | 'ins';

/** A stretch of the comparison: in both texts, only in the earlier ("del"), or only in the later ("ins"). */
export interface Part {
  kind: PartKind;
  text: string;
}

export interface Comparison {
  parts: Part[];
  /** Words only the later text has. */
  added: number;
  /** Words only the earlier text has. */
  removed: number;
}

// Edits of one Myers run at most; a range needing more is cut at its unique
// lines or words, or taken as replaced whole.
const MAX_EDITS = 1000;
// Ranges up to this many items on both sides together go to Myers at once.
const SMALL_RANGE = 4000;
// Changed line stretches longer than this (in UTF-16 units, each side) are
// compared as lines only.
const WORD_LIMIT = 1 << 20;

/** What a comparison compares: the text without its mark, with LF breaks. */
export const comparable = (raw: string): string => editorTextOf(raw);

/** Each line with its line feed. */
export function splitLinesKeepingBreaks(text: string): string[] {
  const out: string[] = [];
  let at = 0;
  for (let lf = text.indexOf('\n'); lf !== -1; lf = text.indexOf('\n', at)) {
    out.push(text.slice(at, lf + 1));
    at = lf + 1;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

// A run of letters, digits and marks with inner apostrophes and hyphens;
// each CJK character on its own; a run of spaces; a line feed; anything else alone.
const WORD_TOKEN =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]|[\p{L}\p{N}\p{M}_]+(?:['’-][\p{L}\p{N}\p{M}_]+)*|[^\S\n]+|\n|[\s\S]/gu;

export function splitWords(text: string): string[] {
  return text.match(WORD_TOKEN) ?? [];
}

// Items handled between two turns in the long passes over a whole text.
const PASS_STEP = 1 << 15;

class Interner {
  private readonly ids = new Map<string, number>();
  /** The tokens' numbers, equal tokens equal numbers; a turn every so many tokens. */
  *idsOf(tokens: readonly string[]): Generator<void, Int32Array> {
    const out = new Int32Array(tokens.length);
    for (let i = 0; i < tokens.length; i++) {
      let id = this.ids.get(tokens[i]);
      if (id === undefined) this.ids.set(tokens[i], (id = this.ids.size));
      out[i] = id;
      if (i % PASS_STEP === PASS_STEP - 1) yield;
    }
    return out;
  }
}

// An edit over token ranges: kind, then [from, to) in the earlier and in the later text.
type Edit = [PartKind, number, number, number, number];

/** The shortest edit of a[aLo, aHi) into b[bLo, bHi), or null when it needs more than `maxEdits` edits. */
function myers(
  a: Int32Array,
  aLo: number,
  aHi: number,
  b: Int32Array,
  bLo: number,
  bHi: number,
  maxEdits: number,
): Edit[] | null {
  const n = aHi - aLo;
  const m = bHi - bLo;
  const max = Math.min(n + m, maxEdits);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  // The furthest points of each round, for k from -d to d.
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= max && found < 0; d++) {
    for (let k = -d; k <= d; k += 2) {
      let x =
        k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[aLo + x] === b[bLo + y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    if (found < 0) trace.push(v.slice(offset - d, offset + d + 1));
  }
  if (found < 0) return null;
  const edits: Edit[] = [];
  let x = n;
  let y = m;
  const same = (fromX: number, fromY: number) => {
    if (x > fromX) edits.push(['same', aLo + fromX, aLo + x, bLo + fromY, bLo + y]);
  };
  for (let d = found; d > 0; d--) {
    const previous = trace[d - 1];
    const at = (k: number) => previous[k + d - 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    const midX = down ? prevX : prevX + 1;
    const midY = down ? prevY + 1 : prevY;
    same(midX, midY);
    if (down) edits.push(['ins', aLo + prevX, aLo + prevX, bLo + prevY, bLo + prevY + 1]);
    else edits.push(['del', aLo + prevX, aLo + prevX + 1, bLo + prevY, bLo + prevY]);
    x = prevX;
    y = prevY;
  }
  same(0, 0);
  return edits.reverse();
}

/** Pairs of positions of the items found exactly once in each range, in the longest run both orders share. */
function* uniqueAnchors(
  a: Int32Array,
  aLo: number,
  aHi: number,
  b: Int32Array,
  bLo: number,
  bHi: number,
): Generator<void, [number, number][]> {
  // Per id: its position in a (-2 once seen twice), and in b.
  const inA = new Map<number, number>();
  for (let i = aLo; i < aHi; i++) {
    inA.set(a[i], inA.has(a[i]) ? -2 : i);
    if ((i - aLo) % PASS_STEP === PASS_STEP - 1) yield;
  }
  const inB = new Map<number, number>();
  for (let j = bLo; j < bHi; j++) {
    const at = inA.get(b[j]);
    if ((j - bLo) % PASS_STEP === PASS_STEP - 1) yield;
    if (at === undefined || at < 0) continue;
    inB.set(b[j], inB.has(b[j]) ? -2 : j);
  }
  const pairs: [number, number][] = [];
  for (let i = aLo; i < aHi; i++) {
    const j = inB.get(a[i]);
    if (j !== undefined && j >= 0 && inA.get(a[i]) === i) pairs.push([i, j]);
    if ((i - aLo) % PASS_STEP === PASS_STEP - 1) yield;
  }
  yield;
  // Longest increasing run of b positions (patience sorting).
  const tails: number[] = [];
  const before = new Int32Array(pairs.length).fill(-1);
  for (let p = 0; p < pairs.length; p++) {
    const j = pairs[p][1];
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pairs[tails[mid]][1] < j) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) before[p] = tails[lo - 1];
    tails[lo] = p;
  }
  const run: [number, number][] = [];
  for (let p = tails.length ? tails[tails.length - 1] : -1; p >= 0; p = before[p]) run.push(pairs[p]);
  return run.reverse();
}

type Task = { range: [number, number, number, number] } | { edit: Edit };

/** The edits of a into b, one short step per yield. */
function* diffIds(a: Int32Array, b: Int32Array): Generator<void, Edit[]> {
  const out: Edit[] = [];
  const tasks: Task[] = [{ range: [0, a.length, 0, b.length] }];
  while (tasks.length > 0) {
    const task = tasks.pop()!;
    if ('edit' in task) {
      out.push(task.edit);
      continue;
    }
    let [aLo, aHi, bLo, bHi] = task.range;
    const start = [aLo, bLo];
    while (aLo < aHi && bLo < bHi && a[aLo] === b[bLo]) {
      aLo++;
      bLo++;
    }
    if (aLo > start[0]) out.push(['same', start[0], aLo, start[1], bLo]);
    const end = [aHi, bHi];
    while (aHi > aLo && bHi > bLo && a[aHi - 1] === b[bHi - 1]) {
      aHi--;
      bHi--;
    }
    const tail: Task[] = aHi < end[0] ? [{ edit: ['same', aHi, end[0], bHi, end[1]] }] : [];
    const replaced = (): Task[] => [
      ...(aLo < aHi ? [{ edit: ['del', aLo, aHi, bLo, bLo] as Edit }] : []),
      ...(bLo < bHi ? [{ edit: ['ins', aHi, aHi, bLo, bHi] as Edit }] : []),
    ];
    let next: Task[];
    if (aLo === aHi || bLo === bHi) {
      next = replaced();
    } else {
      const quick = aHi - aLo + (bHi - bLo) <= SMALL_RANGE ? myers(a, aLo, aHi, b, bLo, bHi, MAX_EDITS) : null;
      if (quick) {
        next = quick.map((edit) => ({ edit }));
      } else {
        const anchors: [number, number][] = yield* uniqueAnchors(a, aLo, aHi, b, bLo, bHi);
        if (anchors.length === 0) {
          next = replaced();
        } else {
          next = [];
          let [i, j] = [aLo, bLo];
          for (const [ai, bj] of anchors) {
            next.push({ range: [i, ai, j, bj] }, { edit: ['same', ai, ai + 1, bj, bj + 1] });
            [i, j] = [ai + 1, bj + 1];
          }
          next.push({ range: [i, aHi, j, bHi] });
        }
      }
    }
    // Last first: the stack gives them back in order.
    const all = [...next, ...tail];
    for (let t = all.length - 1; t >= 0; t--) tasks.push(all[t]);
    yield;
  }
  return out;
}

/** Joins neighbours of one kind; in a run of changes, all that went before all that came. */
function tidy(parts: Part[]): Part[] {
  const out: Part[] = [];
  let removed: string[] = [];
  let added: string[] = [];
  const flush = () => {
    if (removed.length) out.push({ kind: 'del', text: removed.join('') });
    if (added.length) out.push({ kind: 'ins', text: added.join('') });
    removed = [];
    added = [];
  };
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    if (part.text === '') continue;
    // Spaces alone between two changes read better as part of both.
    const between =
      part.kind === 'same' &&
      /^[^\S\n]+$/.test(part.text) &&
      (removed.length > 0 || added.length > 0) &&
      i + 1 < parts.length &&
      parts[i + 1].kind !== 'same';
    if (part.kind === 'del' || between) removed.push(part.text);
    if (part.kind === 'ins' || between) added.push(part.text);
    if (part.kind === 'same' && !between) {
      flush();
      const last = out[out.length - 1];
      if (last?.kind === 'same') last.text += part.text;
      else out.push({ kind: 'same', text: part.text });
    }
  }
  flush();
  return out;
}

/**
 * A block of whole lines put in or taken out between unchanged text may
 * stand one line earlier or later with the same meaning; it is moved down
 * past blank lines it begins with, so that it begins with its own words.
 */
function slideBlankLines(parts: Part[]): Part[] {
  for (let i = 1; i + 1 < parts.length; i++) {
    const [before, block, after] = [parts[i - 1], parts[i], parts[i + 1]];
    if (before.kind !== 'same' || block.kind === 'same' || after.kind !== 'same') continue;
    if (!before.text.endsWith('\n') || !block.text.endsWith('\n')) continue;
    let moved = 0;
    while (block.text.length > moved + 1 && block.text[moved] === '\n' && after.text[moved] === '\n') moved++;
    if (moved === 0) continue;
    before.text += block.text.slice(0, moved);
    block.text = block.text.slice(moved) + after.text.slice(0, moved);
    after.text = after.text.slice(moved);
  }
  return parts.filter((part) => part.text !== '');
}

/**
 * The comparison of two texts (raw or editor text: marks and CR are left
 * out), as steps: run it to its end with `compareNow`, or with turns between
 * steps with `compareInPieces`.
 */
export function* compareSteps(earlierRaw: string, laterRaw: string): Generator<void, Comparison> {
  const aLines = splitLinesKeepingBreaks(comparable(earlierRaw));
  yield;
  const bLines = splitLinesKeepingBreaks(comparable(laterRaw));
  yield;
  const interner = new Interner();
  const a: Int32Array = yield* interner.idsOf(aLines);
  const b: Int32Array = yield* interner.idsOf(bLines);
  const lineEdits: Edit[] = yield* diffIds(a, b);
  const parts: Part[] = [];
  const lines = (list: string[], from: number, to: number) => list.slice(from, to).join('');
  for (let e = 0; e < lineEdits.length;) {
    const [kind, aFrom, aTo] = lineEdits[e];
    if (kind === 'same') {
      parts.push({ kind, text: lines(aLines, aFrom, aTo) });
      e++;
      if (aTo - aFrom > PASS_STEP) yield;
      continue;
    }
    // A run of changes between two stretches in common: the lines it takes
    // from the earlier text are one stretch, those it brings another.
    let [aLo, aHi, bLo, bHi] = [Infinity, -1, Infinity, -1];
    for (; e < lineEdits.length && lineEdits[e][0] !== 'same'; e++) {
      const [k, ea, eb, ec, ed] = lineEdits[e];
      if (k === 'del') [aLo, aHi] = [Math.min(aLo, ea), Math.max(aHi, eb)];
      else [bLo, bHi] = [Math.min(bLo, ec), Math.max(bHi, ed)];
    }
    const removed = aHi < 0 ? '' : lines(aLines, aLo, aHi);
    const added = bHi < 0 ? '' : lines(bLines, bLo, bHi);
    if (removed && added && removed.length <= WORD_LIMIT && added.length <= WORD_LIMIT) {
      const aWords = splitWords(removed);
      const bWords = splitWords(added);
      const words = new Interner();
      const aIds: Int32Array = yield* words.idsOf(aWords);
      const bIds: Int32Array = yield* words.idsOf(bWords);
      const wordEdits: Edit[] = yield* diffIds(aIds, bIds);
      for (const [wordKind, wa, wb, wc, wd] of wordEdits)
        parts.push({ kind: wordKind, text: wordKind === 'ins' ? lines(bWords, wc, wd) : lines(aWords, wa, wb) });
    } else {
      parts.push({ kind: 'del', text: removed }, { kind: 'ins', text: added });
    }
  }
  yield;
  const tidied = slideBlankLines(tidy(parts));
  yield;
  let added = 0;
  let removed = 0;
  for (const part of tidied) {
    if (part.kind === 'ins') added += sentenceWordCount(part.text);
    else if (part.kind === 'del') removed += sentenceWordCount(part.text);
  }
  return { parts: tidied, added, removed };
}

/** The whole comparison at once. */
export function compareNow(earlier: string, later: string): Comparison {
  const steps = compareSteps(earlier, later);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The status bar's word count of a text (see `wordCount`), with turns between stretches of lines. */
export async function wordCountInPieces(text: string, between: () => Promise<void> = nextTurn): Promise<number> {
  const lines = text.split('\n');
  let n = 0;
  for (let i = frontMatterLines(lines); i < lines.length; i++) {
    n += lineWords(lines[i]);
    if (i % PASS_STEP === PASS_STEP - 1) await between();
  }
  return n;
}

/**
 * The comparison with a turn of the page's other work whenever a stretch of
 * steps has taken a few milliseconds; an aborted signal stops it between steps.
 */
export async function compareInPieces(
  earlier: string,
  later: string,
  options: { between?: () => Promise<void>; signal?: AbortSignal; sliceMs?: number } = {},
): Promise<Comparison> {
  const between = options.between ?? nextTurn;
  const slice = options.sliceMs ?? 8;
  const steps = compareSteps(earlier, later);
  let since = performance.now();
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    if (performance.now() - since >= slice) {
      await between();
      if (options.signal?.aborted) throw new DOMException('The comparison was stopped.', 'AbortError');
      since = performance.now();
    }
  }
}
