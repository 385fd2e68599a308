// The writing aids' checks: a text in, findings out. Only prose is judged:
// the checks run on a copy of the text in which code, addresses, markup and
// marks are blanked out. Every pattern here is either a fixed list or the
// user's phrases taken literally, and every scan is linear in the line, so
// that no text can make a check take long.

import {
  arrayLines,
  isFenceLine,
  isHeadingLine,
  isRuleLine,
  isTableLine,
  lineMarkerLength,
  paragraphAt,
  sentences,
  sentenceWordCount,
} from '../../text/analysis';
import {
  ALLOWED_TWICE,
  BE_FORMS,
  CLICHES,
  COMPLEX_WORDS,
  FILLERS,
  IRREGULAR_PARTICIPLES,
  NOT_ADVERBS_LY,
  NOT_PARTICIPLES_ED,
  PASSIVE_BETWEEN,
  REDUNDANCIES,
} from './words';

export type CheckId =
  'filler' | 'redundancy' | 'cliche' | 'complex' | 'long' | 'passive' | 'adverb' | 'repeated' | 'pattern';

export const CHECKS: readonly { id: CheckId; label: string; description: string }[] = [
  { id: 'filler', label: 'Filler words', description: 'Words that add little: just, really, very.' },
  { id: 'redundancy', label: 'Redundancies', description: 'Phrases that say a thing twice: end result.' },
  { id: 'cliche', label: 'Clichés', description: 'Worn phrases: at the end of the day.' },
  { id: 'complex', label: 'Complex words', description: 'Words with a plainer alternative: utilise.' },
  { id: 'long', label: 'Long sentences', description: 'Sentences of more than 30 words.' },
  { id: 'passive', label: 'Possible passive voice', description: 'Was taken, is being built.' },
  { id: 'adverb', label: 'Adverbs', description: 'Words ending in -ly that lean on a verb.' },
  { id: 'repeated', label: 'Repeated words', description: 'The same word twice in a row.' },
  { id: 'pattern', label: 'Your patterns', description: 'Words and phrases you asked Mirn to mark.' },
];

export function checkLabel(id: string): string {
  return CHECKS.find((check) => check.id === id)?.label ?? id;
}

export interface Edit {
  from: number;
  to: number;
  insert: string;
}

export interface Finding {
  check: CheckId;
  from: number;
  to: number;
  text: string;
  message: string;
  /** A replacement; empty for a removal; absent when there is none. */
  suggestion?: string;
  /** The exact change that applies the suggestion. */
  edit?: Edit;
}

export interface CheckOptions {
  /** Checks turned off map to false. */
  checks?: Readonly<Record<string, unknown>>;
  /** Quoted text is checked too. */
  quotations?: boolean;
  /** The user's patterns text. */
  patterns?: string;
  /** Whether the text begins at the document's start (front matter is only there). */
  atStart?: boolean;
}

export interface RhythmSpan {
  from: number;
  to: number;
  words: number;
  bucket: 1 | 2 | 3 | 4;
}

// ---- masking ----

const WORDISH = /[\p{L}\p{N}]/u;

/** Blanks a range of a character array, keeping line breaks. */
function blank(chars: string[], from: number, to: number): void {
  for (let i = Math.max(0, from); i < to && i < chars.length; i++) if (chars[i] !== '\n') chars[i] = ' ';
}

interface Line {
  from: number;
  text: string;
}

function linesOf(text: string): Line[] {
  const out: Line[] = [];
  let from = 0;
  for (const line of text.split('\n')) {
    out.push({ from, text: line });
    from += line.length + 1;
  }
  return out;
}

const OPEN_FENCE = /^ {0,3}(`{3,}|~{3,})/;

function maskFencesAndFrontMatter(lines: Line[], chars: string[], atStart: boolean): Set<number> {
  const masked = new Set<number>();
  let first = 0;
  if (atStart && lines.length > 1 && lines[0].text === '---') {
    const close = lines.findIndex((line, i) => i > 0 && (line.text === '---' || line.text === '...'));
    if (close > 0) first = close + 1;
  }
  for (let i = 0; i < first; i++) masked.add(i);
  for (let i = first; i < lines.length; i++) {
    const open = OPEN_FENCE.exec(lines[i].text);
    if (!open) continue;
    const mark = open[1];
    const closing = new RegExp(`^ {0,3}${mark[0] === '`' ? '`' : '~'}{${mark.length},}[ \\t]*$`);
    let j = i + 1;
    while (j < lines.length && !closing.test(lines[j].text)) j++;
    for (let k = i; k <= Math.min(j, lines.length - 1); k++) masked.add(k);
    i = j;
  }
  for (const i of masked) blank(chars, lines[i].from, lines[i].from + lines[i].text.length);
  return masked;
}

/** Inline code: a run of backquotes up to the next run of the same length on the line. */
function maskInlineCode(line: Line, chars: string[]): void {
  const runs: [number, number][] = [];
  for (const m of line.text.matchAll(/`+/g)) runs.push([m.index, m[0].length]);
  for (let i = 0; i < runs.length; i++) {
    const j = runs.findIndex((run, k) => k > i && run[1] === runs[i][1]);
    if (j < 0) continue;
    blank(chars, line.from + runs[i][0], line.from + runs[j][0] + runs[j][1]);
    i = j;
  }
}

/** Pictures whole, and link addresses from "](" to ")", one level of nested parentheses allowed. */
function maskLinks(line: Line, chars: string[]): void {
  const text = line.text;
  let from = 0;
  for (;;) {
    const close = text.indexOf('](', from);
    if (close < 0) break;
    let depth = 0;
    let end = -1;
    for (let i = close + 2; i < text.length; i++) {
      const c = text[i];
      if (c === '(') {
        if (++depth > 1) break;
      } else if (c === ')') {
        if (depth === 0) {
          end = i + 1;
          break;
        }
        depth--;
      }
    }
    if (end < 0) {
      from = close + 2;
      continue;
    }
    // A picture goes whole: its "![" is the last opener before the "](".
    const open = text.lastIndexOf('[', close);
    const start = open > 0 && text[open - 1] === '!' ? open - 1 : close;
    blank(chars, line.from + start, line.from + end);
    from = end;
  }
}

function maskTagsAndComments(line: Line, chars: string[]): void {
  const text = line.text;
  for (const m of text.matchAll(/<\/?[A-Za-z][^<>]*>/g))
    blank(chars, line.from + m.index, line.from + m.index + m[0].length);
  let from = 0;
  for (;;) {
    const start = text.indexOf('<!--', from);
    if (start < 0) break;
    const end = text.indexOf('-->', start + 4);
    if (end < 0) break;
    blank(chars, line.from + start, line.from + end + 3);
    from = end + 3;
  }
}

const LINE_PATTERNS: RegExp[] = [
  // Labels of reference links.
  /\]\[[^\]]*\]/g,
  // Bare web addresses.
  /(?:https?:\/\/|www\.)[^\s<>]*/g,
  // E-mail addresses, taken from the start of a run only.
  /(?<![\w.+-])[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g,
  // Callout markers.
  /\[![\w-]+\][+-]?/g,
];

/** The text with everything that is not prose replaced by spaces; same length, line breaks kept. */
export function maskText(text: string, atStart = true): string {
  const chars = text.split('');
  const lines = linesOf(text);
  const code = maskFencesAndFrontMatter(lines, chars, atStart);
  for (let i = 0; i < lines.length; i++) {
    if (code.has(i)) continue;
    const line = lines[i];
    maskInlineCode(line, chars);
    maskLinks(line, chars);
    if (/^ {0,3}\[[^\]]+\]:/.test(line.text)) {
      blank(chars, line.from, line.from + line.text.length);
      continue;
    }
    maskTagsAndComments(line, chars);
    for (const pattern of LINE_PATTERNS) {
      for (const m of line.text.matchAll(pattern)) blank(chars, line.from + m.index, line.from + m.index + m[0].length);
    }
    if (line.text.includes('|') && line.text.includes('-') && /^[ \t|:-]+$/.test(line.text)) {
      blank(chars, line.from, line.from + line.text.length);
      continue;
    }
    blank(chars, line.from, line.from + lineMarkerLength(line.text));
  }
  // Mark characters, pairs of "=", and underscores that do not join two words.
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i];
    if (c === '*' || c === '~' || c === '|' || c === '[' || c === ']') chars[i] = ' ';
    else if (c === '=' && chars[i + 1] === '=') {
      let j = i;
      while (chars[j] === '=') chars[j++] = ' ';
      i = j - 1;
    } else if (c === '_') {
      let j = i;
      while (chars[j] === '_') j++;
      const joins = i > 0 && WORDISH.test(chars[i - 1]) && j < chars.length && WORDISH.test(chars[j]);
      if (!joins) for (let k = i; k < j; k++) chars[k] = ' ';
      i = j - 1;
    }
  }
  return chars.join('');
}

// ---- quotations ----

/** Ranges of quoted text, found on the text as written. */
export function quotationRanges(text: string): [number, number][] {
  const ranges: [number, number][] = [];
  let from = 0;
  for (;;) {
    const open = text.indexOf('“', from);
    if (open < 0) break;
    const close = text.indexOf('”', open + 1);
    const end = close < 0 ? text.length : close + 1;
    ranges.push([open, end]);
    from = end;
  }
  // Straight quotes pair in order within each run of non-blank lines.
  const lines = linesOf(text);
  let pending = -1;
  for (const line of lines) {
    if (/^[ \t]*$/.test(line.text)) {
      pending = -1;
      continue;
    }
    if (/^ {0,3}>/.test(line.text)) ranges.push([line.from, line.from + line.text.length]);
    for (let i = line.text.indexOf('"'); i >= 0; i = line.text.indexOf('"', i + 1)) {
      if (pending < 0) pending = line.from + i;
      else {
        ranges.push([pending, line.from + i + 1]);
        pending = -1;
      }
    }
  }
  return ranges;
}

// ---- phrase matching ----

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const BEFORE = "(?<![\\p{L}\\p{N}'’-])";
const AFTER = "(?![\\p{L}\\p{N}'’-])";

/** One pattern for a list of phrases: whole words, blanks as any white space, longer phrases first. */
export function phrasePattern(phrases: Iterable<string>): RegExp | null {
  const list = [...new Set([...phrases].map((p) => p.trim()).filter(Boolean))].sort((a, b) => b.length - a.length);
  if (list.length === 0) return null;
  const body = list.map((p) => p.split(/\s+/).map(escape).join('\\s+')).join('|');
  return new RegExp(`${BEFORE}(?:${body})${AFTER}`, 'giu');
}

const squash = (text: string) => text.replace(/\s+/g, ' ');

/** A run of word characters: what a whole-word phrase's words must each be. */
interface Token {
  from: number;
  to: number;
  lower: string;
}

const TOKEN = /[\p{L}\p{N}'’-]+/gu;
const WHOLE_TOKEN = /^[\p{L}\p{N}'’-]+$/u;

function tokensOf(text: string): Token[] {
  const out: Token[] = [];
  for (const m of text.matchAll(TOKEN))
    out.push({ from: m.index, to: m.index + m[0].length, lower: m[0].toLowerCase() });
  return out;
}

/** Whether only white space stands between two neighbouring tokens. */
function spaced(text: string, before: Token, after: Token): boolean {
  for (let i = before.to; i < after.from; i++) {
    const c = text.charCodeAt(i);
    if (!(c === 32 || c === 10 || c === 9 || c === 13 || c === 12 || c === 11 || (c > 127 && /\s/.test(text[i]))))
      return false;
  }
  return true;
}

/**
 * Phrases made of whole words, looked up by their first word: matching walks
 * the text's words once instead of trying every phrase at every character.
 */
class PhraseIndex {
  private readonly byFirst = new Map<string, string[][]>();
  constructor(phrases: Iterable<string>) {
    const sorted = [...new Set([...phrases].map((p) => p.trim().toLowerCase()).filter(Boolean))].sort(
      (a, b) => b.length - a.length,
    );
    for (const phrase of sorted) {
      const words = phrase.split(/\s+/);
      const list = this.byFirst.get(words[0]);
      if (list) list.push(words);
      else this.byFirst.set(words[0], [words]);
    }
  }
  /** Whether a phrase is made of whole words only. */
  static fits(phrase: string): boolean {
    return phrase
      .trim()
      .split(/\s+/)
      .every((word) => WHOLE_TOKEN.test(word));
  }
  /** Matches as a global pattern would: from left to right, the longest phrase at each word, never overlapping. */
  *matches(text: string, tokens: Token[]): Generator<{ from: number; to: number }> {
    for (let i = 0; i < tokens.length; i++) {
      const candidates = this.byFirst.get(tokens[i].lower);
      if (!candidates) continue;
      for (const words of candidates) {
        let k = 1;
        while (
          k < words.length &&
          i + k < tokens.length &&
          tokens[i + k].lower === words[k] &&
          spaced(text, tokens[i + k - 1], tokens[i + k])
        )
          k++;
        if (k < words.length) continue;
        yield { from: tokens[i].from, to: tokens[i + k - 1].to };
        i += k - 1;
        break;
      }
    }
  }
}

/** The suggestion, given a capital when the match starts with one. */
export function keepCapital(matched: string, suggestion: string): string {
  if (!suggestion || !/^\p{Lu}/u.test(matched) || /^\p{Lu}\p{Lu}/u.test(suggestion)) return suggestion;
  return suggestion[0].toUpperCase() + suggestion.slice(1);
}

export interface UserPattern {
  phrase: string;
  suggestion?: string;
}

/** The user's patterns: one a line, "#" lines and blank lines skipped, "->", "=>" or "→" before a suggestion. */
export function parsePatterns(text: string): UserPattern[] {
  const out: UserPattern[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const arrow = /\s*(?:->|=>|→)\s*/.exec(line);
    const phrase = (arrow ? line.slice(0, arrow.index) : line).trim();
    if (!phrase) continue;
    const suggestion = arrow ? line.slice(arrow.index + arrow[0].length).trim() : undefined;
    out.push(suggestion === undefined || suggestion === '' ? { phrase } : { phrase, suggestion });
  }
  return out;
}

const LISTS = {
  filler: new PhraseIndex(FILLERS),
  redundancy: new PhraseIndex(REDUNDANCIES.keys()),
  cliche: new PhraseIndex(CLICHES),
  complex: new PhraseIndex(COMPLEX_WORDS.keys()),
};
const FILLER_SET = new Set(FILLERS);
const lookup = (map: ReadonlyMap<string, string>, text: string) => map.get(squash(text).toLowerCase());

const BE = new Set(BE_FORMS);
const BETWEEN = new Set(PASSIVE_BETWEEN);
const BEING = new Set(['being', 'been']);
const LY_WORD = /^\p{L}+ly$/u;
const LAST_WORD = /^\p{L}[\p{L}'’-]*$/u;
const ADVERB = /^\p{L}{2,}ly$/u;

/**
 * The last token of a possible passive from the form of be at token i: the
 * optional words are taken when they can be, else left out, as a pattern
 * would backtrack; -1 when no word follows.
 */
function passiveEnd(text: string, tokens: Token[], i: number): number {
  const slots: ((t: Token) => boolean)[] = [
    (t) => BETWEEN.has(t.lower),
    (t) => BEING.has(t.lower),
    (t) => LY_WORD.test(t.lower),
  ];
  const next = (k: number) => (k + 1 < tokens.length && spaced(text, tokens[k], tokens[k + 1]) ? tokens[k + 1] : null);
  const from = (k: number, slot: number): number => {
    if (slot === slots.length) return next(k) && LAST_WORD.test(next(k)!.lower) ? k + 1 : -1;
    const t = next(k);
    if (t && slots[slot](t)) {
      const taken = from(k + 1, slot + 1);
      if (taken >= 0) return taken;
    }
    return from(k, slot + 1);
  };
  return from(i, 0);
}
const REPEATED = /(?<![\p{L}\p{N}'’])([\p{L}\p{N}'’]+)(\s+)(\1)(?![\p{L}\p{N}'’])/giu;

function isParticiple(word: string): boolean {
  const lower = word.toLowerCase();
  if (IRREGULAR_PARTICIPLES.has(lower)) return true;
  return /^\p{L}{2,}ed$/u.test(lower) && !NOT_PARTICIPLES_ED.has(lower);
}

// ---- sentences ----

/** Sentences of the prose blocks, cut on the masked text, with their word counts. */
function proseSentences(masked: string, original: string): { from: number; to: number; words: number }[] {
  const source = arrayLines(original.split('\n'));
  const maskedLines = masked.split('\n');
  const out: { from: number; to: number; words: number }[] = [];
  for (let n = 0; n < source.count;) {
    const block = paragraphAt(source, n);
    if (!block) {
      n++;
      continue;
    }
    n = block.last + 1;
    const first = source.text(block.first);
    if (isHeadingLine(first) || isTableLine(first) || isRuleLine(first) || isFenceLine(first)) continue;
    const from = source.start(block.first);
    const text = maskedLines.slice(block.first, block.last + 1).join('\n');
    for (const sentence of sentences(text, from)) {
      const words = sentenceWordCount(sentence.text);
      if (words > 0) out.push({ from: sentence.from, to: sentence.to, words });
    }
  }
  return out;
}

export function rhythmBucket(words: number): 1 | 2 | 3 | 4 {
  return words <= 6 ? 1 : words <= 14 ? 2 : words <= 24 ? 3 : 4;
}

/** Every prose sentence with its length bucket. */
export function sentenceRhythm(text: string, atStart = true): RhythmSpan[] {
  return proseSentences(maskText(text, atStart), text).map((s) => ({ ...s, bucket: rhythmBucket(s.words) }));
}

// ---- the checks ----

const on = (options: CheckOptions, id: CheckId) => options.checks?.[id] !== false;

/** The findings of a text, sorted, overlaps dropped; positions are offsets in the text. */
export function checkText(text: string, options: CheckOptions = {}): Finding[] {
  const masked = maskText(text, options.atStart ?? true);
  const found: Finding[] = [];
  const add = (
    check: CheckId,
    from: number,
    to: number,
    message: (shown: string) => string,
    suggestion?: string,
    edit?: Edit,
  ) => {
    const matched = text.slice(from, to);
    const finding: Finding = { check, from, to, text: matched, message: message(squash(matched)) };
    if (suggestion !== undefined) {
      finding.suggestion = suggestion;
      finding.edit = edit ?? { from, to, insert: suggestion };
    }
    found.push(finding);
  };
  const each = (pattern: RegExp, visit: (m: RegExpExecArray) => void) => {
    pattern.lastIndex = 0;
    for (let m = pattern.exec(masked); m; m = pattern.exec(masked)) {
      if (m[0] === '') pattern.lastIndex++;
      else visit(m);
    }
  };

  const tokens = tokensOf(masked);
  if (on(options, 'filler')) {
    for (const { from, to } of LISTS.filler.matches(masked, tokens)) {
      const edit =
        text[to] === ' '
          ? { from, to: to + 1, insert: '' }
          : text[from - 1] === ' '
            ? { from: from - 1, to, insert: '' }
            : { from, to, insert: '' };
      add('filler', from, to, (t) => `“${t}” is a filler. The sentence is likely stronger without it.`, '', edit);
    }
  }
  if (on(options, 'redundancy')) {
    for (const { from, to } of LISTS.redundancy.matches(masked, tokens)) {
      const matched = text.slice(from, to);
      const suggestion = keepCapital(matched, lookup(REDUNDANCIES, matched) ?? '');
      add('redundancy', from, to, (t) => `“${t}” says it twice. “${suggestion}” is enough.`, suggestion);
    }
  }
  if (on(options, 'cliche')) {
    for (const { from, to } of LISTS.cliche.matches(masked, tokens))
      add('cliche', from, to, (t) => `“${t}” is a cliché. Say it in your own words.`);
  }
  if (on(options, 'complex')) {
    for (const { from, to } of LISTS.complex.matches(masked, tokens)) {
      const matched = text.slice(from, to);
      const suggestion = keepCapital(matched, lookup(COMPLEX_WORDS, matched) ?? '');
      add('complex', from, to, (t) => `“${t}” has a plainer word: “${suggestion}”.`, suggestion);
    }
  }
  if (on(options, 'passive')) {
    for (let i = 0; i < tokens.length; i++) {
      if (!BE.has(tokens[i].lower)) continue;
      const end = passiveEnd(masked, tokens, i);
      // Otherwise the words after the form of be may start another match.
      if (end < 0 || !isParticiple(tokens[end].lower)) continue;
      add('passive', tokens[i].from, tokens[end].to, (t) => `“${t}” may be passive voice. Who is doing it?`);
      i = end;
    }
  }
  if (on(options, 'adverb')) {
    for (const t of tokens) {
      if (!t.lower.endsWith('ly') || !ADVERB.test(t.lower) || NOT_ADVERBS_LY.has(t.lower) || FILLER_SET.has(t.lower))
        continue;
      add('adverb', t.from, t.to, (shown) => `“${shown}” is an adverb. A stronger verb may say it better.`);
    }
  }
  if (on(options, 'repeated')) {
    each(REPEATED, (m) => {
      const word = m[3];
      if (ALLOWED_TWICE.has(word.toLowerCase()) || /^\p{N}+$/u.test(word)) {
        // The second word may begin another pair.
        REPEATED.lastIndex = m.index + m[1].length;
        return;
      }
      const gap = m.index + m[1].length;
      const from = gap + m[2].length;
      add('repeated', from, from + word.length, () => `“${word}” twice in a row.`, '', {
        from: gap,
        to: from + word.length,
        insert: '',
      });
      REPEATED.lastIndex = from;
    });
  }
  if (on(options, 'pattern') && options.patterns) {
    const patterns = parsePatterns(options.patterns);
    const byPhrase = new Map<string, UserPattern>();
    for (const p of patterns) {
      const key = squash(p.phrase).toLowerCase();
      if (!byPhrase.has(key)) byPhrase.set(key, p);
    }
    const report = (from: number, to: number) => {
      const matched = text.slice(from, to);
      const user =
        byPhrase.get(squash(matched).toLowerCase()) ?? patterns.find((p) => phrasePattern([p.phrase])!.test(matched));
      const suggestion = user?.suggestion === undefined ? undefined : keepCapital(matched, user.suggestion);
      add(
        'pattern',
        from,
        to,
        (t) => `“${t}” is one of your patterns.${suggestion === undefined ? '' : ` Try “${suggestion}”.`}`,
        suggestion,
      );
    };
    const words = patterns.filter((p) => PhraseIndex.fits(p.phrase));
    for (const { from, to } of new PhraseIndex(words.map((p) => p.phrase)).matches(masked, tokens)) report(from, to);
    const others = phrasePattern(patterns.filter((p) => !PhraseIndex.fits(p.phrase)).map((p) => p.phrase));
    if (others) each(others, (m) => report(m.index, m.index + m[0].length));
  }
  if (on(options, 'long')) {
    for (const sentence of proseSentences(masked, text)) {
      if (sentence.words <= 30) continue;
      add('long', sentence.from, sentence.to, () => `A long sentence: ${sentence.words} words. Consider splitting it.`);
    }
  }

  let kept = found;
  if (!options.quotations) {
    const quoted = quotationRanges(text);
    if (quoted.length) kept = kept.filter((f) => !quoted.some(([from, to]) => from <= f.from && f.to <= to));
  }
  kept.sort((a, b) => a.from - b.from || b.to - b.from - (a.to - a.from));
  const out: Finding[] = [];
  let coverEnd = -1;
  for (const finding of kept) {
    if (finding.check === 'long') {
      out.push(finding);
      continue;
    }
    if (finding.to <= coverEnd) continue;
    out.push(finding);
    coverEnd = finding.to;
  }
  return out;
}

// ---- ignoring ----

export function ignoreKey(finding: Pick<Finding, 'check' | 'text'>): string {
  return `${finding.check}|${squash(finding.text).toLowerCase()}`;
}

/** The ignore key with the finding's sentence-like context, read from the text the finding was found in. */
export function ignoreHereKey(finding: Pick<Finding, 'check' | 'text' | 'from' | 'to'>, text: string): string {
  let context = finding.text;
  if (finding.text.length <= 80) {
    let from = finding.from;
    while (from > 0 && !/[.!?\n]/.test(text[from - 1])) from--;
    let to = finding.to;
    while (to < text.length && !/[.!?\n]/.test(text[to])) to++;
    context = text.slice(from, to);
  }
  return `${ignoreKey(finding)}|${squash(context).trim()}`;
}
