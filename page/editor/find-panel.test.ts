// @vitest-environment jsdom
import { openSearchPanel, SearchQuery, setSearchQuery } from '@codemirror/search';
import { EditorState } from '@codemirror/state';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COUNT_DELAY_MS, COUNT_LIMIT, countMatches, countText } from './find-panel';
import { writeEditor, type WriteEditor } from '../testing/write-fixture';

let open: WriteEditor | null = null;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  open?.destroy();
  open = null;
  vi.useRealTimers();
});

function panelOn(text: string) {
  open = writeEditor(text);
  const { view } = open;
  openSearchPanel(view);
  const panel = view.dom.querySelector<HTMLElement>('.cm-find')!;
  const field = (name: string) => panel.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
  const button = (label: string) => [...panel.querySelectorAll('button')].find((b) => b.textContent === label)!;
  const count = () => panel.querySelector('.find-count')!.textContent;
  const find = (text: string) => {
    field('search').value = text;
    field('search').dispatchEvent(new Event('input'));
    vi.advanceTimersByTime(COUNT_DELAY_MS);
  };
  return { view, panel, field, button, count, find };
}

describe('the find and replace panel', () => {
  it('speaks the page’s words', () => {
    const { panel, field } = panelOn('text');
    expect([field('search').placeholder, field('search').getAttribute('aria-label')]).toEqual(['Find', 'Find']);
    expect([field('replace').placeholder, field('replace').getAttribute('aria-label')]).toEqual(['Replace', 'Replace']);
    expect([...panel.querySelectorAll('button')].map((b) => b.getAttribute('aria-label') ?? b.textContent)).toEqual([
      'Next',
      'Previous',
      'All',
      'Close',
      'Replace',
      'Replace All',
    ]);
    expect([...panel.querySelectorAll('label')].map((l) => l.textContent)).toEqual([
      'Match case',
      'Regular expression',
      'Whole word',
    ]);
    expect(panel.querySelector('.cm-search')).toBeNull();
  });

  it('counts the matches and tells which one is selected', () => {
    const { view, button, count, find } = panelOn('one two one three one');
    expect(count()).toBe('');
    find('one');
    expect(count()).toBe('3 matches');
    button('Next').click();
    expect(count()).toBe('1 of 3');
    button('Next').click();
    expect([count(), view.state.selection.main.from]).toEqual(['2 of 3', 8]);
    button('Previous').click();
    expect(count()).toBe('1 of 3');
    find('four');
    expect(count()).toBe('No matches');
    find('');
    expect(count()).toBe('');
  });

  it('follows the options and a text that changes under it', () => {
    const { view, field, count, find } = panelOn('One one oneself');
    find('one');
    expect(count()).toBe('3 matches');
    field('case').click();
    vi.advanceTimersByTime(COUNT_DELAY_MS);
    expect(count()).toBe('2 matches');
    field('word').click();
    vi.advanceTimersByTime(COUNT_DELAY_MS);
    expect(count()).toBe('1 match');
    view.dispatch({ changes: { from: view.state.doc.length, insert: ' one' } });
    vi.advanceTimersByTime(COUNT_DELAY_MS);
    expect(count()).toBe('2 matches');
  });

  it('takes a query set from outside, and replaces through the library', () => {
    const { view, field, button, count } = panelOn('cat and cat');
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: 'cat', replace: 'dog' })) });
    vi.advanceTimersByTime(COUNT_DELAY_MS);
    expect([field('search').value, field('replace').value, count()]).toEqual(['cat', 'dog', '2 matches']);
    button('Replace All').click();
    expect(view.state.doc.toString()).toBe('dog and dog');
    vi.advanceTimersByTime(COUNT_DELAY_MS);
    expect(count()).toBe('No matches');
  });

  it('finds the next match on Enter and the previous on Shift+Enter', () => {
    const { view, field, count, find } = panelOn('a x a x a');
    find('a');
    field('search').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    field('search').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect([count(), view.state.selection.main.from]).toEqual(['2 of 3', 4]);
    field('search').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', shiftKey: true, bubbles: true }));
    expect(count()).toBe('1 of 3');
  });
});

describe('match counts', () => {
  it('stop at the limit and say so', () => {
    const state = EditorState.create({ doc: 'a'.repeat(COUNT_LIMIT + 5) });
    const count = countMatches(new SearchQuery({ search: 'a' }), state.doc);
    expect([count.starts.length, count.more]).toEqual([COUNT_LIMIT, true]);
    expect(countText(count, state.update({ selection: { anchor: 2, head: 3 } }).state)).toBe('3 of 10,000+');
  });

  it('are none for an invalid pattern', () => {
    expect(
      countMatches(new SearchQuery({ search: '(', regexp: true }), EditorState.create({ doc: '(' }).doc).starts,
    ).toEqual([]);
  });
});
