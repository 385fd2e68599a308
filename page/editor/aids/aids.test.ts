// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSettingsStore, type SettingsStorage } from '../../base/settings';
import { aidsField, installAids, type Aids } from './aids';
import { createEditor, type MirnEditor } from '../setup';

// jsdom has no layout; CodeMirror measures text ranges after updates.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

function memoryStorage(): SettingsStorage {
  const items = new Map<string, string>();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

const TEXT = 'The end result was very good. It was very late.\n';

let editor: MirnEditor;
let settings: ReturnType<typeof createSettingsStore>['settings'];
let aids: Aids;
let name: string;

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<main id="page"><div id="editor"></div><article id="reader" hidden></article></main>';
  settings = createSettingsStore(memoryStorage()).settings;
  editor = createEditor(document.getElementById('editor')!, TEXT, { settings });
  name = 'Essay.md';
  aids = installAids(editor, { settings, fileName: () => name });
});
afterEach(() => {
  aids.destroy();
  editor.destroy();
  vi.useRealTimers();
});

const findings = () =>
  (editor.view.state.field(aidsField, false)?.findings ?? []).map((f) => [
    f.check,
    editor.view.state.sliceDoc(f.from, f.to),
  ]);
const turnOn = () => {
  settings.writingAids.set(true);
  vi.advanceTimersByTime(0);
};
const text = () => editor.view.state.doc.toString();

function openCardAt(word: string, nth = 0): HTMLElement {
  let at = -1;
  for (let i = 0; i <= nth; i++) at = text().indexOf(word, at + 1);
  editor.view.dispatch({ selection: { anchor: at + 1 } });
  editor.view.contentDOM.dispatchEvent(
    new KeyboardEvent('keydown', { key: '.', code: 'Period', ctrlKey: true, bubbles: true }),
  );
  const card = editor.view.dom.querySelector<HTMLElement>('.aid-card');
  if (!card) throw new Error('no card');
  return card;
}
const press = (card: HTMLElement, label: string) =>
  [...card.querySelectorAll('button')].find((b) => b.textContent === label)!.click();

describe('the aids extension', () => {
  it('is present only while the setting is on, in Write mode', () => {
    vi.advanceTimersByTime(1000);
    expect(editor.view.state.field(aidsField, false)).toBeUndefined();
    expect(document.body.classList.contains('aids')).toBe(false);
    turnOn();
    expect(document.body.classList.contains('aids')).toBe(true);
    expect(editor.view.dom.classList.contains('aids-on')).toBe(true);
    expect(findings()).toEqual([
      ['redundancy', 'end result'],
      ['filler', 'very'],
      ['filler', 'very'],
    ]);
    editor.setMode('source');
    expect(editor.view.state.field(aidsField, false)).toBeUndefined();
    editor.setMode('write');
    vi.advanceTimersByTime(0);
    expect(findings()).toHaveLength(3);
    settings.writingAids.set(false);
    expect(editor.view.state.field(aidsField, false)).toBeUndefined();
    expect(document.body.classList.contains('aids')).toBe(false);
  });

  it('draws a mark of each finding', () => {
    turnOn();
    const marks = [...editor.view.contentDOM.querySelectorAll('.cm-aid')].map((el) => [el.className, el.textContent]);
    expect(marks).toEqual([
      ['cm-aid cm-aid-redundancy', 'end result'],
      ['cm-aid cm-aid-filler', 'very'],
      ['cm-aid cm-aid-filler', 'very'],
    ]);
  });

  it('moves marks with edits and checks again 350 ms after the last one', () => {
    turnOn();
    editor.view.dispatch({ changes: { from: 0, insert: 'Just ' } });
    expect(findings()).toEqual([
      ['redundancy', 'end result'],
      ['filler', 'very'],
      ['filler', 'very'],
    ]);
    // A finding whose text is deleted goes at once.
    const at = text().indexOf('very');
    editor.view.dispatch({ changes: { from: at, to: at + 4 } });
    expect(findings()).toHaveLength(2);
    vi.advanceTimersByTime(349);
    expect(findings()).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(findings().map(([, t]) => t)).toEqual(['Just', 'end result', 'very']);
  });

  it('checks again at once when a setting of the aids changes', () => {
    turnOn();
    settings.aidChecks.set({ filler: false });
    expect(findings()).toEqual([['redundancy', 'end result']]);
    settings.aidPatterns.set('good -> fine');
    expect(findings()).toEqual([
      ['redundancy', 'end result'],
      ['pattern', 'good'],
    ]);
    settings.sentenceRhythm.set(true);
    expect([...editor.view.contentDOM.querySelectorAll('.cm-rhythm')].map((el) => el.className)).toContain(
      'cm-rhythm cm-rhythm-1',
    );
  });

  it('checks only what is on screen, with a margin', () => {
    settings.writingAids.set(true);
    const far = `${'Plain words here.\n\n'.repeat(40_000)}It was very far.\n`;
    editor.loadText(`Very near.\n\n${far}`);
    vi.advanceTimersByTime(0);
    const shown = editor.view.state.field(aidsField);
    expect(findings()).toEqual([['filler', 'Very']]);
    expect(shown.to).toBeLessThan(far.length / 10);
  });

  it('leaves a stretch too long to judge unmarked', () => {
    editor.loadText(`${'very '.repeat(100_000)}\n\nVery short.`);
    turnOn();
    expect(findings()).toEqual([]);
  });

  it('never marks code, front matter or addresses', () => {
    editor.loadText('---\ntitle: very\n---\n```\nvery\n```\nSee https://very.org and `very` [x](very.md).\n');
    turnOn();
    expect(findings()).toEqual([]);
  });
});

describe('the card', () => {
  it('shows the label, the message and the actions', () => {
    turnOn();
    const card = openCardAt('end result');
    expect(card.querySelector('.aid-dot')!.className).toBe('aid-dot aid-dot-redundancy');
    expect(card.querySelector('.aid-label')!.textContent).toBe('Redundancies');
    expect(card.querySelector('.aid-message')!.textContent).toBe('“end result” says it twice. “result” is enough.');
    expect([...card.querySelectorAll('button')].map((b) => [b.textContent, b.className])).toEqual([
      ['Replace with “result”', 'save'],
      ['Ignore Here', ''],
      ['Ignore Always', ''],
      ['Turn This Check Off', ''],
    ]);
    // Leaving the mark closes it.
    editor.view.dispatch({ selection: { anchor: 0 } });
    expect(editor.view.dom.querySelector('.aid-card')).toBeNull();
  });

  it('replaces or removes as one undoable change, the cursor after it', () => {
    turnOn();
    press(openCardAt('end result'), 'Replace with “result”');
    expect(text()).toBe('The result was very good. It was very late.\n');
    expect(editor.view.state.selection.main.head).toBe('The result'.length);
    expect(editor.view.dom.querySelector('.aid-card')).toBeNull();
    vi.advanceTimersByTime(350);
    press(openCardAt('very'), 'Remove');
    expect(text()).toBe('The result was good. It was very late.\n');
    expect(findings().map(([c]) => c)).toEqual(['filler']);
  });

  it('takes the exact edit the text needs now', () => {
    turnOn();
    // Typed after the check: the removal still takes the space after the word.
    editor.view.dispatch({ changes: { from: text().length - 1, insert: ' Bye' } });
    press(openCardAt('very', 1), 'Remove');
    expect(text()).toBe('The end result was very good. It was late. Bye\n');
  });

  it('ignores here, in this document only', () => {
    turnOn();
    press(openCardAt('very'), 'Ignore Here');
    expect(settings.aidIgnoredHere.get()).toEqual({ 'essay.md': ['filler|very|The end result was very good'] });
    expect(findings()).toEqual([
      ['redundancy', 'end result'],
      ['filler', 'very'],
    ]);
    // The same sentence in another document is still marked.
    name = 'Other.md';
    settings.sentenceRhythm.set(false);
    expect(findings()).toHaveLength(3);
  });

  it('ignores always, and turns a check off', () => {
    turnOn();
    press(openCardAt('very'), 'Ignore Always');
    expect(settings.aidIgnoredAlways.get()).toEqual(['filler|very']);
    expect(findings()).toEqual([['redundancy', 'end result']]);
    press(openCardAt('end result'), 'Turn This Check Off');
    expect(settings.aidChecks.get()).toEqual({ redundancy: false });
    expect(findings()).toEqual([]);
  });
});

describe('view.writingAids', () => {
  it('flips the setting in Write mode, ticked when on', () => {
    const command = aids.command();
    expect(command.keys).toEqual(['Ctrl+Alt+Shift+D']);
    expect(command.checked!()).toBe(false);
    command.run();
    expect(settings.writingAids.get()).toBe(true);
    expect(command.checked!()).toBe(true);
    editor.setMode('read');
    expect(command.enabled!()).toBe(false);
  });
});
