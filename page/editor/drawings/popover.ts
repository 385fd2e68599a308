// The source popover of a drawing in Write mode: the source in a text area,
// a live preview, and Apply to put the edited source back into the document.

import type { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { currentThemeColours, drawableAt, drawInto, type Drawable } from './draw';

const PREVIEW_DELAY = 180;
const NESTED_NOTE = 'Inside a quote or list: change this in Source (Ctrl+3).';

interface Open {
  dialog: HTMLDialogElement;
  view: EditorView;
  drawing: HTMLElement;
  close(refocus?: boolean): void;
}

let open: Open | null = null;

/** Closes the popover, if one is open; the editor takes the focus when asked and the drawing is still shown. */
export function closeSourcePopover(refocus = true): void {
  open?.close(refocus);
}

/** The text put into the document for what was typed in the popover. */
export function appliedContent(d: Pick<Drawable, 'kind' | 'block'>, old: string, typed: string): string {
  if (d.kind === 'diagram') return typed.replace(/\s+$/, '');
  if (d.block) return /^\s*/.exec(old)![0] + typed.trim() + /\s*$/.exec(old)![0];
  return typed.replace(/\s*\n\s*/g, ' ').trim();
}

export function openSourcePopover(view: EditorView, drawing: HTMLElement): void {
  closeSourcePopover(false);
  const d = drawableAt(view, drawing);
  if (!d) return;
  const doc: Text = view.state.doc;
  const old = doc.sliceString(d.contentFrom, d.contentTo);
  const source = d.kind === 'diagram' ? d.source.replace(/\n$/, '') : d.source;

  const dialog = document.createElement('dialog');
  dialog.className = 'drawing-popover';
  dialog.setAttribute('aria-label', d.kind === 'diagram' ? 'Diagram source' : 'Equation source');
  const head = el('div', 'drawing-popover-head');
  head.append(
    el('strong', 'drawing-popover-title', d.kind === 'diagram' ? 'Diagram' : 'Equation'),
    el('span', 'drawing-popover-hint', 'Ctrl+Enter applies · Esc closes'),
  );
  const area = document.createElement('textarea');
  area.className = 'drawing-popover-source';
  area.spellcheck = false;
  area.setAttribute('aria-label', 'Source');
  area.value = source;
  area.rows = Math.min(14, Math.max(3, source.split('\n').length + 1));
  area.readOnly = d.nested;
  const preview = el('div', 'drawing-popover-preview');
  const note = el('p', 'drawing-popover-note', d.nested ? NESTED_NOTE : '');
  note.hidden = !d.nested;
  const buttons = el('div', 'drawing-popover-buttons');
  const cancel = Object.assign(el('button', '', 'Cancel'), { type: 'button' });
  const apply = Object.assign(el('button', 'primary', 'Apply'), { type: 'button', disabled: d.nested });
  buttons.append(cancel, apply);
  dialog.append(head, area, preview, note, buttons);

  let timer: ReturnType<typeof setTimeout> | undefined;
  let previewRun = 0;
  const showPreview = async () => {
    const run = ++previewRun;
    const box = document.createElement('div');
    box.className = 'drawing-popover-drawing';
    const text = area.value;
    await drawInto(
      box,
      { kind: d.kind, display: d.kind === 'diagram' || d.display, source: d.kind === 'math' ? text.trim() : text },
      currentThemeColours(),
    );
    if (run !== previewRun || open?.dialog !== dialog) return;
    if (box.classList.contains('cm-drawing-error')) {
      const message = box.dataset.error ?? box.title.replace(/^Not drawn: /, '');
      box.replaceChildren(message || 'Not drawn.');
      box.className = 'drawing-popover-error';
    }
    preview.replaceChildren(box);
    place();
  };

  const place = () => {
    const win = window;
    const width = Math.min(560, win.innerWidth - 24);
    dialog.style.width = `${width}px`;
    const box = drawing.isConnected ? drawing.getBoundingClientRect() : new DOMRect(win.innerWidth / 2, 0, 0, 0);
    const left = Math.min(Math.max(12, box.left + box.width / 2 - width / 2), win.innerWidth - 12 - width);
    const height = dialog.offsetHeight;
    let top = box.bottom + 8;
    // Above the drawing when it does not fit below; inside the window in any case.
    if (top + height > win.innerHeight - 8) top = box.top - 8 - height;
    top = Math.max(8, Math.min(top, win.innerHeight - 8 - height));
    dialog.style.left = `${Math.round(left)}px`;
    dialog.style.top = `${Math.floor(top)}px`;
  };

  const doApply = () => {
    if (apply.disabled) return;
    // Anything typed into the document meanwhile makes the remembered range stale.
    if (view.state.doc !== doc || view.state.sliceDoc(d.contentFrom, d.contentTo) !== old) return close(true);
    const insert = appliedContent(d, old, area.value);
    if (insert !== old)
      view.dispatch({ changes: { from: d.contentFrom, to: d.contentTo, insert }, userEvent: 'input.drawing' });
    close(true);
  };

  const onOutside = (event: MouseEvent) => {
    const target = event.target as Node | null;
    if (target && (dialog.contains(target) || drawing.contains(target))) return;
    close(false);
  };
  const onResize = () => place();

  function close(refocus = true): void {
    if (open?.dialog !== dialog) return;
    open = null;
    clearTimeout(timer);
    previewRun++;
    document.removeEventListener('mousedown', onOutside, true);
    window.removeEventListener('resize', onResize);
    dialog.close();
    dialog.remove();
    if (refocus && drawing.isConnected) view.focus();
  }

  area.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => void showPreview(), PREVIEW_DELAY);
  });
  cancel.addEventListener('click', () => close(true));
  apply.addEventListener('click', doApply);
  dialog.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      doApply();
    }
  });
  dialog.addEventListener('cancel', (event) => event.preventDefault());
  for (const type of ['keyup', 'keypress'] as const) dialog.addEventListener(type, (event) => event.stopPropagation());
  document.addEventListener('mousedown', onOutside, true);
  window.addEventListener('resize', onResize);

  document.body.append(dialog);
  // Not modal: the page stays readable around it, and the shortcut handler
  // leaves keys alone while a dialog is open.
  dialog.show();
  open = { dialog, view, drawing, close };
  place();
  area.focus();
  area.setSelectionRange(area.value.length, area.value.length);
  void showPreview();
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
