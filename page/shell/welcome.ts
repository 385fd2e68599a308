// What a window shows without a document, the recent documents, the About
// box, the update notice, the command-line help and the preview's sample text.

import { keepFocusForDialog } from '../editor/focus-return';
import type { Json } from '../host';
import { appendShortcutHint, type Command } from '../base/shortcuts';
import type { SettingsRow } from '../base/settings-rows';
import { listenerSet } from '../base/listeners';

export interface RecentEntry {
  path: string;
  name: string;
  exists: boolean;
}

export interface WelcomeHost {
  present: boolean;
  invoke<T = unknown>(name: string, args?: Record<string, Json>): Promise<T>;
}

export const SAMPLE_NAME = 'A little room to think.md';
export const SAMPLE_TEXT = [
  '# A little room to think',
  '',
  'Every good idea starts with a few words. This is a place to find yours.',
  '',
  '## Make yourself at home',
  '',
  'Write a note, shape a thought, or open something you have been working on. Your words stay in a plain Markdown file, ready to go wherever you do.',
  '',
  '> Keep the thought. Lose the noise.',
  '',
  'Try **a little emphasis**, a [useful link](https://commonmark.org/), or a list:',
  '',
  '- One file at a time',
  '- A quiet space to write',
  '- [ ] A clearer view when you read',
  '',
  '## The next sentence is yours',
  '',
].join('\n');

const folderOf = (path: string) => path.replace(/[\\/][^\\/]*$/, '');
/**
 * A path as shown: the host carries a byte of a name that is not UTF-8 as a
 * character of U+F780 to U+F7FF, which shows as the replacement character.
 * The path itself goes back to the host unchanged.
 */
export const shownPath = (path: string) => path.replace(/[\uf780-\uf7ff]/g, '\ufffd');

// A long folder is cut at its start: the style sheet lays the span out right
// to left for that. Isolated as left-to-right text, the path keeps its
// characters in order, its leading slash and any right-to-left names included.
export const isolatedPath = (path: string) => `\u2066${path}\u2069`;

function el<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  props: Record<string, string> = {},
  children: (Node | string)[] = [],
) {
  const node = doc.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

const kbd = (doc: Document, text: string) => el(doc, 'kbd', { text });
const withShortcut = (button: HTMLElement, shortcut: string) => (appendShortcutHint(button, shortcut), button);

/** The welcome section, hidden, appended inside `page`. */
export function buildWelcome(doc: Document, run: (id: string) => void): HTMLElement {
  const newButton = withShortcut(
    el(doc, 'button', { type: 'button', id: 'welcome-new', class: 'save' }, ['New Document']),
    'Ctrl+N',
  );
  const openButton = withShortcut(el(doc, 'button', { type: 'button', id: 'welcome-open' }, ['Open…']), 'Ctrl+O');
  newButton.addEventListener('click', () => run('file.new'));
  openButton.addEventListener('click', () => run('file.open'));
  const intro = el(doc, 'dl', { class: 'welcome-intro' });
  for (const [term, key, text] of [
    ['Write', 'Ctrl+1', 'Your words with the formatting showing and the marks out of sight.'],
    ['Read', 'Ctrl+2', 'The finished page, to read it the way someone else will.'],
    ['Settings', 'Ctrl+,', 'Page colour, type, line width, and what Mirn shows when it starts.'],
  ]) {
    intro.append(el(doc, 'dt', {}, [term, ' ', kbd(doc, key)]), el(doc, 'dd', { text }));
  }
  const section = el(doc, 'section', { id: 'welcome', class: 'welcome', 'aria-label': 'Welcome' }, [
    el(doc, 'h1', { text: 'Mirn' }),
    el(doc, 'p', { class: 'welcome-mirn', text: 'One plain Markdown file, a quiet page to write it on.' }),
    el(doc, 'div', { class: 'welcome-actions' }, [newButton, openButton]),
    el(doc, 'div', { id: 'welcome-recent', class: 'welcome-recent', hidden: '' }, [
      el(doc, 'h2', { text: 'Recent' }),
      el(doc, 'ul'),
    ]),
    intro,
  ]);
  section.hidden = true;
  doc.getElementById('page')?.append(section);
  return section;
}

/** The recent list, shared by the welcome screen and the native menu. */
export function createRecent(host: WelcomeHost) {
  let list: RecentEntry[] = [];
  let text = '[]';
  const listeners = listenerSet();

  function replace(next: RecentEntry[]): void {
    const nextText = JSON.stringify(next);
    if (nextText === text) return;
    list = next;
    text = nextText;
    listeners.call();
  }

  async function refreshRecent(): Promise<void> {
    if (!host.present) return;
    try {
      const next = await host.invoke<RecentEntry[]>('recent_list');
      if (Array.isArray(next)) replace(next);
    } catch {
      // The previous list stays.
    }
  }

  return {
    entries: () => list,
    refreshRecent,
    onRecentChanged: listeners.add,
    async clear(): Promise<void> {
      await host.invoke('recent_clear').catch(() => {});
      await refreshRecent();
    },
  };
}
export type Recent = ReturnType<typeof createRecent>;

export interface OpenRecentOptions {
  host: WelcomeHost;
  recent: Recent;
  openPath(path: string): Promise<void>;
  showNotice(text: string, timeoutMs?: number): void;
}

export async function openRecent(options: OpenRecentOptions, entry: RecentEntry): Promise<void> {
  const { host, recent } = options;
  if (!entry.exists) {
    let back = false;
    try {
      const fresh = await host.invoke<RecentEntry[]>('recent_list');
      back = Array.isArray(fresh) && fresh.some((e) => e.path === entry.path && e.exists);
    } catch {
      back = false;
    }
    if (!back) {
      await host.invoke('recent_remove', { path: entry.path }).catch(() => {});
      options.showNotice(`${entry.name} is no longer there. It has been removed from Recent.`, 6000);
      await recent.refreshRecent();
      return;
    }
  }
  await options.openPath(entry.path);
}

/** The welcome list's rows; texts go in as text, never as markup. */
export function fillRecentList(
  doc: Document,
  entries: readonly RecentEntry[],
  open: (entry: RecentEntry) => void,
): void {
  const box = doc.getElementById('welcome-recent');
  const ul = box?.querySelector('ul');
  if (!box || !ul) return;
  box.hidden = entries.length === 0;
  ul.replaceChildren(
    ...entries.map((entry, i) => {
      const button = el(
        doc,
        'button',
        {
          type: 'button',
          class: entry.exists ? 'recent-file' : 'recent-file missing',
          'data-i': String(i),
          title: entry.exists ? shownPath(entry.path) : `${shownPath(entry.path)} (no longer there)`,
        },
        [
          el(doc, 'span', { class: 'recent-name', text: entry.name }),
          el(doc, 'span', {
            class: 'recent-folder',
            text: entry.exists ? isolatedPath(shownPath(folderOf(entry.path))) : 'No longer there',
          }),
        ],
      );
      button.addEventListener('click', () => open(entry));
      return el(doc, 'li', {}, [button]);
    }),
  );
}

export interface WelcomeOptions {
  hasDocument(): boolean;
  recent: Recent;
  open(entry: RecentEntry): void;
}

/** Shows the welcome screen exactly while no document is shown. */
export function createWelcome(doc: Document, options: WelcomeOptions) {
  function showWelcomeIfEmpty(): void {
    const empty = !options.hasDocument();
    doc.body.dataset.welcome = String(empty);
    const section = doc.getElementById('welcome');
    if (!section) return;
    section.hidden = !empty;
    if (!empty) return;
    fillRecentList(doc, options.recent.entries(), options.open);
    requestAnimationFrame(() => {
      const button = doc.getElementById('welcome-new');
      if (!button || section.hidden) return;
      button.focus({ preventScroll: true, focusVisible: false } as FocusOptions);
    });
  }
  options.recent.onRecentChanged(() => {
    if (!options.hasDocument()) fillRecentList(doc, options.recent.entries(), options.open);
  });
  return { showWelcomeIfEmpty };
}

// ---- About ----

export function buildAbout(doc: Document): HTMLDialogElement {
  const dialog = el(doc, 'dialog', { id: 'about', 'aria-labelledby': 'about-title' });
  const ok = el(doc, 'button', { type: 'button', id: 'about-close', class: 'save', text: 'OK' });
  ok.addEventListener('click', () => dialog.close());
  dialog.append(
    el(doc, 'h2', { id: 'about-title', text: 'Mirn' }),
    el(doc, 'p', { id: 'about-version' }),
    el(doc, 'p', {}, ['A quiet place to write Markdown.', el(doc, 'br'), 'Mirn for Linux, made by Vaun.']),
    el(doc, 'p', { id: 'about-data', class: 'about-data' }),
    el(doc, 'ul', { id: 'about-folders', class: 'about-data about-folders' }),
    el(doc, 'div', { class: 'dialog-actions' }, [ok]),
  );
  doc.body.append(dialog);
  return dialog;
}

export interface AboutSource {
  present: boolean;
  version(): Promise<string>;
  dataFolder(): Promise<string>;
}

/** What the data folder holds, as About lists it. */
export const DATA_FOLDERS: readonly [string, string][] = [
  ['drafts', 'unsaved drafts'],
  ['versions', 'copies of files that changed on disk'],
  ['history', 'the earlier versions every save keeps (File › Versions…)'],
];

export async function showAbout(doc: Document, source: AboutSource): Promise<void> {
  const ask = (q: () => Promise<string>) =>
    q().then(
      (v) => (typeof v === 'string' ? v : ''),
      () => '',
    );
  const [version, folder] = source.present
    ? await Promise.all([ask(source.version), ask(source.dataFolder)])
    : ['browser preview', ''];
  const versionLine = doc.getElementById('about-version');
  if (versionLine) versionLine.textContent = version ? `Version ${version}` : '';
  const dataLine = doc.getElementById('about-data');
  if (dataLine) dataLine.textContent = folder ? `Unsaved drafts and copies of changed files are kept in ${folder}` : '';
  const folders = doc.getElementById('about-folders');
  if (folders) {
    folders.replaceChildren(
      ...(folder ? DATA_FOLDERS : []).map(([name, what]) => el(doc, 'li', { text: `${folder}/${name}: ${what}` })),
    );
    folders.hidden = !folder;
  }
  const dialog = doc.getElementById('about') as HTMLDialogElement | null;
  if (dialog && !dialog.open) {
    keepFocusForDialog(dialog);
    dialog.showModal();
    doc.getElementById('about-close')?.focus();
  }
}

// ---- update notice ----

export const DAY_MS = 86_400_000;

/** Due once a day, and at once when the clock went back. */
export function updateCheckDue(enabled: boolean, last: number, now: number): boolean {
  return enabled && (now - last >= DAY_MS || now < last);
}

export interface UpdateOptions {
  host: WelcomeHost;
  enabled(): boolean;
  last(): number;
  setLast(ms: number): void;
  showNotice(text: string, timeoutMs?: number): void;
}

export async function checkForUpdate(options: UpdateOptions, now: number): Promise<void> {
  if (!options.host.present || !updateCheckDue(options.enabled(), options.last(), now)) return;
  options.setLast(now);
  let result: { version?: unknown; url?: unknown } | null = null;
  try {
    result = await options.host.invoke('check_update');
  } catch {
    result = null;
  }
  if (!result || typeof result.version !== 'string' || typeof result.url !== 'string') return;
  const place = result.url.replace(/^https:\/\//, '').replace(/\/$/, '');
  options.showNotice(`Mirn ${result.version} is available from ${place}.`, 15000);
}

// ---- command-line help ----

/** How to start Mirn from a terminal: installed, it is the `mirn` command; a build runs from its source folder. */
export const CLI_ROWS: readonly (readonly [string, string])[] = [
  ['Installed Mirn', 'mirn "My notes.md"'],
  ['A build, in its source folder', './build/mirn "My notes.md"'],
  ['Build and start, in the source folder', 'make run FILES="My notes.md"'],
];

export function buildCommandLineHelp(doc: Document, writeClipboard: (text: string) => Promise<void>): HTMLElement {
  const box = el(doc, 'div', { class: 'cli-help' });
  box.append(
    el(doc, 'p', {
      text: 'Open a file in Mirn from a terminal. An installed Mirn is the mirn command on your PATH; a build runs from its source folder.',
    }),
  );
  for (const [name, command] of CLI_ROWS) {
    const copy = el(doc, 'button', { type: 'button', class: 'cli-copy', text: 'Copy' });
    copy.addEventListener('click', async () => {
      try {
        await writeClipboard(command);
        copy.textContent = 'Copied';
      } catch {
        copy.textContent = 'Select and copy';
      }
      setTimeout(() => (copy.textContent = 'Copy'), 1500);
    });
    box.append(
      el(doc, 'div', { class: 'cli-row' }, [
        el(doc, 'span', { class: 'cli-name', text: name }),
        el(doc, 'code', { class: 'cli-code', text: command }),
        copy,
      ]),
    );
  }
  box.append(el(doc, 'p', { text: 'Paths are taken from the folder the terminal is in.' }));
  return box;
}

// ---- commands ----

export function helpCommands(actions: { shortcuts(): void; about(): void }): Command[] {
  return [
    {
      id: 'help.shortcuts',
      label: 'Keyboard Shortcuts',
      menu: 'help',
      section: 'shortcuts',
      keys: ['Ctrl+/'],
      run: actions.shortcuts,
    },
    { id: 'help.about', label: 'About Mirn', menu: 'help', section: 'about', run: actions.about },
  ];
}

export function recentCommands(recent: Recent): Command[] {
  return [
    {
      id: 'file.recent.clear',
      label: 'Clear Menu',
      menu: 'file',
      section: 'open',
      submenu: 'Open Recent',
      enabled: () => recent.entries().length > 0,
      run: () => recent.clear(),
    },
  ];
}

/** The "Open Recent" items of the native menu. */
export function recentMenuItems(entries: readonly RecentEntry[]) {
  if (entries.length === 0) return [{ text: 'No recent files', enabled: false, index: -1 }];
  return entries.map((e, index) => ({ text: e.exists ? e.name : `${e.name} (missing)`, enabled: true, index }));
}

/** The General pane's rows for starting, the command line and updates. */
export function welcomeSettingsRows(writeClipboard: (text: string) => Promise<void>): SettingsRow[] {
  return [
    {
      pane: 'general',
      section: 'When no document is open',
      label: 'On start',
      kind: 'choice',
      display: 'radio',
      setting: 'startup',
      order: 300,
      options: [
        { value: 'welcome', label: 'Show the welcome screen' },
        { value: 'new', label: 'Start a new document' },
        { value: 'open', label: 'Ask for a file' },
      ],
    },
    {
      pane: 'general',
      section: 'Command line',
      id: 'commandLine',
      kind: 'custom',
      wide: true,
      order: 400,
      render: (control) => void control.append(buildCommandLineHelp(control.ownerDocument, writeClipboard)),
    },
    {
      pane: 'general',
      section: 'Updates',
      label: 'Check for updates automatically',
      kind: 'toggle',
      setting: 'updateCheck',
      order: 500,
    },
  ];
}
