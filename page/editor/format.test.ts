import { describe, expect, it } from 'vitest';
import { applied, marked, rawOf, shown } from '../testing/edit-fixture';
import { inlineState, pendingField, toggleInline, typeWithPending, type InlineKind } from './format';

const toggled = (text: string, kind: InlineKind = 'strong', source = false) =>
  shown(applied(marked(text), toggleInline(marked(text), kind, { source })));

describe('toggling an inline kind', () => {
  const cases: [string, string, InlineKind, string][] = [
    ['marks around a selection', 'say «hello» now', 'strong', 'say **«hello»** now'],
    ['blanks at the ends are left out', 'say« hello »now', 'strong', 'say **«hello»** now'],
    ['a blank selection does nothing', 'a« »b', 'strong', 'a« »b'],
    ['a selection inside bold loses the whole span', '**b«ol»d** x', 'strong', 'b«ol»d x'],
    ['a selection over the whole span, marks and all', '«**bold**» x', 'strong', '«bold» x'],
    ['the cursor inside bold does nothing', '**bo‸ld** x', 'strong', '**bo‸ld** x'],
    ['the cursor at the end of bold leaves it', '**bold‸** x', 'strong', '**bold**‸ x'],
    ['half bold, half plain becomes one span', '**«bold** plain»', 'strong', '**«bold plain»**'],
    ['plain then bold becomes one span', 'x «plain **bo»ld**', 'strong', 'x **«plain bo»ld**'],
    ['two whole bold words lose their bold', '**«a** **b»**', 'strong', '«a b»'],
    [
      'two spans are cut back to outside the selection',
      '**one «two** **three» four**',
      'strong',
      '**one** «two three» **four**',
    ],
    ['italic', 'x «y» z', 'em', 'x *«y»* z'],
    ['underline tags are removed', 'a <u>«under»</u>', 'underline', 'a «under»'],
    ['strike, highlight and code marks', '«s»', 'strike', '~~«s»~~'],
    ['highlight', '«h»', 'highlight', '==«h»=='],
    ['inline code', 'a «c» b', 'code', 'a `«c»` b'],
    ['a selection over two lines', '«a\nb»', 'strong', '**«a\nb»**'],
    ['bold inside italic: italic stays', '*it **«b»** x*', 'strong', '*it «b» x*'],
  ];
  it.each(cases)('%s', (_name, input, kind, expected) => {
    expect(toggled(input, kind)).toBe(expected);
  });

  it('in Source mode an empty selection gets both marks', () => {
    expect(toggled('a‸b', 'strong', true)).toBe('a**‸**b');
    expect(toggled('a‸b', 'code', true)).toBe('a`‸`b');
  });

  it('pressing it again on the joined span removes the bold from the selection only', () => {
    const once = applied(marked('**«bold** plain»'), toggleInline(marked('**«bold** plain»'), 'strong'));
    expect(inlineState(once, 'strong')).toBe('on');
    expect(shown(applied(once, toggleInline(once, 'strong')))).toBe('«bold plain»');
  });

  it('keeps CRLF breaks and the byte-order mark in the raw text', () => {
    const state = marked('say «hello» now\nnext', { crlf: true, bom: true });
    expect(rawOf(applied(state, toggleInline(state, 'strong')))).toBe('\uFEFFsay **hello** now\r\nnext');
    const multi = marked('«a\nb»\nc', { crlf: true });
    expect(rawOf(applied(multi, toggleInline(multi, 'em')))).toBe('*a\r\nb*\r\nc');
  });
});

describe('pending formats', () => {
  const arm = (text: string, ...kinds: InlineKind[]) =>
    kinds.reduce((s, k) => applied(s, toggleInline(s, k)), marked(text));
  const typed = (state: ReturnType<typeof marked>, text: string) => {
    const { from, to } = state.selection.main;
    return shown(applied(state, typeWithPending(state, from, to, text)));
  };

  it('armed in plain text, typing gives the formatted word with the cursor before the closing marks', () => {
    const state = arm('a ‸b', 'strong');
    expect(state.field(pendingField)).toEqual({ kinds: ['strong'], at: 2 });
    expect(inlineState(state, 'strong')).toBe('on');
    expect(typed(state, 'word')).toBe('a **word‸**b');
  });

  it('several kinds open in the order armed and close in reverse', () => {
    expect(typed(arm('‸', 'strong', 'code'), 'w')).toBe('**`w‸`**');
  });

  it('arming a kind twice clears it, and arming inside a span flips its state off', () => {
    expect(arm('‸x', 'em', 'em').field(pendingField)).toBeNull();
    const state = arm('**bo‸ld**', 'strong');
    expect(state.doc.toString()).toBe('**bold**');
    expect(state.field(pendingField)).toBeNull();
  });

  it('a cursor move or any edit drops them; text with a line break is not wrapped', () => {
    const state = arm('ab‸c', 'strong');
    expect(state.update({ selection: { anchor: 1 } }).state.field(pendingField)).toBeNull();
    expect(state.update({ selection: { anchor: 2 } }).state.field(pendingField)).not.toBeNull();
    expect(state.update({ changes: { from: 0, insert: 'x' } }).state.field(pendingField)).toBeNull();
    expect(typeWithPending(state, 2, 2, 'a\nb')).toBeNull();
    expect(typeWithPending(state, 1, 1, 'a')).toBeNull();
  });
});

describe('the state of an inline kind', () => {
  const cases: [string, string, InlineKind, string][] = [
    ['cursor before the marks', '‸**b**', 'strong', 'off'],
    ['cursor at the end of the content', '**b‸**', 'strong', 'on'],
    ['selection all bold, marks included', '«**a** **b**»', 'strong', 'on'],
    ['selection half bold', '«**a** b»', 'strong', 'mixed'],
    ['selection of blanks only', 'a«  »b', 'strong', 'off'],
    ['selection plain', '«plain»', 'strong', 'off'],
    ['heading marks do not count', '«## **Title**»', 'strong', 'on'],
    ['link address does not count', '«[**a**](http://x.org)»', 'strong', 'on'],
    ['em inside strong is not strong', '«***x***»', 'em', 'on'],
  ];
  it.each(cases)('%s', (_name, input, kind, expected) => {
    expect(inlineState(marked(input), kind)).toBe(expected);
  });

  it('looks only at the first 20 000 counted characters', () => {
    const bold = (n: number) => `«**${'a'.repeat(n)}** ${'b'.repeat(10)}»`;
    expect(inlineState(marked(bold(20_000)), 'strong')).toBe('on');
    expect(inlineState(marked(bold(19_995)), 'strong')).toBe('mixed');
    // Blanks and hidden marks are not counted towards the window.
    const spaced = `«${'**a** '.repeat(20_000)}b»`;
    expect(inlineState(marked(spaced), 'strong')).toBe('on');
  });
});
