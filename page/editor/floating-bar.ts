// The floating format bar over a mouse selection in Write mode: armed when
// the mouse button is released on a selection, shown 400 ms later, hidden by
// anything that means the writer has moved on.

import type { Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { commandState, displayedShortcut, type CommandRegistry } from '../base/commands';
import { FORMAT_BUTTONS, formatButton } from './format-buttons';
import { inlineKindOf } from './edit-commands';
import { inlineState } from './format';
import { linkAt } from './link-dialog';
import './editing.css';

export const FLOATING_DELAY_MS = 400;
const GAP = 8;

export interface FloatingBar {
  readonly bar: HTMLElement;
  /** The mode extension `writing.floatingBar`. */
  readonly extension: Extension;
  state(): 'disarmed' | 'armed' | 'shown';
  refresh(): void;
  hide(disarm?: boolean): void;
}

export function createFloatingBar(registry: CommandRegistry, doc: Document = document): FloatingBar {
  const bar = doc.createElement('div');
  bar.id = 'floating-bar';
  bar.className = 'floating-bar';
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Format selection');
  bar.hidden = true;
  const buttons: HTMLButtonElement[] = [];
  for (const row of FORMAT_BUTTONS) {
    if (!row) break;
    const id = row[0];
    const button = formatButton(doc, row);
    button.addEventListener('click', () => {
      registry.run(id);
      if (id === 'insert.link') hide(true);
      else refresh();
    });
    buttons.push(button);
    bar.append(button);
  }
  // Presses on the bar keep the focus and selection in the text.
  bar.addEventListener('mousedown', (event) => event.preventDefault());
  doc.body.append(bar);

  let mode: 'disarmed' | 'armed' | 'shown' = 'disarmed';
  let timer: ReturnType<typeof setTimeout> | null = null;
  let view: EditorView | null = null;

  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  function hide(disarm = false): void {
    clearTimer();
    bar.hidden = true;
    if (disarm || mode === 'shown') mode = 'disarmed';
  }

  function refresh(): void {
    if (bar.hidden || !view) return;
    for (const button of buttons) {
      const id = button.dataset.command!;
      const command = registry.getCommand(id);
      const name = button.getAttribute('aria-label')!;
      const shortcut = command ? displayedShortcut(command) : null;
      button.title = shortcut ? `${name} (${shortcut})` : name;
      button.disabled = !command || !commandState(command).enabled;
      const kind = inlineKindOf(id);
      const pressed = kind ? inlineState(view.state, kind) : linkAt(view.state) ? 'on' : 'off';
      button.setAttribute('aria-pressed', pressed === 'on' ? 'true' : pressed === 'mixed' ? 'mixed' : 'false');
    }
  }

  function place(target: EditorView): void {
    const { from, to } = target.state.selection.main;
    const start = target.coordsAtPos(from, 1);
    const end = target.coordsAtPos(to, -1);
    if (!start || !end) return;
    const win = doc.defaultView!;
    const width = bar.offsetWidth;
    const height = bar.offsetHeight;
    let top = start.top - GAP - height;
    if (top < GAP) top = end.bottom + GAP;
    const sameLine = Math.abs(start.top - end.top) < 2;
    let left = sameLine ? (start.left + end.right) / 2 - width / 2 : start.left;
    left = Math.max(GAP, Math.min(left, win.innerWidth - width - GAP));
    top = Math.max(GAP, Math.min(top, win.innerHeight - height - GAP));
    bar.style.left = `${Math.round(left)}px`;
    bar.style.top = `${Math.round(top)}px`;
  }

  function show(): void {
    timer = null;
    const target = view;
    if (!target || mode !== 'armed' || target.state.selection.main.empty || !target.hasFocus) return;
    mode = 'shown';
    bar.hidden = false;
    refresh();
    place(target);
  }

  function schedule(): void {
    clearTimer();
    timer = setTimeout(show, FLOATING_DELAY_MS);
  }

  registry.onCommandsChanged(refresh);

  // Scrolling the editor or the page, and presses outside the bar, hide it.
  const onScroll = () => {
    if (!bar.hidden) hide();
  };
  const onOutsideDown = (event: MouseEvent) => {
    if (!bar.hidden && !bar.contains(event.target as Node)) hide();
  };

  const plugin = ViewPlugin.define((v) => {
    view = v;
    doc.addEventListener('scroll', onScroll, true);
    doc.addEventListener('mousedown', onOutsideDown, true);
    return {
      update(update: ViewUpdate) {
        if (update.state.selection.main.empty) {
          if (mode !== 'disarmed') hide(true);
          return;
        }
        const formatting = update.transactions.every((tr) => !tr.docChanged || tr.isUserEvent('format'));
        if (update.docChanged && !formatting) hide();
        else if (update.focusChanged && !update.view.hasFocus) hide();
        else if (update.docChanged || update.selectionSet) refresh();
      },
      destroy() {
        hide(true);
        doc.removeEventListener('scroll', onScroll, true);
        doc.removeEventListener('mousedown', onOutsideDown, true);
        if (view === v) view = null;
      },
    };
  });

  const handlers = EditorView.domEventHandlers({
    mousedown() {
      hide(true);
      return false;
    },
    mouseup(_event, v) {
      // The selection is final once the view has read the release.
      setTimeout(() => {
        if (v.state.selection.main.empty) return;
        mode = 'armed';
        schedule();
      });
      return false;
    },
    mousemove() {
      if (mode === 'armed') schedule();
      return false;
    },
    keydown() {
      if (mode !== 'disarmed') hide(true);
      return false;
    },
    blur() {
      if (!bar.hidden) hide();
      return false;
    },
  });

  return {
    bar,
    extension: [plugin, handlers],
    state: () => mode,
    refresh,
    hide,
  };
}
