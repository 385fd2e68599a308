// Spelling with the desktop's dictionaries, which the host holds: the prose
// words in and near the part of the text on screen are asked about once the
// writer pauses, each word once per language, and misspelt ones are
// underlined. A right click on one offers the host's suggestions, "Ignore"
// (this document, until Mirn ends) and "Add to Dictionary" (the user's own
// word list). The document's language: its front matter's `lang:`, else the
// one chosen for it in View › Spelling Language, else the desktop's.

import { syntaxTree } from '@codemirror/language';
import { StateEffect, type EditorState, type Extension, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { MenuItem } from '../host';
import { documentKey, type JsonObject } from '../base/settings';
import type { SpellingLanguageId } from '../base/command-ids';
import type { Command } from '../base/shortcuts';
import type { ExtensionMaker, ViewMode } from './modes';
import { dictionaryFor, frontMatterLanguage, languageName, proseWords } from './spelling-words';
import './spelling.css';

/** Quiet after the last change before the words are checked. */
export const PAUSE_MS = 400;
/** After scrolling, opening, or an answer: soon, collapsing a burst into one pass. */
export const SOON_MS = 40;
// Characters beyond the part on screen checked ahead, so that a scroll finds them done.
const AHEAD = 6000;
// Words per call; the host takes up to 4,096.
const BATCH = 1000;
// Verdicts kept per language before they are dropped and asked again.
const KEPT = 200_000;
export const SUBMENU = 'Spelling Language';

export interface Dictionaries {
  languages: string[];
  desktop: string | null;
}

export interface SpellingHost {
  languages(): Promise<Dictionaries>;
  /** The misspelt words among those given. */
  check(language: string, words: string[]): Promise<string[]>;
  suggest(language: string, word: string): Promise<string[]>;
  add(language: string, word: string): Promise<unknown>;
  /** A native menu at page coordinates; the chosen item's id, or null. */
  popupMenu(menu: MenuItem[], x: number, y: number): Promise<string | null>;
}

interface SettingLike<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: (value: T) => void): () => void;
}

export interface SpellingSettings {
  spellCheck: SettingLike<boolean>;
  spellingLanguages: SettingLike<JsonObject>;
}

export interface SpellingEditor {
  view: EditorView;
  registerModeExtension(name: string, maker: ExtensionMaker, modes?: readonly ViewMode[]): void;
}

export interface SpellingOptions {
  host: SpellingHost;
  settings: SpellingSettings;
  fileName(): string;
  showNotice(text: string): void;
  /** The language commands join the registry once the host has listed the dictionaries. */
  registerCommands(...commands: Command[]): void;
  refreshCommands(): void;
}

export interface Spelling {
  command(): Command;
  /** The document's dictionary and whether its front matter chose it. */
  language(state?: EditorState): { tag: string | null; fromFrontMatter: boolean };
  /** Resolves once the dictionaries are known (or could not be listed). */
  ready: Promise<void>;
  destroy(): void;
}

const rescan = StateEffect.define<null>();
const misspelt = Decoration.mark({ class: 'cm-misspelt' });

/** A command id for a dictionary: "en_US" gives "view.spelling.enUs". */
export function languageCommandId(tag: string): SpellingLanguageId {
  const parts = tag.split(/[^A-Za-z0-9]+/).filter(Boolean);
  return `view.spelling.${parts.map((p, i) => (i === 0 ? p.toLowerCase() : p[0].toUpperCase() + p.slice(1).toLowerCase())).join('')}`;
}

export function installSpelling(editor: SpellingEditor, options: SpellingOptions): Spelling {
  const { host, settings } = options;
  let dictionaries: Dictionaries = { languages: [], desktop: null };
  let known = false;
  const verdicts = new Map<string, Map<string, boolean>>();
  const asking = new Map<string, Set<string>>();
  const ignored = new Map<string, Set<string>>();
  const live = new Set<SpellingView>();

  const key = () => documentKey(options.fileName());
  const ignoredHere = () => {
    let set = ignored.get(key());
    if (!set) ignored.set(key(), (set = new Set()));
    return set;
  };
  const of = <T>(map: Map<string, T>, language: string, make: () => T) => {
    let value = map.get(language);
    if (value === undefined) map.set(language, (value = make()));
    return value;
  };

  function language(state: EditorState = editor.view.state): { tag: string | null; fromFrontMatter: boolean } {
    const installed = dictionaries.languages;
    const named = frontMatterLanguage(state.doc);
    if (named) return { tag: dictionaryFor(named, installed, dictionaries.desktop), fromFrontMatter: true };
    const chosen = settings.spellingLanguages.get()[key()];
    if (typeof chosen === 'string' && installed.includes(chosen)) return { tag: chosen, fromFrontMatter: false };
    return { tag: dictionaries.desktop ?? installed[0] ?? null, fromFrontMatter: false };
  }

  const rescanAll = () => live.forEach((v) => v.schedule(SOON_MS));

  function ask(tag: string, words: Iterable<string>): void {
    const waiting = of(asking, tag, () => new Set<string>());
    const fresh = [...words].filter((w) => !waiting.has(w));
    for (let i = 0; i < fresh.length; i += BATCH) {
      const batch = fresh.slice(i, i + BATCH);
      batch.forEach((w) => waiting.add(w));
      host
        .check(tag, batch)
        .catch((error) => {
          // Words the dictionary could not judge stay unmarked, and are not asked about again at every pause.
          console.error(error);
          return [] as string[];
        })
        .then((wrong) => {
          const misspeltNow = new Set(wrong);
          const kept = of(verdicts, tag, () => new Map<string, boolean>());
          if (kept.size > KEPT) kept.clear();
          for (const w of batch) kept.set(w, !misspeltNow.has(w));
        })
        .finally(() => {
          batch.forEach((w) => waiting.delete(w));
          rescanAll();
        });
    }
  }

  /**
   * The drawn text and a margin each side. Not the viewport: it holds whole
   * lines, and the editor draws only part of a very long one.
   */
  function nearDrawn(view: EditorView): { from: number; to: number }[] {
    const length = view.state.doc.length;
    const out: { from: number; to: number }[] = [];
    for (const r of view.visibleRanges) {
      const from = Math.max(0, r.from - AHEAD);
      const to = Math.min(length, r.to + AHEAD);
      const last = out[out.length - 1];
      if (last && from <= last.to) last.to = Math.max(last.to, to);
      else out.push({ from, to });
    }
    return out;
  }

  /** The marks for the text on screen and ahead of it; words not yet known are asked about. */
  function marks(view: EditorView): DecorationSet {
    if (!known || !settings.spellCheck.get()) return Decoration.none;
    const { tag } = language(view.state);
    if (!tag) return Decoration.none;
    const words = nearDrawn(view).flatMap(({ from, to }) => proseWords(view.state, from, to));
    const kept = of(verdicts, tag, () => new Map<string, boolean>());
    const skip = ignoredHere();
    const out: Range<Decoration>[] = [];
    const unknown = new Set<string>();
    for (const word of words) {
      if (skip.has(word.text)) continue;
      const right = kept.get(word.text);
      if (right === undefined) unknown.add(word.text);
      else if (!right) out.push(misspelt.range(word.from, word.to));
    }
    if (unknown.size > 0) ask(tag, unknown);
    return Decoration.set(out);
  }

  class SpellingView {
    decorations: DecorationSet = Decoration.none;
    private timer: ReturnType<typeof setTimeout> | null = null;
    constructor(readonly view: EditorView) {
      live.add(this);
      this.schedule(SOON_MS);
    }
    update(update: ViewUpdate): void {
      if (update.transactions.some((tr) => tr.effects.some((e) => e.is(rescan)))) {
        this.decorations = marks(update.view);
        return;
      }
      if (update.docChanged) {
        // Until the pause, the marks move with the text; a word being changed loses its mark.
        const touched: [number, number][] = [];
        update.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => touched.push([fromB, toB]));
        this.decorations = this.decorations.map(update.changes).update({
          filter: (from, to) => !touched.some(([a, b]) => from <= b && to >= a),
          filterFrom: touched[0][0],
          filterTo: touched[touched.length - 1][1],
        });
        this.schedule(PAUSE_MS, true);
      } else if (update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
        this.schedule(SOON_MS);
      }
    }
    /** A pass after `ms`; typing (`restart`) pushes a waiting pass back. */
    schedule(ms: number, restart = false): void {
      if (this.timer !== null) {
        if (!restart) return;
        clearTimeout(this.timer);
      }
      this.timer = setTimeout(() => {
        this.timer = null;
        this.view.dispatch({ effects: rescan.of(null) });
      }, ms);
    }
    destroy(): void {
      if (this.timer !== null) clearTimeout(this.timer);
      live.delete(this);
    }
  }

  const plugin = ViewPlugin.fromClass(SpellingView, { decorations: (v) => v.decorations });

  function markAt(view: EditorView, pos: number): { from: number; to: number } | null {
    let hit: { from: number; to: number } | null = null;
    view.plugin(plugin)?.decorations.between(pos, pos, (from, to) => {
      hit = { from, to };
      return false;
    });
    return hit;
  }

  /**
   * Resolves once the button that opened a menu is up again: a menu shown
   * under a pointer still pressed would take the release for a choice.
   */
  function released(event: MouseEvent): Promise<void> {
    if ((event.buttons & 2) === 0) return Promise.resolve();
    const target = event.view ?? window;
    return new Promise((resolve) => {
      const done = () => {
        target.removeEventListener('mouseup', done, true);
        clearTimeout(timer);
        resolve();
      };
      // A release that never comes here (outside the window) holds nothing up for long.
      const timer = setTimeout(done, 1500);
      target.addEventListener('mouseup', done, true);
    });
  }

  async function openMenu(
    view: EditorView,
    mark: { from: number; to: number },
    x: number,
    y: number,
    up: Promise<void>,
  ): Promise<void> {
    const { tag } = language(view.state);
    if (!tag) return;
    const word = view.state.sliceDoc(mark.from, mark.to);
    // As for any right click on a misspelt word: the word is selected, for Cut and Copy too.
    view.dispatch({ selection: { anchor: mark.from, head: mark.to } });
    let suggestions: string[] = [];
    try {
      suggestions = await host.suggest(tag, word);
    } catch (error) {
      console.error(error);
    }
    const canEdit = !view.state.readOnly && view.state.facet(EditorView.editable);
    const menu: MenuItem[] = suggestions.length
      ? suggestions.map((text, i) => ({
          kind: 'item',
          id: `suggestion:${i}`,
          text: text.replaceAll('&', '&&'),
          enabled: canEdit,
        }))
      : [{ kind: 'item', id: 'none', text: 'No Suggestions', enabled: false }];
    menu.push(
      { kind: 'separator' },
      { kind: 'item', id: 'ignore', text: 'Ignore' },
      { kind: 'item', id: 'add', text: 'Add to Dictionary' },
      { kind: 'separator' },
      { kind: 'predefined', role: 'cut', text: 'Cu&t' },
      { kind: 'predefined', role: 'copy', text: '&Copy' },
      { kind: 'predefined', role: 'paste', text: '&Paste' },
    );
    let chosen: string | null = null;
    try {
      await up;
      chosen = await host.popupMenu(menu, x, y);
    } catch (error) {
      console.error(error);
    }
    if (chosen?.startsWith('suggestion:')) {
      const text = suggestions[Number(chosen.slice('suggestion:'.length))];
      // Only the word where it still stands.
      if (text !== undefined && view.state.sliceDoc(mark.from, mark.to) === word) {
        view.dispatch({
          changes: { from: mark.from, to: mark.to, insert: text },
          selection: { anchor: mark.from + text.length },
          userEvent: 'input.replace',
        });
      }
    } else if (chosen === 'ignore') {
      ignoredHere().add(word);
      rescanAll();
    } else if (chosen === 'add') {
      try {
        await host.add(tag, word);
        of(verdicts, tag, () => new Map<string, boolean>()).set(word, true);
        rescanAll();
      } catch (error) {
        options.showNotice(error instanceof Error ? error.message : 'The word could not be added to your dictionary.');
      }
    }
    view.focus();
  }

  const handlers = EditorView.domEventHandlers({
    contextmenu(event, view) {
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      const mark = pos === null ? null : markAt(view, pos);
      if (!mark) return false;
      event.preventDefault();
      void openMenu(view, mark, event.clientX, event.clientY, released(event));
      return true;
    },
  });

  const extension: Extension = [plugin, handlers];
  const apply = () =>
    editor.registerModeExtension('spelling', () => (settings.spellCheck.get() ? extension : []), ['write', 'source']);
  apply();

  function languageCommands(): Command[] {
    const installed = dictionaries.languages;
    if (installed.length === 0) {
      return [
        {
          id: 'view.spelling.none',
          label: 'No Dictionaries Installed',
          menu: 'view',
          section: 'spellingLanguage',
          submenu: SUBMENU,
          enabled: () => false,
          run: () => {},
        },
      ];
    }
    const labels = installed.map(languageName);
    return installed.map((tag, i) => ({
      id: languageCommandId(tag),
      label: labels.indexOf(labels[i]) !== labels.lastIndexOf(labels[i]) ? `${labels[i]} (${tag})` : labels[i],
      menu: 'view',
      section: 'spellingLanguage',
      submenu: SUBMENU,
      radio: true,
      checked: () => language().tag === tag,
      // The front matter's `lang:` decides while it is there.
      enabled: () => !language().fromFrontMatter,
      run: () => settings.spellingLanguages.set({ ...settings.spellingLanguages.get(), [key()]: tag }),
    }));
  }

  const ready = host
    .languages()
    .then(
      (found) => {
        dictionaries = { languages: [...found.languages], desktop: found.desktop };
      },
      (error) => console.error(error),
    )
    .then(() => {
      known = true;
      options.registerCommands(...languageCommands());
      rescanAll();
    });

  const offs = [
    settings.spellCheck.subscribe(apply),
    settings.spellingLanguages.subscribe(() => {
      rescanAll();
      options.refreshCommands();
    }),
  ];

  return {
    command: () => ({
      id: 'view.checkSpelling',
      label: 'Check Spelling',
      menu: 'view',
      section: 'aids',
      submenu: SUBMENU,
      checked: () => settings.spellCheck.get(),
      run: () => settings.spellCheck.set(!settings.spellCheck.get()),
    }),
    language,
    ready,
    destroy() {
      offs.forEach((off) => off());
      live.forEach((v) => v.destroy());
    },
  };
}

/** The Writing pane's row for spelling. */
export function spellingSettingsRows() {
  return [
    {
      pane: 'writing' as const,
      section: 'Editor',
      label: 'Check spelling',
      kind: 'toggle' as const,
      setting: 'spellCheck',
      order: 460,
      note: 'Misspelt words are underlined in the language chosen under View › Spelling Language.',
    },
  ];
}
