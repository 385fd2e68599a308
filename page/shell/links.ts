// Following links: a click in the reading view, a Ctrl+click on a link in the
// editor. Web and mail addresses go to the desktop's handler, section links
// scroll the reading view, links to other files go to the host, which opens
// Markdown and text files in a window of their own.
import { OPEN_LINK_EVENT } from '../editor/setup';
import { HostError, type Json } from '../host';

export const FILES_IN_DESKTOP_APP = 'Links to other files open in the desktop app.';
export const ONLY_TEXT_FILES = 'Mirn opens links to Markdown and text files.';
export const NO_SUCH_SECTION = 'That section is not in this document.';
export const ONLY_WEB_AND_MAIL = 'Only web and email links open from Mirn.';
export const NOT_OPENED = 'The link could not be opened.';

export type LinkOrigin = 'editor' | 'reader';
export type LinkKind = 'file' | 'section' | 'web' | 'refused';

/** What following a target does, by where the link was. */
export function sortLink(target: string, origin: LinkOrigin): LinkKind {
  const file =
    origin === 'editor'
      ? target !== '' &&
        !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(target) &&
        !target.startsWith('#') &&
        !target.startsWith('//')
      : !/^[A-Za-z]+:/.test(target) && !target.startsWith('#');
  if (file) return 'file';
  if (target.startsWith('#')) return 'section';
  return /^(https?:|mailto:)/i.test(target) ? 'web' : 'refused';
}

export interface LinkHost {
  present: boolean;
  invoke<T = unknown>(name: string, args?: Record<string, Json>): Promise<T>;
  openUrl(url: string): Promise<unknown>;
}

export interface LinkOptions {
  host: LinkHost;
  showNotice(text: string, ms?: number): void;
  /** The reading view's element, and whether it is the view shown. */
  reader(): HTMLElement | null;
  readerShown(): boolean;
  /** Browser preview: a new tab without opener or referrer. */
  openTab?(url: string): void;
}

/** Follows one target; resolves when the host has answered. */
export async function followLink(target: string, origin: LinkOrigin, options: LinkOptions): Promise<void> {
  const { host, showNotice } = options;
  switch (sortLink(target, origin)) {
    case 'file': {
      if (!host.present) {
        showNotice(FILES_IN_DESKTOP_APP, 4000);
        return;
      }
      try {
        const opened = await host.invoke<boolean>('open_relative', { href: target });
        if (opened !== true) showNotice(ONLY_TEXT_FILES, 4000);
      } catch (err) {
        showNotice(err instanceof HostError ? err.message : NOT_OPENED, 5000);
      }
      return;
    }
    case 'section': {
      let name: string;
      try {
        name = decodeURIComponent(target.slice(1));
      } catch {
        name = target.slice(1);
      }
      const reader = options.reader();
      const doc = reader?.ownerDocument ?? document;
      const found =
        doc.getElementById(name) ??
        [...(reader?.querySelectorAll('[name]') ?? [])].find((el) => el.getAttribute('name') === name) ??
        null;
      if (found && options.readerShown()) found.scrollIntoView({ block: 'start' });
      else showNotice(NO_SUCH_SECTION, 4000);
      return;
    }
    case 'refused':
      showNotice(ONLY_WEB_AND_MAIL, 4000);
      return;
    case 'web':
      if (!host.present) {
        (options.openTab ?? ((url) => window.open(url, '_blank', 'noopener,noreferrer')))(target);
        return;
      }
      try {
        await host.openUrl(target);
      } catch {
        showNotice(NOT_OPENED, 4000);
      }
  }
}

/**
 * Handles every link click in the reading view (the page never navigates)
 * and the editor's link event. Returns the function that stops it.
 */
export function installLinks(doc: Document, editorElement: HTMLElement, options: LinkOptions): () => void {
  const onReaderClick = (event: MouseEvent) => {
    const reader = options.reader();
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!reader || !link || !reader.contains(link)) return;
    event.preventDefault();
    // A middle or other click only keeps the browser from opening anything.
    if (event.type === 'click' && event.button === 0)
      void followLink(link.getAttribute('href') ?? '', 'reader', options);
  };
  // Links to other files are taken first, before anything else hears of them.
  const onFileLink = (event: Event) => {
    const target = String((event as CustomEvent).detail ?? '');
    if (sortLink(target, 'editor') !== 'file') return;
    event.stopPropagation();
    void followLink(target, 'editor', options);
  };
  const onOtherLink = (event: Event) => void followLink(String((event as CustomEvent).detail ?? ''), 'editor', options);
  doc.addEventListener('click', onReaderClick);
  doc.addEventListener('auxclick', onReaderClick);
  doc.addEventListener(OPEN_LINK_EVENT, onFileLink, true);
  editorElement.addEventListener(OPEN_LINK_EVENT, onOtherLink);
  return () => {
    doc.removeEventListener('click', onReaderClick);
    doc.removeEventListener('auxclick', onReaderClick);
    doc.removeEventListener(OPEN_LINK_EVENT, onFileLink, true);
    editorElement.removeEventListener(OPEN_LINK_EVENT, onOtherLink);
  };
}
