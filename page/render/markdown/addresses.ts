// Addresses: local pictures allowed through markdown-it's link check, and
// bare www. addresses made links.

import type { MarkdownIt as Md } from 'markdown-it';

export const DRIVE_PATH = /^[A-Za-z]:[\\/]/;

// markdown-it refuses file: and most data: addresses and would percent-encode
// the backslashes of a drive path; pictures need the first and the last, and
// other addresses must still become (remote) placeholders. Links that come out
// with such addresses lose them in the sanitiser.
export function allowLocalPictures(md: Md): void {
  const normalize = md.normalizeLink.bind(md);
  md.normalizeLink = (url: string) => normalize(DRIVE_PATH.test(url) ? url.replace(/\\/g, '/') : url);
  md.validateLink = (url: string) => !/^(?:vbscript|javascript):/i.test(url.trim());
}

// A bare address without a scheme is a link when it begins with www., by the
// rule Write mode's parser follows (GitHub's): a host of two or more parts,
// no underscore in its last two, and no closing punctuation at the end. So
// both views link the same addresses, and a name like notes.md stays text.
const WWW_TAIL = /[\w-]+(\.[\w-]+)+(:\d+)?(\/[^\s<]*)?/y;
const LAST_TWO_PARTS = /[\w-]+\.[\w-]+($|[/:])/;

/** The length of the address after "www." at pos, or 0 when there is none. */
function wwwAddressLength(text: string, pos: number): number {
  if (text.slice(pos - 4, pos) !== 'www.') return 0;
  WWW_TAIL.lastIndex = pos;
  const m = WWW_TAIL.exec(text);
  if (!m || LAST_TWO_PARTS.exec(m[0])![0].includes('_')) return 0;
  let end = pos + m[0].length;
  const count = (c: string) => [...text.slice(pos, end)].filter((x) => x === c).length;
  for (;;) {
    const last = text[end - 1];
    let entity: RegExpExecArray | null;
    if (/[?!.,:*_~]/.test(last) || (last === ')' && count(')') > count('('))) end--;
    else if (last === ';' && (entity = /&(?:#\d+|#x[a-f\d]+|\w+);$/.exec(text.slice(pos, end))))
      end = pos + entity.index;
    else break;
  }
  return Math.max(0, end - pos);
}

export function bareWebAddresses(md: Md): void {
  md.linkify.add('www.', {
    validate: (text: string, pos: number) => wwwAddressLength(text, pos),
    normalize: (match: { url: string }) => {
      match.url = `http://${match.url}`;
    },
  });
}
