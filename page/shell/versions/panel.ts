// The versions sheet: the versions a document's saves kept, newest first,
// with their size, words and how far each is from the current text; the one
// chosen beside the current text; and what the writer may do with it. The
// same sheet shows the copy a disk change kept, without the list.

import { keepFocusForDialog } from '../../editor/focus-return';
import type { Json } from '../../host';
import { decodeDocument, type DocumentSource } from '../document/codec';
import { comparable, compareInPieces, wordCountInPieces, type Comparison } from './compare';
import { comparisonRows } from './rows';
import { changeSummary, moveToChange, renderComparison } from './view';

export interface VersionEntry {
  id: string;
  savedMs: number;
  size: number;
}

export interface PanelHost {
  invoke<T = unknown>(name: string, args?: Record<string, Json>, options?: { acceptText?: boolean }): Promise<T>;
}

export interface PanelOptions {
  host: PanelHost;
  fileName(): string;
  hasFile(): boolean;
  /** The writer's text as it is now (raw). */
  currentRaw(): string;
  keepingOn(): boolean;
  /** Puts a text (raw) into the editor as one edit; false when it could not. */
  restore(raw: string, what: string): boolean;
  /** The text on the clipboard; rejects with a sentence. */
  copy(text: string): Promise<void>;
  afterClose(): void;
  now?: () => Date;
}

export interface VersionsPanel {
  openVersions(): Promise<void>;
  openCopy(path: string): Promise<void>;
  close(): void;
  isOpen(): boolean;
  readonly element: HTMLDialogElement;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number) => String(n).padStart(2, '0');

/** "Today, 14:05", "Yesterday, 09:12", "3 Mar 2025, 14:05" (local time). */
export function versionTime(savedMs: number, now: Date): string {
  const at = new Date(savedMs);
  const time = `${two(at.getHours())}:${two(at.getMinutes())}`;
  const day = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((day(now) - day(at)) / 86_400_000);
  if (days === 0) return `Today, ${time}`;
  if (days === 1) return `Yesterday, ${time}`;
  return `${at.getDate()} ${MONTHS[at.getMonth()]} ${at.getFullYear()}, ${time}`;
}

/** "812 bytes", "12 KB", "3.4 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  const [value, unit] = bytes < 1 << 20 ? [bytes / 1024, 'KB'] : [bytes / (1 << 20), 'MB'];
  return `${value < 10 ? value.toFixed(1).replace(/\.0$/, '') : Math.round(value)} ${unit}`;
}

const words = (n: number) => `${n.toLocaleString('en-US')} ${n === 1 ? 'word' : 'words'}`;
/** The list's measure of a version against the current text. */
export const distanceText = (c: Comparison) =>
  `+${c.added.toLocaleString('en-US')} −${c.removed.toLocaleString('en-US')}`;

// Versions up to this size are measured for the list on their own; larger
// ones when chosen.
const MEASURE_BY_ITSELF = 4 << 20;

export const NOT_TEXT_VERSION = 'This version is not UTF-8 or UTF-16 text, so Mirn cannot show it.';

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

function el<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  cls?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}
function button(doc: Document, text: string, cls?: string): HTMLButtonElement {
  const b = el(doc, 'button', cls, text);
  b.type = 'button';
  return b;
}

interface Measured {
  raw: string;
  words: number;
  comparison?: Comparison;
}

export function createVersionsPanel(doc: Document, options: PanelOptions): VersionsPanel {
  const now = options.now ?? (() => new Date());
  const dialog = el(doc, 'dialog', 'settings-sheet versions-sheet');
  dialog.id = 'versions';
  dialog.setAttribute('aria-labelledby', 'versions-title');
  const top = el(doc, 'div', 'set-top versions-top');
  const title = el(doc, 'h2', 'versions-title');
  title.id = 'versions-title';
  const closeButton = button(doc, '×', 'set-close');
  closeButton.setAttribute('aria-label', 'Close versions');
  closeButton.title = 'Close (Escape)';
  closeButton.addEventListener('click', () => close());
  top.append(title, closeButton);

  const main = el(doc, 'div', 'set-main');
  const side = el(doc, 'div', 'versions-side');
  const list = el(doc, 'ol', 'versions-list');
  list.setAttribute('aria-label', 'Kept versions, newest first');
  const empty = el(doc, 'p', 'versions-empty');
  const forget = el(doc, 'div', 'versions-forget');
  side.append(list, empty, forget);
  const pane = el(doc, 'section', 'versions-pane');
  pane.setAttribute('aria-labelledby', 'versions-chosen');
  const chosenTitle = el(doc, 'h3', 'versions-chosen');
  chosenTitle.id = 'versions-chosen';
  const summary = el(doc, 'p', 'versions-summary');
  summary.setAttribute('aria-live', 'polite');
  const actions = el(doc, 'div', 'versions-actions');
  const restoreButton = button(doc, 'Restore this version', 'save versions-restore');
  const copyButton = button(doc, 'Copy', 'versions-copy');
  const openButton = button(doc, 'Open as New Document', 'versions-open');
  const previousButton = button(doc, 'Previous change', 'versions-step');
  const nextButton = button(doc, 'Next change', 'versions-step');
  actions.append(restoreButton, copyButton, openButton, previousButton, nextButton);
  // What the actions did, told inside the sheet: the page's notice line is behind it.
  const said = el(doc, 'p', 'versions-said');
  said.setAttribute('role', 'status');
  const comparisonSlot = el(doc, 'div', 'versions-comparison');
  pane.append(chosenTitle, summary, actions, said, comparisonSlot);
  main.append(side, pane);
  dialog.append(top, main);
  doc.body.append(dialog);

  let entries: VersionEntry[] = [];
  const measured = new Map<string, Measured>();
  let current = '';
  // What is shown beside the current text: a version's id, or a copy's path.
  let chosen: { id: string | null; label: string; raw: string } | null = null;
  let run = 0;
  let comparing: AbortController | null = null;
  let measuring: AbortController | null = null;
  let copyMode = false;

  const isOpen = () => dialog.open;

  function close(): void {
    if (dialog.open) dialog.close();
  }
  dialog.addEventListener('close', () => {
    run++;
    comparing?.abort();
    measuring?.abort();
    measured.clear();
    // A large comparison is not kept alive unseen.
    comparisonSlot.replaceChildren();
    options.afterClose();
  });
  // Keys in the sheet are the sheet's.
  dialog.addEventListener('keydown', (event) => event.stopPropagation());

  const decode = (bytes: DocumentSource): string | null => {
    try {
      return decodeDocument(bytes).text;
    } catch {
      return null;
    }
  };

  async function readVersion(id: string): Promise<Measured | null> {
    const known = measured.get(id);
    if (known) return known;
    const raw = decode(await options.host.invoke<DocumentSource>('read_version', { id }, { acceptText: true }));
    if (raw === null) return null;
    const entry = { raw, words: await wordCountInPieces(comparable(raw)) };
    measured.set(id, entry);
    return entry;
  }

  function itemText(entry: VersionEntry): [string, string] {
    const m = measured.get(entry.id);
    const facts = [sizeText(entry.size)];
    if (m) {
      facts.push(words(m.words));
      if (m.comparison) facts.push(distanceText(m.comparison));
    } else if (notText.has(entry.id)) facts.push('not text');
    return [versionTime(entry.savedMs, now()), facts.join(' · ')];
  }
  const notText = new Set<string>();

  function fillItem(item: HTMLButtonElement, entry: VersionEntry): void {
    const [when, facts] = itemText(entry);
    item.replaceChildren(el(doc, 'span', 'versions-when', when), el(doc, 'span', 'versions-facts', facts));
  }

  function refreshItems(): void {
    for (const item of list.querySelectorAll<HTMLButtonElement>('button[data-id]')) {
      const entry = entries.find((e) => e.id === item.dataset.id);
      if (entry) fillItem(item, entry);
      item.setAttribute('aria-current', String(chosen?.id === entry?.id));
    }
  }

  function renderList(): void {
    list.replaceChildren();
    for (const entry of entries) {
      const li = el(doc, 'li');
      const item = button(doc, '', 'versions-item');
      item.dataset.id = entry.id;
      fillItem(item, entry);
      item.addEventListener('click', () => void choose(entry));
      li.append(item);
      list.append(li);
    }
    list.hidden = entries.length === 0;
    const name = options.fileName();
    const off = options.keepingOn() ? '' : ' Keeping earlier versions is turned off in Settings.';
    empty.textContent = !options.hasFile()
      ? `${name} has no file yet. Once it is saved, every later save keeps the version it replaces.${off}`
      : `No earlier versions of ${name} are kept yet. Every save keeps the version it replaces.${off}`;
    empty.hidden = entries.length > 0;
    renderForget(false);
  }

  function renderForget(asking: boolean): void {
    forget.replaceChildren();
    if (entries.length === 0) return;
    if (!asking) {
      const ask = button(doc, 'Forget These Versions', 'versions-forget-button');
      ask.addEventListener('click', () => {
        renderForget(true);
        forget.querySelector<HTMLButtonElement>('.versions-cancel')?.focus();
      });
      forget.append(ask);
      return;
    }
    const question = el(
      doc,
      'p',
      'versions-question',
      `Forget the ${entries.length === 1 ? 'version' : `${entries.length} versions`} Mirn kept of ${options.fileName()}? ` +
        'Drafts and copies of changed files stay.',
    );
    question.id = 'versions-question';
    const yes = button(doc, 'Forget', 'versions-confirm');
    const no = button(doc, 'Cancel', 'versions-cancel');
    yes.setAttribute('aria-describedby', question.id);
    no.addEventListener('click', () => {
      renderForget(false);
      forget.querySelector<HTMLButtonElement>('button')?.focus();
    });
    yes.addEventListener('click', async () => {
      try {
        await options.host.invoke('forget_versions');
      } catch (err) {
        question.textContent = messageOf(err);
        return;
      }
      await loadList();
      closeButton.focus();
    });
    forget.append(question, el(doc, 'div', 'dialog-actions', undefined));
    forget.lastElementChild!.append(no, yes);
  }

  function showChosen(label: string, summaryText: string): void {
    chosenTitle.textContent = label;
    summary.textContent = summaryText;
    said.textContent = '';
  }
  const say = (text: string) => (said.textContent = text);

  function setActions(enabled: boolean): void {
    restoreButton.disabled = !enabled;
    copyButton.disabled = !enabled;
    openButton.disabled = !enabled;
    openButton.hidden = copyMode;
  }

  /** Compares a text with the current one and shows it; gives false when stopped. */
  async function compareAndShow(
    raw: string,
    labels: { earlier: string; name: string },
    mine: number,
  ): Promise<Comparison | null> {
    comparing?.abort();
    const stop = (comparing = new AbortController());
    comparisonSlot.replaceChildren(el(doc, 'p', 'versions-wait', 'Comparing…'));
    let result: Comparison;
    try {
      result = await compareInPieces(raw, current, { signal: stop.signal });
    } catch (err) {
      if (!stop.signal.aborted && mine === run)
        comparisonSlot.replaceChildren(el(doc, 'p', 'versions-wait', messageOf(err)));
      return null;
    }
    if (mine !== run) return null;
    const rows = comparisonRows(result.parts);
    comparisonSlot.replaceChildren(
      renderComparison(doc, rows, { earlier: labels.earlier, later: 'Current text', name: labels.name }),
    );
    const changes = rows.filter((row) => row.kind === 'change').length;
    previousButton.disabled = nextButton.disabled = changes === 0;
    return result;
  }

  async function choose(entry: VersionEntry): Promise<void> {
    const mine = ++run;
    measuring?.abort();
    const label = versionTime(entry.savedMs, now());
    chosen = { id: entry.id, label, raw: '' };
    refreshItems();
    setActions(false);
    showChosen(label, `${sizeText(entry.size)}`);
    let version: Measured | null;
    try {
      version = await readVersion(entry.id);
    } catch (err) {
      if (mine !== run) return;
      comparisonSlot.replaceChildren(el(doc, 'p', 'versions-wait', messageOf(err)));
      return;
    }
    if (mine !== run) return;
    if (!version) {
      notText.add(entry.id);
      refreshItems();
      comparisonSlot.replaceChildren(el(doc, 'p', 'versions-wait', NOT_TEXT_VERSION));
      return;
    }
    chosen.raw = version.raw;
    setActions(true);
    const result = await compareAndShow(
      version.raw,
      { earlier: label, name: `${label} beside the current text` },
      mine,
    );
    if (!result || mine !== run) return;
    version.comparison = result;
    showChosen(
      label,
      `${sizeText(entry.size)}, ${words(version.words)}. Since then: ${changeSummary(result.added, result.removed).toLowerCase()}.`,
    );
    refreshItems();
    void measureTheRest(mine);
  }

  // The list's figures, one version at a time, while nothing else is compared.
  async function measureTheRest(mine: number): Promise<void> {
    measuring?.abort();
    const stop = (measuring = new AbortController());
    for (const entry of entries) {
      if (mine !== run) return;
      if (measured.get(entry.id)?.comparison || notText.has(entry.id) || entry.size > MEASURE_BY_ITSELF) continue;
      try {
        const version = await readVersion(entry.id);
        if (!version) {
          notText.add(entry.id);
        } else if (mine === run) {
          version.comparison = await compareInPieces(version.raw, current, { signal: stop.signal });
        }
      } catch {
        continue;
      }
      if (mine === run) refreshItems();
    }
  }

  async function loadList(): Promise<void> {
    const mine = ++run;
    copyMode = false;
    side.hidden = false;
    chosen = null;
    comparisonSlot.replaceChildren();
    showChosen('', '');
    setActions(false);
    previousButton.disabled = nextButton.disabled = true;
    let listed: VersionEntry[] = [];
    let failure = '';
    try {
      listed = await options.host.invoke<VersionEntry[]>('list_versions');
    } catch (err) {
      failure = messageOf(err);
    }
    if (mine !== run) return;
    entries = Array.isArray(listed) ? listed.filter((e) => e && typeof e.id === 'string') : [];
    renderList();
    if (failure) empty.textContent = failure;
    pane.hidden = entries.length === 0;
    if (entries.length > 0) {
      // The newest is the one a writer who saved over their text wants back.
      void choose(entries[0]);
      list.querySelector<HTMLButtonElement>('button')?.focus();
    }
  }

  function show(): void {
    current = options.currentRaw();
    if (!dialog.open) {
      keepFocusForDialog(dialog);
      dialog.showModal();
    }
  }

  async function openVersions(): Promise<void> {
    title.textContent = `Versions of ${options.fileName()}`;
    show();
    closeButton.focus();
    await loadList();
  }

  async function openCopy(path: string): Promise<void> {
    const mine = ++run;
    copyMode = true;
    title.textContent = `${options.fileName()} as it is on disk`;
    side.hidden = true;
    pane.hidden = false;
    chosen = null;
    setActions(false);
    showChosen('The copy Mirn kept of the file on disk', '');
    show();
    closeButton.focus();
    let raw: string | null;
    try {
      raw = decode(await options.host.invoke<DocumentSource>('read_copy', { path }, { acceptText: true }));
    } catch (err) {
      if (mine === run) comparisonSlot.replaceChildren(el(doc, 'p', 'versions-wait', messageOf(err)));
      return;
    }
    if (mine !== run) return;
    if (raw === null) {
      comparisonSlot.replaceChildren(el(doc, 'p', 'versions-wait', NOT_TEXT_VERSION));
      return;
    }
    chosen = { id: null, label: 'the copy on disk', raw };
    setActions(true);
    const result = await compareAndShow(raw, { earlier: 'On disk', name: 'The file on disk beside your text' }, mine);
    if (result && mine === run)
      summary.textContent = `Your text against it: ${changeSummary(result.added, result.removed).toLowerCase()}.`;
    restoreButton.focus();
  }

  // Up and Down move through the list of versions.
  list.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const items = [...list.querySelectorAll<HTMLButtonElement>('button')];
    const at = items.indexOf(doc.activeElement as HTMLButtonElement);
    const next = items[at + (event.key === 'ArrowDown' ? 1 : -1)];
    if (at < 0 || !next) return;
    event.preventDefault();
    next.focus();
  });
  restoreButton.addEventListener('click', () => {
    if (!chosen) return;
    const what = chosen.id === null ? chosen.label : `the version of ${chosen.label}`;
    if (options.restore(chosen.raw, what)) close();
  });
  copyButton.addEventListener('click', async () => {
    if (!chosen) return;
    const what = chosen.id === null ? 'The copy on disk' : `The version of ${chosen.label}`;
    try {
      await options.copy(comparable(chosen.raw));
      say(`${what} is on the clipboard.`);
    } catch (err) {
      say(messageOf(err));
    }
  });
  openButton.addEventListener('click', async () => {
    if (!chosen?.id) return;
    try {
      await options.host.invoke('open_version', { id: chosen.id });
      say(`The version of ${chosen.label} is open in a new window.`);
    } catch (err) {
      say(messageOf(err));
    }
  });
  const step = (direction: 1 | -1) => {
    const table = comparisonSlot.querySelector('table');
    if (table) moveToChange(table, direction);
  };
  previousButton.addEventListener('click', () => step(-1));
  nextButton.addEventListener('click', () => step(1));

  return { openVersions, openCopy, close, isOpen, element: dialog };
}
