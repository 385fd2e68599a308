// `==highlighted==` text: an inline delimiter that pairs like GFM strikethrough.

import { tags } from '@lezer/highlight';
import type { MarkdownConfig } from '@lezer/markdown';

// ASCII punctuation plus the Unicode punctuation and symbol classes.
const PUNCTUATION = /[!-/:-@[-`{-~\p{P}\p{S}]/u;
const BLANK = /\s|^$/;

const HighlightDelim = { resolve: 'Highlight', mark: 'HighlightMark' };

export const highlightSyntax: MarkdownConfig = {
  defineNodes: [
    { name: 'Highlight', style: { 'Highlight/...': tags.special(tags.content) } },
    { name: 'HighlightMark', style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: 'Highlight',
      parse(cx, next, pos) {
        // A run of three or more equals signs is never a delimiter.
        if (next !== 61 || cx.char(pos + 1) !== 61 || cx.char(pos + 2) === 61 || cx.char(pos - 1) === 61) return -1;
        const before = cx.slice(pos - 1, pos);
        const after = cx.slice(pos + 2, pos + 3);
        const blankBefore = BLANK.test(before);
        const blankAfter = BLANK.test(after);
        const punctBefore = PUNCTUATION.test(before);
        const punctAfter = PUNCTUATION.test(after);
        return cx.addDelimiter(
          HighlightDelim,
          pos,
          pos + 2,
          !blankAfter && (!punctAfter || blankBefore || punctBefore),
          !blankBefore && (!punctBefore || blankAfter || punctAfter),
        );
      },
      after: 'Emphasis',
    },
  ],
};
