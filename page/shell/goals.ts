// Word goals per document and timed writing sprints: the ring in the status
// bar, the notices, and the goal dialog.

import { keepFocusForDialog } from '../editor/focus-return';
import type { Json } from '../host';
import type { Command } from '../base/shortcuts';
import { documentKey, type JsonObject } from '../base/settings';
import './goals.css';

export const GOAL_NOTICE_MS = 5000;
export const SPRINT_NOTICE_MS = 6000;
export const SPRINT_CHOICES: readonly [number, string][] = [
  [0, 'No sprint'],
  [10, '10 minutes'],
  [15, '15 minutes'],
  [25, '25 minutes'],
  [45, '45 minutes'],
  [60, '60 minutes'],
];
const MAX_TARGET = 10_000_000;
const RADIUS = 5.5;
const SVG = 'http://www.w3.org/2000/svg';

/** The word target typed in the dialog: "2,5k", "1,500 words", "many" (0). */
export function parseGoalTarget(input: string): number {
  const text = input
    .trim()
    .toLowerCase()
    .replace(/words?$/, '')
    .trim();
  const thousands = /^(\d+(?:[.,]\d+)?)\s*k$/.exec(text);
  if (thousands) return Math.min(MAX_TARGET, Math.round(Number(thousands[1].replace(',', '.')) * 1000));
  const digits = /^\d+/.exec(text.replace(/[,.\s]/g, ''));
  const value = digits ? Number(digits[0]) : 0;
  return value > 0 ? Math.min(MAX_TARGET, value) : 0;
}

/** Minutes, ":" and two-digit seconds of a time left in seconds (rounded up, not below 0). */
export function sprintTime(secondsLeft: number): string {
  const seconds = Math.max(0, Math.ceil(secondsLeft));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

interface SettingLike<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: (value: T) => void): () => void;
}

export interface GoalsOptions {
  counts: { totalWords(): number; onCountsChanged(listener: () => void): () => void };
  writingGoals: SettingLike<JsonObject>;
  /** The current document's file name. */
  fileName(): string;
  /** Listens to events after which the file name may have changed. */
  onNameMaybeChanged(listener: () => void): () => void;
  showNotice(text: string, timeoutMs: number): void;
  document?: Document;
  now?: () => number;
  format?: (n: number) => string;
}

export interface Goals {
  openGoalDialog(): void;
  startSprint(minutes: number): void;
  endSprint(silent?: boolean): void;
  /** Redraws the goal slot. */
  refresh(): void;
  command(): Command;
  destroy(): void;
}

interface Sprint {
  start: number;
  words: number;
  minutes: number;
  timer: ReturnType<typeof setInterval>;
}

export function installGoals(options: GoalsOptions): Goals {
  const doc = options.document ?? document;
  const now = options.now ?? Date.now;
  const grouping = new Intl.NumberFormat();
  const format = options.format ?? ((n: number) => grouping.format(n));
  const announced = new Set<string>();
  let sprint: Sprint | null = null;
  let lastName = options.fileName();
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = 'goal-button';
  button.addEventListener('click', () => openGoalDialog());
  let shown = '';

  function slotElement(): HTMLElement | null {
    let slot = doc.getElementById('goal-slot');
    if (!slot) {
      const left = doc.getElementById('slot-footer-left');
      if (!left) return null;
      slot = doc.createElement('span');
      slot.id = 'goal-slot';
      slot.hidden = true;
      left.prepend(slot);
    }
    return slot;
  }

  const key = () => documentKey(options.fileName());

  function target(): number {
    const value: Json | undefined = options.writingGoals.get()[key()];
    return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.round(value)) : 0;
  }

  function ring(fraction: number, reached: boolean): SVGSVGElement {
    const svg = doc.createElementNS(SVG, 'svg');
    svg.setAttribute('width', '14');
    svg.setAttribute('height', '14');
    svg.setAttribute('viewBox', '0 0 14 14');
    svg.setAttribute('aria-hidden', 'true');
    const circumference = 2 * Math.PI * RADIUS;
    for (const cls of ['goal-track', reached ? 'goal-fill reached' : 'goal-fill']) {
      const circle = doc.createElementNS(SVG, 'circle');
      circle.setAttribute('class', cls);
      circle.setAttribute('cx', '7');
      circle.setAttribute('cy', '7');
      circle.setAttribute('r', String(RADIUS));
      if (cls !== 'goal-track') {
        circle.setAttribute('stroke-dasharray', `${(fraction * circumference).toFixed(2)} ${circumference.toFixed(2)}`);
        circle.setAttribute('transform', 'rotate(-90 7 7)');
      }
      svg.append(circle);
    }
    return svg;
  }

  function refresh(): void {
    const slot = slotElement();
    if (!slot) return;
    const goal = target();
    if (goal === 0 && !sprint) {
      // Refreshed on every keystroke: an empty slot is left untouched.
      if (slot.firstChild) slot.replaceChildren();
      if (!slot.hidden) slot.hidden = true;
      shown = '';
      return;
    }
    const words = options.counts.totalWords();
    const content: Node[] = [];
    let label = '';
    if (goal > 0) {
      const reached = words >= goal;
      content.push(ring(Math.min(1, words / goal), reached));
      label = reached
        ? `Goal reached: ${format(words)} of ${format(goal)} words`
        : `${format(words)} of ${format(goal)} words, ${format(Math.max(0, goal - words))} to go`;
      const name = key();
      if (reached && !announced.has(name)) {
        announced.add(name);
        options.showNotice(`Goal reached: ${format(goal)} words.`, GOAL_NOTICE_MS);
      } else if (!reached) announced.delete(name);
    }
    if (sprint) {
      const left = sprintTime(sprint.minutes * 60 - (now() - sprint.start) / 1000);
      const written = Math.max(0, words - sprint.words);
      const span = doc.createElement('span');
      span.className = 'sprint';
      span.textContent = `${left} · ${format(written)}`;
      content.push(span);
      label += `${label ? '. ' : ''}Sprint: ${format(written)} words, ${left} left`;
    }
    // The button stays the same element, so it keeps the focus and the pointer while counts change.
    const next = `${label}|${goal > 0 ? (content[0] as Element).outerHTML : ''}`;
    if (next === shown && slot.contains(button)) return;
    shown = next;
    button.setAttribute('aria-label', label);
    button.title = label;
    button.replaceChildren(...content);
    if (!slot.contains(button)) slot.replaceChildren(button);
    slot.hidden = false;
  }

  function endSprint(silent = false): void {
    const ended = sprint;
    if (!ended) return;
    clearInterval(ended.timer);
    sprint = null;
    if (!silent) {
      const written = Math.max(0, options.counts.totalWords() - ended.words);
      options.showNotice(
        `Sprint over: ${format(written)} ${written === 1 ? 'word' : 'words'} in ${format(ended.minutes)} minutes.`,
        SPRINT_NOTICE_MS,
      );
    }
    refresh();
  }

  function startSprint(minutes: number): void {
    endSprint(true);
    const start = now();
    const timer = setInterval(() => {
      if (now() - start >= minutes * 60_000) endSprint();
      else refresh();
    }, 1000);
    sprint = { start, words: options.counts.totalWords(), minutes, timer };
    refresh();
  }

  function setTarget(value: number): void {
    const goals = options.writingGoals.get();
    if (value > 0) goals[key()] = value;
    else delete goals[key()];
    options.writingGoals.set(goals);
  }

  let dialog: HTMLDialogElement | null = null;

  function buildDialog(): HTMLDialogElement {
    const box = doc.createElement('dialog');
    box.id = 'goal-dialog';
    box.setAttribute('aria-labelledby', 'goal-title');
    const form = doc.createElement('form');
    form.method = 'dialog';
    const heading = Object.assign(doc.createElement('h2'), { id: 'goal-title', textContent: 'Writing Goal' });
    const forName = Object.assign(doc.createElement('p'), { className: 'goal-for' });
    const input = Object.assign(doc.createElement('input'), { id: 'goal-target', type: 'text', placeholder: '1,000' });
    input.inputMode = 'numeric';
    input.autocomplete = 'off';
    const select = Object.assign(doc.createElement('select'), { id: 'goal-sprint' });
    for (const [value, text] of SPRINT_CHOICES) select.append(new Option(text, String(value)));
    const field = (text: string, control: HTMLElement) => {
      const label = doc.createElement('label');
      label.className = 'goal-field';
      label.append(Object.assign(doc.createElement('span'), { textContent: text }), control);
      return label;
    };
    const note = Object.assign(doc.createElement('p'), {
      className: 'goal-note',
      textContent: 'Goals are kept by Mirn, not in the file.',
    });
    const button = (id: string, text: string) =>
      Object.assign(doc.createElement('button'), { id, type: 'button', textContent: text });
    const clear = button('goal-clear', 'Remove Goal');
    const cancel = button('goal-cancel', 'Cancel');
    const submit = Object.assign(doc.createElement('button'), {
      type: 'submit',
      className: 'save',
      textContent: 'Set Goal',
    });
    const actions = doc.createElement('div');
    actions.className = 'dialog-actions';
    actions.append(clear, Object.assign(doc.createElement('span'), { className: 'spacer' }), cancel, submit);
    form.append(heading, forName, field('Words for this document', input), field('Sprint', select), note, actions);
    box.append(form);

    cancel.addEventListener('click', () => box.close());
    clear.addEventListener('click', () => {
      setTarget(0);
      endSprint(true);
      box.close();
    });
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      setTarget(parseGoalTarget(input.value));
      const minutes = Number(select.value);
      if (minutes > 0) startSprint(minutes);
      else endSprint(true);
      box.close();
    });
    (doc.getElementById('app') ?? doc.body).append(box);
    return box;
  }

  function openGoalDialog(): void {
    dialog ??= buildDialog();
    if (dialog.open) return;
    const goal = target();
    dialog.querySelector('.goal-for')!.textContent = options.fileName();
    const input = dialog.querySelector<HTMLInputElement>('#goal-target')!;
    input.value = goal > 0 ? format(goal) : '';
    dialog.querySelector<HTMLSelectElement>('#goal-sprint')!.value = String(sprint?.minutes ?? 0);
    keepFocusForDialog(dialog);
    dialog.showModal();
    input.select();
  }

  const offs = [
    options.counts.onCountsChanged(refresh),
    options.writingGoals.subscribe(refresh),
    options.onNameMaybeChanged(() => {
      const name = options.fileName();
      if (name === lastName) return;
      lastName = name;
      refresh();
    }),
  ];
  refresh();

  return {
    openGoalDialog,
    startSprint,
    endSprint,
    refresh,
    command: () => ({
      id: 'view.writingGoal',
      label: 'Writing Goal…',
      menu: 'view',
      section: 'goal',
      run: openGoalDialog,
    }),
    destroy() {
      for (const off of offs) off();
      endSprint(true);
      dialog?.remove();
    },
  };
}
