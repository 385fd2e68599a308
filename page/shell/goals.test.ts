// @vitest-environment jsdom
import { noteFocusHome } from '../testing/focus-home';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installGoals, parseGoalTarget, sprintTime, type Goals } from './goals';
import { createSettingsStore, type SettingsStorage } from '../base/settings';

HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
  this.setAttribute('open', '');
};
HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
  this.removeAttribute('open');
  this.dispatchEvent(new Event('close'));
};

function memoryStorage(): SettingsStorage {
  const items = new Map<string, string>();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

describe('parseGoalTarget', () => {
  it.each([
    ['1,000', 1000],
    ['1.000', 1000],
    ['2.5k', 2500],
    ['2,5k', 2500],
    ['2k words', 2000],
    ['2 K', 2000],
    ['1 500 words', 1500],
    ['1,500', 1500],
    ['  750 Word ', 750],
    ['0', 0],
    ['', 0],
    ['many', 0],
    ['-5', 0],
    ['99999999', 10_000_000],
    ['12abc', 12],
  ])('%j gives %i', (text, target) => expect(parseGoalTarget(text)).toBe(target));
});

describe('sprintTime', () => {
  it.each([
    [1500, '25:00'],
    [1499.2, '25:00'],
    [1499, '24:59'],
    [0.1, '0:01'],
    [-3, '0:00'],
  ])('%d seconds read %s', (seconds, text) => expect(sprintTime(seconds)).toBe(text));
});

describe('goals and sprints', () => {
  let words: number;
  let countListeners: Set<() => void>;
  let notices: string[];
  let name: string;
  let nameListeners: Set<() => void>;
  let clock: number;
  let sent: string[];
  let settings: ReturnType<typeof createSettingsStore>['settings'];
  let goals: Goals;

  const setWords = (n: number) => {
    words = n;
    for (const l of countListeners) l();
  };
  const button = () => document.querySelector<HTMLButtonElement>('#goal-slot .goal-button');
  const slot = () => document.getElementById('goal-slot')!;

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="app"><div id="slot-footer-left"><span id="count"></span></div></div>';
    words = 0;
    countListeners = new Set();
    notices = [];
    name = 'Untitled.md';
    nameListeners = new Set();
    clock = 1_000_000;
    sent = noteFocusHome();
    settings = createSettingsStore(memoryStorage()).settings;
    goals = installGoals({
      counts: {
        totalWords: () => words,
        onCountsChanged: (l) => (countListeners.add(l), () => countListeners.delete(l)),
      },
      writingGoals: settings.writingGoals,
      fileName: () => name,
      onNameMaybeChanged: (l) => (nameListeners.add(l), () => nameListeners.delete(l)),
      showNotice: (text) => notices.push(text),
      now: () => clock,
      format: new Intl.NumberFormat('en-US').format,
    });
  });
  afterEach(() => {
    goals.destroy();
    vi.useRealTimers();
  });

  it('hides the slot without a goal or sprint, and puts it first in the status bar', () => {
    expect(slot().hidden).toBe(true);
    expect(slot().childElementCount).toBe(0);
    expect(document.getElementById('slot-footer-left')!.firstElementChild).toBe(slot());
  });

  it('shows a goal of the document key as a ring and a label', () => {
    settings.writingGoals.set({ 'untitled.md': 1000 });
    setWords(250);
    expect(slot().hidden).toBe(false);
    expect(button()!.getAttribute('aria-label')).toBe('250 of 1,000 words, 750 to go');
    expect(button()!.title).toBe('250 of 1,000 words, 750 to go');
    const fill = button()!.querySelector('circle.goal-fill')!;
    expect(fill.getAttribute('stroke-dasharray')).toBe('8.64 34.56');
    expect(fill.getAttribute('transform')).toBe('rotate(-90 7 7)');
    expect(fill.getAttribute('r')).toBe('5.5');
    expect(button()!.querySelector('svg')!.getAttribute('viewBox')).toBe('0 0 14 14');
    expect(fill.classList.contains('reached')).toBe(false);
  });

  it('announces a reached goal once per reach', () => {
    settings.writingGoals.set({ 'untitled.md': 3 });
    setWords(3);
    setWords(4);
    expect(notices).toEqual(['Goal reached: 3 words.']);
    expect(button()!.getAttribute('aria-label')).toBe('Goal reached: 4 of 3 words');
    expect(button()!.querySelector('circle.goal-fill')!.classList.contains('reached')).toBe(true);
    expect(button()!.querySelector('circle.goal-fill')!.getAttribute('stroke-dasharray')).toBe('34.56 34.56');
    setWords(2);
    setWords(3);
    expect(notices).toEqual(['Goal reached: 3 words.', 'Goal reached: 3 words.']);
  });

  it('keeps one button, so that the focus stays on it while counts change', () => {
    settings.writingGoals.set({ 'untitled.md': 10 });
    const first = button()!;
    first.focus();
    setWords(4);
    setWords(5);
    expect(button()).toBe(first);
    expect(document.activeElement).toBe(first);
    expect(first.getAttribute('aria-label')).toBe('5 of 10 words, 5 to go');
  });

  it('follows the file name to another goal', () => {
    settings.writingGoals.set({ 'untitled.md': 10, 'book.md': 500 });
    name = '  Book.MD ';
    for (const l of nameListeners) l();
    expect(button()!.getAttribute('aria-label')).toBe('0 of 500 words, 500 to go');
  });

  it('runs a sprint with its timer and closing notice, then hides without a goal', () => {
    setWords(100);
    goals.startSprint(10);
    expect(slot().hidden).toBe(false);
    expect(button()!.querySelector('svg')).toBeNull();
    expect(button()!.querySelector('.sprint')!.textContent).toBe('10:00 · 0');
    clock += 61_500;
    setWords(101);
    vi.advanceTimersByTime(1000);
    expect(button()!.querySelector('.sprint')!.textContent).toBe('8:59 · 1');
    expect(button()!.getAttribute('aria-label')).toBe('Sprint: 1 words, 8:59 left');
    clock = 1_000_000 + 600_000;
    vi.advanceTimersByTime(1000);
    expect(notices).toEqual(['Sprint over: 1 word in 10 minutes.']);
    expect(slot().hidden).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(notices).toHaveLength(1);
  });

  it('joins a goal label and a sprint label', () => {
    settings.writingGoals.set({ 'untitled.md': 10 });
    goals.startSprint(25);
    setWords(5);
    expect(button()!.getAttribute('aria-label')).toBe('5 of 10 words, 5 to go. Sprint: 5 words, 25:00 left');
    // A new sprint ends the running one silently.
    goals.startSprint(15);
    expect(notices).toEqual([]);
    expect(button()!.querySelector('.sprint')!.textContent).toBe('15:00 · 0');
  });

  describe('the goal dialog', () => {
    const dialog = () => document.getElementById('goal-dialog') as HTMLDialogElement;
    const input = () => document.getElementById('goal-target') as HTMLInputElement;
    const select = () => document.getElementById('goal-sprint') as HTMLSelectElement;
    const submit = () => dialog().querySelector('form')!.requestSubmit();

    it('is made once, with its fields', () => {
      goals.openGoalDialog();
      expect(dialog().open).toBe(true);
      expect(dialog().querySelector('h2')!.textContent).toBe('Writing Goal');
      expect(dialog().querySelector('.goal-for')!.textContent).toBe('Untitled.md');
      expect(input().inputMode).toBe('numeric');
      expect(input().autocomplete).toBe('off');
      expect(input().placeholder).toBe('1,000');
      expect([...select().options].map((o) => [o.value, o.text])).toEqual([
        ['0', 'No sprint'],
        ['10', '10 minutes'],
        ['15', '15 minutes'],
        ['25', '25 minutes'],
        ['45', '45 minutes'],
        ['60', '60 minutes'],
      ]);
      expect(dialog().querySelector('.goal-note')!.textContent).toBe('Goals are kept by Mirn, not in the file.');
      expect([...dialog().querySelectorAll('button')].map((b) => b.textContent)).toEqual([
        'Remove Goal',
        'Cancel',
        'Set Goal',
      ]);
      document.getElementById('goal-cancel')!.click();
      expect(dialog().open).toBe(false);
      expect(sent).toEqual(['editor']);
      goals.command().run();
      expect(document.querySelectorAll('#goal-dialog')).toHaveLength(1);
    });

    it('sets a parsed goal and a sprint, and shows them when opened again', () => {
      goals.openGoalDialog();
      input().value = '2,5k';
      select().value = '25';
      submit();
      expect(settings.writingGoals.get()).toEqual({ 'untitled.md': 2500 });
      expect(dialog().open).toBe(false);
      expect(button()!.querySelector('.sprint')).not.toBeNull();
      goals.openGoalDialog();
      expect(input().value).toBe('2,500');
      expect(select().value).toBe('25');
      // "0" removes the goal; "No sprint" ends the sprint silently.
      input().value = '0';
      select().value = '0';
      submit();
      expect(settings.writingGoals.get()).toEqual({});
      expect(slot().hidden).toBe(true);
      expect(notices).toEqual([]);
    });

    it('removes the goal and the sprint', () => {
      settings.writingGoals.set({ 'untitled.md': 10, 'other.md': 5 });
      goals.startSprint(10);
      goals.openGoalDialog();
      document.getElementById('goal-clear')!.click();
      expect(settings.writingGoals.get()).toEqual({ 'other.md': 5 });
      expect(slot().hidden).toBe(true);
      expect(notices).toEqual([]);
    });

    it('opens from a click on the goal button', () => {
      settings.writingGoals.set({ 'untitled.md': 10 });
      button()!.click();
      expect(dialog().open).toBe(true);
      expect(input().value).toBe('10');
    });
  });
});
