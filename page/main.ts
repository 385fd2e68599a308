import './style.css';
import { hasHost } from './host';
import {
  installCommandKeys,
  installNoDocumentKeyGuard,
  modeCommands,
  refreshCommands,
  registerCommands,
  reserveCommandOrder,
  run,
} from './shell/commands';
import { buildSkeleton, extendMirn, getTitleSession, isViewMode, updateTitle, type ViewMode } from './shell/layout';
import { onAnySetting, settings } from './shell/settings';
import { createEditor } from './editor/setup';

// Start-up order: later modules join these steps in their places, and rely on
// it (the native menu reads the commands registered before it; the boot waits
// until every module is installed).

// 1. Desktop mode.
if (hasHost()) document.body.classList.add('desktop');

// 2. The skeleton.
const app = document.getElementById('app');
if (app) buildSkeleton(app);

// 3. Joins here: the unsaved-changes dialog and hidden file input (session), the link dialog (editing commands).

// 4. The editor. Joins here: the welcome document as browser preview's first text.
const editor = createEditor(document.getElementById('editor')!, '');

// 5. Joins here: the session ("Untitled." + newDocFormat, or "A little room to think.md" in
//    browser preview), plugged into updateTitle with setTitleSession.

// 6. Core commands. Every listed command's place is fixed now, so groups that
//    register later still stand in their order.
reserveCommandOrder();

// The editor switches modes: its state, the buttons, and which of editor and
// reading view is shown.
function setMode(mode: ViewMode): void {
  if (isViewMode(mode)) editor.setMode(mode);
}
editor.afterModeChange(() => refreshCommands());
registerCommands(...modeCommands({ mode: () => editor.currentMode(), setMode }));
// Joins here: the remaining core commands (open, save, editing, format, insert, syntax,
// formatting bar, page colours), the reading view's link handling, the formatting bar,
// the status-bar counts and page chip, the popup menus' keys.

// 7. Joins here: theme, fonts, caret; dimming, typewriter, book, chrome fading; focus
//    commands; outline; goals; writing aids; Vim status; settings rows; then app.settings,
//    view.dim, view.typewriter, view.book and the data-source-lines marker.

// 8. Joins before the key guard: file and window commands, help, print, welcome and recent
//    documents, disk events, draft autosave, picture paste and drop, links to other files,
//    the focus button.
// Until the session joins a document counts as shown, so the guard lets every key pass.
installNoDocumentKeyGuard(() => getTitleSession()?.hasDocument() ?? true);
// Joins here: the close guard, the native menu (desktop mode), the read-only bar refresh,
// the shell entry points of window.__mirn, and finally the boot.

// 9. Joins here: the Markdown editing commands and the export, print and rich-copy commands.

// 10. Browser preview: joins here the file-action buttons (View, Open…, Save, Save As…),
//     which need the file commands. Leaving with unsaved edits asks first.
if (!hasHost()) {
  window.addEventListener('beforeunload', (event) => {
    if (getTitleSession()?.isDirty()) event.preventDefault();
  });
}

// 11. The mode buttons.
for (const mode of ['write', 'read', 'source'] as const) {
  document.getElementById(`mode-${mode}`)?.addEventListener('click', () => run(`view.${mode}`));
}

// 12. The theme marker and command states follow the settings.
settings.theme.subscribe((theme) => {
  document.documentElement.dataset.theme = theme;
});
onAnySetting(() => refreshCommands());

// 13. Shortcuts, the starting mode, the title and the command states.
installCommandKeys();
document.body.dataset.mode = 'write';
setMode('write');
updateTitle();
refreshCommands();

// 14. window.__mirn, extended with the editor entry points.
extendMirn({ editor: () => editor.view, raw: () => editor.raw(), setMode, run });
