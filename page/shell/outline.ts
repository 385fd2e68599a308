// The outline: a panel listing the document's headings, filtered as the user
// types, that moves the caret (or the reading view) to the chosen heading.

import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { Command } from '../base/shortcuts';
import type { ViewMode } from './layout';
import { openOverlay } from './overlays';
import { focusHome, keepFocus } from '../editor/focus-return';
import './focus.css';

export interface HeadingEntry {
  /** 1-based line in the editor's text. */
  line: number;
  level: number;
  text: string;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const ATX = /^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const SETEXT_RULE = /^ {0,3}(=+|-+) *$/;
// Lines that are list items, quotes or table rows rather than a setext title.
const NOT_SETEXT_TEXT = /^ {0,3}(?:[-*+>|]|\d+[.)](?:[ \t]|$))/;

/** A heading's text without its Markdown marks. */
export function cleanHeadingText(text: string): string {
  // Each rule runs only when its mark is present: outlines of many headings are read on opening.
  if (text.includes('[')) {
    text = text
      .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
      .replace(/!\[([^\]]*)\]\[[^\]]*\]/g, '$1')
      .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
      .replace(/\[([^\]]*)\]\[[^\]]*\]/g, '$1');
  }
  if (text.includes('<')) text = text.replace(/<\/?[A-Za-z][A-Za-z0-9-]*(?:\s[^<>]*)?\/?>/g, '');
  if (text.includes('**') || text.includes('~~') || text.includes('=='))
    text = text.replace(/(\*\*|~~|==)(?=\S)(.+?)\1/g, '$2');
  if (text.includes('_')) text = text.replace(/(?<![\p{L}\p{N}])__(?=\S)(.+?)__(?![\p{L}\p{N}])/gu, '$1');
  if (text.includes('*')) text = text.replace(/\*(?=\S)(.+?)\*/g, '$1');
  if (text.includes('_')) text = text.replace(/(?<![\p{L}\p{N}])_(?=\S)(.+?)_(?![\p{L}\p{N}])/gu, '$1');
  if (text.includes('`')) text = text.replace(/`([^`]+)`/g, '$1');
  return text.trim();
}

/** The first character after up to three spaces (a space when there are more, '' on a blank end). */
function leadChar(line: string): string {
  let i = 0;
  while (i < 3 && line.charCodeAt(i) === 32) i++;
  return line.charAt(i);
}

/** The headings of an editor text (LF line breaks), in order. */
export function headingsOf(text: string): HeadingEntry[] {
  const lines = text.split('\n');
  const out: HeadingEntry[] = [];
  let start = 0;
  if (lines[0] === '---') {
    for (let i = 1; i < lines.length; i++) {
      if (lines[i] === '---' || lines[i] === '...') {
        start = i + 1;
        break;
      }
    }
  }
  let fence = '';
  for (let i = start; i < lines.length; i++) {
    const line = lines[i];
    const lead = leadChar(line);
    const fenceMatch = lead === '`' || lead === '~' ? FENCE.exec(line) : null;
    if (fence) {
      if (fenceMatch && fenceMatch[1][0] === fence) fence = '';
      continue;
    }
    if (fenceMatch) {
      fence = fenceMatch[1][0];
      continue;
    }
    const atx = lead === '#' ? ATX.exec(line) : null;
    if (atx) {
      if (atx[2].trim() !== '') out.push({ line: i + 1, level: atx[1].length, text: cleanHeadingText(atx[2]) });
      continue;
    }
    const next = lines[i + 1];
    if (next === undefined) continue;
    const nextLead = leadChar(next);
    if ((nextLead === '=' || nextLead === '-') && line.trim() !== '' && !NOT_SETEXT_TEXT.test(line)) {
      const rule = SETEXT_RULE.exec(next);
      if (rule) {
        out.push({ line: i + 1, level: rule[1][0] === '=' ? 1 : 2, text: cleanHeadingText(line) });
        i++;
      }
    }
  }
  return out;
}

/** The last entry not after the line, else the first (index into the list). */
export function initialIndex(entries: readonly HeadingEntry[], line: number): number {
  let lo = 0;
  let hi = entries.length - 1;
  let found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (entries[mid].line <= line) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** The entries whose text contains the filter (trimmed, case-insensitive). */
export function filterHeadings(entries: readonly HeadingEntry[], filter: string): readonly HeadingEntry[] {
  const wanted = filter.trim().toLowerCase();
  if (!wanted) return entries;
  return entries.filter((entry) => entry.text.toLowerCase().includes(wanted));
}

export interface OutlineEditor {
  readonly view: EditorView;
  currentMode(): ViewMode;
  scrollToLine(line: number, mode?: ViewMode): void;
}

export interface OutlineOptions {
  app: HTMLElement;
  editor: OutlineEditor;
  reader: () => HTMLElement | null;
  /** Told whenever the panel opens or closes (the command's checked state). */
  onOpenChanged?: () => void;
}

export interface Outline {
  toggleOutline(): void;
  isOpen(): boolean;
  goToHeading(entry: HeadingEntry): void;
  command(): Command;
}

// Only the rows near the list's visible part exist, at a fixed height, so
// that tens of thousands of headings open and filter without a pause.
export const ROW_HEIGHT = 28;
const MARGIN_ROWS = 40;

export function createOutline(options: OutlineOptions): Outline {
  const { app, editor } = options;
  let panel: HTMLElement | null = null;
  let giveBack: () => void = focusHome;
  let closeOverlay: (() => void) | null = null;
  let blurTimer: ReturnType<typeof setTimeout> | null = null;

  const readerShown = () => editor.currentMode() === 'read';

  function close(giveFocus: boolean): void {
    if (!panel) return;
    if (blurTimer !== null) clearTimeout(blurTimer);
    blurTimer = null;
    panel.remove();
    panel = null;
    closeOverlay?.();
    closeOverlay = null;
    options.onOpenChanged?.();
    if (giveFocus) giveBack();
  }

  function goToHeading(entry: HeadingEntry): void {
    close(false);
    if (readerShown()) {
      editor.scrollToLine(entry.line, 'read');
      options.reader()?.focus({ preventScroll: true });
      return;
    }
    const view = editor.view;
    const doc = view.state.doc;
    const line = doc.line(Math.min(Math.max(entry.line, 1), doc.lines));
    view.dispatch({ selection: EditorSelection.cursor(line.to), userEvent: 'select.outline' });
    editor.scrollToLine(line.number);
    view.focus();
  }

  function open(): void {
    const entries = headingsOf(editor.view.state.doc.toString());
    const reference = readerShown() ? 1 : editor.view.state.doc.lineAt(editor.view.state.selection.main.head).number;
    let shown: readonly HeadingEntry[] = entries;
    let selected = initialIndex(entries, reference);
    let from = 0;
    let to = 0;
    const root = document.createElement('div');
    root.className = 'outline';
    root.setAttribute('role', 'dialog');
    root.setAttribute('aria-label', 'Outline');
    const filter = Object.assign(document.createElement('input'), {
      className: 'outline-filter',
      type: 'text',
      placeholder: 'Go to heading',
      autocomplete: 'off',
      spellcheck: false,
    });
    filter.setAttribute('aria-label', 'Filter headings');
    const list = document.createElement('div');
    list.className = 'outline-list';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', 'Headings');
    root.append(filter, list);

    const item = (index: number): HTMLElement => {
      const entry = shown[index];
      const node = document.createElement('div');
      node.className = 'outline-item';
      node.setAttribute('role', 'option');
      node.setAttribute('aria-selected', index === selected ? 'true' : 'false');
      node.dataset.index = String(index);
      node.style.setProperty('--level', String(entry.level - 1));
      node.textContent = entry.text;
      return node;
    };
    const spacer = (rows: number) => {
      const node = document.createElement('div');
      node.setAttribute('aria-hidden', 'true');
      node.style.height = `${rows * ROW_HEIGHT}px`;
      return node;
    };
    const writeRows = (start: number, end: number) => {
      from = start;
      to = end;
      const fragment = document.createDocumentFragment();
      fragment.append(spacer(from));
      for (let i = from; i < to; i++) fragment.append(item(i));
      fragment.append(spacer(shown.length - to));
      list.replaceChildren(fragment);
    };
    // Makes the rows around the visible part again once it nears their edge.
    const layRows = (force = false) => {
      const visible = Math.max(1, Math.ceil(list.clientHeight / ROW_HEIGHT));
      const first = Math.floor(list.scrollTop / ROW_HEIGHT);
      const roomAbove = from === 0 || first - from > MARGIN_ROWS / 4;
      const roomBelow = to === shown.length || to - first - visible > MARGIN_ROWS / 4;
      if (!force && roomAbove && roomBelow) return;
      writeRows(Math.max(0, first - MARGIN_ROWS), Math.min(shown.length, first + visible + MARGIN_ROWS));
    };
    const rowOf = (index: number) => list.querySelector<HTMLElement>(`.outline-item[data-index="${index}"]`);
    const showSelected = () => {
      const top = selected * ROW_HEIGHT;
      if (top < list.scrollTop) list.scrollTop = top;
      else if (top + ROW_HEIGHT > list.scrollTop + list.clientHeight)
        list.scrollTop = top + ROW_HEIGHT - list.clientHeight;
      layRows();
      // Without layout (no height yet) the rows follow the selection itself.
      if (!rowOf(selected))
        writeRows(Math.max(0, selected - MARGIN_ROWS), Math.min(shown.length, selected + MARGIN_ROWS));
    };
    const render = () => {
      selected = Math.min(Math.max(selected, 0), Math.max(shown.length - 1, 0));
      if (shown.length === 0) {
        const empty = document.createElement('div');
        empty.className = 'outline-empty';
        empty.textContent = entries.length ? 'No heading matches.' : 'This document has no headings.';
        list.replaceChildren(empty);
        from = to = 0;
        return;
      }
      list.scrollTop = 0;
      layRows(true);
      showSelected();
    };
    const select = (index: number) => {
      if (!shown.length) return;
      const next = Math.min(Math.max(index, 0), shown.length - 1);
      rowOf(selected)?.setAttribute('aria-selected', 'false');
      selected = next;
      showSelected();
      rowOf(selected)?.setAttribute('aria-selected', 'true');
    };

    list.addEventListener('scroll', () => layRows());
    list.addEventListener('mousedown', (event) => {
      // Keeps the filter focused until the heading is reached.
      event.preventDefault();
      const node = (event.target as Element).closest?.<HTMLElement>('.outline-item');
      const index = Number(node?.dataset.index);
      if (node && shown[index]) goToHeading(shown[index]);
    });
    filter.addEventListener('input', () => {
      shown = filterHeadings(entries, filter.value);
      selected = 0;
      render();
    });
    filter.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        select(selected + (event.key === 'ArrowDown' ? 1 : -1));
      } else if (event.key === 'Enter') {
        event.preventDefault();
        if (shown[selected]) goToHeading(shown[selected]);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        close(true);
      }
    });
    filter.addEventListener('blur', () => {
      if (blurTimer !== null) clearTimeout(blurTimer);
      blurTimer = setTimeout(() => {
        blurTimer = null;
        if (panel === root && !root.contains(document.activeElement)) close(false);
      }, 120);
    });

    panel = root;
    giveBack = keepFocus();
    closeOverlay = openOverlay();
    app.append(root);
    render();
    filter.focus();
    options.onOpenChanged?.();
  }

  const toggleOutline = () => (panel ? close(true) : open());

  return {
    toggleOutline,
    isOpen: () => panel !== null,
    goToHeading,
    command: () => ({
      id: 'view.outline',
      label: 'Outline',
      menu: 'view',
      section: 'outline',
      keys: ['Ctrl+Shift+O'],
      checked: () => panel !== null,
      run: toggleOutline,
    }),
  };
}
