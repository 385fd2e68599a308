// What the style sheet gives the page's own elements, in a real browser; the
// narrow-window rules are applied by hand, so both layouts are read in one
// viewport.
import { afterEach, describe, expect, it } from 'vitest';
import css from './style.css?raw';

/** The rules inside every `@media (max-width: 759px)` block, as one sheet. */
function narrowRules(text: string): string {
  const out: string[] = [];
  const head = '@media (max-width: 759px) {';
  for (let at = text.indexOf(head); at >= 0; at = text.indexOf(head, at + 1)) {
    let depth = 1;
    let end = at + head.length;
    for (; end < text.length && depth > 0; end++) {
      if (text[end] === '{') depth++;
      else if (text[end] === '}') depth--;
    }
    out.push(text.slice(at + head.length, end - 1));
  }
  return out.join('\n');
}

function page(narrow: boolean) {
  document.head.innerHTML = `<style>${css}</style>${narrow ? `<style>${narrowRules(css)}</style>` : ''}`;
  document.body.innerHTML = `<div id="app"><main id="page"></main>
    <div id="slot-above-footer" class="slot above-footer"><div id="format-bar" class="format-bar" role="toolbar">
    <select id="block-style"></select><span class="divider"></span><button type="button">B</button></div></div></div>`;
  const style = (id: string) => getComputedStyle(document.getElementById(id)!);
  return {
    slot: style('slot-above-footer'),
    bar: style('format-bar'),
    button: getComputedStyle(document.querySelector('#format-bar button')!),
  };
}

afterEach(() => {
  document.head.innerHTML = '';
});

describe('the formatting bar', () => {
  it.each([false, true])('spans its slot, which the page above never squeezes (narrow window: %s)', (narrow) => {
    const { slot, bar, button } = page(narrow);
    expect([slot.flexGrow, slot.flexShrink, slot.overflowX]).toEqual(['0', '0', 'visible']);
    expect([bar.flexGrow, bar.minWidth]).toEqual(['1', '0px']);
    expect(button.flexShrink).toBe('0');
  });

  it('draws the paragraph-style box in the same type as its buttons', () => {
    document.body.style.fontSize = '21px';
    try {
      const { button } = page(false);
      const select = getComputedStyle(document.getElementById('block-style')!);
      expect([select.fontSize, select.fontFamily]).toEqual([button.fontSize, button.fontFamily]);
    } finally {
      document.body.style.fontSize = '';
    }
  });

  it('wraps its buttons in a wide window and scrolls them sideways in a narrow one', () => {
    expect([page(false).bar.flexWrap, page(false).bar.overflowX]).toEqual(['wrap', 'visible']);
    expect([page(true).bar.flexWrap, page(true).bar.overflowX]).toEqual(['nowrap', 'auto']);
  });
});
