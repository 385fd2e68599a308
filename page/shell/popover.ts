// A small dialog anchored to a button: at most one is open, and while it is
// Escape belongs to it.

import { keepFocus } from '../editor/focus-return';
import { openOverlay } from './overlays';

export interface PopoverOptions {
  /** Told after every setting change while the popover is open. */
  onSettingChange: (listener: () => void) => () => void;
}

interface Open {
  anchor: HTMLElement;
  close: (giveFocusBack?: boolean) => void;
}

let current: Open | null = null;

export function closePopover(): void {
  current?.close();
}

const GAP = 8;

/** Above the anchor when it fits there (or not below), else below; right edges together, kept inside the window. */
export function placePopover(
  anchor: { top: number; bottom: number; right: number },
  size: { width: number; height: number },
  win: { width: number; height: number },
): { top: number; left: number } {
  const above = anchor.top - GAP - size.height;
  const fitsBelow = anchor.bottom + GAP + size.height <= win.height;
  const top = Math.max(GAP, above > GAP || !fitsBelow ? above : anchor.bottom + GAP);
  const left = Math.max(GAP, Math.min(anchor.right, win.width - GAP) - size.width);
  return { top, left };
}

/** Builds the content into the popover and gives the function that refreshes it. */
export type PopoverBuilder = (popover: HTMLElement) => () => void;

export function openPopover(
  anchor: HTMLElement,
  label: string,
  builder: PopoverBuilder,
  options: PopoverOptions,
): void {
  if (current?.anchor === anchor) {
    current.close();
    return;
  }
  current?.close();
  const doc = anchor.ownerDocument;
  const giveBack = keepFocus(doc);
  const popover = doc.createElement('div');
  popover.className = 'popover';
  popover.setAttribute('role', 'dialog');
  popover.setAttribute('aria-label', label);
  const refresh = builder(popover);
  doc.body.append(popover);
  const place = () => {
    const box = anchor.getBoundingClientRect();
    const at = placePopover(
      box,
      { width: popover.offsetWidth, height: popover.offsetHeight },
      { width: innerWidth, height: innerHeight },
    );
    popover.style.top = `${at.top}px`;
    popover.style.left = `${at.left}px`;
  };
  place();
  anchor.setAttribute('aria-expanded', 'true');
  const closeOverlay = openOverlay();
  const stopRefresh = options.onSettingChange(() => refresh());
  const onDown = (event: MouseEvent) => {
    const target = event.target as Node;
    if (!popover.contains(target) && !anchor.contains(target)) close();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };
  doc.addEventListener('mousedown', onDown, true);
  // Before the page's own key handling, so that Escape is the popover's.
  addEventListener('keydown', onKey, true);
  addEventListener('resize', place);
  const open: Open = { anchor, close };
  current = open;
  function close(giveFocusBack = true): void {
    if (current !== open) return;
    current = null;
    popover.remove();
    anchor.setAttribute('aria-expanded', 'false');
    closeOverlay();
    stopRefresh();
    doc.removeEventListener('mousedown', onDown, true);
    removeEventListener('keydown', onKey, true);
    removeEventListener('resize', place);
    if (giveFocusBack) giveBack();
  }
  popover.querySelector('button')?.focus();
}

interface Flag {
  get(): boolean;
  set(value: boolean): void;
}

/** A row with a label and a switch that flips the setting; gives its refresh. */
export function switchRow(parent: HTMLElement, label: string, flag: Flag): () => void {
  const doc = parent.ownerDocument;
  const row = doc.createElement('div');
  row.className = 'pop-row';
  const text = Object.assign(doc.createElement('span'), { className: 'pop-label', textContent: label });
  text.id = `pop-${label.toLowerCase().replace(/[^a-z]+/g, '-')}`;
  const button = Object.assign(doc.createElement('button'), { className: 'switch', type: 'button' });
  button.setAttribute('role', 'switch');
  button.setAttribute('aria-labelledby', text.id);
  button.addEventListener('click', () => flag.set(!flag.get()));
  row.append(text, button);
  parent.append(row);
  const refresh = () => button.setAttribute('aria-checked', String(flag.get()));
  refresh();
  return refresh;
}
