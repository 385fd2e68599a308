// @vitest-environment jsdom
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState, type Extension } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { createSettingsStore, type SettingsStorage } from '../base/settings';
import type { ViewMode } from './layout';
import {
  bookDecorations,
  dimDecorations,
  dimRegion,
  installWritingOptions,
  typewriterOffset,
  writingState,
} from './writing';

function stateAt(text: string): EditorState {
  const caret = text.indexOf('‸');
  const state = EditorState.create({
    doc: text.replace('‸', ''),
    selection: { anchor: caret },
    extensions: markdown({ base: markdownLanguage }),
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}

/** Each line as it shows: "~" dimmed whole, else its text with dimmed parts in brackets. */
function dimmed(text: string): string[] {
  const state = stateAt(text);
  const set = dimDecorations(state, [{ from: 0, to: state.doc.length }]);
  const lines: string[] = [];
  for (let n = 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    let out = '';
    let whole = false;
    let at = line.from;
    set.between(line.from, line.to, (from, to, deco) => {
      if (deco.spec.class === 'cm-dim-line') whole = true;
      else if (from >= line.from && from < to) {
        out += state.doc.sliceString(at, from) + '[' + state.doc.sliceString(from, to) + ']';
        at = to;
      }
    });
    lines.push(whole ? '~' : out + state.doc.sliceString(at, line.to));
  }
  return lines;
}

describe('dimming', () => {
  const cases: [string, string, string[]][] = [
    [
      'the sentence at the caret',
      'One. Tw‸o here. Three.\nFour.\n\nOther.',
      ['[One. ]Two here.[ Three.]', '~', '~', '~'],
    ],
    ['a sentence over two lines', 'Start of\nit‸s end. Next.\n\nLast.', ['Start of', 'its end.[ Next.]', '~', '~']],
    ['leading marks stay undimmed', '- One. Tw‸o.\n- Three.', ['- [One. ]Two.', '~']],
    ['a whole fenced block', 'Text.\n```\nco‸de\nmore\n```\nAfter.', ['~', '```', 'code', 'more', '```', '~']],
    [
      'a whole table',
      'Text.\n\n| a | b |\n| - | - |\n| 1 | ‸2 |\n\nAfter.',
      ['~', '~', '| a | b |', '| - | - |', '| 1 | 2 |', '~', '~'],
    ],
    ['front matter', '---\nti‸tle: x\n...\nText.', ['---', 'title: x', '...', '~']],
    ['a blank line: nothing bright but the caret', 'One.\n‸\nTwo.', ['~', '', '~']],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    expect(dimmed(text)).toEqual(expected);
  });

  it('front matter counts only when closed by line 500', () => {
    const closedAt = (line: number) => '---\nx‸: 1\n' + 'x: 1\n'.repeat(line - 3) + '...\nText.';
    expect(dimRegion(stateAt(closedAt(500))).from).toBe(0);
    expect(dimRegion(stateAt(closedAt(501))).from).toBe(4);
  });
});

describe('book paragraphs', () => {
  function classes(text: string): string[] {
    const state = stateAt(text);
    const set = bookDecorations(state, [{ from: 0, to: state.doc.length }]);
    return Array.from({ length: state.doc.lines }, (_, i) => {
      const line = state.doc.line(i + 1);
      let cls = '';
      set.between(line.from, line.from, (_f, _t, deco) => {
        cls = deco.spec.class;
      });
      return cls.replace('cm-book-', '');
    });
  }
  it('indents a paragraph after a paragraph and closes the gap, but not after a heading, list or code', () => {
    expect(
      classes(
        '# Head\n\nFirst para\ngoes on.\n\nSecond.\n\n- item\n\nAfter list.\n\n```\ncode\n\nin code\n```\n\nAfter code.\n\n    indented\n\nLast.',
      ),
    ).toEqual(['', '', '', '', 'blank', 'indent', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '']);
  });
  it('leaves front matter alone', () => {
    expect(classes('---\na\n\nb\n---\nText.\n\nMore.')).toEqual(['', '', '', '', '', '', 'blank', 'indent']);
  });
});

describe('typewriter scrolling', () => {
  const cases: [string, { top: number; bottom: number } | null, number | null][] = [
    ['caret below the middle scrolls down', { top: 590, bottom: 610 }, 200],
    ['caret above scrolls up', { top: 90, bottom: 110 }, -300],
    ['less than 2 px is left', { top: 400, bottom: 403 }, null],
    ['no caret', null, null],
  ];
  it.each(cases)('%s', (_name, caret, expected) => {
    expect(typewriterOffset(caret, { top: 0, height: 800 })).toBe(expected);
  });
});

describe('the writing options on the page', () => {
  let remove: (() => void) | null = null;
  afterEach(() => {
    remove?.();
    document.body.className = '';
    document.body.innerHTML = '';
  });

  function memoryStorage(): SettingsStorage {
    const items = new Map<string, string>();
    return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
  }

  function setUp() {
    const { settings } = createSettingsStore(memoryStorage());
    document.body.innerHTML = '<div id="content" contenteditable="true"></div><button id="other"></button>';
    let focus = false;
    const focusListeners: (() => void)[] = [];
    const modeListeners: (() => void)[] = [];
    const installed = new Map<string, [Extension, readonly ViewMode[] | undefined]>();
    const options = installWritingOptions({
      editor: {
        registerModeExtension: (name, maker, modes) => void installed.set(name, [maker(), modes]),
        currentMode: () => 'write',
        afterModeChange: (l) => (modeListeners.push(l), () => {}),
      },
      settings,
      inFocus: () => focus,
      onFocusChanged: (l) => (focusListeners.push(l), () => {}),
      page: () => null,
      editorContent: () => document.getElementById('content'),
    });
    remove = options.destroy;
    const setFocus = (on: boolean) => {
      focus = on;
      focusListeners.forEach((l) => l());
    };
    const on = (name: string) => {
      const entry = installed.get(name);
      return entry !== undefined && !(Array.isArray(entry[0]) && entry[0].length === 0);
    };
    return { settings, setFocus, on, installed, options, modeChange: () => modeListeners.forEach((l) => l()) };
  }
  const has = (cls: string) => document.body.classList.contains(cls);

  it('follows each switch, with the focus switches in focus mode', () => {
    const { settings, setFocus, on, installed } = setUp();
    expect(writingState(settings, false)).toEqual({ dimming: false, typewriter: false, book: false });
    expect(on('dim')).toBe(false);
    // Dimming is off in normal writing and on in focus by default.
    setFocus(true);
    expect([has('dimming'), on('dim')]).toEqual([true, true]);
    expect(installed.get('dim')?.[1]).toEqual(['write', 'source']);
    setFocus(false);
    expect([has('dimming'), on('dim')]).toEqual([false, false]);
    settings.typewriter.set(true);
    expect([has('typewriter'), on('typewriter')]).toEqual([true, true]);
    setFocus(true);
    expect([has('typewriter'), on('typewriter')]).toEqual([false, false]);
    settings.typewriterInFocus.set(true);
    expect(has('typewriter')).toBe(true);
    settings.bookParagraphs.set(true);
    expect([has('book'), on('book')]).toEqual([true, true]);
    expect(installed.get('book')?.[1]).toEqual(['write']);
  });

  it('the commands flip their settings and show them checked', () => {
    const { settings, options } = setUp();
    const byId = Object.fromEntries(options.commands().map((c) => [c.id, c]));
    expect(Object.keys(byId)).toEqual(['view.dim', 'view.typewriter', 'view.book']);
    byId['view.dim'].run();
    expect([settings.dimSentences.get(), byId['view.dim'].checked?.()]).toEqual([true, true]);
    expect(has('dimming')).toBe(true);
    byId['view.book'].run();
    expect(settings.bookParagraphs.get()).toBe(true);
  });

  it('fades the chrome on typing in the text and brings it back on a real pointer move or the keyboard leaving the text', () => {
    const { settings, setFocus, modeChange } = setUp();
    const content = document.getElementById('content')!;
    const press = (key: string, init: KeyboardEventInit = {}, target: HTMLElement = content) =>
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }));
    const move = (x: number, y: number) =>
      document.dispatchEvent(Object.assign(new MouseEvent('pointermove', { clientX: x, clientY: y })));
    move(100, 100);
    press('s', { ctrlKey: true });
    press('ArrowLeft');
    press('Shift');
    press('a', {}, document.getElementById('other')!);
    expect(has('chrome-faded')).toBe(false);
    for (const key of ['a', 'Enter', 'Backspace', 'Delete', 'Tab', 'é']) {
      document.body.classList.remove('chrome-faded');
      press(key);
      expect([key, has('chrome-faded')]).toEqual([key, true]);
    }
    move(101, 101);
    expect(has('chrome-faded')).toBe(true);
    move(103, 103);
    expect(has('chrome-faded')).toBe(false);
    // The keyboard going into the chrome brings it back; focus moving within the text does not.
    press('a');
    content.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    expect(has('chrome-faded')).toBe(true);
    document.getElementById('other')!.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    expect(has('chrome-faded')).toBe(false);
    press('a');
    modeChange();
    expect(has('chrome-faded')).toBe(false);
    press('a');
    setFocus(true);
    expect(has('chrome-faded')).toBe(false);
    press('a');
    settings.fadeChrome.set(false);
    expect(has('chrome-faded')).toBe(false);
    press('a');
    expect(has('chrome-faded')).toBe(false);
  });
});
