// File › Versions…, the setting that keeps versions, and the comparison the
// disk-change bar opens. The sheet and its comparison load on first use.

import type { EditorView } from '@codemirror/view';
import type { Command } from '../../base/shortcuts';
import type { SettingsRow } from '../../base/settings-rows';
import type { ViewMode } from '../../base/view-modes';
import type { PanelHost, VersionsPanel } from './panel';

export interface VersionsOptions {
  host: PanelHost;
  present: boolean;
  session: {
    hasDocument(): boolean;
    docPath(): string | null;
    fileName(): string;
    raw(): string;
    isBusy(): boolean;
    focusEditor(): void;
  };
  editor: { readonly view: EditorView; currentMode(): ViewMode; setMode(mode: ViewMode): void };
  keepVersions: { get(): boolean };
  copy(text: string): Promise<void>;
  showNotice(text?: string, timeoutMs?: number): void;
}

export const RESTORE_BUSY = 'Mirn is still busy with the file. Try again in a moment.';
export const restoredNotice = (what: string) =>
  `${what[0].toUpperCase()}${what.slice(1)} is in the editor. Save to keep it; Undo takes it back.`;

export function installVersions(options: VersionsOptions) {
  const { session, editor } = options;
  let loading: Promise<VersionsPanel> | null = null;
  let restored = false;

  const panel = () =>
    (loading ??= Promise.all([import('./panel'), import('./restore'), import('./versions.css')]).then(([sheet, edit]) =>
      sheet.createVersionsPanel(document, {
        host: options.host,
        fileName: () => session.fileName(),
        hasFile: () => session.docPath() !== null,
        currentRaw: () => session.raw(),
        keepingOn: () => options.keepVersions.get(),
        copy: options.copy,
        restore(raw, what) {
          if (session.isBusy()) {
            options.showNotice(RESTORE_BUSY, 6000);
            return false;
          }
          // Read mode takes no edit; the restored text is shown where it can be undone.
          if (editor.currentMode() === 'read') editor.setMode('write');
          if (edit.restoreIntoEditor(editor.view, raw)) options.showNotice(restoredNotice(what), 10000);
          restored = true;
          return true;
        },
        afterClose() {
          if (!restored) return;
          restored = false;
          // After the sheet gives the keyboard back to where it was.
          queueMicrotask(() => session.focusEditor());
        },
      }),
    ));

  const report = (err: unknown) => options.showNotice(err instanceof Error ? err.message : String(err), 8000);

  return {
    /** Opens the comparison of the copy a disk change kept against the writer's text. */
    compareCopy: (path: string) =>
      panel()
        .then((sheet) => sheet.openCopy(path))
        .catch(report),
    command: (): Command => ({
      id: 'file.versions',
      label: 'Versions…',
      menu: 'file',
      section: 'save',
      enabled: () => options.present && session.hasDocument(),
      run: () =>
        void panel()
          .then((sheet) => sheet.openVersions())
          .catch(report),
    }),
    settingsRows: (): SettingsRow[] => [
      {
        pane: 'general',
        section: 'Versions',
        label: 'Keep earlier versions',
        kind: 'toggle',
        setting: 'keepVersions',
        order: 150,
        note: 'Each save keeps the version it replaces; File › Versions… shows them. Drafts and copies of changed files are kept either way.',
      },
    ],
  };
}
