// What the page does when the host reports that the document's file changed,
// vanished, came back or became read-only: reload when nothing would be lost,
// otherwise let the writer choose, with both versions kept.

import { focusHome } from '../../editor/focus-return';
import type { HostChannel, Json } from '../../host';
import type { BarAction } from '../layout';
import { encodeDocumentSlices, type DocumentEncoding, type DocumentSource } from './codec';

export const KEPT_MINE = "Your unsaved version was kept in Mirn's copies folder (About Mirn shows where).";

export interface DiskSession {
  hasDocument(): boolean;
  isDirty(): boolean;
  raw(): string;
  rawChunks(): string[];
  encoding(): DocumentEncoding;
  fileName(): string;
  docPath(): string | null;
  isReadOnly(): boolean;
  setReadOnly(flag: boolean): void;
  reloadKeepingPlace(bytes: DocumentSource): void;
  whileBusy<T>(task: () => Promise<T> | T): Promise<T | undefined>;
  saveDocument(saveAs: boolean): Promise<boolean>;
  onDocumentChanged(listener: () => void): () => void;
  onSaveSettled(listener: (saved: boolean) => void): () => void;
}

export interface DiskOptions {
  host: HostChannel;
  session: DiskSession;
  setBar(key: string, text: string | null, actions?: BarAction[]): void;
  showNotice(text?: string, timeoutMs?: number): void;
  /** Sends draft_discard and forgets the last draft. */
  discardDraft(): void;
  /** Shows the kept copy beside the writer's text; without it the host shows the copy's file. */
  compareCopy?(path: string): unknown;
}

interface DiskEvent {
  kind: string;
  readonly: boolean;
  copy: string | null;
  /** Changed past what Mirn opens: there is nothing to reload and no copy. */
  tooLarge: boolean;
  /** Deleted together with its folder: Save cannot put it back there. */
  folderGone: boolean;
}

function asEvent(payload: Json): DiskEvent | null {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return null;
  return {
    kind: typeof payload.kind === 'string' ? payload.kind : '',
    readonly: payload.readonly === true,
    copy: typeof payload.copy === 'string' ? payload.copy : null,
    tooLarge: payload.tooLarge === true,
    folderGone: payload.folderGone === true,
  };
}

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export function installDiskEvents(options: DiskOptions) {
  const { host, session, setBar, showNotice } = options;

  const saveAsAction = async () => {
    if ((await session.whileBusy(() => session.saveDocument(true))) === true) setBar('disk', null);
  };

  function refreshReadOnlyBar(): void {
    if (session.hasDocument() && session.isReadOnly() && session.docPath() !== null) {
      setBar('readonly', `${session.fileName()} is read-only. Use Save As to keep your edits in another file.`, [
        { label: 'Save As…', run: saveAsAction },
      ]);
    } else {
      setBar('readonly', null);
    }
  }

  async function reload(fromButton: boolean): Promise<void> {
    await session.whileBusy(async () => {
      if (fromButton && session.isDirty()) {
        await host.invokeRawChunks('keep_mine', encodeDocumentSlices(session.rawChunks(), session.encoding()));
        options.discardDraft();
        showNotice(KEPT_MINE, 8000);
      }
      const bytes = await host.invoke<DocumentSource>('reload_document', {}, { acceptText: true });
      session.reloadKeepingPlace(bytes);
      setBar('disk', null);
    });
    if (fromButton) focusHome();
  }

  function onEvent(event: DiskEvent): void {
    // A window that shows no file has nothing to react to.
    if (!session.hasDocument() || session.docPath() === null) return;
    const name = session.fileName();
    switch (event.kind) {
      case 'readonly':
        session.setReadOnly(event.readonly);
        refreshReadOnlyBar();
        return;
      case 'same':
        setBar('disk', null);
        return;
      case 'deleted':
        if (event.folderGone) {
          setBar('disk', `${name} was deleted or moved, and its folder with it. Use Save As to keep your text.`, [
            { label: 'Save As…', primary: true, run: saveAsAction },
          ]);
          return;
        }
        setBar('disk', `${name} was deleted or moved. Save puts it back here.`, [
          {
            label: 'Save',
            primary: true,
            run: async () => {
              if ((await session.whileBusy(() => session.saveDocument(false))) === true) setBar('disk', null);
            },
          },
          { label: 'Save As…', run: saveAsAction },
        ]);
        return;
      default: {
        session.setReadOnly(event.readonly);
        refreshReadOnlyBar();
        if (event.tooLarge) {
          // Nothing of the writer's is lost: the outside version is the file on disk.
          setBar(
            'disk',
            `${name} changed on disk and is now larger than Mirn opens (64 MB). Your version stays here; the other is the file on disk.`,
            [{ label: 'Keep mine (Save As…)', primary: true, run: saveAsAction }],
          );
          return;
        }
        if (!session.isDirty()) {
          void reload(false);
          return;
        }
        const actions: BarAction[] = [
          { label: 'Reload', run: () => reload(true) },
          { label: 'Keep mine (Save As…)', primary: true, run: saveAsAction },
        ];
        const copy = event.copy;
        if (copy !== null) {
          actions.push({
            label: 'Show the copy',
            run: () =>
              options.compareCopy
                ? options.compareCopy(copy)
                : host.invoke('show_version', { path: copy }).catch((err) => showNotice(messageOf(err), 6000)),
          });
        }
        setBar('disk', `${name} changed on disk.`, actions);
      }
    }
  }

  session.onDocumentChanged(() => {
    setBar('disk', null);
    refreshReadOnlyBar();
  });
  // A save puts the page's text in the file, whatever the disk said before;
  // one refused tells that the file is read-only.
  session.onSaveSettled((saved) => {
    if (saved) setBar('disk', null);
    refreshReadOnlyBar();
  });

  const stop = host.listen('mirn-disk', (payload) => {
    const event = asEvent(payload);
    if (event) onEvent(event);
  });

  return { refreshReadOnlyBar, stop };
}
