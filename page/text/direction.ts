// The direction a piece of writing takes from its first strong character, as
// the browser's dir="auto" finds it: letters of the right-to-left scripts and
// the right-to-left marks make it right to left, any other letter left to
// right; digits, spaces and punctuation say nothing.

export type TextDirection = 'ltr' | 'rtl';

const STRONG = /[\p{L}\u200e\u200f\u061c]/gu;
const RIGHT_TO_LEFT =
  /[\u200f\u061c\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}\p{Script=Hanifi_Rohingya}\p{Script=Yezidi}]/u;

/** The direction of the first strong character of the text, or null when it has none. */
export function firstStrongDirection(text: string): TextDirection | null {
  STRONG.lastIndex = 0;
  const found = STRONG.exec(text);
  if (!found) return null;
  return RIGHT_TO_LEFT.test(found[0]) ? 'rtl' : 'ltr';
}
