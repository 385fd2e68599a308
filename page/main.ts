import './style.css';
import './render/themes.css';
import './render/doc.css';
import './editor/preview/preview.css';
import { hasHost, invoke, invokeRaw, invokeRawChunks, listen, onLeave, shell } from './host';
import {
  allCommands,
  installCommandKeys,
  pageRegistry,
  installNoDocumentKeyGuard,
  modeCommands,
  refreshCommands,
  registerCommands,
  reserveCommandOrder,
  run,
} from './base/commands';
import {
  buildSkeleton,
  extendMirn,
  getTitleSession,
  isViewMode,
  onTitleUpdated,
  setBar,
  setTitleSession,
  showNotice,
  updateTitle,
  type ViewMode,
} from './shell/layout';
import { buildSessionElements, createSession, sessionSettingsRows, type BrowserFiles } from './shell/document/session';
import { coreFileCommands, windowCommands } from './shell/file-commands';
import { onAnySetting, settings } from './base/settings';
import { readThemeColours } from './render/themes';
import { createEditor, vimModeWord } from './editor/setup';
import { focusHome, modeFocusHome, setFocusHome } from './editor/focus-return';
import { installLivePreview } from './editor/live-preview';
import { installDrawings } from './editor/drawings/drawings';
import { installAids } from './editor/aids/aids';
import { installSpelling, spellingSettingsRows, type Dictionaries } from './editor/spelling';
import { installTyping } from './editor/typing';
import { installSlashMenu } from './editor/slash';
import { scheduleCodeLanguages } from './render/highlight';
import { installDrafts } from './shell/document/drafts';
import { installNativeCaretRest } from './shell/native-caret';
import { installDiskEvents } from './shell/document/disk';
import { installVersions } from './shell/versions/versions';
import { installLinks } from './shell/links';
import { createOutline } from './shell/outline';
import { createFocus, measureIn } from './shell/focus';
import { installWritingOptions } from './shell/writing';
import { editorCommands, editorSettingsRows, syntaxCommand } from './editor/commands';
import { editingCommands, installEditingExtensions } from './editor/edit-commands';
import { installTables, tableCommands } from './editor/tables/view';
import { buildLinkDialog, openLinkDialog } from './editor/link-dialog';
import { createFloatingBar } from './editor/floating-bar';
import {
  clipboardCommands,
  installHostDrops,
  installPictureInput,
  installWritingPaste,
  selectedText,
} from './editor/paste';
import { exportCommands } from './export/commands';
import { appearanceCommands, appearanceSettingsRows } from './shell/appearance';
import {
  appearanceRows,
  buildPageChip,
  buildPagePopover,
  findFaces,
  installPageLook,
  systemColourScheme,
} from './shell/page-look';
import { addSettingsRow, describeSection, type SettingsRow, type SectionDescriptor } from './base/settings-rows';
import { createSettingsPanel } from './shell/settings-panel';
import { aidsSettingsRows } from './editor/aids/rows';
import { typingSettingsRows } from './editor/typing';
import { writingSettingsRows } from './shell/writing';
import './shell/look.css';
import { installCounts } from './shell/counts';
import { installGoals } from './shell/goals';
import { buildFormatBar } from './shell/menus/format-bar';
import { createDuplicateGuard, createNativeMenu } from './shell/menus/native-menu';
import { openPopupMenu } from './shell/menus/popup-menu';
import { buildShortcutsDialog, showShortcuts } from './shell/menus/shortcuts-dialog';
import {
  buildAbout,
  buildWelcome,
  checkForUpdate,
  createRecent,
  createWelcome,
  helpCommands,
  openRecent,
  recentCommands,
  recentMenuItems,
  SAMPLE_NAME,
  SAMPLE_TEXT,
  showAbout,
  welcomeSettingsRows,
  type RecentEntry,
} from './shell/welcome';

// Start-up order: later modules join these steps in their places, and rely on
// it (the native menu reads the commands registered before it; the boot waits
// until every module is installed).

// 1. Desktop mode, and the page colour, type and caret before anything is drawn.
if (hasHost()) document.body.classList.add('desktop');
const systemScheme = systemColourScheme();
const look = installPageLook(document.documentElement, settings, systemScheme.dark, systemScheme.onChange);
tellHostPageColour();
look.onPageChanged(tellHostPageColour);

// 2. The skeleton.
const app = document.getElementById('app');
if (app) buildSkeleton(app);

// 3. The unsaved-changes dialog and hidden file input, the About and shortcuts dialogs.
if (app) buildSessionElements(app);
buildAbout(document);
buildShortcutsDialog(document);
buildLinkDialog(document);

// 4. The editor; browser preview starts with the sample document.
const editor = createEditor(document.getElementById('editor')!, hasHost() ? '' : SAMPLE_TEXT);
if (hasHost())
  installNativeCaretRest(document, () => editor.view.contentDOM.contains(document.activeElement), shell.ownCaret);

// 5. The session ("Untitled." + newDocFormat, or "A little room to think.md" in browser
//    preview), plugged into updateTitle.
const pickers = window as unknown as Pick<BrowserFiles, 'showOpenFilePicker' | 'showSaveFilePicker'>;
const session = createSession({
  editor,
  host: {
    present: hasHost(),
    invoke,
    invokeRaw,
    invokeRawChunks,
    listen,
    close: shell.close,
    destroy: shell.destroy,
    onLeave,
  },
  settings,
  showNotice,
  updateTitle,
  refreshCommands,
  initialName: hasHost() ? undefined : SAMPLE_NAME,
  browser: {
    // Bound: the pickers refuse to run with any other receiver.
    showOpenFilePicker: pickers.showOpenFilePicker?.bind(window),
    showSaveFilePicker: pickers.showSaveFilePicker?.bind(window),
    download(blob, name) {
      const url = URL.createObjectURL(blob);
      const link = Object.assign(document.createElement('a'), { href: url, download: name });
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    },
  },
});
setTitleSession(session);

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
registerCommands(...coreFileCommands(session));
registerCommands(...editorCommands(editor), syntaxCommand(editor, settings.showSyntax));
registerCommands(...appearanceCommands(settings, () => editor.currentMode() !== 'read'));
const registry = pageRegistry;
// Where the keyboard goes back to when anything that took it closes: the
// reading view in Read mode, else the editor (once a file operation is done).
setFocusHome(
  modeFocusHome({
    mode: () => editor.currentMode(),
    reader: () => document.getElementById('reader'),
    editor: () => document.getElementById('editor'),
    focusEditor: () => session.focusEditor(),
  }),
);
const focusEditor = focusHome;
const formatBar = buildFormatBar(document, {
  registry,
  headingLevel: () => {
    const state = editor.view.state;
    const match = /^(#{1,6})(?:\s|$)/.exec(state.doc.lineAt(state.selection.main.head).text);
    return match ? match[1].length : 0;
  },
  visible: () => settings.formatBar.get() && editor.currentMode() !== 'read',
  focusEditor,
});
document.getElementById('slot-above-footer')?.append(formatBar.bar);
settings.formatBar.subscribe(() => formatBar.refresh());
// Every surface re-reads the commands' states (the native menu collapses its updates).
editor.onEditorUpdate((update) => {
  if (update.selectionSet || update.docChanged) refreshCommands();
});
const counts = installCounts({ editor, readingSpeed: settings.readingSpeed });
installEditingExtensions(editor);
installTyping(editor, settings);
registerCommands(
  ...editingCommands({
    view: editor.view,
    canEdit: () => editor.canEdit(),
    currentMode: () => editor.currentMode(),
    openLinkDialog: () => openLinkDialog(editor.view),
  }),
);
installTables(editor);
registerCommands(...tableCommands({ view: editor.view, canEdit: () => editor.canEdit() }));
const floatingBar = createFloatingBar(registry);
editor.registerModeExtension('writing.floatingBar', () => floatingBar.extension, ['write']);
installSlashMenu(editor, registry);
// 7. The reading view renders Markdown. The renderer is not needed for the first screen:
//    it loads when the page is idle or Read mode is chosen, whichever comes first; until
//    then the reading view shows the text as it is. Pictures, code colours, formulas and
//    diagrams follow from the enhancement module, loaded on first need.
let markdownModule: Promise<typeof import('./render/markdown')> | null = null;
const loadMarkdown = () =>
  (markdownModule ??= import('./render/markdown').then((m) => {
    editor.setReaderRenderer((text) => m.renderMarkdown(text));
    return import('./render/reader').then((r) => {
      editor.setReaderWriter(r.progressiveReader({ onPart: enhanceReader }));
      if (editor.currentMode() === 'read') editor.renderReader();
      return m;
    });
  }));
editor.afterModeChange((next) => {
  if (next === 'read') void loadMarkdown();
});
function enhanceReader(root: HTMLElement): void {
  void markdownModule?.then((m) => {
    if (!m.needsEnhance(root)) return;
    import('./render/enhance')
      .then((e) => e.enhance(root, { documentName: session.docPath() ?? session.fileName() }))
      .catch((err) => console.error(err));
  });
}
editor.onReaderRendered(enhanceReader);
scheduleCodeLanguages((languages) => {
  editor.setCodeLanguages(languages);
  void loadMarkdown();
});
installLivePreview(editor, {
  docPath: () => session.docPath(),
  onDocumentChanged: (listener) => session.onDocumentChanged(listener),
});
installDrawings(editor, {
  onDocumentChanged: (listener) => session.onDocumentChanged(listener),
  onNameMaybeChanged: onTitleUpdated,
  name: () => session.docPath() ?? session.fileName(),
});
const goals = installGoals({
  counts,
  writingGoals: settings.writingGoals,
  fileName: () => session.fileName(),
  onNameMaybeChanged: onTitleUpdated,
  showNotice,
});
registerCommands(goals.command());
const aids = installAids(editor, { settings, fileName: () => session.fileName() });
registerCommands(aids.command());
// Spelling is the desktop's dictionaries, through the host.
const spelling = hasHost()
  ? installSpelling(editor, {
      host: {
        languages: () => invoke<Dictionaries>('spelling_languages'),
        check: (language, words) => invoke<string[]>('spelling_check', { language, words }),
        suggest: (language, word) => invoke<string[]>('spelling_suggest', { language, word }),
        add: (language, word) => invoke('spelling_add', { language, word }),
        popupMenu: shell.popupMenu,
      },
      settings,
      fileName: () => session.fileName(),
      showNotice: (text) => showNotice(text),
      registerCommands,
      refreshCommands,
    })
  : null;
if (spelling) registerCommands(spelling.command());
const outline = createOutline({
  app: app ?? document.body,
  editor,
  reader: () => document.getElementById('reader'),
  onOpenChanged: () => refreshCommands(),
});
registerCommands(outline.command());
const focusMode = createFocus({
  app: app ?? document.body,
  window: hasHost() ? shell : null,
  measure: () => measureIn(document.getElementById('editor')!),
  countText: () => document.getElementById('count')?.textContent ?? '',
  onCountChanged: counts.onCountsChanged,
  editorOwnsEscape: () =>
    (settings.vim.get() && vimModeWord(editor.view) !== 'normal') ||
    document.activeElement?.closest('.cm-panels') != null,
  settings,
  onSettingChange: (listener) => onAnySetting(listener),
  pageContent: (popover) => buildPagePopover(popover, { look, settings }),
  onChanged: () => refreshCommands(),
});
registerCommands(...focusMode.commands());
const writingOptions = installWritingOptions({
  editor,
  settings,
  inFocus: focusMode.inFocus,
  onFocusChanged: focusMode.onFocusChanged,
  page: () => document.getElementById('page'),
  editorContent: () => editor.view.contentDOM,
});
registerCommands(...writingOptions.commands());
const slotRight = document.getElementById('slot-footer-right');
if (slotRight) {
  // The Vim state, shown by the editor while Vim keys are on.
  slotRight.append(
    Object.assign(document.createElement('span'), { id: 'vim-mode', className: 'vim-mode', hidden: true }),
  );
  buildPageChip(slotRight, {
    look,
    settings,
    onSettingChange: (listener) => onAnySetting(listener),
  });
}
// File › Versions… and the comparisons it shares with the disk-change bar.
const versions = installVersions({
  host: { invoke },
  present: hasHost(),
  session,
  editor: { view: editor.view, currentMode: () => editor.currentMode(), setMode },
  keepVersions: settings.keepVersions,
  // The page's clipboard first; the desktop's when the click no longer counts as the writer's.
  copy: (text) =>
    navigator.clipboard.writeText(text).catch(() => {
      const html = `<pre>${text.replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]!)}</pre>`;
      return shell.copyRich(html, text).then(
        () => {},
        () => Promise.reject(new Error('Mirn could not put the text on the clipboard.')),
      );
    }),
  showNotice,
});
registerCommands(versions.command());
const appearance = appearanceRows(look, settings);
const aidsRows = aidsSettingsRows(settings);
const ownRows: SettingsRow[] = [
  ...appearance.rows,
  ...writingSettingsRows(),
  ...typingSettingsRows(),
  ...appearanceSettingsRows(),
  ...editorSettingsRows(),
  ...aidsRows.rows,
  ...(spelling ? spellingSettingsRows() : []),
  ...sessionSettingsRows(),
  ...versions.settingsRows(),
  ...welcomeSettingsRows((text) => navigator.clipboard.writeText(text)),
];
ownRows.forEach((row) => addSettingsRow(row));
([...appearance.sections, ...aidsRows.sections] as SectionDescriptor[]).forEach((section) => describeSection(section));
const settingsPanel = createSettingsPanel({
  onAnySetting: (listener) => onAnySetting(listener),
  readerShown: () => editor.currentMode() === 'read',
  defaultPainter: () =>
    import('./shell/settings-sheet').then((m) =>
      m.previewPainter({
        page: look.effectivePage,
        bookParagraphs: () => settings.bookParagraphs.get(),
        dimSentences: () => settings.dimSentences.get(),
        caretShape: () => settings.caretShape.get(),
      }),
    ),
});
registerCommands(settingsPanel.command());
const showSourceLines = () => (document.body.dataset.sourceLines = String(settings.sourceLineNumbers.get()));
showSourceLines();
settings.sourceLineNumbers.subscribe(showSourceLines);
extendMirn({ openSettings: settingsPanel.openSettings });
// 8. File and window commands, drafts, disk events, help, the welcome screen and recent
//    documents; print, picture paste and drop, links to other files, the focus button.
const focusButton = document.getElementById('focus-button');
focusButton?.addEventListener('click', () => run('view.focus'));
const showFocusButton = () => {
  const command = pageRegistry.getCommand('view.focus');
  if (!focusButton || !command) return;
  // Called after every keystroke: only what changed is written.
  const pressed = command.checked?.() ? 'true' : 'false';
  if (focusButton.getAttribute('aria-pressed') !== pressed) focusButton.setAttribute('aria-pressed', pressed);
  const title = `Focus (${command.keys?.[0] ?? ''})`;
  if (focusButton.title !== title) focusButton.title = title;
};
pageRegistry.onCommandsChanged(showFocusButton);
showFocusButton();
installLinks(document, document.getElementById('editor')!, {
  host: { present: hasHost(), invoke, openUrl: shell.openUrl },
  showNotice,
  reader: () => document.getElementById('reader'),
  readerShown: () => editor.currentMode() === 'read',
});
registerCommands(
  ...windowCommands(session, {
    present: hasHost(),
    close: shell.close,
    quit: () => invoke('quit_app'),
    showNotice: (text) => showNotice(text),
  }),
);
const drafts = hasHost()
  ? installDrafts({
      host: { invoke, invokeRaw, invokeRawChunks },
      session,
      setBar,
      showNotice,
      onTitleUpdated,
      onTextChange: (listener) => editor.onTextChange(() => listener()),
    })
  : null;
const disk = hasHost()
  ? installDiskEvents({
      host: { invoke, invokeRaw, invokeRawChunks, listen },
      session,
      setBar,
      showNotice,
      discardDraft: () => drafts?.discard(),
      compareCopy: (path) => versions.compareCopy(path),
    })
  : null;
const recent = createRecent({ present: hasHost(), invoke });
const openRecentEntry = (entry: RecentEntry) =>
  openRecent({ host: { present: hasHost(), invoke }, recent, openPath: (p) => session.openPath(p), showNotice }, entry);
buildWelcome(document, run);
const welcome = createWelcome(document, { hasDocument: () => session.hasDocument(), recent, open: openRecentEntry });
registerCommands(
  ...helpCommands({
    shortcuts: () => showShortcuts(document, allCommands()),
    about: () =>
      void showAbout(document, {
        present: hasHost(),
        version: async () => (await shell.appInfo()).version,
        dataFolder: () => shell.appDataDir(),
      }),
  }),
);
if (hasHost()) registerCommands(...recentCommands(recent));
session.onDocumentChanged(() => {
  welcome.showWelcomeIfEmpty();
  void recent.refreshRecent();
});
// Copy puts the rendered HTML beside the Markdown once the renderer has loaded.
let copyRenderer: ((text: string) => string) | null = null;
const loadCopyRenderer = () => loadMarkdown().then((m) => (copyRenderer ??= (text) => m.renderMarkdown(text)));
installWritingPaste(editor, {
  renderHtml: () => {
    if (!copyRenderer) void loadCopyRenderer();
    return copyRenderer;
  },
  // Through the host: the page's own clipboard refuses a write once the key press is spent.
  addHtmlLater: hasHost()
    ? (text, current) =>
        void loadCopyRenderer()
          .then((render) => (current() ? shell.copyRich(render(text), text) : null))
          .catch(() => {})
    : undefined,
});
installPictureInput(
  {
    editor,
    present: hasHost(),
    showNotice,
    hasDocument: () => session.hasDocument(),
    docPath: () => session.docPath(),
    save: () => session.save(false),
    saveAsset: (bytes, name) => invokeRaw<{ link: string }>('save_asset', bytes, { name }),
    clipboardImage: () => invoke<ArrayBuffer | null>('shell:clipboard_image'),
  },
  document.getElementById('editor')!,
  document.getElementById('page')!,
);
if (hasHost()) {
  installHostDrops({ listen, fetch: (id) => invoke<ArrayBuffer>('shell:dropped_file', { id }), showNotice });
}
registerCommands(
  ...clipboardCommands({
    editor,
    clipboard: () => navigator.clipboard,
    desktopClipboard: hasHost() ? () => invoke<{ html: string; text: string }>('shell:clipboard_text') : undefined,
    showNotice,
    whileBusy: (task) => session.whileBusy(task),
  }),
);
// Until the session joins a document counts as shown, so the guard lets every key pass.
installNoDocumentKeyGuard(() => getTitleSession()?.hasDocument() ?? true);
if (hasHost()) session.installCloseGuard();
// The native menu (desktop mode), and the guard that keeps its accelerators and the
// page's keys from running a command twice; the guard listens before the global handler.
const guard = createDuplicateGuard();
window.addEventListener('keydown', (event) => guard.onKeyDown(event), true);
if (hasHost()) {
  const menu = createNativeMenu({
    registry,
    shell,
    guard,
    recentItems: () => recentMenuItems(recent.entries()),
    openRecent: (index) => {
      const entry = recent.entries()[index];
      if (entry) void openRecentEntry(entry);
    },
  });
  listen('menu', (payload) => {
    const id = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload.id : null;
    if (typeof id === 'string') menu.onMenu(id);
  });
  recent.onRecentChanged(() => menu.request(true));
  listen('focus', (payload) => {
    if (payload && typeof payload === 'object' && !Array.isArray(payload) && payload.focused === true)
      void recent.refreshRecent();
  });
  menu.request(true);
  // How often the menu bar was rebuilt or patched, for measuring.
  extendMirn({ menuStats: () => ({ ...menu.stats }) });
}
extendMirn({
  shell: {
    openPath: (path: string) => session.openPath(path),
    docPath: () => session.docPath(),
    hasDocument: () => session.hasDocument(),
    replaceable: () => session.replaceable(),
    load: (name: string, bytes: Uint8Array | ArrayBuffer, meta?: unknown) =>
      session.load(name, bytes, meta as Parameters<typeof session.load>[2]),
  },
});
// The boot waits for the host first, so every later step is installed before it acts.
// The page is ready once the boot has decided what the window shows.
const bootOptions = {
  offerRestore: (record: Parameters<NonNullable<typeof drafts>['offerRestore']>[0], takeNow: boolean) =>
    drafts?.offerRestore(record, takeNow),
  afterBoot: () => {
    disk?.refreshReadOnlyBar();
    void checkForUpdate(
      {
        host: { present: hasHost(), invoke },
        enabled: () => settings.updateCheck.get(),
        last: () => settings.lastUpdateCheck.get(),
        setLast: (ms) => settings.lastUpdateCheck.set(ms),
        showNotice,
      },
      Date.now(),
    );
  },
};
void session.boot(bootOptions).finally(() => {
  document.body.dataset.ready = 'true';
  // The settings sheet is not part of the first screen: it loads once the page is idle.
  const idle = window.requestIdleCallback ?? ((task: () => void) => setTimeout(task, 1500));
  idle(
    () => {
      findFaces();
      settingsPanel.preload();
    },
    { timeout: 5000 },
  );
});

// 9. The export, print and rich-copy commands.
registerCommands(
  ...exportCommands({
    text: () => editor.view.state.doc.toString(),
    selection: () => selectedText(editor.view.state),
    fileName: () => session.fileName(),
    readerShown: () => editor.currentMode() === 'read',
    reader: () => document.getElementById('reader'),
    paper: () => settings.pdfPaper.get(),
    setPaper: (paper) => settings.pdfPaper.set(paper),
    whileBusy: (task) => session.whileBusy(task),
    editorFocused: () => editor.view.hasFocus,
    focusEditor: () => editor.view.focus(),
    showNotice,
  }),
);

// 10. Browser preview: the View button and the file-action buttons, which need the file
//     commands. Leaving with unsaved edits asks first.
if (!hasHost()) {
  const actions = Object.assign(document.createElement('span'), { className: 'file-actions' });
  const viewButton = Object.assign(document.createElement('button'), {
    id: 'view-button',
    type: 'button',
    textContent: 'View',
    title: 'View',
  });
  viewButton.setAttribute('aria-haspopup', 'menu');
  viewButton.addEventListener('click', () => openPopupMenu(registry, 'view', viewButton));
  actions.append(viewButton);
  for (const [id, text, title, command, cls] of [
    ['open', 'Open…', 'Open (Ctrl+O)', 'file.open', ''],
    ['save', 'Save', 'Save (Ctrl+S)', 'file.save', 'save'],
    ['save-as', 'Save As…', 'Save As (Ctrl+Shift+S)', 'file.saveAs', ''],
  ] as const) {
    const button = Object.assign(document.createElement('button'), { id, type: 'button', textContent: text, title });
    if (cls) button.className = cls;
    button.addEventListener('click', () => run(command));
    actions.append(button);
  }
  document.getElementById('slot-header-right')?.prepend(actions);
  window.addEventListener('beforeunload', (event) => {
    if (getTitleSession()?.isDirty()) event.preventDefault();
  });
}

// 11. The mode buttons.
for (const mode of ['write', 'read', 'source'] as const) {
  document.getElementById(`mode-${mode}`)?.addEventListener('click', () => run(`view.${mode}`));
}

// 12. The command states follow the settings.
onAnySetting(() => refreshCommands());

// 13. Shortcuts, the starting mode, the title and the command states.
installCommandKeys();
document.body.dataset.mode = 'write';
setMode('write');
updateTitle();
welcome.showWelcomeIfEmpty();
void recent.refreshRecent();
refreshCommands();

// 14. window.__mirn, extended with the editor entry points.
extendMirn({ editor: () => editor.view, raw: () => editor.raw(), setMode, run });

/** The host paints new windows in the page colour before they load. */
function tellHostPageColour(): void {
  if (!hasHost()) return;
  // The built style sheet may shorten colours ("#000").
  const page = readThemeColours()
    .page.toLowerCase()
    .replace(/^#([0-9a-f])([0-9a-f])([0-9a-f])$/, '#$1$1$2$2$3$3');
  if (/^#[0-9a-f]{6}$/.test(page)) void invoke('shell:page_colour', { colour: page }).catch(() => {});
}
