// Keeps the Markdown reparse after a keystroke close to the size of the edit.
//
// The Markdown parser takes reused blocks from the previous tree one by one
// whenever a reused stretch starts near the top of the document: it will only
// take whole groups of blocks smaller than a quarter of the text before them.
// With one stretch from the start to the edit, every block before the caret
// is taken and then rebalanced on every keystroke. Cutting the reused
// stretches at doubling distances, each at a blank line, lets every piece be
// taken as a few large groups; the parser treats a cut like an empty edit, so
// the tree is the same as a full parse.

import { Language, LanguageSupport } from '@codemirror/language';
import { Parser, TreeFragment, type Input, type PartialParse } from '@lezer/common';
import { cutAtLongLine } from './long-lines';

/** Cuts start here and double; earlier text is cheap to take block by block. */
const FIRST_CUT = 4096;
/** How far back from a doubling point a blank line is looked for. */
const BLANK_WINDOW = 2048;

// The position just after an empty line ending at or before `at`, when one
// is near and the next line starts a block at the left edge.
function blankLineCut(input: Input, at: number, floor: number): number | null {
  const from = Math.max(floor, at - BLANK_WINDOW);
  if (at - from < 3) return null;
  const text = input.read(from, at + 1);
  for (let i = text.lastIndexOf('\n\n', text.length - 2); i >= 0; i = text.lastIndexOf('\n\n', i - 1)) {
    const next = text.charCodeAt(i + 2);
    if (next !== 32 && next !== 9 && next !== 10 && next !== 62 && !Number.isNaN(next)) return from + i + 2;
    if (i === 0) break;
  }
  return null;
}

/** The fragments cut at blank lines near doubling distances; unchanged when nothing is cut. */
export function cutFragments(input: Input, fragments: readonly TreeFragment[]): readonly TreeFragment[] {
  const cuts: number[] = [];
  for (const f of fragments) {
    let p = FIRST_CUT;
    while (p < 2 * f.from) p *= 2;
    for (; p < f.to; p *= 2) {
      const cut = blankLineCut(input, p, f.from + 1);
      if (cut !== null && cut > f.from && cut < f.to && cut > (cuts[cuts.length - 1] ?? -1)) cuts.push(cut);
    }
  }
  if (!cuts.length) return fragments;
  return TreeFragment.applyChanges(
    fragments,
    cuts.map((p) => ({ fromA: p, toA: p, fromB: p, toB: p })),
  );
}

/** A parser that hands the inner parser its reused fragments cut as above. */
export class CutReuseParser extends Parser {
  constructor(readonly inner: Parser) {
    super();
  }
  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ): PartialParse {
    return this.inner.createParse(input, cutFragments(input, cutAtLongLine(input, fragments)), ranges);
  }
}

/** The same language support with its parser wrapped; language data, keys and helpers are kept. */
export function withCutReuse(support: LanguageSupport): LanguageSupport {
  const language = support.language;
  return new LanguageSupport(
    new Language(language.data, new CutReuseParser(language.parser), [], language.name),
    support.support,
  );
}
