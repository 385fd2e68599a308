// The file and window commands, run through the document session. Open, Save
// and Save As belong to the core group; the others join with the document
// workflow. The registry's reserved order keeps each in its place.

import type { Command } from '../base/shortcuts';
import type { Session } from './document/session';

export interface WindowControl {
  /** Desktop mode: the host is present. */
  present: boolean;
  close(): Promise<unknown>;
  quit(): Promise<unknown>;
  showNotice(text: string): void;
}

export function coreFileCommands(session: Session): Command[] {
  return [
    { id: 'file.open', label: 'Open…', menu: 'file', section: 'open', keys: ['Ctrl+O'], run: () => session.openFile() },
    { id: 'file.save', label: 'Save', menu: 'file', section: 'save', keys: ['Ctrl+S'], run: () => session.save(false) },
    {
      id: 'file.saveAs',
      label: 'Save As…',
      menu: 'file',
      section: 'save',
      keys: ['Ctrl+Shift+S'],
      run: () => session.save(true),
    },
  ];
}

export function windowCommands(session: Session, control: WindowControl): Command[] {
  const report = (err: unknown) => control.showNotice(err instanceof Error ? err.message : String(err));
  const commands: Command[] = [
    { id: 'file.new', label: 'New', menu: 'file', section: 'new', keys: ['Ctrl+N'], run: () => session.fileNew() },
    {
      id: 'file.newWindow',
      label: 'New Window',
      menu: 'file',
      section: 'new',
      keys: ['Ctrl+Shift+N'],
      enabled: () => control.present,
      run: () => session.openNewWindow(),
    },
  ];
  if (control.present) {
    commands.push(
      // Goes through the close guard, like the title bar's button.
      {
        id: 'file.close',
        label: 'Close Window',
        menu: 'file',
        section: 'close',
        keys: ['Ctrl+W'],
        run: () => control.close().catch(report),
      },
      // Every window is asked first, each about its own unsaved edits; all close only when all agree.
      {
        id: 'file.quit',
        label: 'Quit',
        menu: 'file',
        section: 'quit',
        keys: ['Ctrl+Q'],
        run: () => control.quit().catch(report),
      },
    );
  }
  return commands;
}
