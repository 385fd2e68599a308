// The clipboard and drops: Write mode's copy and cut (Markdown beside its
// rendered HTML), its paste rules, "Paste as Markdown", and pictures pasted or
// dropped, which the host keeps beside the document.

import { keepFocusForDialog } from './focus-return';
import { syntaxTree } from '@codemirror/language';
import type { EditorState, TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import type { Command } from '../base/shortcuts';
import { insertBlock } from './blocks';
import { inCodeContext } from './code-context';
import type { MirnEditor } from './setup';
import { showSyntaxFacet } from './facets';
import { tsvTable } from './tables/tsv';

// ---- Write mode's paste rules ----

const ADDRESS = /^(?:https?:\/\/|mailto:)\S+$/;

/** The Markdown table the position stands in, or null. */
export function tableAt(state: EditorState, pos: number): SyntaxNode | null {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); node; node = node.parent) {
    if (node.name === 'Table') return node;
  }
  return null;
}

/** The change Write mode makes of a pasted plain text, or null for the default paste. */
export function writePaste(state: EditorState, text: string): TransactionSpec | null {
  const sel = state.selection.main;
  const doc = state.doc;
  const address = text.trim();
  if (
    doc.lineAt(sel.from).number === doc.lineAt(sel.to).number &&
    !inCodeContext(state, sel.from) &&
    ADDRESS.test(address)
  ) {
    const selected = doc.sliceString(sel.from, sel.to);
    if (selected.trim() && !ADDRESS.test(selected.trim())) {
      const target = /[\s()]/.test(address) ? `<${address}>` : address;
      const insert = `[${selected.replace(/[[\]]/g, (c) => `\\${c}`)}](${target})`;
      return {
        changes: { from: sel.from, to: sel.to, insert },
        selection: { anchor: sel.from + insert.length },
        userEvent: 'input.paste',
        scrollIntoView: true,
      };
    }
  }
  if (tableAt(state, sel.from)) {
    if (!/[\n\r|\t]/.test(text)) return null;
    const insert = text
      .replace(/\\/g, '\\\\')
      .replace(/\|/g, '\\|')
      .replace(/[ ]*[\r\n\t][\r\n\t ]*/g, ' ')
      .trim();
    return {
      changes: { from: sel.from, to: sel.to, insert },
      selection: { anchor: sel.from + insert.length },
      userEvent: 'input.paste',
      scrollIntoView: true,
    };
  }
  if (!inCodeContext(state, sel.from)) {
    const table = tsvTable(text);
    if (table) return insertBlock(state, table, table.length, 'input.paste');
  }
  return null;
}

/** The selected text, non-empty ranges joined with line breaks. */
export function selectedText(state: EditorState): string {
  return state.selection.ranges
    .filter((r) => !r.empty)
    .map((r) => state.sliceDoc(r.from, r.to))
    .join('\n');
}

export interface PasteOptions {
  /** The Markdown renderer for the HTML beside copied text, once it is loaded. */
  renderHtml(): ((text: string) => string) | null;
  /**
   * A copy made before the renderer loaded has only its plain text; this puts
   * the HTML beside it once the renderer is there, while `current()` says no
   * later copy has been made.
   */
  addHtmlLater?(text: string, current: () => boolean): void;
}

/** The mode extension `writing.paste`: the paste rules, and copy and cut with HTML beside the Markdown. */
export function writingPaste(options: PasteOptions) {
  let copies = 0;
  const copy = (event: ClipboardEvent, view: EditorView, cut: boolean) => {
    const text = selectedText(view.state);
    if (!text || !event.clipboardData) return false;
    const made = ++copies;
    event.clipboardData.setData('text/plain', text);
    const render = options.renderHtml();
    if (render) {
      try {
        event.clipboardData.setData('text/html', render(text));
      } catch (err) {
        console.error(err);
      }
    } else {
      options.addHtmlLater?.(text, () => copies === made);
    }
    event.preventDefault();
    if (cut && view.state.facet(EditorView.editable)) {
      view.dispatch({
        changes: view.state.selection.ranges.filter((r) => !r.empty),
        userEvent: 'delete.cut',
        scrollIntoView: true,
      });
    }
    return true;
  };
  return EditorView.domEventHandlers({
    paste(event, view) {
      if (view.state.facet(showSyntaxFacet) || !view.state.facet(EditorView.editable)) return false;
      const text = event.clipboardData?.getData('text/plain');
      if (!text) return false;
      const edit = writePaste(view.state, text);
      if (!edit) return false;
      event.preventDefault();
      view.dispatch(edit);
      return true;
    },
    copy: (event, view) => copy(event, view, false),
    cut: (event, view) => copy(event, view, true),
  });
}

// ---- Paste as Markdown ----

const BLOCK_START = /^(?:#{1,6}(?:\s|$)|[-*+]\s|\d+[.)]\s|> |\||```)/;

/** Where converted Markdown goes: into a table cell, as a block, or over the selection. */
export function insertMarkdown(state: EditorState, markdown: string): TransactionSpec | null {
  if (!markdown) return null;
  const sel = state.selection.main;
  const block = markdown.includes('\n') || BLOCK_START.test(markdown);
  const table = tableAt(state, sel.from);
  if (table) {
    if (!markdown.includes('\n')) {
      const insert = markdown.replace(/\|/g, '\\|');
      return {
        changes: { from: sel.from, to: sel.to, insert },
        selection: { anchor: sel.from + insert.length },
        userEvent: 'input.paste',
        scrollIntoView: true,
      };
    }
    const last = state.doc.lineAt(Math.max(table.from, table.to - 1));
    const after = state.update({ selection: { anchor: last.to } }).state;
    return insertBlock(after, markdown, markdown.length, 'input.paste');
  }
  if (block && sel.empty && /^[ \t]*$/.test(state.doc.lineAt(sel.head).text))
    return insertBlock(state, markdown, markdown.length, 'input.paste');
  return {
    changes: { from: sel.from, to: sel.to, insert: markdown },
    selection: { anchor: sel.from + markdown.length },
    userEvent: 'input.paste',
    scrollIntoView: true,
  };
}

export const CLIPBOARD_REFUSED = 'Mirn could not read the clipboard. Allow clipboard access, or paste with Ctrl+V.';

export interface ClipboardReader {
  read?(): Promise<ClipboardItems>;
  readText?(): Promise<string>;
}

/** The clipboard's first HTML and first plain text; null when it cannot be read at all. */
export async function readClipboard(
  clipboard: ClipboardReader | undefined,
): Promise<{ html: string; text: string } | null> {
  try {
    if (!clipboard?.read) throw new Error('no read');
    let html = '';
    let text = '';
    for (const item of await clipboard.read()) {
      if (!html && item.types.includes('text/html')) html = await (await item.getType('text/html')).text();
      if (!text && item.types.includes('text/plain')) text = await (await item.getType('text/plain')).text();
    }
    return { html, text };
  } catch {
    try {
      if (!clipboard?.readText) return null;
      return { html: '', text: await clipboard.readText() };
    } catch {
      return null;
    }
  }
}

// ---- pictures ----

export const PICTURE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'avif', 'svg', 'ico'];
const DOCUMENT = /\.(?:md|markdown|txt|mdown|mkd)$/i;

const extensionOf = (name: string) => /\.([^./\\]+)$/.exec(name)?.[1].toLowerCase() ?? '';

export function isPictureFile(file: { name: string; type: string }): boolean {
  return file.type.startsWith('image/') || PICTURE_EXTENSIONS.includes(extensionOf(file.name));
}

export function isDocumentFile(file: { name: string }): boolean {
  return DOCUMENT.test(file.name);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** A pasted picture's name: its own, or "pasted-" + the date + its type's extension. */
export function pastedPictureName(file: { name: string; type: string }, now: Date): string {
  if (file.name && file.name !== 'image.png') return file.name;
  let subtype = /^[^/]+\/([^;]+)/.exec(file.type)?.[1].toLowerCase() ?? '';
  if (subtype === 'jpeg') subtype = 'jpg';
  else if (subtype === 'svg+xml') subtype = 'svg';
  else if (!subtype) subtype = 'png';
  return `pasted-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.${subtype}`;
}

export interface Picture {
  name: string;
  read(): Promise<ArrayBuffer>;
}

export interface PictureHost {
  editor: MirnEditor;
  present: boolean;
  showNotice(text: string, timeoutMs?: number): void;
  hasDocument(): boolean;
  docPath(): string | null;
  /** The normal save; gives whether it went through. */
  save(): Promise<unknown>;
  saveAsset(bytes: ArrayBuffer, name: string): Promise<{ link: string }>;
  /** The desktop clipboard's picture as PNG bytes, or null; for a paste the web view gave no content. */
  clipboardImage?(): Promise<ArrayBuffer | null>;
  now?(): Date;
  /** The notice for a dropped document, given its name. */
  documentHint?(name: string): string;
}

export const DOCUMENT_HINT = (name: string) =>
  `To open ${name}, use File > Open (Ctrl+O) or open it from your file manager.`;

function buildPictureSave(doc: Document): HTMLDialogElement {
  const dialog = doc.createElement('dialog');
  dialog.id = 'picture-save';
  dialog.setAttribute('aria-labelledby', 'picture-save-title');
  const heading = Object.assign(doc.createElement('h2'), {
    id: 'picture-save-title',
    textContent: 'Save this document first?',
  });
  const text = Object.assign(doc.createElement('p'), {
    textContent: 'Pictures are kept in a folder beside the document, so it needs a name and a place.',
  });
  const actions = Object.assign(doc.createElement('div'), { className: 'dialog-actions' });
  const cancel = Object.assign(doc.createElement('button'), {
    type: 'button',
    id: 'picture-save-cancel',
    textContent: 'Cancel',
  });
  const save = Object.assign(doc.createElement('button'), {
    type: 'button',
    id: 'picture-save-save',
    textContent: 'Save…',
    className: 'save',
  });
  actions.append(cancel, save);
  dialog.append(heading, text, actions);
  doc.body.append(dialog);
  return dialog;
}

/** Asks "Save this document first?"; gives whether the writer chose to save. */
function askSaveFirst(doc: Document): Promise<boolean> {
  const dialog = (doc.getElementById('picture-save') as HTMLDialogElement | null) ?? buildPictureSave(doc);
  return new Promise((resolve) => {
    const controller = new AbortController();
    const done = (answer: boolean) => {
      controller.abort();
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    dialog
      .querySelector('#picture-save-cancel')!
      .addEventListener('click', () => done(false), { signal: controller.signal });
    dialog
      .querySelector('#picture-save-save')!
      .addEventListener('click', () => done(true), { signal: controller.signal });
    dialog.addEventListener('cancel', () => done(false), { signal: controller.signal });
    keepFocusForDialog(dialog);
    dialog.showModal();
    dialog.querySelector<HTMLButtonElement>('#picture-save-save')!.focus();
  });
}

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** Stores the pictures one by one and writes the links of those stored at `at` (or over the selection). */
export async function addPictures(host: PictureHost, pictures: readonly Picture[], at?: number): Promise<void> {
  const { editor } = host;
  if (!host.present) return host.showNotice('Pictures can be added in the desktop app.', 5000);
  if (editor.currentMode() === 'read') return host.showNotice('Switch to Write to add pictures.', 4000);
  if (!host.docPath()) {
    if (!(await askSaveFirst(editor.view.dom.ownerDocument))) return;
    await host.save();
    if (!host.docPath()) return;
  }
  const links: string[] = [];
  for (const picture of pictures) {
    try {
      const saved = await host.saveAsset(await picture.read(), picture.name);
      links.push(saved.link);
    } catch (err) {
      host.showNotice(messageOf(err), 6000);
    }
  }
  if (!links.length) return;
  const view = editor.view;
  const text = links.map((link) => `![](${link})`).join('\n');
  const { from, to } =
    at === undefined
      ? view.state.selection.main
      : { from: Math.min(at, view.state.doc.length), to: Math.min(at, view.state.doc.length) };
  view.dispatch({
    changes: { from, to, insert: text },
    selection: { anchor: from + text.length },
    userEvent: 'input.paste',
    scrollIntoView: true,
  });
  view.focus();
}

const asPicture = (file: File, name = file.name): Picture => ({ name, read: () => file.arrayBuffer() });

/** Pictures pasted (on `#editor`, before the editor) and dropped (on `#page`); gives their removal. */
export function installPictureInput(
  host: PictureHost,
  editorElement: HTMLElement,
  pageElement: HTMLElement,
): () => void {
  const onPaste = (event: ClipboardEvent) => {
    const data = event.clipboardData;
    if (!data || data.getData('text/plain')) return;
    const now = host.now?.() ?? new Date();
    const files = [...data.items]
      .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
      .map((item) => item.getAsFile())
      .filter((file): file is File => file !== null);
    if (files.length) {
      event.preventDefault();
      event.stopPropagation();
      void addPictures(
        host,
        files.map((file) => asPicture(file, pastedPictureName(file, now))),
      );
      return;
    }
    // WebKitGTK gives a paste of a screenshot no content at all: the host reads the picture.
    const clipboardImage = host.clipboardImage;
    if (data.types.length || !clipboardImage) return;
    event.preventDefault();
    event.stopPropagation();
    void clipboardImage().then(
      (bytes) => {
        if (bytes && bytes.byteLength)
          void addPictures(host, [
            { name: pastedPictureName({ name: '', type: 'image/png' }, now), read: async () => bytes },
          ]);
      },
      (err) => host.showNotice(messageOf(err), 6000),
    );
  };
  const hasFiles = (event: DragEvent) => [...(event.dataTransfer?.types ?? [])].includes('Files');
  const onDragOver = (event: DragEvent) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  };
  const onDrop = (event: DragEvent) => {
    const files = [...(event.dataTransfer?.files ?? [])];
    if (!files.length) return;
    event.preventDefault();
    event.stopPropagation();
    const pictures = files.filter(isPictureFile);
    const documents = files.filter(isDocumentFile);
    if (documents.length) host.showNotice((host.documentHint ?? DOCUMENT_HINT)(documents[0].name), 6000);
    if (!pictures.length) {
      if (!documents.length) host.showNotice('Pictures can be dropped onto the page; other files are not added.', 5000);
      return;
    }
    if (!host.hasDocument()) return host.showNotice('Open or start a document to add pictures.', 5000);
    const pos = host.editor.view.posAtCoords({ x: event.clientX, y: event.clientY });
    void addPictures(
      host,
      pictures.map((file) => asPicture(file)),
      pos ?? undefined,
    );
  };
  editorElement.addEventListener('paste', onPaste, true);
  pageElement.addEventListener('dragover', onDragOver);
  pageElement.addEventListener('drop', onDrop, true);
  return () => {
    editorElement.removeEventListener('paste', onPaste, true);
    pageElement.removeEventListener('dragover', onDragOver);
    pageElement.removeEventListener('drop', onDrop, true);
  };
}

// ---- drops the host caught ----

const PICTURE_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  avif: 'image/avif',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
};

interface HostDropped {
  name?: unknown;
  id?: unknown;
  error?: unknown;
  folder?: unknown;
}

export interface HostDropOptions {
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The bytes of a dropped file the host keeps under an id. */
  fetch(id: string): Promise<ArrayBuffer>;
  showNotice(text: string, timeoutMs?: number): void;
  doc?: Document;
}

/**
 * The web view gives the page only a file:// link for files dropped from the
 * desktop; the host catches such drops and sends "drop" with the pictures'
 * ids. This turns it into the ordinary drop the page handles, at the same place.
 */
export function installHostDrops(options: HostDropOptions): () => void {
  const doc = options.doc ?? document;
  return options.listen('drop', (payload) => {
    void (async () => {
      const { x, y, files } = (payload ?? {}) as { x?: number; y?: number; files?: HostDropped[] };
      if (!Array.isArray(files) || !files.length) return;
      const list: File[] = [];
      const failures: string[] = [];
      for (const entry of files) {
        const name = typeof entry.name === 'string' ? entry.name : '';
        if (typeof entry.error === 'string') {
          failures.push(entry.error);
          continue;
        }
        let bytes: ArrayBuffer = new ArrayBuffer(0);
        if (typeof entry.id === 'string') {
          try {
            bytes = await options.fetch(entry.id);
          } catch (err) {
            failures.push(messageOf(err));
            continue;
          }
        }
        // A folder, even one named like a picture, is neither picture nor document.
        if (entry.folder === true) list.push(new File([], `${name}/`));
        else list.push(new File([bytes], name, { type: PICTURE_TYPES[extensionOf(name)] ?? '' }));
      }
      if (list.length) {
        const data = new DataTransfer();
        for (const file of list) data.items.add(file);
        const px = Number(x) || 0;
        const py = Number(y) || 0;
        const target = doc.elementFromPoint(px, py) ?? doc.getElementById('page') ?? doc.body;
        target.dispatchEvent(
          new DragEvent('drop', { bubbles: true, cancelable: true, clientX: px, clientY: py, dataTransfer: data }),
        );
      }
      // After the drop: a notice line would move the text under the pointer.
      if (failures.length) options.showNotice(failures[0], 6000);
    })();
  });
}

// ---- the commands ----

export interface ClipboardCommandHost {
  editor: MirnEditor;
  clipboard(): (ClipboardReader & { writeText?(text: string): Promise<void> }) | undefined;
  showNotice(text: string, timeoutMs?: number): void;
  /** The desktop's clipboard as the host reads it (HTML and plain text), where there is a host. */
  desktopClipboard?(): Promise<{ html: string; text: string }>;
  /** Runs a long conversion under the busy guard. */
  whileBusy<T>(task: () => Promise<T>): Promise<T | undefined>;
}

export function clipboardCommands(host: ClipboardCommandHost): Command[] {
  const { editor } = host;
  return [
    {
      id: 'edit.copyMarkdown',
      label: 'Copy as Markdown',
      menu: 'edit',
      section: 'clip',
      keys: ['Ctrl+Shift+C'],
      enabled: () => editor.currentMode() !== 'read',
      run: async () => {
        const text = selectedText(editor.view.state);
        if (text)
          await host
            .clipboard()
            ?.writeText?.(text)
            .catch(() => host.showNotice(CLIPBOARD_REFUSED, 5000));
        editor.view.focus();
      },
    },
    {
      id: 'edit.pasteMarkdown',
      label: 'Paste as Markdown',
      menu: 'edit',
      section: 'clip',
      keys: ['Ctrl+Shift+V'],
      enabled: () => editor.canEdit(),
      run: async () => {
        // The web view gives the page only what Mirn copied itself; the host reads what any program copied.
        const content = (await host.desktopClipboard?.().catch(() => null)) ?? (await readClipboard(host.clipboard()));
        if (!content) {
          host.showNotice(CLIPBOARD_REFUSED, 5000);
          return;
        }
        let markdown: string | undefined;
        if (content.html) {
          const html = content.html;
          const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
          markdown = await host.whileBusy(async () =>
            (await import('./html-to-markdown')).htmlToMarkdownInPieces(html, pause),
          );
        } else {
          markdown = tsvTable(content.text) ?? content.text;
        }
        const edit = markdown ? insertMarkdown(editor.view.state, markdown) : null;
        if (edit) editor.view.dispatch(edit);
        editor.view.focus();
      },
    },
  ];
}

/** Write mode's paste rules, copy and cut (mode extension `writing.paste`). */
export function installWritingPaste(editor: MirnEditor, options: PasteOptions): void {
  editor.registerModeExtension('writing.paste', () => writingPaste(options), ['write']);
  editor.registerModeExtension('writing.htmlPaste', () => htmlOnlyPaste, ['write', 'source']);
}

/**
 * A clipboard with HTML and no plain text (some programs copy so): the
 * markup would go in as text, so it is converted as Paste as Markdown does,
 * which keeps what the writer saw and writes it as this file's Markdown.
 */
export const htmlOnlyPaste = EditorView.domEventHandlers({
  paste(event, view) {
    const data = event.clipboardData;
    if (!data || data.getData('text/plain') || !view.state.facet(EditorView.editable)) return false;
    // A copied picture comes with HTML too: the picture paste keeps it beside the document.
    if ((data.files?.length ?? 0) > 0 || [...(data.types ?? [])].some((type) => type.startsWith('image/')))
      return false;
    const html = data.getData('text/html');
    if (!html) return false;
    event.preventDefault();
    const at = view.state;
    void import('./html-to-markdown')
      .then((m) => {
        const markdown = m.htmlToMarkdown(html);
        // Only onto the text it was pasted into: an edit made meanwhile moved the place.
        if (!markdown || view.state.doc !== at.doc || !view.state.facet(EditorView.editable)) return;
        const edit = insertMarkdown(view.state, markdown);
        if (edit) view.dispatch(edit);
      })
      .catch((err) => console.error(err));
    return true;
  },
});
