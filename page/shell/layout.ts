// The page's fixed skeleton: header, bars and notice, the editing area, the
// formatting-bar slot and the status bar. Later modules fill the slots.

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
