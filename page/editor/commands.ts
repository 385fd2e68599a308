// The editor's own commands: the keys stay the editor's, the menus show them.

import { redo, selectAll, undo } from '@codemirror/commands';
import { openSearchPanel } from '@codemirror/search';
import type { EditorView } from '@codemirror/view';
import type { Command } from '../base/shortcuts';
import type { SettingsRow } from '../base/settings-rows';

export interface EditorCommandHost {
  readonly view: EditorView;
  canEdit(): boolean;
  currentMode(): 'write' | 'read' | 'source';
}

export function editorCommands(editor: EditorCommandHost): Command[] {
  const notRead = () => editor.currentMode() !== 'read';
  const onView = (fn: (view: EditorView) => boolean) => () => {
    fn(editor.view);
    editor.view.focus();
  };
  return [
    { id: 'edit.undo', label: 'Undo', menu: 'edit', section: 'undo', enabled: editor.canEdit, run: onView(undo) },
    { id: 'edit.redo', label: 'Redo', menu: 'edit', section: 'undo', enabled: editor.canEdit, run: onView(redo) },
    {
      id: 'edit.selectAll',
      label: 'Select All',
      menu: 'edit',
      section: 'clip',
      enabled: notRead,
      run: onView(selectAll),
    },
    {
      id: 'edit.find',
      label: 'Find and Replace…',
      menu: 'edit',
      section: 'find',
      enabled: notRead,
      run: onView(openSearchPanel),
    },
  ];
}

/** `view.showSyntax`: Write mode shows its Markdown marks. */
export function syntaxCommand(editor: EditorCommandHost, setting: { get(): boolean; set(v: boolean): void }): Command {
  return {
    id: 'view.showSyntax',
    label: 'Show Markdown Syntax',
    menu: 'view',
    section: 'show',
    keys: ['Ctrl+Alt+E'],
    enabled: () => editor.currentMode() === 'write',
    checked: () => setting.get(),
    run: () => setting.set(!setting.get()),
  };
}

/** The editor's rows in the settings panel. */
export function editorSettingsRows(): SettingsRow[] {
  return [
    {
      pane: 'writing',
      section: 'Editor',
      label: 'Show Markdown syntax in Write',
      kind: 'toggle',
      setting: 'showSyntax',
      order: 430,
      keys: 'Ctrl+Alt+E',
    },
    {
      pane: 'writing',
      section: 'Editor',
      label: 'Line numbers in Source view',
      kind: 'toggle',
      setting: 'sourceLineNumbers',
      order: 440,
    },
    {
      pane: 'general',
      section: 'Keyboard',
      label: 'Vim key bindings',
      kind: 'toggle',
      setting: 'vim',
      order: 200,
      note: 'Normal, Insert and Visual modes in Write and Source. The mode shows in the status row.',
    },
  ];
}
