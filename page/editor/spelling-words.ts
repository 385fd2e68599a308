// The words the spelling check reads: prose only. Code, addresses, raw HTML
// tags, formulas, reference labels and front matter are never words, nor are
// names joined by dots, slashes or underscores, numbers, and abbreviations in
// capitals. Also the document's language as its front matter names it, and
// the dictionary that serves a language.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Text } from '@codemirror/state';
import { frontMatterEnd } from './preview/preview';

export interface ProseWord {
  from: number;
  to: number;
  text: string;
}

// Blocks whose every line is left out.
const BLOCKS = new Set(['FencedCode', 'CodeBlock', 'MathBlock', 'CommentBlock', 'ProcessingInstructionBlock']);
// Only the node's own text, and nothing inside it.
const INLINE = new Set([
  'InlineCode',
  'URL',
  'Autolink',
  'HTMLTag',
  'Comment',
  'ProcessingInstruction',
  'InlineMath',
  'Entity',
  'LinkLabel',
  'FootnoteLabel',
  'CodeInfo',
]);
// An HTML block may hold prose between its tags; only the tags are left out.
const TAG = /<\/?[A-Za-z][^<>]*>|<!--[^]*?-->/g;
// Letters with marks, digits, and apostrophes between them.
const TOKEN = /[\p{L}\p{M}\p{N}]+(?:['’][\p{L}\p{M}\p{N}]+)*/gu;
const HAS_DIGIT = /\p{N}/u;
// A token joined through one of these to another is part of a name (a file, an address, an identifier).
const JOINERS = new Set(['.', '/', '\\', '_', '@', ':']);
const WORD_CHAR = /[\p{L}\p{M}\p{N}]/u;
// Before a token: a handle, a tag or a path.
const LEADERS = new Set(['@', '#', '/', '\\', '$', '%', '&']);
/** The longest word the host checks, in characters. */
export const LONGEST_WORD = 100;

function isCheckable(token: string, before: string, beforeThat: string, after: string, afterThat: string): boolean {
  const length = [...token].length;
  if (length < 2 || length > LONGEST_WORD) return false;
  if (HAS_DIGIT.test(token)) return false;
  // Abbreviations and shouted words are left alone.
  if (token === token.toUpperCase() && token !== token.toLowerCase()) return false;
  if (LEADERS.has(before)) return false;
  if (JOINERS.has(before) && WORD_CHAR.test(beforeThat)) return false;
  if (JOINERS.has(after) && WORD_CHAR.test(afterThat)) return false;
  return true;
}

/** The stretches of [from, to) left out of the check, in order, possibly overlapping. */
function leftOut(state: EditorState, from: number, to: number): [number, number][] {
  const doc = state.doc;
  const out: [number, number][] = [];
  const fm = frontMatterEnd(doc);
  const fmEnd = fm ? doc.line(fm).to : -1;
  if (fmEnd >= from) out.push([0, fmEnd]);
  syntaxTree(state).iterate({
    from,
    to,
    enter: (node) => {
      if (node.from <= fmEnd && node.name !== 'Document') return false;
      if (BLOCKS.has(node.name) || INLINE.has(node.name)) {
        out.push([node.from, node.to]);
        return false;
      }
      if (node.name === 'HTMLBlock') {
        const text = doc.sliceString(node.from, node.to);
        for (const tag of text.matchAll(TAG)) out.push([node.from + tag.index, node.from + tag.index + tag[0].length]);
        return false;
      }
      return undefined;
    },
  });
  return out.sort((a, b) => a[0] - b[0]);
}

/**
 * The prose words within [from, to], in order; a word cut by either end is
 * left out. Only the part the syntax tree covers is read, so that code not
 * yet parsed is never taken for prose.
 */
export function proseWords(state: EditorState, from: number, to: number): ProseWord[] {
  const doc = state.doc;
  const end = Math.min(to, doc.length, syntaxTree(state).length);
  if (end < from) return [];
  const skipped = leftOut(state, from, end);
  const words: ProseWord[] = [];
  let next = 0;
  for (let pos = from; pos <= end;) {
    const line = doc.lineAt(pos);
    const text = line.text;
    // Only the part in range: one long line is not read whole.
    const sliceFrom = Math.max(line.from, from) - line.from;
    const sliceTo = Math.min(line.to, end) - line.from;
    const slice = text.slice(sliceFrom, sliceTo);
    for (const match of slice.matchAll(TOKEN)) {
      const i = sliceFrom + match.index;
      const token = match[0];
      const j = i + token.length;
      if (WORD_CHAR.test(text[i - 1] ?? ' ') || WORD_CHAR.test(text[j] ?? ' ')) continue;
      const at = line.from + i;
      const tokenEnd = at + token.length;
      while (next < skipped.length && skipped[next][1] <= at) next++;
      let inside = false;
      for (let k = next; k < skipped.length && skipped[k][0] < tokenEnd; k++) {
        if (skipped[k][1] > at) {
          inside = true;
          break;
        }
      }
      if (inside) continue;
      if (isCheckable(token, text[i - 1] ?? ' ', text[i - 2] ?? ' ', text[j] ?? ' ', text[j + 1] ?? ' ')) {
        words.push({ from: at, to: tokenEnd, text: token });
      }
    }
    pos = line.to + 1;
  }
  return words;
}

const LANG_LINE = /^lang(?:uage)?\s*:\s*["']?([A-Za-z]{2,3}(?:[-_][A-Za-z0-9]{1,8})*)["']?\s*$/;

/** The language the front matter names in a `lang:` line ("de-CH"), or null. */
export function frontMatterLanguage(doc: Text): string | null {
  const fm = frontMatterEnd(doc);
  for (let n = 2; n < fm; n++) {
    const match = LANG_LINE.exec(doc.line(n).text);
    if (match) return match[1];
  }
  return null;
}

/**
 * The installed dictionary that serves a language: the same name ("de-CH" is
 * de_CH), else one of the same language: the preferred one, that language's
 * own country's ("de" is de_DE), or its first; null when none does.
 */
export function dictionaryFor(
  language: string,
  installed: readonly string[],
  preferred: string | null = null,
): string | null {
  const parts = language.split(/[-_]/);
  const wanted = parts.join('_').toLowerCase();
  const exact = installed.find((tag) => tag.toLowerCase() === wanted);
  if (exact) return exact;
  const primary = parts[0].toLowerCase();
  const same = installed.filter((tag) => tag.split(/[-_]/)[0].toLowerCase() === primary);
  if (preferred && same.includes(preferred)) return preferred;
  return same.find((tag) => tag.toLowerCase() === `${primary}_${primary}`) ?? same[0] ?? null;
}

let names: Intl.DisplayNames | null | undefined;

/** A dictionary's name for the menu: "English (United States)", or its tag when unknown. */
export function languageName(tag: string): string {
  if (names === undefined) {
    try {
      names = new Intl.DisplayNames(['en'], { type: 'language', languageDisplay: 'standard' });
    } catch {
      names = null;
    }
  }
  try {
    const name = names?.of(tag.replaceAll('_', '-'));
    if (name && name.toLowerCase() !== tag.replaceAll('_', '-').toLowerCase()) return name;
  } catch {
    // not a tag the engine knows
  }
  return tag;
}
