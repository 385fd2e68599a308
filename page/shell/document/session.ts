// The document session: the page's side of the one document a window shows.
// It turns the host's bytes into the editor's raw text and back, knows whether
// there are unsaved edits, runs open, save and close through the host, and
// decides at start what the window shows.

import { canHoldFocus } from '../../editor/focus-return';
import type { EditorView } from '@codemirror/view';
import type { HostChannel, Json, LeaveStep } from '../../host';
import {
  decodeDocument,
  encodeDocument,
  encodeDocumentSlices,
  type DocumentEncoding,
  type DocumentSource,
} from './codec';
import { askToKeepChanges } from './unsaved-dialog';
import { changedBytes, changedBytesBody, nameAhead } from './changed-bytes';
import type { RawText } from '../../editor/rawfield';

export { buildSessionElements } from './unsaved-dialog';
import type { SettingsRow } from '../../base/settings-rows';

export interface DocumentMeta {
  name: string;
  path: string;
  readonly: boolean;
  /** A save that went well but could not keep the version it replaced says so, once. */
  notice?: string;
}

export interface OpenResult {
  focused: boolean;
  meta?: DocumentMeta | null;
}

export interface BootPayload {
  path: string | null;
  restore: Json;
  startup: boolean;
  error: string | null;
  /** The restore draft is the window's document at once (a version opened as a new document). */
  takeRestore?: boolean;
}

// The editor lays out a line whole: one this long, or a text this long, takes
// longer than a blink to show.
const SLOW_LINE = 256 * 1024;
const SLOW_TEXT = 16 << 20;

/** Whether the text takes long enough to show that the window says it is opening it. */
export function slowToShow(text: string): boolean {
  if (text.length > SLOW_TEXT) return true;
  for (let from = 0; from < text.length;) {
    const end = text.indexOf('\n', from);
    const to = end < 0 ? text.length : end;
    if (to - from > SLOW_LINE) return true;
    from = to + 1;
  }
  return false;
}

/** What the session needs of the host module; injected so tests see the wire calls. */
export interface SessionHost extends HostChannel {
  present: boolean;
  close(): Promise<unknown>;
  destroy(): Promise<unknown>;
  /** Answers a quit's steps (see `onLeave` in the host module). */
  onLeave?(handler: (step: LeaveStep) => Promise<boolean>): () => void;
}

/** The editor members the session uses. */
export interface SessionEditor {
  readonly view: EditorView;
  raw(): string;
  rawChunks(): string[];
  /** The raw text as a value sharing the pieces edits left alone; saves then send only what changed. */
  rawValue?(): RawText;
  loadText(raw: string): void;
  setBusy(flag: boolean): void;
  onTextChange(listener: (raw: string) => void): () => void;
}

interface ChoiceSetting<T extends string> {
  get(): T;
}

// The parts of the browser's file-system access API the preview uses.
export interface BrowserFileHandle {
  readonly name: string;
  getFile(): Promise<File>;
  createWritable?(): Promise<{ write(data: BufferSource | Blob): Promise<void>; close(): Promise<void> }>;
}
interface PickerType {
  description: string;
  accept: Record<string, string[]>;
}
export interface BrowserFiles {
  showOpenFilePicker?: (options: { types: PickerType[]; multiple?: boolean }) => Promise<BrowserFileHandle[]>;
  showSaveFilePicker?: (options: { suggestedName: string; types: PickerType[] }) => Promise<BrowserFileHandle>;
  /** Offers bytes as a download named after the document. */
  download(blob: Blob, name: string): void;
}

export interface SessionOptions {
  editor: SessionEditor;
  host: SessionHost;
  settings: {
    newDocFormat: ChoiceSetting<'md' | 'txt'>;
    startup: ChoiceSetting<'welcome' | 'new' | 'open'>;
    /** Whether a save keeps the version it replaces; on when absent. */
    keepVersions?: { get(): boolean };
  };
  showNotice(text?: string, timeoutMs?: number): void;
  updateTitle(): void;
  refreshCommands(): void;
  /** The first file name (browser preview names its own first document). */
  initialName?: string;
  browser?: BrowserFiles;
  /** Where the session's dialog and file input live; the page's document unless given. */
  document?: Document;
}

export const CHANGED_OUTSIDE = 'This file changed outside Mirn. Use Save As to keep your edits in another file.';
export const DOWNLOADED = 'A copy was downloaded. Your original file has not been overwritten.';
export const READ_ONLY_REFUSAL = 'This file is read-only. Use Save As to keep your edits.';

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export type Session = ReturnType<typeof createSession>;

export function createSession(options: SessionOptions) {
  const { editor, host, settings, showNotice, updateTitle, refreshCommands } = options;
  const doc = options.document ?? document;
  const browser = options.browser;
  const untitled = () => `Untitled.${settings.newDocFormat.get()}`;

  let hasDoc = true;
  // A window started on a file is not titled "Untitled" while the file comes.
  let settled = !host.present;
  let fileName = options.initialName ?? untitled();
  let path: string | null = null;
  let readOnly = false;
  let encoding: DocumentEncoding = 'utf-8';
  let busy = false;
  let handle: BrowserFileHandle | null = null;
  let closing = false;
  let asking = false;

  // The raw text as the editor last reported it, so that no check has to
  // rebuild the whole text; the counters let the dirty flag be computed once
  // per change instead of on every read.
  let current = editor.raw();
  let baseline = current;
  // The editor's value of the baseline, when it is the text of the bytes the
  // host holds: the next save may then send only what changed since.
  let baselineValue: RawText | null = null;
  // Smaller texts travel in one call, where naming what did not change saves nothing.
  const CHANGES_FROM_UNITS = 1 << 20;
  let textVersion = 0;
  let baselineVersion = 0;
  let dirtyAt = -1;
  let dirtyAtBaseline = -1;
  let dirty = false;

  // Set while the session itself replaces the text: its callers update the
  // title once the document change is complete, and not before.
  let replacing = false;
  editor.onTextChange((raw) => {
    current = raw;
    textVersion++;
    if (!replacing) {
      updateTitle();
      nameBaselineAhead();
    }
  });

  function setBaseline(raw: string, value: RawText | null = null): void {
    baseline = raw;
    baselineValue = value;
    baselineVersion++;
  }

  // Once a large document is first edited, its pieces are named for the save
  // to come, a little at a time, instead of all during that save.
  let namedAhead: RawText | null = null;
  function nameBaselineAhead(): void {
    const value = baselineValue;
    if (!value || namedAhead === value || current.length < CHANGES_FROM_UNITS) return;
    namedAhead = value;
    nameAhead(value, encoding, () => baselineValue !== value).catch(() => {});
  }

  // The text just shown is the host's bytes decoded.
  const heldByHost = () => {
    if (host.present) baselineValue = editor.rawValue?.() ?? null;
  };

  function isDirty(): boolean {
    if (!hasDoc) return false;
    if (dirtyAt !== textVersion || dirtyAtBaseline !== baselineVersion) {
      // Unequal lengths settle it at once; a full comparison only runs when
      // the lengths agree, as after an undo.
      dirty = current.length !== baseline.length || current !== baseline;
      dirtyAt = textVersion;
      dirtyAtBaseline = baselineVersion;
    }
    return dirty;
  }

  const changeListeners = new Set<() => void>();
  const saveListeners = new Set<(saved: boolean) => void>();
  function documentChanged(): void {
    // Until the welcome screen joins, the marker at least hides the editor, so
    // that nothing can be typed where it would not count as a document.
    doc.body.dataset.welcome = String(!hasDoc);
    for (const listener of [...changeListeners]) {
      try {
        listener();
      } catch (err) {
        console.error(err);
      }
    }
  }

  const pageArea = () => doc.getElementById('page');

  function showText(raw: string): void {
    replacing = true;
    try {
      editor.loadText(raw);
    } finally {
      replacing = false;
    }
    current = raw;
    textVersion++;
  }

  // A document shown inside the busy guard gets the caret when the guard ends:
  // the editor is read-only until then and drops a focus given earlier.
  let focusWhenFree = false;
  function focusEditor(): void {
    if (busy) {
      focusWhenFree = true;
      return;
    }
    editor.view.focus();
  }

  // A frame painted: what was put on screen before is shown.
  const painted = () =>
    new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

  // Marks for measuring how long a document takes to appear.
  const mark = (name: string) => globalThis.performance?.mark?.(name);

  async function load(name: string, bytes: DocumentSource, meta?: Partial<DocumentMeta> | null): Promise<void> {
    mark('mirn:document-bytes');
    const decoded = decodeDocument(bytes);
    mark('mirn:document-decoded');
    settled = true;
    if (slowToShow(decoded.text)) {
      // The editor lays a very long line out whole: seconds in which the page
      // cannot paint. Its name and the reason for the wait are painted first.
      fileName = name;
      updateTitle();
      showNotice(`Opening ${name}…`);
      await painted();
    }
    fileName = name;
    setBaseline(decoded.text);
    encoding = decoded.encoding;
    path = meta?.path ?? null;
    readOnly = meta?.readonly ?? false;
    hasDoc = true;
    showText(decoded.text);
    heldByHost();
    mark('mirn:document-shown');
    presentFromTop();
  }

  // What every newly shown document gets: the top of the page, no old
  // notice, fresh title and command states, and the caret.
  function presentFromTop(): void {
    const area = pageArea();
    if (area) area.scrollTop = 0;
    showNotice();
    documentChanged();
    updateTitle();
    refreshCommands();
    focusEditor();
  }

  function startFresh(shown: boolean): void {
    settled = true;
    hasDoc = shown;
    fileName = untitled();
    path = null;
    readOnly = false;
    encoding = 'utf-8';
    handle = null;
    setBaseline('');
    showText('');
  }

  function newDocument(): void {
    startFresh(true);
    presentFromTop();
  }

  function clearDocument(): void {
    startFresh(false);
    documentChanged();
    updateTitle();
  }

  function reloadKeepingPlace(bytes: DocumentSource): void {
    const decoded = decodeDocument(bytes);
    const view = editor.view;
    const caret = view.state.selection.main.head;
    const atEnd = caret === view.state.doc.length;
    const hadFocus = view.hasFocus;
    const area = pageArea();
    const scroll = area?.scrollTop ?? 0;
    const atBottom = area ? area.scrollHeight - area.scrollTop - area.clientHeight <= 4 : false;
    setBaseline(decoded.text);
    encoding = decoded.encoding;
    showText(decoded.text);
    heldByHost();
    const length = view.state.doc.length;
    view.dispatch({ selection: { anchor: atEnd ? length : Math.min(caret, length) } });
    if (hadFocus) view.focus();
    if (area) {
      area.scrollTop = scroll;
      if (atEnd && atBottom) requestAnimationFrame(() => (area.scrollTop = area.scrollHeight));
    }
    updateTitle();
  }

  /** `adoptEncoding`: the text becomes an untitled document of its own encoding. */
  function replaceText(bytes: DocumentSource, adoptEncoding = false): void {
    // Otherwise the encoding stays the document's: restored text carries its own mark.
    const decoded = decodeDocument(bytes);
    if (adoptEncoding) encoding = decoded.encoding;
    showText(decoded.text);
    updateTitle();
  }

  function setReadOnly(flag: boolean): void {
    readOnly = flag;
    updateTitle();
  }

  /** Runs one file operation at a time; gives the task's result, or undefined when dropped or failed. */
  async function whileBusy<T>(task: () => Promise<T> | T): Promise<T | undefined> {
    if (busy) return undefined;
    // The guard makes the editor read-only, which takes its focus; it gets it back after.
    if (editor.view.hasFocus) focusWhenFree = true;
    busy = true;
    editor.setBusy(true);
    updateTitle();
    try {
      return await task();
    } catch (err) {
      if (!(err instanceof Error && err.name === 'AbortError')) showNotice(messageOf(err));
      return undefined;
    } finally {
      busy = false;
      editor.setBusy(false);
      updateTitle();
      refreshCommands();
      if (focusWhenFree) {
        focusWhenFree = false;
        // Unless the task moved it somewhere else on purpose (a bar's button, a dialog).
        const active = doc.activeElement;
        if (!canHoldFocus(active) || editor.view.dom.contains(active)) editor.view.focus();
      }
    }
  }

  // ---- saving ----

  const pickerTypes = (): PickerType[] => {
    const md = { description: 'Markdown', accept: { 'text/markdown': ['.md'] } };
    const txt = { description: 'Plain text', accept: { 'text/plain': ['.txt'] } };
    return settings.newDocFormat.get() === 'txt' ? [txt, md] : [md, txt];
  };

  async function saveInBrowser(saveAs: boolean, raw: string, bytes: Uint8Array): Promise<boolean> {
    if (browser?.showSaveFilePicker) {
      let target = handle;
      if (saveAs || !target) {
        target = await browser.showSaveFilePicker({ suggestedName: fileName, types: pickerTypes() });
      } else {
        const onDisk = decodeDocument(await (await target.getFile()).arrayBuffer());
        if (onDisk.text !== baseline) throw new Error(CHANGED_OUTSIDE);
      }
      const writable = await target.createWritable!();
      await writable.write(bytes as BufferSource);
      await writable.close();
      handle = target;
      fileName = target.name;
      setBaseline(raw);
      updateTitle();
      showNotice();
      return true;
    }
    browser?.download(new Blob([bytes as BlobPart], { type: 'text/markdown;charset=utf-8' }), fileName);
    showNotice(DOWNLOADED);
    return false;
  }

  async function saveDocument(saveAs: boolean): Promise<boolean> {
    if (!hasDoc) return false;
    const raw = editor.raw();
    if (!host.present) return saveInBrowser(saveAs, raw, encodeDocument(raw, encoding));
    const value = editor.rawValue?.() ?? null;
    const before = path;
    let refused = false;
    const headers = {
      name: fileName,
      saveAs,
      ext: settings.newDocFormat.get(),
      path,
      keepVersions: settings.keepVersions?.get() ?? true,
    };
    const refusal = (err: unknown): null => {
      if (saveAs || path === null || messageOf(err) !== READ_ONLY_REFUSAL) throw err;
      refused = true;
      return null;
    };
    // The editor is read-only while this runs, so the pieces stay the text saved.
    let meta: DocumentMeta | null | undefined;
    if (!saveAs && path !== null && value && baselineValue && raw.length >= CHANGES_FROM_UNITS) {
      const changes = await changedBytes(baselineValue, value, encoding).catch(() => null);
      if (changes) {
        const answer = await host
          .invokeRawChunks<DocumentMeta | { whole: true } | null>('save_changes', changedBytesBody(changes), headers)
          .catch(refusal);
        // The host no longer holds those bytes, or did not build these: the whole text goes.
        if (!(answer && 'whole' in answer)) {
          meta = answer;
          if (meta) mark('mirn:saved-changes');
        }
      }
    }
    if (meta === undefined) {
      meta = await host
        .invokeRawChunks<DocumentMeta | null>(
          'save_document',
          encodeDocumentSlices(editor.rawChunks(), encoding),
          headers,
        )
        .catch(refusal);
    }
    if (refused) {
      // The read-only bar says this; the notice would say it a second time.
      readOnly = true;
      for (const listener of [...saveListeners]) listener(false);
    }
    if (!meta) return false;
    fileName = meta.name;
    path = meta.path;
    readOnly = meta.readonly;
    setBaseline(raw, value);
    if (path !== before) documentChanged();
    updateTitle();
    showNotice(typeof meta.notice === 'string' ? meta.notice : '', 10000);
    for (const listener of [...saveListeners]) listener(true);
    return true;
  }

  const save = (saveAs: boolean) => whileBusy(() => saveDocument(saveAs));

  // ---- leaving ----

  /** `dropDraft`, when given, is called instead of letting the draft go at once. */
  function confirmLeave(dropDraft?: () => void): Promise<boolean> {
    if (!isDirty()) return Promise.resolve(true);
    if (asking) return Promise.resolve(false);
    const asked = askToKeepChanges(doc, fileName, {
      discard() {
        if (dropDraft) dropDraft();
        else if (host.present) host.invoke('draft_discard').catch(() => {});
      },
      save: async () => (await save(false)) === true,
      mayCancel: () => !busy,
    });
    if (!asked) return Promise.resolve(false);
    asking = true;
    return asked.finally(() => {
      asking = false;
    });
  }

  function replaceable(): boolean {
    if (!hasDoc) return true;
    return path === null && handle === null && !isDirty() && current.length === 0;
  }

  // ---- opening ----

  async function openPath(target: string): Promise<void> {
    if (!replaceable()) {
      await host.invoke('open_in_new_window', { path: target }).catch((err) => showNotice(messageOf(err)));
      return;
    }
    await whileBusy(async () => {
      const result = await host.invoke<OpenResult>('open_path', { path: target });
      mark('mirn:opened');
      if (result.focused || !result.meta) return;
      const bytes = await host.invoke<DocumentSource>('document_bytes', {}, { acceptText: true });
      await load(result.meta.name, bytes, result.meta);
    });
  }

  async function openFile(): Promise<void> {
    if (busy) return;
    if (host.present) {
      let picked: string | null;
      try {
        picked = await host.invoke<string | null>('pick_file');
      } catch (err) {
        showNotice(messageOf(err));
        return;
      }
      if (picked) await openPath(picked);
      return;
    }
    if (!(await confirmLeave())) return;
    if (browser?.showOpenFilePicker) {
      const picker = browser.showOpenFilePicker;
      await whileBusy(async () => {
        const [chosen] = await picker({
          types: [{ description: 'Markdown', accept: { 'text/markdown': ['.md', '.markdown', '.txt'] } }],
          multiple: false,
        });
        const file = await chosen.getFile();
        await load(file.name, await file.arrayBuffer());
        handle = chosen;
      });
      return;
    }
    const input = doc.getElementById('file-input') as HTMLInputElement | null;
    if (!input) return;
    input.value = '';
    input.click();
  }

  // The hidden input's choice, in browser preview.
  doc.getElementById('file-input')?.addEventListener('change', (event) => {
    const file = (event.target as HTMLInputElement).files?.[0];
    if (!file) return;
    void whileBusy(async () => {
      await load(file.name, await file.arrayBuffer());
      handle = null;
    });
  });

  // ---- new documents and windows ----

  async function openNewWindow(): Promise<void> {
    await host.invoke('open_in_new_window', { path: null }).catch((err) => showNotice(messageOf(err)));
  }

  async function fileNew(): Promise<void> {
    if (host.present) {
      if (hasDoc) await openNewWindow();
      else newDocument();
      return;
    }
    if (await confirmLeave()) newDocument();
  }

  // ---- closing ----

  async function onCloseRequested(): Promise<void> {
    if (closing || busy) return;
    closing = true;
    try {
      if (await confirmLeave()) await host.destroy();
    } catch (err) {
      showNotice(messageOf(err));
    } finally {
      closing = false;
    }
  }

  // Edits the writer chose to drop in a quit: their draft goes only when the
  // quit does, and stays when another window calls the quit off.
  let dropDraftOnLeave = false;

  async function onLeave(step: LeaveStep): Promise<boolean> {
    if (step === 'ask') {
      if (closing || busy) return false;
      closing = true;
      try {
        return await confirmLeave(() => {
          dropDraftOnLeave = true;
        });
      } finally {
        closing = false;
      }
    }
    const drop = dropDraftOnLeave;
    dropDraftOnLeave = false;
    if (step === 'go' && drop) await host.invoke('draft_discard').catch(() => {});
    return true;
  }

  /** Desktop mode: every close request of this window, and every quit, comes here first. */
  function installCloseGuard(): () => void {
    const stopClose = host.listen('close-requested', () => void onCloseRequested());
    const stopLeave = host.onLeave?.(onLeave) ?? (() => {});
    return () => {
      stopClose();
      stopLeave();
    };
  }

  // ---- boot ----

  async function bootDesktop(
    offerRestore?: (restore: Json, takeNow: boolean) => unknown,
    afterBoot?: () => void,
  ): Promise<void> {
    try {
      mark('mirn:boot');
      const payload = await host.invoke<BootPayload>('window_boot');
      let opened = false;
      if (payload.path) {
        await openPath(payload.path);
        opened = path !== null;
      }
      if (!opened) {
        if (payload.path || payload.restore) {
          if (payload.restore) newDocument();
          else clearDocument();
        } else if (payload.startup) {
          const start = settings.startup.get();
          if (start === 'new') newDocument();
          else {
            clearDocument();
            if (start === 'open') await openFile();
          }
        } else {
          newDocument();
        }
      }
      if (payload.restore) offerRestore?.(payload.restore, payload.takeRestore === true);
      if (payload.error) showNotice(payload.error);
      afterBoot?.();
    } catch (err) {
      showNotice(messageOf(err));
      if (!hasDoc) clearDocument();
    } finally {
      settled = true;
      updateTitle();
    }
  }

  /** Decides what the window shows at start; runs after every module is installed. */
  async function boot(
    options: {
      offerRestore?: (restore: Json, takeNow: boolean) => unknown;
      afterBoot?: () => void;
      search?: string;
    } = {},
  ): Promise<void> {
    if (host.present) return bootDesktop(options.offerRestore, options.afterBoot);
    const search = options.search ?? (typeof location === 'undefined' ? '' : location.search);
    if (new URLSearchParams(search).has('welcome')) clearDocument();
  }

  return {
    // state
    hasDocument: () => hasDoc,
    fileName: () => fileName,
    docPath: () => path,
    isReadOnly: () => readOnly,
    encoding: () => encoding,
    raw: () => current,
    rawChunks: () => editor.rawChunks(),
    isDirty,
    isBusy: () => busy,
    isSettled: () => settled,
    replaceable,
    // operations
    load,
    newDocument,
    clearDocument,
    reloadKeepingPlace,
    replaceText,
    setReadOnly,
    whileBusy,
    /** The caret to the editor, now or once the file operation under way ends. */
    focusEditor,
    saveDocument,
    save,
    confirmLeave,
    openPath,
    openFile,
    openNewWindow,
    fileNew,
    installCloseGuard,
    boot,
    onDocumentChanged(listener: () => void): () => void {
      const entry = () => listener();
      changeListeners.add(entry);
      return () => {
        changeListeners.delete(entry);
      };
    },
    /** After a save into the file (true), or one the file refused as read-only (false). */
    onSaveSettled(listener: (saved: boolean) => void): () => void {
      const entry = (saved: boolean) => listener(saved);
      saveListeners.add(entry);
      return () => {
        saveListeners.delete(entry);
      };
    },
  };
}

/** The format of new documents, in the settings panel. */
export function sessionSettingsRows(): SettingsRow[] {
  return [
    {
      pane: 'general',
      section: 'New documents',
      label: 'Format',
      kind: 'choice',
      display: 'radio',
      setting: 'newDocFormat',
      order: 100,
      options: [
        { value: 'md', label: 'Markdown (.md)' },
        { value: 'txt', label: 'Plain text (.txt)' },
      ],
    },
  ];
}
