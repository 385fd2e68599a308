// Test fixture: a Write-mode editor with the editing commands in a registry
// of their own, as the page registers them.

import { createCommandRegistry, reserveCommandOrder } from '../base/commands';
import { editingCommands, installEditingExtensions, type EditingHost } from '../editor/edit-commands';
import { writeEditor } from './write-fixture';

export function commandEditor(text: string, host: Partial<Pick<EditingHost, 'openLinkDialog' | 'now'>> = {}) {
  const fixture = writeEditor(text);
  installEditingExtensions(fixture.editor);
  const registry = createCommandRegistry();
  reserveCommandOrder(registry);
  registry.registerCommands(
    ...editingCommands({
      view: fixture.view,
      canEdit: () => fixture.editor.canEdit(),
      currentMode: () => fixture.editor.currentMode(),
      openLinkDialog: host.openLinkDialog ?? (() => {}),
      now: host.now,
    }),
  );
  return { ...fixture, registry };
}
