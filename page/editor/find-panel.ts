// The find and replace panel: CodeMirror's search, in the page's own words
// and look, with a count of the matches.

import {
  closeSearchPanel,
  findNext,
  findPrevious,
  getSearchQuery,
  replaceAll,
  replaceNext,
  SearchQuery,
  selectMatches,
  setSearchQuery,
} from '@codemirror/search';
import type { EditorState, Text } from '@codemirror/state';
import { runScopeHandlers, type EditorView, type Panel, type ViewUpdate } from '@codemirror/view';

/** Counting stops here, so that a very common word in a long file costs little. */
export const COUNT_LIMIT = 10_000;
/** Counting waits this long after the last change of text or query. */
export const COUNT_DELAY_MS = 80;

export interface MatchCount {
  /** Where the matches start, in order; at most COUNT_LIMIT of them. */
  starts: number[];
  ends: number[];
  /** More than COUNT_LIMIT. */
  more: boolean;
}

export function countMatches(query: SearchQuery, doc: Text): MatchCount {
  const count: MatchCount = { starts: [], ends: [], more: false };
  if (!query.search || !query.valid) return count;
  const cursor = query.getCursor(doc);
  for (let next = cursor.next(); !next.done; next = cursor.next()) {
    if (count.starts.length === COUNT_LIMIT) {
      count.more = true;
      break;
    }
    count.starts.push(next.value.from);
    count.ends.push(next.value.to);
  }
  return count;
}

/** "3 of 12" while the selection is a match, "12 matches" otherwise, "No matches" for none. */
export function countText(count: MatchCount, state: EditorState): string {
  const total = count.starts.length;
  if (total === 0) return 'No matches';
  const totalText = `${total.toLocaleString('en')}${count.more ? '+' : ''}`;
  const { from, to } = state.selection.main;
  // The matches are in order: the one at the selection is found by halving.
  let low = 0;
  let high = total - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (count.starts[mid] < from) low = mid + 1;
    else if (count.starts[mid] > from) high = mid - 1;
    else {
      if (count.ends[mid] === to) return `${(mid + 1).toLocaleString('en')} of ${totalText}`;
      break;
    }
  }
  return `${totalText} ${total === 1 && !count.more ? 'match' : 'matches'}`;
}

function element<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  attrs: Record<string, string>,
  children: (Node | string)[] = [],
) {
  const node = doc.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) node.setAttribute(key, value);
  node.append(...children);
  return node;
}

class FindPanel implements Panel {
  readonly dom: HTMLElement;
  readonly top = true;
  private query: SearchQuery;
  private readonly searchField: HTMLInputElement;
  private readonly replaceField: HTMLInputElement;
  private readonly caseField: HTMLInputElement;
  private readonly reField: HTMLInputElement;
  private readonly wordField: HTMLInputElement;
  private readonly countLine: HTMLElement;
  private count: { query: SearchQuery; doc: Text; result: MatchCount } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly view: EditorView) {
    const doc = view.dom.ownerDocument;
    this.query = getSearchQuery(view.state);
    const commit = () => this.commit();
    const field = (name: string, label: string, value: string) => {
      const input = element(doc, 'input', {
        type: 'text',
        name,
        placeholder: label,
        'aria-label': label,
        class: 'find-field',
        form: '',
      });
      input.value = value;
      input.addEventListener('input', commit);
      input.addEventListener('change', commit);
      return input;
    };
    const option = (name: string, checked: boolean) => {
      const box = element(doc, 'input', { type: 'checkbox', name, form: '' });
      box.checked = checked;
      box.addEventListener('change', commit);
      return box;
    };
    const button = (name: string, label: string, run: (view: EditorView) => unknown, title = label) => {
      const b = element(doc, 'button', { type: 'button', name, title }, [label]);
      b.addEventListener('click', () => run(view));
      return b;
    };
    this.searchField = field('search', 'Find', this.query.search);
    this.searchField.setAttribute('main-field', 'true');
    this.replaceField = field('replace', 'Replace', this.query.replace);
    this.caseField = option('case', this.query.caseSensitive);
    this.reField = option('re', this.query.regexp);
    this.wordField = option('word', this.query.wholeWord);
    this.countLine = element(doc, 'span', { class: 'find-count', role: 'status' });
    const label = (box: HTMLInputElement, text: string) => element(doc, 'label', {}, [box, text]);
    const close = element(
      doc,
      'button',
      { type: 'button', name: 'close', class: 'find-close', 'aria-label': 'Close', title: 'Close (Escape)' },
      ['×'],
    );
    close.addEventListener('click', () => closeSearchPanel(view));

    this.dom = element(doc, 'div', { class: 'cm-find', role: 'search', 'aria-label': 'Find and replace' }, [
      element(doc, 'div', { class: 'find-row' }, [
        this.searchField,
        this.countLine,
        button('next', 'Next', findNext, 'Next (Enter)'),
        button('prev', 'Previous', findPrevious, 'Previous (Shift+Enter)'),
        button('select', 'All', selectMatches, 'Select all matches'),
        element(doc, 'span', { class: 'find-options' }, [
          label(this.caseField, 'Match case'),
          label(this.reField, 'Regular expression'),
          label(this.wordField, 'Whole word'),
        ]),
        close,
      ]),
      element(doc, 'div', { class: 'find-row' }, [
        this.replaceField,
        button('replace', 'Replace', replaceNext),
        button('replaceAll', 'Replace All', replaceAll),
      ]),
    ]);
    this.dom.addEventListener('keydown', (event) => this.keydown(event));
    this.recount();
  }

  private commit(): void {
    const query = new SearchQuery({
      search: this.searchField.value,
      caseSensitive: this.caseField.checked,
      regexp: this.reField.checked,
      wholeWord: this.wordField.checked,
      replace: this.replaceField.value,
    });
    if (query.eq(this.query)) return;
    this.query = query;
    this.view.dispatch({ effects: setSearchQuery.of(query) });
  }

  private keydown(event: KeyboardEvent): void {
    if (runScopeHandlers(this.view, event, 'search-panel')) {
      event.preventDefault();
    } else if (event.key === 'Enter' && event.target === this.searchField) {
      event.preventDefault();
      (event.shiftKey ? findPrevious : findNext)(this.view);
    } else if (event.key === 'Enter' && event.target === this.replaceField) {
      event.preventDefault();
      replaceNext(this.view);
    }
  }

  update(update: ViewUpdate): void {
    let queried = false;
    for (const tr of update.transactions) {
      for (const effect of tr.effects) {
        if (!effect.is(setSearchQuery)) continue;
        queried = true;
        if (!effect.value.eq(this.query)) this.setQuery(effect.value);
      }
    }
    if (queried || update.docChanged) {
      // A count of another query would mislead until the new one is ready.
      if (!this.count?.query.eq(this.query)) this.countLine.textContent = '';
      this.scheduleCount();
    } else if (update.selectionSet) {
      this.showCount();
    }
  }

  private setQuery(query: SearchQuery): void {
    this.query = query;
    this.searchField.value = query.search;
    this.replaceField.value = query.replace;
    this.caseField.checked = query.caseSensitive;
    this.reField.checked = query.regexp;
    this.wordField.checked = query.wholeWord;
  }

  // Counting reads the whole text: it waits until typing, in the text or the
  // field, pauses.
  private scheduleCount(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.recount();
    }, COUNT_DELAY_MS);
  }

  private recount(): void {
    const doc = this.view.state.doc;
    this.count = { query: this.query, doc, result: countMatches(this.query, doc) };
    this.showCount();
  }

  private showCount(): void {
    const count = this.count;
    // While the text is being typed into, the last count stands until the next.
    if (!count || count.doc !== this.view.state.doc || !count.query.eq(this.query)) return;
    const text = this.query.search ? countText(count.result, this.view.state) : '';
    if (this.countLine.textContent !== text) this.countLine.textContent = text;
  }

  mount(): void {
    this.searchField.select();
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
  }
}

/** The panel for CodeMirror's search configuration. */
export const createFindPanel = (view: EditorView): Panel => new FindPanel(view);
