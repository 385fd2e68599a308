// The slash menu: "/" where a block could start offers blocks to insert,
// filtered by what is typed after it.

import {
  EditorSelection,
  Prec,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type Transaction,
} from '@codemirror/state';
import { isolateHistory } from '@codemirror/commands';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { displayedShortcut } from '../base/shortcuts';
import type { Command } from '../base/commands';
import { inCodeContext } from './code-context';
import { longDate } from './blocks';
import { analyseLine } from './preview/preview';
import type { MirnEditor } from './setup';
import './slash.css';

export interface SlashItem {
  command: string;
  label: string;
  words: string;
  /** The preview drawing's HTML (fixed, trusted text). */
  drawn: string;
  markdown: string;
}

const CALLOUTS = ['Note', 'Tip', 'Important', 'Warning', 'Caution'];

/** The items in menu order; the date is today's. */
export function slashItems(now: Date = new Date()): SlashItem[] {
  const date = longDate(now);
  return [
    {
      command: 'format.h1',
      label: 'Heading 1',
      words: 'h1 title heading',
      drawn: '<div class="pv-h1">Heading</div>',
      markdown: '# ',
    },
    {
      command: 'format.h2',
      label: 'Heading 2',
      words: 'h2 heading subtitle',
      drawn: '<div class="pv-h2">Heading</div>',
      markdown: '## ',
    },
    {
      command: 'format.h3',
      label: 'Heading 3',
      words: 'h3 heading',
      drawn: '<div class="pv-h3">Heading</div>',
      markdown: '### ',
    },
    {
      command: 'format.bullet',
      label: 'Bulleted List',
      words: 'bullets list ul unordered',
      drawn: '<div class="pv-li">• One</div><div class="pv-li">• Two</div>',
      markdown: '- ',
    },
    {
      command: 'format.number',
      label: 'Numbered List',
      words: 'numbers list ol ordered',
      drawn: '<div class="pv-li">1. One</div><div class="pv-li">2. Two</div>',
      markdown: '1. ',
    },
    {
      command: 'format.task',
      label: 'Task',
      words: 'todo checkbox check list',
      drawn: '<div class="pv-li"><span class="pv-box"></span> Something to do</div>',
      markdown: '- [ ] ',
    },
    {
      command: 'format.quote',
      label: 'Quote',
      words: 'blockquote citation',
      drawn: '<div class="pv-quote">A line worth keeping</div>',
      markdown: '> ',
    },
    {
      command: 'format.codeBlock',
      label: 'Code Block',
      words: 'code fence pre',
      drawn: '<div class="pv-code">let a = 1</div>',
      markdown: '```',
    },
    {
      command: 'insert.table',
      label: 'Table',
      words: 'grid spreadsheet columns rows',
      drawn: '<table class="pv-table"><tr><th>Name</th><th>Value</th></tr><tr><td>a</td><td>1</td></tr></table>',
      markdown: '| Name | Value |',
    },
    {
      command: 'insert.divider',
      label: 'Divider',
      words: 'rule line hr separator',
      drawn: '<hr class="pv-rule">',
      markdown: '---',
    },
    ...CALLOUTS.map((type) => ({
      command: `insert.callout.${type.toLowerCase()}`,
      label: `${type} Callout`,
      words: `callout admonition ${type.toLowerCase()}`,
      drawn: `<div class="pv-callout pv-callout-${type.toLowerCase()}"><b>${type.toUpperCase()}</b><br>A few words</div>`,
      markdown: `> [!${type.toUpperCase()}]`,
    })),
    {
      command: 'insert.link',
      label: 'Link',
      words: 'url address web href',
      drawn: '<span class="pv-link">a useful link</span>',
      markdown: '[text](https://)',
    },
    {
      command: 'insert.footnote',
      label: 'Footnote',
      words: 'note reference citation',
      drawn: 'A claim<sup>1</sup>',
      markdown: '[^1]',
    },
    { command: 'insert.date', label: "Today's Date", words: 'date today day time', drawn: date, markdown: date },
  ];
}

/** The items matching a query, best first: label start, a label word's start, a search word's start, anywhere in the label. */
export function filterItems(items: readonly SlashItem[], query: string): SlashItem[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...items];
  const scored: [number, SlashItem][] = [];
  for (const item of items) {
    const label = item.label.toLowerCase();
    let score = -1;
    if (label.startsWith(q)) score = 0;
    else if (label.split(/\s+/).some((w) => w.startsWith(q))) score = 1;
    else if (item.words.split(/\s+/).some((w) => w.startsWith(q))) score = 2;
    else if (label.includes(q)) score = 3;
    if (score >= 0) scored.push([score, item]);
  }
  // Sorting is stable, so menu order holds within a score.
  return scored.sort((a, b) => a[0] - b[0]).map(([, item]) => item);
}

/** Whether a slash typed at `pos` may open the menu. */
export function slashMayOpen(state: EditorState, pos: number): boolean {
  if (inCodeContext(state, pos)) return false;
  const line = state.doc.lineAt(pos);
  const before = state.doc.sliceString(line.from, pos);
  // Tables are drawn as grids; a slash in a cell is text.
  if (/^\s*\|/.test(line.text)) return false;
  if (before.trim() === '' || before.endsWith(' ') || before.endsWith('\u00a0')) return true;
  const lead = analyseLine(state, line.number).leads.get(line.from);
  return !!lead && lead.to === pos;
}

// ---- state ----

export interface SlashState {
  from: number;
  items: SlashItem[];
  index: number;
}

export const closeSlash = StateEffect.define<null>();
export const highlightSlash = StateEffect.define<number>();

function openedBy(tr: Transaction): number | null {
  if (!tr.isUserEvent('input.type')) return null;
  let at: number | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, fromB, _toB, inserted) => {
    count++;
    if (fromA === toA && inserted.toString() === '/') at = fromB;
  });
  if (count !== 1 || at === null) return null;
  const sel = tr.newSelection;
  if (sel.ranges.length !== 1 || !sel.main.empty || sel.main.head !== at + 1) return null;
  return slashMayOpen(tr.startState, at) ? at : null;
}

export function slashField(items: () => SlashItem[]): StateField<SlashState | null> {
  return StateField.define<SlashState | null>({
    create: () => null,
    update(value, tr) {
      if (tr.effects.some((e) => e.is(closeSlash))) return null;
      // A click puts the caret where the writer wants it, never into the query.
      if (value && tr.isUserEvent('select.pointer')) return null;
      if (!value) {
        const at = openedBy(tr);
        return at === null ? null : { from: at, items: items(), index: 0 };
      }
      const from = tr.changes.mapPos(value.from, 1);
      const doc = tr.newDoc;
      const sel = tr.newSelection;
      const head = sel.main.head;
      if (sel.ranges.length !== 1 || !sel.main.empty || head <= from || doc.sliceString(from, from + 1) !== '/')
        return null;
      const query = doc.sliceString(from + 1, head);
      if (query.includes('\n') || query.length > 30) return null;
      const matching = filterItems(items(), query);
      if (/\s$/.test(query) && !matching.length) return null;
      const same =
        matching.length === value.items.length && matching.every((item, i) => item.command === value.items[i]!.command);
      let index = same ? value.index : 0;
      for (const e of tr.effects) if (e.is(highlightSlash)) index = e.value;
      if (same && index === value.index && from === value.from) return value;
      return { from, items: same ? value.items : matching, index };
    },
  });
}

// ---- view ----

type Size = { width: number; height: number };

/** Where the menu stands: 6 px below the slash, or above it near the window's bottom; 8 px inside the window. */
export function menuPlace(
  slash: { left: number; top: number; bottom: number },
  menu: Size,
  window: Size,
): { left: number; top: number } {
  let top = slash.bottom + 6;
  if (top + menu.height > window.height - 8) top = Math.max(8, slash.top - 6 - menu.height);
  const left = Math.max(8, Math.min(slash.left, window.width - 8 - menu.width));
  return { left, top };
}

export interface SlashCommands {
  getCommand(id: string): Command | undefined;
  run(id: string): boolean;
}

const escapeHtml = (text: string): string =>
  text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);

/** The slash menu extension: the state, the drawn list and its keys. */
export function slashMenu(commands: SlashCommands, now: () => Date = () => new Date()): Extension {
  const field = slashField(() => slashItems(now()));

  function choose(view: EditorView, item: SlashItem | undefined): void {
    const menu = view.state.field(field);
    if (!menu || !item) {
      view.dispatch({ effects: closeSlash.of(null) });
      return;
    }
    view.dispatch({
      effects: closeSlash.of(null),
      changes: { from: menu.from, to: view.state.selection.main.head },
      selection: EditorSelection.cursor(menu.from),
      userEvent: 'delete.slash',
      // Undo brings the slash and the query back on their own.
      annotations: isolateHistory.of('before'),
    });
    const command = commands.getCommand(item.command);
    if (!command || !commands.run(item.command)) view.focus();
  }

  const whileOpen = (act: (view: EditorView, menu: SlashState) => void) => (view: EditorView) => {
    const menu = view.state.field(field);
    if (!menu) return false;
    act(view, menu);
    return true;
  };
  const move = (step: number) =>
    whileOpen((view, menu) => {
      if (!menu.items.length) return;
      view.dispatch({ effects: highlightSlash.of((menu.index + step + menu.items.length) % menu.items.length) });
    });
  const pick = whileOpen((view, menu) => choose(view, menu.items[menu.index]));
  const MENU_KEYS: Record<string, (view: EditorView) => boolean> = {
    ArrowDown: move(1),
    ArrowUp: move(-1),
    Enter: pick,
    Tab: pick,
    Escape: whileOpen((view) => view.dispatch({ effects: closeSlash.of(null) })),
  };

  const drawer = ViewPlugin.fromClass(
    class {
      dom: HTMLElement | null = null;
      shown: SlashState | null = null;
      constructor(readonly view: EditorView) {}

      update(update: ViewUpdate): void {
        if (update.focusChanged && !update.view.hasFocus && update.state.field(field)) {
          // Closing waits for the update in progress to end.
          queueMicrotask(() => this.view.state.field(field) && this.view.dispatch({ effects: closeSlash.of(null) }));
        }
        const menu = update.state.field(field);
        if (menu === this.shown) return;
        this.shown = menu;
        if (!menu) return this.remove();
        this.draw(menu);
      }

      draw(menu: SlashState): void {
        const doc = this.view.dom.ownerDocument;
        if (!this.dom) {
          this.dom = doc.createElement('div');
          this.dom.className = 'slash-menu';
          this.dom.setAttribute('role', 'listbox');
          this.dom.setAttribute('aria-label', 'Insert a block');
          this.dom.addEventListener('mousedown', (event) => event.preventDefault());
          doc.body.appendChild(this.dom);
        }
        const dom = this.dom;
        dom.replaceChildren();
        if (!menu.items.length) {
          const none = doc.createElement('div');
          none.className = 'slash-none';
          none.textContent = 'Nothing by that name';
          dom.appendChild(none);
        } else {
          const list = doc.createElement('div');
          list.className = 'slash-list';
          menu.items.forEach((item, i) => {
            const option = doc.createElement('div');
            option.className = i === menu.index ? 'slash-item on' : 'slash-item';
            option.setAttribute('role', 'option');
            option.setAttribute('aria-selected', String(i === menu.index));
            const label = doc.createElement('span');
            label.className = 'slash-label';
            label.textContent = item.label;
            option.appendChild(label);
            const command = commands.getCommand(item.command);
            const shortcut = command ? displayedShortcut(command) : null;
            if (shortcut) {
              const key = doc.createElement('span');
              key.className = 'slash-key';
              key.textContent = shortcut;
              option.appendChild(key);
            }
            option.addEventListener('mousemove', () => {
              const now = this.view.state.field(field);
              if (now && now.index !== i) this.view.dispatch({ effects: highlightSlash.of(i) });
            });
            option.addEventListener('click', () => choose(this.view, this.view.state.field(field)?.items[i]));
            list.appendChild(option);
          });
          dom.appendChild(list);
          const item = menu.items[menu.index]!;
          const preview = doc.createElement('div');
          preview.className = 'slash-preview';
          preview.innerHTML = `<div class="slash-drawn">${item.drawn}</div><code>${escapeHtml(item.markdown)}</code>`;
          dom.appendChild(preview);
          list.children[menu.index]?.scrollIntoView?.({ block: 'nearest' });
        }
        this.view.requestMeasure({
          read: (view) => view.coordsAtPos(menu.from),
          write: (coords) => this.place(coords),
        });
      }

      place(coords: { left: number; top: number; bottom: number } | null): void {
        const dom = this.dom;
        if (!dom || !coords) return;
        const win = dom.ownerDocument.defaultView!;
        const { left, top } = menuPlace(
          coords,
          { width: dom.offsetWidth, height: dom.offsetHeight },
          { width: win.innerWidth, height: win.innerHeight },
        );
        dom.style.top = `${top}px`;
        dom.style.left = `${left}px`;
      }

      remove(): void {
        this.dom?.remove();
        this.dom = null;
      }

      destroy(): void {
        this.remove();
      }
    },
  );

  return [
    field,
    drawer,
    // Before every keymap, Write mode's own Enter and Down included.
    Prec.highest(
      EditorView.domEventHandlers({
        keydown(event, view) {
          if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
          const run = MENU_KEYS[event.key];
          if (!run || !run(view)) return false;
          event.preventDefault();
          return true;
        },
      }),
    ),
  ];
}

export function installSlashMenu(editor: MirnEditor, commands: SlashCommands): void {
  const extension = slashMenu(commands);
  editor.registerModeExtension('writing.slash', () => extension, ['write']);
}
