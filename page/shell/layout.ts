// The page's fixed skeleton: header, bars and notice, the editing area, the
// formatting-bar slot and the status bar. Later modules fill the slots.
// Also the notice line, the keyed page bars, the title and save state, the
// mode buttons and window.__mirn.

import { hasHost, invoke, shell } from '../host';
import { VIEW_MODES, type ViewMode } from '../base/view-modes';

export type SlotName =
  | 'header-left'
  | 'header-center'
  | 'header-right'
  | 'below-header'
  | 'above-footer'
  | 'footer-left'
  | 'footer-center'
  | 'footer-right';

type Attrs = Record<string, string | boolean>;

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  children: (Node | string)[] = [],
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'class') node.className = String(value);
    else if (key === 'text') node.textContent = String(value);
    else if (key === 'hidden') node.hidden = Boolean(value);
    else node.setAttribute(key, String(value));
  }
  for (const child of children) node.append(child);
  return node;
}

function modeButton(id: string, text: string, key: number, pressed: boolean, hidden = false) {
  return el('button', {
    id,
    type: 'button',
    text,
    title: `${text} (Ctrl+${key})`,
    'aria-pressed': pressed ? 'true' : 'false',
    hidden,
  });
}

export function buildSkeleton(app: HTMLElement): void {
  const header = el('header', { id: 'titlebar' }, [
    el('div', { id: 'slot-header-left', class: 'slot header-left' }, [
      el('div', { class: 'title' }, [
        el('span', { id: 'filename' }),
        el('span', { class: 'file-dot', 'aria-hidden': 'true', title: 'Edited' }),
      ]),
    ]),
    el('div', { id: 'slot-header-center', class: 'slot header-center', hidden: true }),
    el('div', { id: 'slot-header-right', class: 'slot header-right' }, [
      el('div', { class: 'modes', role: 'group', 'aria-label': 'View' }, [
        modeButton('mode-write', 'Write', 1, true),
        modeButton('mode-read', 'Read', 2, false),
        modeButton('mode-source', 'Source', 3, false, true),
      ]),
      el('button', {
        id: 'focus-button',
        class: 'focus-button',
        type: 'button',
        text: 'Focus',
        title: 'Focus',
        'aria-pressed': 'false',
      }),
    ]),
  ]);

  const belowHeader = el('div', { id: 'slot-below-header', class: 'slot below-header' }, [
    el('div', { id: 'bars', class: 'bars' }),
    el('div', { id: 'notice', role: 'status', hidden: true }),
  ]);

  const page = el('main', { id: 'page' }, [
    el('div', { id: 'editor' }),
    el('article', { id: 'reader', tabindex: '0', 'aria-label': 'Reading view', hidden: true }),
  ]);

  const aboveFooter = el('div', { id: 'slot-above-footer', class: 'slot above-footer' });

  const footer = el('footer', { id: 'statusbar' }, [
    el('div', { id: 'slot-footer-left', class: 'slot footer-left' }, [
      el('span', { id: 'count' }),
      el('span', { class: 'footer-dot', text: '·' }),
      el('span', { id: 'reading-time' }),
    ]),
    el('div', { id: 'slot-footer-center', class: 'slot footer-center' }, [
      el('span', { id: 'save-state', role: 'status' }),
    ]),
    el('div', { id: 'slot-footer-right', class: 'slot footer-right' }),
  ]);

  const overlay = el('div', { id: 'slot-overlay' });

  app.replaceChildren(header, belowHeader, page, aboveFooter, footer, overlay);
}

/** The slot element of a short slot name. */
export function slot(name: SlotName): HTMLElement {
  const node = document.getElementById(`slot-${name}`);
  if (!node) throw new Error(`No slot ${name}`);
  return node;
}

// ---- notice line ----

/**
 * Runs a change above the page area (a notice, a bar) and scrolls the page
 * by as much as the change moved it, so that the text stays where the writer
 * saw it and a second click lands where the first did.
 */
function keepingTextInPlace(change: () => void): void {
  const page = document.getElementById('page');
  const before = page?.getBoundingClientRect().top ?? 0;
  change();
  if (!page) return;
  const moved = page.getBoundingClientRect().top - before;
  if (moved !== 0) page.scrollTop += moved;
}

let noticeTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * Shows one line in the notice, replacing the current one and its time-out;
 * an empty text hides it. A positive time-out clears the notice afterwards.
 */
export function showNotice(text = '', timeoutMs = 0): void {
  if (noticeTimer !== null) {
    clearTimeout(noticeTimer);
    noticeTimer = null;
  }
  const notice = document.getElementById('notice');
  if (!notice) return;
  keepingTextInPlace(() => {
    notice.textContent = text;
    notice.hidden = text === '';
  });
  if (text !== '' && timeoutMs > 0) {
    noticeTimer = setTimeout(() => {
      noticeTimer = null;
      showNotice();
    }, timeoutMs);
  }
}

// ---- page bars ----

export interface BarAction {
  label: string;
  /** Gives the button the accent-filled style. */
  primary?: boolean;
  run: () => unknown;
}

function findBar(bars: HTMLElement, key: string): HTMLElement | undefined {
  // Compared as data, not through a selector, so that any key text is safe.
  return [...bars.children].find(
    (node): node is HTMLElement => node instanceof HTMLElement && node.dataset.bar === key,
  );
}

/**
 * Shows, updates in place or (with null) removes the bar of a key. A new bar
 * goes after the existing ones; an updated one keeps its place.
 */
export function setBar(key: string, text: string | null, actions: BarAction[] = []): void {
  const bars = document.getElementById('bars');
  if (!bars) return;
  let bar = findBar(bars, key);
  if (text === null) {
    if (bar) keepingTextInPlace(() => bar!.remove());
    return;
  }
  const buttons = actions.map((action) => {
    const button = el('button', { type: 'button', text: action.label, ...(action.primary ? { class: 'save' } : {}) });
    button.addEventListener('click', () => action.run());
    return button;
  });
  keepingTextInPlace(() => {
    if (!bar) {
      bar = el('div', { class: 'page-bar', role: 'alert' });
      bar.dataset.bar = key;
      bars.append(bar);
    }
    bar.replaceChildren(el('span', { class: 'page-bar-text', text }), ...buttons);
  });
}

// ---- title and save state ----

/** What the title reads of the document session. */
export interface TitleSession {
  hasDocument(): boolean;
  fileName(): string;
  isDirty(): boolean;
  isBusy(): boolean;
  /** False while the window has yet to learn which document it shows: the title waits. */
  isSettled?(): boolean;
}

let titleSession: TitleSession | null = null;
const titleListeners = new Set<() => void>();
// What the host was last told; a failed call is not retried until the value changes.
let lastNativeTitle = '';
let lastDirtySent = false;

/** Plugs in the session that `updateTitle` reads (null unplugs it). */
export function setTitleSession(session: TitleSession | null): void {
  titleSession = session;
}

export function getTitleSession(): TitleSession | null {
  return titleSession;
}

/** Listens to the end of every `updateTitle`. */
export function onTitleUpdated(listener: () => void): () => void {
  const entry = () => listener();
  titleListeners.add(entry);
  return () => {
    titleListeners.delete(entry);
  };
}

/** The window title for a session state. */
export function titleText(hasDocument: boolean, fileName: string, dirty: boolean): string {
  if (!hasDocument) return 'Mirn';
  return `${dirty ? '● ' : ''}${fileName} - Mirn`;
}

/** The save-state text for a session state. */
export function saveStateText(hasDocument: boolean, dirty: boolean, busy: boolean): string {
  if (busy) return 'Working…';
  if (dirty) return 'Unsaved changes';
  return hasDocument ? 'No unsaved changes' : '';
}

function setText(element: HTMLElement | null, text: string): void {
  if (element && element.textContent !== text) element.textContent = text;
}

/**
 * Shows the document's name and save state everywhere and tells the host of a
 * changed unsaved-edits flag. Until a session is plugged in there is nothing
 * to show, and the page keeps its static title.
 */
export function updateTitle(): void {
  const session = titleSession;
  if (!session || session.isSettled?.() === false) return;
  const shown = session.hasDocument();
  const name = shown ? session.fileName() : '';
  const dirty = shown && session.isDirty();
  const busy = session.isBusy();

  // Written only when they change: new text in the header relays it out and
  // repaints the whole page area below, on every keystroke.
  setText(document.getElementById('filename'), name);
  const title = titleText(shown, name, dirty);
  if (document.title !== title) document.title = title;
  if (hasHost()) {
    if (title !== lastNativeTitle) {
      lastNativeTitle = title;
      shell.setTitle(title).catch(() => {});
    }
    if (dirty !== lastDirtySent) {
      lastDirtySent = dirty;
      invoke('set_dirty', { dirty }).catch(() => {});
    }
  }
  setText(document.getElementById('save-state'), saveStateText(shown, dirty, busy));
  document.body.classList.toggle('dirty', dirty);

  for (const listener of [...titleListeners]) {
    try {
      listener();
    } catch (err) {
      console.error(err);
    }
  }
}

// ---- view modes ----

export { VIEW_MODES, isViewMode, type ViewMode } from '../base/view-modes';

/**
 * Shows a mode in the frame: the pressed mode button, the Source button only
 * while Source is on, and either the reading view or the editor.
 */
export function applyMode(mode: ViewMode): void {
  for (const name of VIEW_MODES) {
    const button = document.getElementById(`mode-${name}`);
    if (!button) continue;
    button.setAttribute('aria-pressed', name === mode ? 'true' : 'false');
    if (name === 'source') button.hidden = mode !== 'source';
  }
  const reader = document.getElementById('reader');
  const editor = document.getElementById('editor');
  if (reader) reader.hidden = mode !== 'read';
  if (editor) editor.hidden = mode === 'read';
}

// ---- window.__mirn ----

export interface MirnShellEntry {
  openPath?: (path: string) => unknown;
  docPath?: () => string | null;
  hasDocument?: () => boolean;
  replaceable?: () => boolean;
  load?: (name: string, bytes: Uint8Array | ArrayBuffer, meta?: unknown) => unknown;
}

export interface MirnGlobal {
  shell?: MirnShellEntry;
  editor?: () => unknown;
  raw?: () => string;
  setMode?: (mode: ViewMode) => void;
  run?: (id: string) => boolean;
  [member: string]: unknown;
}

declare global {
  interface Window {
    __mirn?: MirnGlobal;
  }
}

/** Adds members to `window.__mirn`, creating it once and never replacing it. */
export function extendMirn(members: Partial<MirnGlobal>): MirnGlobal {
  const mirn = (window.__mirn ??= {});
  const { shell: shellMembers, ...rest } = members;
  Object.assign(mirn, rest);
  if (shellMembers) mirn.shell = Object.assign(mirn.shell ?? {}, shellMembers);
  return mirn;
}
