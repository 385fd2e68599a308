// The formatting bar's buttons, shared by the bar above the text and the one
// floating over a selection.

import type { CommandId } from '../base/command-ids';

const THIN = '\u2009';
export const FORMAT_BUTTONS: readonly (readonly [CommandId, string, string, string?] | null)[] = [
  ['format.strong', 'B', 'Bold', 'strong'],
  ['format.em', 'I', 'Italic', 'em'],
  ['format.underline', 'U', 'Underline', 'u'],
  ['format.strike', 'S', 'Strikethrough', 's'],
  ['format.highlight', 'H', 'Highlight', 'mark'],
  ['format.code', '{ }', 'Inline code', 'code'],
  ['insert.link', 'Link', 'Link'],
  null,
  ['format.bullet', `•${THIN}–`, 'Bulleted list'],
  ['format.number', `1.${THIN}–`, 'Numbered list'],
  ['format.task', `☐${THIN}–`, 'Task'],
  ['format.quote', `“${THIN}”`, 'Quote'],
];

/** A button of the formatting bar (also the floating bar's), for a row of `FORMAT_BUTTONS`. */
export function formatButton(
  doc: Document,
  [id, content, name, tag]: readonly [CommandId, string, string, string?],
): HTMLButtonElement {
  const button = doc.createElement('button');
  button.type = 'button';
  button.dataset.command = id;
  button.setAttribute('aria-label', name);
  // The glyph only pictures the name, so it is drawn by the style sheet and
  // is no text of the button: a screen reader says the name alone.
  const inner = doc.createElement(tag ?? 'span');
  inner.dataset.glyph = content;
  inner.setAttribute('aria-hidden', 'true');
  button.append(inner);
  return button;
}
