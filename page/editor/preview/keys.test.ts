import { EditorSelection, EditorState, type Extension, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { backspaceRule, deleteRule, downRule, enterRule, typeOverRule, type KeyRule } from './keys';
import { cursorRules, taskMarkerFlip } from './view';
import { stateOf } from '../../testing/preview-fixture';
import { showSyntaxFacet } from '../facets';

// A document written with `|` where the cursor stands.
function at(text: string, extensions: Extension = []): EditorState {
  const cursor = text.indexOf('|');
  const state = stateOf(text.slice(0, cursor) + text.slice(cursor + 1), extensions);
  return state.update({ selection: { anchor: cursor } }).state;
}
const shown = (state: EditorState) => {
  const head = state.selection.main.head;
  return state.doc.sliceString(0, head) + '|' + state.doc.sliceString(head);
};
function press(rule: KeyRule, text: string): string | null {
  const state = at(text);
  const edit = rule(state);
  return edit ? shown(state.update(edit as TransactionSpec).state) : null;
}

describe('Backspace', () => {
  it.each([
    ['after a bold word: the last letter, not a star', 'x **bold**|', 'x **bol|**'],
    ['after a one-letter emphasis: the span with its marks', 'x *a*| y', 'x | y'],
    ['after a one-letter highlight', '==é==|', '|'],
    ['at the start of a task text: bullet and box at once', '- [ ] |task', '|task'],
    ['at the start of a numbered item', '12. |item', '|item'],
    ['after heading marks', '## |Title', '|Title'],
    ['after a quote mark', '> |quoted', '|quoted'],
    ['under a rule: the rule line goes', 'a\n\n***\n|b', 'a\n\n|b'],
    ['under a closing fence: to the end of the code', '```\ncode\n```\n|after', '```\ncode|\n```\nafter'],
    ['after a picture: the whole picture', 'see ![a](p.png)|', 'see |'],
    ['at content start of a span that opens the line: only the cursor moves', '**|bold**', '|**bold**'],
    ['past a hidden link address', 'a [link](https://x.org)|', 'a [lin|](https://x.org)'],
    ['with a surrogate pair before hidden marks', 'x *ab😀*|', 'x *ab|*'],
  ])('%s', (_name, before, after) => {
    expect(press(backspaceRule, before)).toBe(after);
  });

  it.each([
    ['in plain text', 'plain|'],
    ['at the start of an indented continuation line', '- item\n  |more'],
    ['with nothing hidden before the cursor', '**bold** x|'],
  ])('leaves the usual Backspace %s', (_name, text) => {
    expect(backspaceRule(at(text))).toBeNull();
  });

  it('does nothing special while the syntax is shown', () => {
    expect(backspaceRule(at('x **bold**|', showSyntaxFacet.of(true)))).toBeNull();
  });
});

describe('Delete', () => {
  it.each([
    ['at a line end before a list line: joins without its markup', 'one|\n- two', 'one|two'],
    ['before a task line', 'one|\n- [x] two', 'one|two'],
    ['at a line end before a fence: nothing', 'a|\n```\ncode\n```', 'a|\n```\ncode\n```'],
    ['before a one-letter span: the span', '|**b** x', '| x'],
    ['before a bold word: its first letter', '|**bold**', '**|old**'],
    ['before a picture', 'x |![a](p.png) y', 'x | y'],
    ['over closing marks at the line end: nothing', 'a **b|**', 'a **b|**'],
  ])('%s', (_name, before, after) => {
    expect(press(deleteRule, before)).toBe(after);
  });

  it('leaves plain text to the usual Delete', () => {
    expect(deleteRule(at('pl|ain'))).toBeNull();
    expect(deleteRule(at('one|\ntwo'))).toBeNull();
  });
});

describe('Enter and Down at the end of code', () => {
  it.each([
    ['Enter on the empty last line, fence ends the document', enterRule, '```\ncode\n|\n```', '```\ncode\n```\n|'],
    [
      'Enter on the empty last line, text after the fence',
      enterRule,
      '```js\na\nb\n|\n```\nafter',
      '```js\na\nb\n```\n|after',
    ],
    ['Enter after heading marks with text following', enterRule, '# |Title', '\n# |Title'],
    ['Down onto a final closing fence', downRule, '```\ncode|\n```', '```\ncode\n```\n|'],
  ])('%s', (_name, rule, before, after) => {
    expect(press(rule, before)).toBe(after);
  });

  it.each([
    ['Enter on an empty first code line', enterRule, '```\n|\n```'],
    ['Enter on an empty line that is not the last', enterRule, '```\na\n|\nb\n```'],
    ['Enter in the middle of a heading', enterRule, '# Ti|tle'],
    ['Down when the fence is not the last line', downRule, '```\ncode|\n```\nmore'],
    ['Down from a code line that is not the last', downRule, '```\na|\nb\n```'],
  ])('leaves %s alone', (_name, rule, text) => {
    expect(rule(at(text))).toBeNull();
  });
});

describe('typing over a closing mark', () => {
  it.each([
    ['*', 'a **bold|** b', 'a **bold**| b'],
    [']', 'a [link|](u) b', 'a [link](u)| b'],
    ['`', '`x|`', '`x`|'],
  ])('typing %s steps over', (char, before, after) => {
    const state = at(before);
    const pos = state.selection.main.head;
    const edit = typeOverRule(state, pos, pos, char);
    expect(edit && shown(state.update(edit).state)).toBe(after);
  });
  it('types normally elsewhere', () => {
    const state = at('a **bold|** b');
    expect(typeOverRule(state, 8, 8, 'x')).toBeNull();
    const inside = at('a **bo|ld** b');
    expect(typeOverRule(inside, 6, 6, 'l')).toBeNull();
  });
});

describe('the cursor rules', () => {
  // Moves the cursor from `|` to the position marked `^` (in the same text) and shows where it rests.
  function move(text: string, syntax = false): string {
    const from = text.replace('^', '').indexOf('|');
    const to = text.replace('|', '').indexOf('^');
    const doc = text.replace('|', '').replace('^', '');
    const state = stateOf(doc, [cursorRules, showSyntaxFacet.of(syntax)]).update({ selection: { anchor: from } }).state;
    return shown(state.update({ selection: EditorSelection.cursor(to) }).state);
  }
  it.each([
    ['forward into heading marks: after them', 'ab|\n^# Title', 'ab\n# |Title'],
    ['backwards from the heading text: end of the line above', 'ab\n^# |Title', 'ab|\n# Title'],
    ['backwards into a bullet from inside the text: after the bullet', 'ab\n^- it|em', 'ab\n- |item'],
    ['down onto an opening fence: the first code line', 'a|\n^```\ncode\n```\nb', 'a\n```\n|code\n```\nb'],
    ['up onto a closing fence: end of the last code line', 'a\n```\ncode\n^```\n|b', 'a\n```\ncode|\n```\nb'],
    ['down onto a final fence: back to the code above', '```\ncode|\n^```', '```\ncode|\n```'],
    ['onto a rule line', 'a|\n^***\nb', 'a\n***\n|b'],
    ['into the indentation of a continuation line', '- item|\n^  more', '- item\n  |more'],
  ])('%s', (_name, text, rests) => {
    expect(move(text)).toBe(rests);
  });

  it('are off while the syntax is shown', () => {
    expect(move('ab|\n^# Title', true)).toBe('ab\n|# Title');
  });

  it('give up after 50 steps', () => {
    const rules = (n: number) => 'a|\n^' + '***\n'.repeat(n) + 'z';
    expect(move(rules(10)).endsWith('***\n|z')).toBe(true);
    const far = move(rules(60));
    expect(far.indexOf('|')).toBe(2);
  });
});

describe('the task marker', () => {
  it.each([
    ['- [ ] a', '- [x] a'],
    ['  * [X] b', '  * [ ] b'],
  ])('%s flips', (before, after) => {
    const state = stateOf(before);
    const edit = taskMarkerFlip(state, 0);
    expect(edit && state.update(edit).state.doc.toString()).toBe(after);
  });
  it('ignores a line without a task', () => {
    expect(taskMarkerFlip(stateOf('- [ ]x'), 0)).toBeNull();
  });
});
