// Where the keyboard goes when something that took it closes: back to where
// it was, if that is inside the current mode's own element and can still
// take it, else to that element itself (the editor in Write and Source, the
// reading view in Read). Every overlay of the page closes through this, so
// none can leave the keyboard with a hidden editor or a bar's button.

export interface FocusHome {
  /** The element of the current mode, which the focus may come back into. */
  element(): HTMLElement | null;
  /** Gives the current mode's element the keyboard. */
  focus(): void;
}

let home: FocusHome | null = null;

/** Set once by the page, which knows the modes. */
export function setFocusHome(next: FocusHome | null): void {
  home = next;
}

/** Whether the element is on the page and shown, so that the focus can stay on it. */
export function canHoldFocus(element: Element | null): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false;
  if (element === element.ownerDocument.body) return false;
  if (element.closest('[hidden], [inert]')) return false;
  return element.checkVisibility?.() ?? true;
}

/** Sends the keyboard to the current mode's element. */
export function focusHome(): void {
  home?.focus();
}

/**
 * Notes where the focus is now; the function given puts it back there when
 * that place is inside the current mode's element and can still hold it,
 * else on that element.
 */
export function keepFocus(doc: Document = document): () => void {
  const before = doc.activeElement;
  return () => {
    const region = home?.element() ?? null;
    // The editor's text takes the focus through the editor, which puts its own
    // caret back; focused as a plain element it would take the browser's.
    if (region && canHoldFocus(before) && region.contains(before) && !before.classList.contains('cm-content')) {
      before.focus({ preventScroll: true });
      if (doc.activeElement === before) return;
    }
    focusHome();
  };
}

/**
 * As `keepFocus`, for a modal dialog about to open: the dialog gives the
 * keyboard back through this when it closes, and the browser's own giving
 * back (straight into the editor's text, where it would move the caret) has
 * nothing to give back to.
 */
export function keepFocusForDialog(dialog: HTMLDialogElement): void {
  const giveBack = keepFocusLettingGo(dialog.ownerDocument);
  dialog.addEventListener('close', () => giveBack(), { once: true });
}

/** As `keepFocus`, and the focus is let go now, so that nothing else gives it back first. */
export function keepFocusLettingGo(doc: Document = document): () => void {
  const giveBack = keepFocus(doc);
  const active = doc.activeElement;
  if (active instanceof HTMLElement && active !== doc.body) active.blur();
  return giveBack;
}

export interface ModeElements {
  mode(): 'write' | 'read' | 'source';
  reader(): HTMLElement | null;
  editor(): HTMLElement | null;
  /** Focuses the editor, or once a file operation under way has ended. */
  focusEditor(): void;
}

/** The home of a page with an editor and a reading view. */
export function modeFocusHome(parts: ModeElements): FocusHome {
  return {
    element: () => (parts.mode() === 'read' ? parts.reader() : parts.editor()),
    focus: () => {
      if (parts.mode() === 'read') parts.reader()?.focus({ preventScroll: true });
      else parts.focusEditor();
    },
  };
}
