// Text analysis shared by the status-bar counts, the focus options and the
// writing aids: line kinds, paragraph blocks, sentences and word counts.
// Everything here works line by line, so that a long document can be read in
// pieces and the pieces' results added up.

// ---- line kinds ----

const BLANK = /^[ \t]*$/;
const HEADING = /^[ \t]{0,3}#{1,6}(?:[ \t]|$)/;
const QUOTE = /^[ \t]{0,3}>/;
const FENCE = /^[ \t]{0,3}(?:`{3,}|~{3,})/;
const TABLE = /^[ \t]*\|/;
const RULE = /^[ \t]{0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const LIST_ITEM = /^[ \t]*(?:[-*+]|\d{1,9}[.)])(?:[ \t]+|$)/;

export const isBlankLine = (line: string): boolean => BLANK.test(line);
export const isHeadingLine = (line: string): boolean => HEADING.test(line);
export const isQuoteLine = (line: string): boolean => QUOTE.test(line);
export const isFenceLine = (line: string): boolean => FENCE.test(line);
export const isTableLine = (line: string): boolean => TABLE.test(line);
export const isRuleLine = (line: string): boolean => RULE.test(line);
export const isListItemLine = (line: string): boolean => !RULE.test(line) && LIST_ITEM.test(line);

/**
 * A task box's accessible name: "Task: " and the item's text as it reads,
 * without its Markdown marks ("Task" alone for an empty item).
 */
export function taskName(source: string): string {
  const text = source
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/<[^>]*>/g, '')
    .replace(/[*~=`]+/g, '')
    .replace(/(?<![\p{L}\p{N}])_+|_+(?![\p{L}\p{N}])/gu, '')
    .replace(/\s+/g, ' ')
    .trim();
  return text ? `Task: ${text}` : 'Task';
}

export type LineKind = 'blank' | 'heading' | 'quote' | 'fence' | 'table' | 'rule' | 'list' | 'text';

/** The first kind a line has, in the order blank, heading, quote, fence, table, rule, list item; else text. */
export function lineKind(line: string): LineKind {
  if (isBlankLine(line)) return 'blank';
  if (isHeadingLine(line)) return 'heading';
  if (isQuoteLine(line)) return 'quote';
  if (isFenceLine(line)) return 'fence';
  if (isTableLine(line)) return 'table';
  if (isRuleLine(line)) return 'rule';
  if (isListItemLine(line)) return 'list';
  return 'text';
}

// ---- leading marks ----

const HEADING_MARK = /^[ \t]{0,3}#{1,6}(?:[ \t]+|$)/;
const QUOTE_MARK = /^[ \t]{0,3}>[ \t]?/;
const ITEM_MARK = /^[ \t]*(?:[-*+]|\d{1,9}[.)])(?:[ \t]+(?:\[[ xX]\](?:[ \t]+|$))?|$)/;
const CALLOUT_MARK = /^\[![\w-]+\][+-]?[ \t]*/;

/** The length of a line's leading marks: headings, quotes, list and task markers, then a callout marker. */
export function lineMarkerLength(line: string): number {
  let at = 0;
  for (let round = 0; round < 8; round++) {
    const rest = line.slice(at);
    const heading = HEADING_MARK.exec(rest);
    if (heading) {
      at += heading[0].length;
      break;
    }
    const quote = QUOTE_MARK.exec(rest);
    if (quote) {
      at += quote[0].length;
      continue;
    }
    if (!RULE.test(rest)) {
      const item = ITEM_MARK.exec(rest);
      if (item) {
        // An empty item is nothing but marks.
        if (at + item[0].length >= line.length || BLANK.test(rest.slice(item[0].length))) return line.length;
        at += item[0].length;
        continue;
      }
    }
    break;
  }
  const callout = CALLOUT_MARK.exec(line.slice(at));
  return at + (callout ? callout[0].length : 0);
}

// ---- lines of a text ----

/** Lines by index (0-based), with where each starts in the text they were cut from. */
export interface LineSource {
  readonly count: number;
  text(index: number): string;
  /** Offset of the line's first character in the whole text. */
  start(index: number): number;
  /** The index of the line holding an offset. */
  indexAt(offset: number): number;
}

/** Lines of a text joined by "\n". */
export function arrayLines(lines: readonly string[]): LineSource {
  const starts: number[] = [];
  let at = 0;
  for (const line of lines) {
    starts.push(at);
    at += line.length + 1;
  }
  return {
    count: lines.length,
    text: (index) => lines[index] ?? '',
    start: (index) => starts[index] ?? at,
    indexAt(offset) {
      let low = 0;
      let high = lines.length - 1;
      while (low < high) {
        const mid = (low + high + 1) >> 1;
        if (starts[mid] <= offset) low = mid;
        else high = mid - 1;
      }
      return Math.max(0, low);
    },
  };
}

const asSource = (lines: readonly string[] | LineSource): LineSource =>
  Array.isArray(lines) ? arrayLines(lines as readonly string[]) : (lines as LineSource);

// ---- paragraphs ----

/** A block of lines, both ends included. */
export interface Block {
  first: number;
  last: number;
}

const standsAlone = (line: string) => isHeadingLine(line) || isRuleLine(line) || isFenceLine(line) || isTableLine(line);
const startsBlock = (line: string) => standsAlone(line) || isListItemLine(line);
// A quote line with nothing after its marker does not join its neighbours.
const emptyQuote = (line: string) => /^[ \t]{0,3}>[ \t]*$/.test(line);

function quotesAgree(a: string, b: string): boolean {
  return isQuoteLine(a) === isQuoteLine(b) && !emptyQuote(a) && !emptyQuote(b);
}

/** The block of lines around line n (0-based), or null on a blank line. */
export function paragraphAt(lines: readonly string[] | LineSource, n: number): Block | null {
  const source = asSource(lines);
  if (n < 0 || n >= source.count) return null;
  const line = source.text(n);
  if (isBlankLine(line)) return null;
  if (standsAlone(line)) return { first: n, last: n };
  let first = n;
  for (;;) {
    if (first === 0) break;
    const above = source.text(first - 1);
    const current = source.text(first);
    if (isBlankLine(above) || standsAlone(above) || startsBlock(current) || !quotesAgree(above, current)) break;
    first--;
  }
  let last = n;
  for (;;) {
    if (last + 1 >= source.count) break;
    const below = source.text(last + 1);
    if (isBlankLine(below) || startsBlock(below) || !quotesAgree(source.text(last), below)) break;
    last++;
  }
  return { first, last };
}

/** A block's text with each line's leading marks turned into spaces, so positions stay the document's. */
export function blockText(lines: readonly string[] | LineSource, block: Block): string {
  const source = asSource(lines);
  const parts: string[] = [];
  for (let n = block.first; n <= block.last; n++) {
    const line = source.text(n);
    const marks = lineMarkerLength(line);
    parts.push(' '.repeat(marks) + line.slice(marks));
  }
  return parts.join('\n');
}

// ---- sentences ----

export const ABBREVIATIONS: ReadonlySet<string> = new Set(
  (
    'mr mrs ms mx dr prof sr jr st mt ft rev hon gen gov sgt capt lt col cmdr vs etc e.g i.e cf viz al ca approx ibid ' +
    'op no nos vol vols fig figs p pp ch sec ed eds inc ltd co corp dept est univ assn bros jan feb mar apr jun jul ' +
    'aug sep sept oct nov dec mon tue tues wed thu thur thurs fri sat sun a.m p.m u.s u.k u.s.a e.u ph.d b.a m.a b.sc m.sc'
  ).split(' '),
);

export interface Sentence {
  from: number;
  to: number;
  text: string;
}

const ENDS = new Set(['.', '!', '?', '…']);
const CLOSERS = new Set(['"', "'", '”', '’', ')', ']', '*', '_', '}']);
const WHITE = /\s/;
const LOWER = /\p{Ll}/u;
const UPPER = /\p{Lu}/u;
const WORD_BEFORE = /[\p{L}\p{N}.]/u;

function isEnd(text: string, runStart: number, runEnd: number): boolean {
  let after = runEnd;
  while (after < text.length && WHITE.test(text[after])) after++;
  if (after < text.length && LOWER.test(text[after])) return false;
  if (runEnd - runStart === 1 && text[runStart] === '.') {
    let start = runStart;
    while (start > 0 && WORD_BEFORE.test(text[start - 1])) start--;
    const word = text.slice(start, runStart).replace(/^\.+/, '').toLowerCase();
    if (ABBREVIATIONS.has(word)) return false;
    if ([...word].length === 1 && /\p{L}/u.test(word) && runStart > 0 && UPPER.test(text[runStart - 1])) return false;
  }
  return true;
}

/** Cuts a text into sentences, trimmed, empty ones dropped; positions shifted by offset. */
export function sentences(text: string, offset = 0): Sentence[] {
  const out: Sentence[] = [];
  const push = (from: number, to: number) => {
    while (from < to && WHITE.test(text[from])) from++;
    while (to > from && WHITE.test(text[to - 1])) to--;
    if (to > from) out.push({ from: from + offset, to: to + offset, text: text.slice(from, to) });
  };
  let start = 0;
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '\n') {
      if (/^\n[ \t]*\n/.test(text.slice(i, i + 41))) {
        push(start, i);
        start = i;
      }
      i++;
      continue;
    }
    if (!ENDS.has(ch)) {
      i++;
      continue;
    }
    const runStart = i;
    while (i < text.length && ENDS.has(text[i])) i++;
    const runEnd = i;
    while (i < text.length && CLOSERS.has(text[i])) i++;
    if (i < text.length && !WHITE.test(text[i])) continue;
    if (!isEnd(text, runStart, runEnd)) continue;
    push(start, i);
    start = i;
  }
  push(start, text.length);
  return out;
}

/**
 * The sentence at an offset: the one holding it (ends included), else the
 * first after it, else the last of its block; null on a blank line or a
 * block without sentences.
 */
export function sentenceAt(lines: readonly string[] | LineSource, position: number): Sentence | null {
  const source = asSource(lines);
  const block = paragraphAt(source, source.indexAt(position));
  if (!block) return null;
  const found = sentences(blockText(source, block), source.start(block.first));
  if (found.length === 0) return null;
  return (
    found.find((s) => s.from <= position && position <= s.to) ??
    found.find((s) => s.from > position) ??
    found[found.length - 1]
  );
}

const SENTENCE_WORD = /[\p{L}\p{N}](?:[\p{L}\p{M}\p{N}'’-]|[.,](?=\p{N}))*/gu;

/** Words of a sentence; a number such as 3.14 or 1,000 is one word. */
export function sentenceWordCount(text: string): number {
  let n = 0;
  for (const _ of text.matchAll(SENTENCE_WORD)) n++;
  return n;
}

// ---- the status bar's word count ----

const FENCE_LINE = /^[ \t]*(?:`{3,}|~{3,})/;
const LEADING = /^[ \t]*(?:[>#]+|[-*+][ \t]+\[[ xX]\]|[-*+]|\d+[.)])[ \t]*/;
// Word characters outside ASCII, sorted once per code point: 1 starts a word,
// 2 only continues one (combining marks and the curly apostrophe).
const wideKinds = new Map<number, number>();
const WIDE_START = /[\p{L}\p{N}]/u;
const WIDE_CONTINUE = /[\p{M}’]/u;
function wideKind(code: number): number {
  let kind = wideKinds.get(code);
  if (kind === undefined) {
    const ch = String.fromCodePoint(code);
    kind = WIDE_START.test(ch) ? 1 : WIDE_CONTINUE.test(ch) ? 2 : 0;
    wideKinds.set(code, kind);
  }
  return kind;
}

/**
 * Counts the words of a text: a letter or digit, then any letters, digits,
 * apostrophes and hyphens. The mark characters | * _ ~ = and ` are no part
 * of a word, so they need not be replaced first.
 */
function countWords(text: string): number {
  let n = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    let code = text.charCodeAt(i);
    let kind: number;
    if (code < 128) {
      kind =
        (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 48 && code <= 57)
          ? 1
          : code === 39 || code === 45
            ? 2
            : 0;
    } else {
      if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
        const low = text.charCodeAt(i + 1);
        if (low >= 0xdc00 && low <= 0xdfff) {
          code = ((code - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
          i++;
        }
      }
      kind = wideKind(code);
    }
    if (kind === 1) {
      if (!inWord) n++;
      inWord = true;
    } else if (kind === 0) inWord = false;
  }
  return n;
}

/**
 * Replaces each `[text](target)` (after `opener`, "[" or "!["), within a
 * line, by its text. Scanned by hand: a line of ten thousand "[" and no "]"
 * costs one pass, not one per bracket.
 */
function replaceBracketed(line: string, opener: string): string {
  let out = '';
  let copied = 0;
  let from = 0;
  for (;;) {
    const start = line.indexOf(opener, from);
    if (start < 0) break;
    const close = line.indexOf(']', start + opener.length);
    if (close < 0) break;
    if (line[close + 1] !== '(') {
      // Every opener before this "]" ends at it too, and fails the same way.
      from = close + 1;
      continue;
    }
    const end = line.indexOf(')', close + 2);
    // No ")" left: no later link can be whole either.
    if (end < 0) break;
    out += line.slice(copied, start) + line.slice(start + opener.length, close);
    copied = from = end + 1;
  }
  return copied === 0 ? line : out + line.slice(copied);
}

/** Replaces each "<" up to the next ">" by a space. */
function replaceTags(line: string): string {
  let out = '';
  let copied = 0;
  for (;;) {
    const start = line.indexOf('<', copied);
    if (start < 0) break;
    const end = line.indexOf('>', start + 1);
    if (end < 0) break;
    out += line.slice(copied, start) + ' ';
    copied = end + 1;
  }
  return copied === 0 ? line : out + line.slice(copied);
}

/** Words of one line of text outside front matter. */
export function lineWords(line: string): number {
  let text = line;
  // Fences and leading marks begin with white space or one of ` ~ > # - * + or a digit.
  const first = text.charCodeAt(0);
  const marked = !(first >= 97 && first <= 122) && !(first >= 65 && first <= 90);
  if (marked && FENCE_LINE.test(text)) return 0;
  if (text.includes('[')) text = replaceBracketed(replaceBracketed(text, '!['), '[');
  if (text.includes('<')) text = replaceTags(text);
  // Thematic breaks hold no word, so only the leading marks need going.
  return countWords(marked ? text.replace(LEADING, '') : text);
}

/** Whether a line closes front matter. */
export const closesFrontMatter = (line: string): boolean => line === '---' || line === '...';

/**
 * The number of lines of front matter at the start (0 when there is none):
 * a first line "---" up to and including the next "---" or "..." line.
 */
export function frontMatterLines(lines: readonly string[] | LineSource): number {
  const source = asSource(lines);
  if (source.count < 2 || source.text(0) !== '---') return 0;
  for (let n = 1; n < source.count; n++) if (closesFrontMatter(source.text(n))) return n + 1;
  return 0;
}

/** The status bar's word count of a text (the document's, or a selection's). */
export function wordCount(text: string): number {
  const lines = text.split('\n');
  let n = 0;
  for (let i = frontMatterLines(lines); i < lines.length; i++) n += lineWords(lines[i]);
  return n;
}
