// Smart typing: curly quotes, dashes, the ellipsis and paired marks, each
// improvement an undo step of its own after the plain character.

import {
  EditorSelection,
  Prec,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type TransactionSpec,
} from '@codemirror/state';
import { isolateHistory } from '@codemirror/commands';
import { EditorView, keymap } from '@codemirror/view';
import type { Setting } from '../base/settings';
import { inCodeContext } from './code-context';
import { pendingField } from './format';
import type { MirnEditor } from './setup';
import type { SettingsRow } from '../base/settings-rows';

export interface TypingOptions {
  pair: boolean;
  quotes: boolean;
  dashes: boolean;
  /** Source mode: only the pairing. */
  source: boolean;
}

const PARTNERS: Readonly<Record<string, string>> = {
  '*': '*',
  _: '_',
  '`': '`',
  '(': ')',
  '[': ']',
  '{': '}',
  '"': '"',
  "'": "'",
  '“': '”',
  '‘': '’',
};
const CURLY: Readonly<Record<string, readonly [open: string, close: string]>> = { '"': ['“', '”'], "'": ['‘', '’'] };

const isBlank = (c: string) => /^\s$/u.test(c);
const isWordChar = (c: string) => /^[\p{L}\p{N}]$/u.test(c);

// ---- state ----

const addAutoClosed = StateEffect.define<number>();
const dropAutoClosed = StateEffect.define<number>();

/** Where a closing partner was put in automatically; kept only on the cursor's line. */
export const autoClosedField = StateField.define<readonly number[]>({
  create: () => [],
  update(value, tr) {
    let out = tr.docChanged ? value.map((p) => tr.changes.mapPos(p, 1)) : value;
    for (const effect of tr.effects) {
      if (effect.is(addAutoClosed)) out = [...out, effect.value];
      else if (effect.is(dropAutoClosed)) out = out.filter((p) => p !== effect.value);
    }
    if (!out.length) return out;
    const line = tr.newDoc.lineAt(tr.newSelection.main.head);
    const kept = out.filter((p) => p >= line.from && p <= line.to && p < tr.newDoc.length);
    return kept.length === value.length && kept.every((p, i) => p === value[i]) ? value : kept;
  },
});

interface Run {
  from: number;
  to: number;
}

/** The latest stretch of text typed in one go. */
export const typingRunField = StateField.define<Run | null>({
  create: () => null,
  update(run, tr) {
    if (tr.docChanged) {
      if (!tr.isUserEvent('input.type') && !tr.isUserEvent('input.smart')) return null;
      const parts: [number, number, number, number][] = [];
      tr.changes.iterChanges((fromA, toA, fromB, toB) => void parts.push([fromA, toA, fromB, toB]));
      if (parts.length !== 1) return null;
      const [fromA, toA, fromB, toB] = parts[0]!;
      run = run && fromA === toA && fromA === run.to ? { from: run.from, to: toB } : { from: fromB, to: toB };
    }
    if (run && tr.selection) {
      const sel = tr.newSelection.main;
      if (!sel.empty || sel.head !== run.to) return null;
    }
    return run;
  },
});

/** Whether the last n characters before the cursor were typed in the current run. */
function typedRun(state: EditorState, n: number): boolean {
  const run = state.field(typingRunField, false);
  const head = state.selection.main.head;
  return !!run && run.to === head && run.to - run.from >= n;
}

// ---- rules ----

const typed = (
  from: number,
  to: number,
  insert: string,
  cursor: number,
  extra: Partial<TransactionSpec> = {},
): TransactionSpec => ({
  changes: { from, to, insert },
  selection: EditorSelection.cursor(cursor),
  userEvent: 'input.type',
  scrollIntoView: true,
  ...extra,
});

const smart = (
  from: number,
  to: number,
  insert: string,
  selection: EditorSelection | number,
  extra: Partial<TransactionSpec> = {},
): TransactionSpec => ({
  changes: { from, to, insert },
  selection: typeof selection === 'number' ? EditorSelection.cursor(selection) : selection,
  userEvent: 'input.smart',
  annotations: isolateHistory.of('full'),
  scrollIntoView: true,
  ...extra,
});

/** Whether a typed opening character gets its partner at `pos`. */
function pairApplies(state: EditorState, pos: number, ch: string, code: boolean): boolean {
  const doc = state.doc;
  const prev = doc.sliceString(pos - 1, pos);
  const next = doc.sliceString(pos, pos + 1);
  // A straight quote after a letter or digit is an apostrophe or a closing quote.
  if ((ch === "'" || ch === '"') && isWordChar(prev)) return false;
  if (next && !isBlank(next) && !')]}.,;:!?"\'”’'.includes(next)) return false;
  if ('*_`'.includes(ch) && prev && !isBlank(prev) && !'([{>"\'“‘*_`~='.includes(prev)) return false;
  if (ch === '*' && doc.sliceString(doc.lineAt(pos).from, pos).trim() === '') return false;
  // A whole picture would be drawn at once and the caret put beyond it.
  if (ch === '[' && prev === '!') return false;
  if (code && !'`([{'.includes(ch)) return false;
  return true;
}

/**
 * The transactions that type one character with its improvements, in order:
 * the plain character first, then any conversion. Null: type it as usual.
 */
export function typingSteps(
  state: EditorState,
  from: number,
  to: number,
  text: string,
  options: TypingOptions,
): TransactionSpec[] | null {
  const sel = state.selection;
  if (
    sel.ranges.length !== 1 ||
    sel.main.from !== from ||
    sel.main.to !== to ||
    [...text].length !== 1 ||
    text === '\n'
  )
    return null;
  const pending = state.field(pendingField, false);
  if (pending && pending.at === from) return null;
  const ch = text;
  const doc = state.doc;
  const smartOn = (on: boolean) => on && !options.source && !inCodeContext(state, from);

  if (from !== to) {
    const partner = PARTNERS[ch];
    if (!options.pair || !partner || doc.lineAt(from).number !== doc.lineAt(to).number) return null;
    const { anchor, head } = sel.main;
    const onText = EditorSelection.single(anchor + 1, head + 1);
    const wrap: TransactionSpec = {
      changes: [
        { from, insert: ch },
        { from: to, insert: partner },
      ],
      selection: onText,
      userEvent: 'input.type',
      scrollIntoView: true,
    };
    const curly = CURLY[ch];
    if (!curly || !smartOn(options.quotes)) return [wrap];
    return [wrap, smart(from, to + 2, curly[0] + doc.sliceString(from, to) + curly[1], onText)];
  }

  const pos = from;
  const prev = doc.sliceString(pos - 1, pos);
  const next = doc.sliceString(pos, pos + 1);
  const line = doc.lineAt(pos);
  const before = doc.sliceString(line.from, pos);
  const auto = state.field(autoClosedField, false)?.includes(pos) ?? false;
  const code = inCodeContext(state, pos);

  // Typing over a closing partner put in automatically.
  if (auto && (next === ch || (ch === '"' && next === '”') || (ch === "'" && next === '’'))) {
    return [
      {
        selection: EditorSelection.cursor(pos + 1),
        effects: dropAutoClosed.of(pos),
        userEvent: 'select',
        scrollIntoView: true,
      },
    ];
  }
  // A space in an empty pair of stars or underscores: the writer meant the mark alone.
  if (ch === ' ' && auto && (next === '*' || next === '_') && prev === next) {
    return [typed(pos, pos + 1, ' ', pos + 1)];
  }

  if (!options.source && options.dashes && !code) {
    const plain = typed(pos, pos, ch, pos + 1);
    if (
      ch === '-' &&
      prev === '-' &&
      typedRun(state, 1) &&
      !/^[\s>*+\-|:#0-9.]*$/.test(before) &&
      !before.endsWith('<!-')
    ) {
      return [plain, smart(pos - 1, pos + 1, '–', pos)];
    }
    if (ch === '-' && prev === '–' && typedRun(state, 1) && before.slice(0, -1).trim() !== '') {
      return [plain, smart(pos - 1, pos + 1, '—', pos)];
    }
    if (
      ch === '.' &&
      typedRun(state, 2) &&
      doc.sliceString(pos - 2, pos) === '..' &&
      doc.sliceString(pos - 3, pos - 2) !== '.'
    ) {
      return [plain, smart(pos - 2, pos + 1, '…', pos - 1)];
    }
  }

  const curly = CURLY[ch];
  if (curly && !options.source && options.quotes && !code) {
    const opening = prev === '' || isBlank(prev) || '([{—–-/<>*_~=“‘'.includes(prev);
    const plain = typed(pos, pos, ch, pos + 1);
    if (opening && options.pair && pairApplies(state, pos, ch, code)) {
      return [plain, smart(pos, pos + 1, curly[0] + curly[1], pos + 1, { effects: addAutoClosed.of(pos + 1) })];
    }
    return [plain, smart(pos, pos + 1, opening ? curly[0] : curly[1], pos + 1)];
  }

  const partner = PARTNERS[ch];
  if (partner && options.pair && pairApplies(state, pos, ch, code)) {
    return [typed(pos, pos, ch + partner, pos + 1, { effects: addAutoClosed.of(pos + 1) })];
  }
  return null;
}

/** Backspace between the two halves of a pair deletes both. */
export function pairBackspace(state: EditorState, options: TypingOptions): TransactionSpec | null {
  const sel = state.selection;
  if (!options.pair || sel.ranges.length !== 1 || !sel.main.empty) return null;
  const pos = sel.main.head;
  const prev = state.doc.sliceString(pos - 1, pos);
  if (!prev || PARTNERS[prev] !== state.doc.sliceString(pos, pos + 1)) return null;
  return {
    changes: { from: pos - 1, to: pos + 1 },
    selection: EditorSelection.cursor(pos - 1),
    userEvent: 'delete.backward',
    scrollIntoView: true,
  };
}

// ---- extension ----

/** The typing rules, asking `options` at each key for the settings and the mode. */
export function smartTyping(options: () => TypingOptions): Extension {
  return [
    autoClosedField,
    typingRunField,
    EditorView.inputHandler.of((view, from, to, text) => {
      if (view.composing) return false;
      const steps = typingSteps(view.state, from, to, text, options());
      if (!steps) return false;
      for (const step of steps) view.dispatch(step);
      return true;
    }),
    Prec.highest(
      keymap.of([
        {
          key: 'Backspace',
          run: (view) => {
            const edit = pairBackspace(view.state, options());
            if (!edit) return false;
            view.dispatch(edit);
            return true;
          },
        },
      ]),
    ),
  ];
}

export interface TypingSettings {
  pairMarks: Setting<boolean>;
  smartQuotes: Setting<boolean>;
  smartDashes: Setting<boolean>;
}

export function installTyping(editor: MirnEditor, settings: TypingSettings): void {
  const extension = smartTyping(() => ({
    pair: settings.pairMarks.get(),
    quotes: settings.smartQuotes.get(),
    dashes: settings.smartDashes.get(),
    source: editor.currentMode() === 'source',
  }));
  editor.registerModeExtension('writing.typing', () => extension, ['write', 'source']);
}

/** The Writing pane's rows for smart typing. */
export function typingSettingsRows(): SettingsRow[] {
  return [
    {
      pane: 'writing',
      section: 'Editor',
      label: 'Smart quotes and dashes',
      kind: 'toggle',
      setting: 'smartQuotes',
      also: ['smartDashes'],
      order: 410,
      note: 'Straight quotes become curly; two hyphens become a dash.',
    },
    {
      pane: 'writing',
      section: 'Editor',
      label: 'Pair marks and brackets as you type',
      kind: 'toggle',
      setting: 'pairMarks',
      order: 450,
    },
  ];
}
