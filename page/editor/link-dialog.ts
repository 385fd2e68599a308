// The link dialog: adds a link over the selection, or edits or removes the
// link at the cursor.

import { keepFocusForDialog } from './focus-return';
import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { analyseLine } from './preview/preview';
import './editing.css';

export interface LinkAt {
  from: number;
  to: number;
  text: string;
  address: string;
}

/** The link span on the cursor's line that holds the cursor. */
export function linkAt(state: EditorState): LinkAt | null {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  if (!line.text.includes('[')) return null;
  const span = analyseLine(state, line.number).spans.find((s) => s.kind === 'link' && s.from <= head && head <= s.to);
  if (!span) return null;
  const rest = state.doc.sliceString(span.closeFrom, span.to);
  let address = '';
  const at = rest.indexOf('](');
  if (at >= 0) {
    const after = rest.slice(at + 2).replace(/^[ \t]*/, '');
    address = after.startsWith('<')
      ? after.slice(1, Math.max(1, after.indexOf('>')))
      : (/^[^ \t)]*/.exec(after)?.[0] ?? '');
  }
  return { from: span.from, to: span.to, text: state.doc.sliceString(span.openTo, span.closeFrom), address };
}

/** The Markdown of a link: brackets in the text escaped, an address with blanks in angle brackets. */
export function linkMarkdown(text: string, address: string): string {
  const shown = (text.trim() || address).replace(/[[\]]/g, (c) => `\\${c}`);
  const target = /\s/.test(address) ? `<${address}>` : address;
  return `[${shown}](${target})`;
}

/** Writes the link over the existing one or the selection; the cursor goes after it. */
export function applyLink(state: EditorState, existing: LinkAt | null, text: string, address: string): TransactionSpec {
  const { from, to } = existing ?? state.selection.main;
  const insert = linkMarkdown(text, address);
  return {
    changes: { from, to, insert },
    selection: { anchor: from + insert.length },
    userEvent: 'input',
    scrollIntoView: true,
  };
}

export function removeLink(link: LinkAt): TransactionSpec {
  return {
    changes: { from: link.from, to: link.to, insert: link.text },
    selection: { anchor: link.from + link.text.length },
    userEvent: 'delete',
  };
}

/** The modal `link-dialog`, made once at start. */
export function buildLinkDialog(doc: Document): HTMLDialogElement {
  const dialog = doc.createElement('dialog');
  dialog.id = 'link-dialog';
  dialog.setAttribute('aria-labelledby', 'link-title');
  const form = doc.createElement('form');
  form.method = 'dialog';
  const heading = doc.createElement('h2');
  heading.id = 'link-title';
  const field = (id: string, label: string) => {
    const wrap = doc.createElement('label');
    wrap.className = 'dialog-field';
    const input = doc.createElement('input');
    input.id = id;
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    wrap.append(label, input);
    return wrap;
  };
  const address = field('link-address', 'Address');
  address.querySelector('input')!.placeholder = 'https://';
  const actions = doc.createElement('div');
  actions.className = 'dialog-actions';
  const button = (id: string, label: string, cls?: string) => {
    const b = doc.createElement('button');
    b.type = id === 'link-apply' ? 'submit' : 'button';
    b.id = id;
    b.textContent = label;
    if (cls) b.className = cls;
    return b;
  };
  actions.append(
    button('link-remove', 'Remove Link'),
    button('link-cancel', 'Cancel'),
    button('link-apply', 'Apply', 'save'),
  );
  form.append(heading, field('link-text', 'Text'), address, actions);
  dialog.append(form);
  doc.body.append(dialog);
  return dialog;
}

/** Opens the dialog for the editor's cursor or selection. */
export function openLinkDialog(view: EditorView, doc: Document = view.dom.ownerDocument): void {
  const dialog = doc.getElementById('link-dialog') as HTMLDialogElement | null;
  if (!dialog || dialog.open) return;
  const state = view.state;
  const existing = linkAt(state);
  const textInput = dialog.querySelector<HTMLInputElement>('#link-text')!;
  const addressInput = dialog.querySelector<HTMLInputElement>('#link-address')!;
  const remove = dialog.querySelector<HTMLButtonElement>('#link-remove')!;
  dialog.querySelector('#link-title')!.textContent = existing ? 'Edit link' : 'Add link';
  const sel = state.selection.main;
  textInput.value = existing ? existing.text : state.sliceDoc(sel.from, sel.to);
  addressInput.value = existing?.address ?? '';
  remove.hidden = !existing;

  const controller = new AbortController();
  const signal = controller.signal;
  const finish = (edit: TransactionSpec | null) => {
    controller.abort();
    // The edit goes in before the dialog gives the keyboard back, which puts the editor's caret in place.
    if (edit) view.dispatch(edit);
    if (dialog.open) dialog.close();
  };
  dialog.querySelector('form')!.addEventListener(
    'submit',
    (event) => {
      event.preventDefault();
      const address = addressInput.value.trim();
      if (!address) {
        addressInput.focus();
        return;
      }
      finish(applyLink(view.state, existing, textInput.value, address));
    },
    { signal },
  );
  dialog.querySelector('#link-cancel')!.addEventListener('click', () => finish(null), { signal });
  remove.addEventListener('click', () => finish(existing ? removeLink(existing) : null), { signal });
  dialog.addEventListener('cancel', () => finish(null), { signal });
  keepFocusForDialog(dialog);
  dialog.showModal();
  (textInput.value ? addressInput : textInput).focus();
}
