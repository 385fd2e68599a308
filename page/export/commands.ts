// The export, print and rich-copy commands. The export module itself loads
// the first time one of them runs.

import type { Command } from '../base/shortcuts';
import './print.css';

export type Paper = 'a4' | 'letter';

export interface ExportCommandHost {
  /** The editor text: no byte-order mark, line feeds only. */
  text(): string;
  /** The editor's selected text, or "" when nothing is selected. */
  selection(): string;
  fileName(): string;
  readerShown(): boolean;
  reader(): HTMLElement | null;
  paper(): Paper;
  setPaper(paper: Paper): void;
  whileBusy<T>(task: () => Promise<T>): Promise<T | undefined>;
  /** Whether the editor has the keyboard focus. */
  editorFocused(): boolean;
  focusEditor(): void;
  showNotice(text: string, timeoutMs?: number): void;
}

let module: Promise<typeof import('./export')> | undefined;
export const loadExport = () =>
  (module ??= import('./export').catch((err) => {
    module = undefined;
    throw err;
  }));

export function exportCommands(host: ExportCommandHost): Command[] {
  // The editor is read-only while busy and drops the focus: it gets it back after.
  const busy = async (task: () => Promise<unknown>) => {
    const focused = host.editorFocused();
    await host.whileBusy(task);
    if (focused) host.focusEditor();
  };
  const exported = (name: string | undefined) => {
    if (name && name !== 'print') host.showNotice(`Exported ${name}.`, 4000);
  };
  return [
    {
      id: 'file.exportHtml',
      label: 'HTML…',
      menu: 'file',
      section: 'export',
      submenu: 'Export',
      run: () => busy(async () => exported(await (await loadExport()).exportHtml(host.text(), host.fileName()))),
    },
    {
      id: 'file.exportPdf',
      label: 'PDF…',
      menu: 'file',
      section: 'export',
      submenu: 'Export',
      run: () =>
        busy(async () => {
          const m = await loadExport();
          const paper = await m.askPaper(host.paper(), host.setPaper);
          if (!paper) return;
          exported(await m.exportPdf(host.text(), host.fileName(), paper));
        }),
    },
    {
      id: 'file.print',
      label: 'Print…',
      menu: 'file',
      section: 'print',
      keys: ['Ctrl+P'],
      run: () => busy(async () => (await loadExport()).printDocument(host.text(), null)),
    },
    {
      id: 'edit.copyRich',
      label: 'Copy as Rich Text',
      menu: 'edit',
      section: 'clip',
      keys: ['Ctrl+Shift+Alt+C'],
      run: () =>
        busy(async () => {
          const m = await loadExport();
          const whole = host.text();
          const reader = host.reader();
          const part = host.readerShown()
            ? reader && m.readerSelectionText(reader, whole, document.getSelection())
            : host.selection();
          const text = part || whole;
          await m.copyRichText(text);
          host.showNotice(
            text === whole ? 'Copied the document as rich text.' : 'Copied the selection as rich text.',
            3000,
          );
        }),
    },
  ];
}
