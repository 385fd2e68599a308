// The unsaved-changes dialog, and the hidden file input of browser preview:
// made once at start, so that every later step can rely on them.

import { keepFocusForDialog } from '../../editor/focus-return';

const OPEN_ACCEPT = '.md,.markdown,.txt,text/plain,text/markdown';

/**
 * Adds the unsaved-changes dialog and the hidden file input to `app`. They are
 * made once at start, so that every later step can rely on them.
 */
export function buildSessionElements(app: HTMLElement): void {
  const doc = app.ownerDocument;
  const dialog = doc.createElement('dialog');
  dialog.id = 'unsaved';
  dialog.setAttribute('aria-labelledby', 'unsaved-title');
  const heading = doc.createElement('h2');
  heading.id = 'unsaved-title';
  const name = doc.createElement('span');
  name.id = 'unsaved-name';
  heading.append('Keep your changes to ', name, '?');
  const text = doc.createElement('p');
  text.textContent = 'Save this document before you leave it.';
  const actions = doc.createElement('div');
  actions.className = 'dialog-actions';
  const button = (id: string, label: string, cls?: string) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.id = id;
    b.textContent = label;
    if (cls) b.className = cls;
    return b;
  };
  actions.append(
    button('cancel', 'Cancel'),
    button('discard', 'Discard changes'),
    button('keep', 'Save changes', 'save'),
  );
  dialog.append(heading, text, actions);

  const input = doc.createElement('input');
  input.type = 'file';
  input.id = 'file-input';
  input.accept = OPEN_ACCEPT;
  input.hidden = true;
  app.append(dialog, input);
}

export interface KeepChoices {
  /** The writer lets the changes go. */
  discard(): void;
  /** The writer saves them; true once saved (a cancelled or failed save keeps the dialog open). */
  save(): Promise<boolean>;
  /** Whether Escape may call the question off now. */
  mayCancel(): boolean;
}

/**
 * Asks whether to keep the changes to `name`: true once they are saved or let
 * go, false when the writer stays. Null when there is no dialog to ask with.
 */
export function askToKeepChanges(doc: Document, name: string, choices: KeepChoices): Promise<boolean> | null {
  const dialog = doc.getElementById('unsaved') as HTMLDialogElement | null;
  if (!dialog) return null;
  const nameSlot = doc.getElementById('unsaved-name');
  if (nameSlot) nameSlot.textContent = name;
  return new Promise<boolean>((resolve) => {
    let answered = false;
    const [cancel, discard, keep] = ['cancel', 'discard', 'keep'].map((id) =>
      dialog.querySelector<HTMLButtonElement>(`#${id}`),
    );
    const finish = (answer: boolean) => {
      if (answered) return;
      answered = true;
      cancel?.removeEventListener('click', onCancel);
      discard?.removeEventListener('click', onDiscard);
      keep?.removeEventListener('click', onKeep);
      dialog.removeEventListener('cancel', onEscape);
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    const onCancel = () => finish(false);
    const onEscape = (event: Event) => {
      event.preventDefault();
      if (choices.mayCancel()) finish(false);
    };
    const onDiscard = () => {
      if (answered) return;
      choices.discard();
      finish(true);
    };
    const onKeep = async () => {
      if (answered) return;
      if (await choices.save()) finish(true);
    };
    cancel?.addEventListener('click', onCancel);
    discard?.addEventListener('click', onDiscard);
    keep?.addEventListener('click', onKeep);
    dialog.addEventListener('cancel', onEscape);
    keepFocusForDialog(dialog);
    dialog.showModal();
  });
}
