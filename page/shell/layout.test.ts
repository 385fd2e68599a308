// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Layout = typeof import('./layout');

// Fresh module state (notice timer, last values sent to the host) per test.
async function freshLayout(): Promise<Layout> {
  vi.resetModules();
  const layout = await import('./layout');
  const app = document.createElement('div');
  app.id = 'app';
  document.body.replaceChildren(app);
  document.body.className = '';
  layout.buildSkeleton(app);
  return layout;
}

const notice = () => document.getElementById('notice')!;
const bars = () => [...document.getElementById('bars')!.children] as HTMLElement[];
const barShape = (bar: HTMLElement) => ({
  key: bar.dataset.bar,
  role: bar.getAttribute('role'),
  cls: bar.className,
  parts: [...bar.children].map((c) => `${c.tagName.toLowerCase()}.${c.className}:${c.textContent}`),
});

describe('notice', () => {
  let layout: Layout;
  beforeEach(async () => {
    vi.useFakeTimers();
    layout = await freshLayout();
  });
  afterEach(() => vi.useRealTimers());

  it('shows a text, hides on empty text and starts hidden', () => {
    expect(notice().hidden).toBe(true);
    layout.showNotice('Saved.');
    expect([notice().textContent, notice().hidden]).toEqual(['Saved.', false]);
    layout.showNotice();
    expect([notice().textContent, notice().hidden]).toEqual(['', true]);
  });

  it('clears itself after its time-out, not before', () => {
    layout.showNotice('Copied.', 4000);
    vi.advanceTimersByTime(3999);
    expect(notice().textContent).toBe('Copied.');
    vi.advanceTimersByTime(1);
    expect([notice().textContent, notice().hidden]).toEqual(['', true]);
  });

  it('a later notice without time-out cancels the pending one and stays for good', () => {
    layout.showNotice('First', 4000);
    vi.advanceTimersByTime(1000);
    layout.showNotice('Second');
    vi.advanceTimersByTime(60_000);
    expect([notice().textContent, notice().hidden]).toEqual(['Second', false]);
  });

  it('a later notice with its own time-out runs from its own start', () => {
    layout.showNotice('First', 4000);
    vi.advanceTimersByTime(3000);
    layout.showNotice('Second', 2000);
    vi.advanceTimersByTime(1500);
    expect(notice().textContent).toBe('Second');
    vi.advanceTimersByTime(500);
    expect(notice().hidden).toBe(true);
  });

  it.each([
    ['an empty text with a time-out', '', 1000],
    ['a zero time-out', 'Stays', 0],
    ['a negative time-out', 'Stays', -5],
  ])('schedules nothing for %s', (_, text, timeout) => {
    layout.showNotice(text, timeout);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('page bars', () => {
  let layout: Layout;
  beforeEach(async () => {
    layout = await freshLayout();
  });

  it('builds a keyed bar with a text span and one button per action, in order', () => {
    const ran: string[] = [];
    layout.setBar('disk', 'The file changed on disk.', [
      { label: 'Reload', primary: true, run: () => ran.push('reload') },
      { label: 'Keep mine', run: () => ran.push('keep') },
    ]);
    expect(bars().map(barShape)).toEqual([
      {
        key: 'disk',
        role: 'alert',
        cls: 'page-bar',
        parts: ['span.page-bar-text:The file changed on disk.', 'button.save:Reload', 'button.:Keep mine'],
      },
    ]);
    const buttons = bars()[0].querySelectorAll('button');
    buttons[1].click();
    buttons[0].click();
    expect(ran).toEqual(['keep', 'reload']);
    // A bar never removes itself: clicking leaves it in place.
    expect(bars()).toHaveLength(1);
  });

  it('updates a bar of the same key in place, keeping its place among others', () => {
    layout.setBar('disk', 'First text', [{ label: 'A', run: () => {} }]);
    layout.setBar('restore', 'A draft was found.');
    layout.setBar('disk', 'Second text');
    expect(bars().map((b) => [b.dataset.bar, b.textContent])).toEqual([
      ['disk', 'Second text'],
      ['restore', 'A draft was found.'],
    ]);
    expect(bars()[0].querySelectorAll('button')).toHaveLength(0);
  });

  it('removes only the bar of the key; removing a missing bar does nothing', () => {
    layout.setBar('disk', 'Changed');
    layout.setBar('readonly', 'Read-only');
    const before = document.getElementById('bars')!.innerHTML;
    layout.setBar('restore', null);
    expect(document.getElementById('bars')!.innerHTML).toBe(before);
    layout.setBar('disk', null);
    expect(bars().map((b) => b.dataset.bar)).toEqual(['readonly']);
  });

  it('treats keys as data, not selectors', () => {
    layout.setBar('a"] , div', 'odd key');
    layout.setBar('a"] , div', 'odd key again');
    expect(bars().map((b) => [b.dataset.bar, b.textContent])).toEqual([['a"] , div', 'odd key again']]);
  });
});

interface FakeSession {
  hasDocument: boolean;
  fileName: string;
  dirty: boolean;
  busy: boolean;
}

function plug(layout: Layout, state: FakeSession): void {
  layout.setTitleSession({
    hasDocument: () => state.hasDocument,
    fileName: () => state.fileName,
    isDirty: () => state.dirty,
    isBusy: () => state.busy,
  });
}

const shown = () => ({
  title: document.title,
  filename: document.getElementById('filename')!.textContent,
  saveState: document.getElementById('save-state')!.textContent,
  dirtyClass: document.body.classList.contains('dirty'),
});

describe('title and save state in browser preview', () => {
  let layout: Layout;
  beforeEach(async () => {
    layout = await freshLayout();
    document.title = 'static';
  });

  it('leaves the static title alone until a session is plugged in', () => {
    layout.updateTitle();
    expect(document.title).toBe('static');
  });

  it.each<[string, FakeSession, ReturnType<typeof shown>]>([
    [
      'no document',
      { hasDocument: false, fileName: 'x.md', dirty: false, busy: false },
      { title: 'Mirn', filename: '', saveState: '', dirtyClass: false },
    ],
    [
      'no document, busy',
      { hasDocument: false, fileName: 'x.md', dirty: false, busy: true },
      { title: 'Mirn', filename: '', saveState: 'Working…', dirtyClass: false },
    ],
    [
      'a clean document',
      { hasDocument: true, fileName: 'a.md', dirty: false, busy: false },
      { title: 'a.md - Mirn', filename: 'a.md', saveState: 'No unsaved changes', dirtyClass: false },
    ],
    [
      'an edited document',
      { hasDocument: true, fileName: 'notes.md', dirty: true, busy: false },
      { title: '● notes.md - Mirn', filename: 'notes.md', saveState: 'Unsaved changes', dirtyClass: true },
    ],
    [
      'an edited document while saving',
      { hasDocument: true, fileName: 'notes.md', dirty: true, busy: true },
      { title: '● notes.md - Mirn', filename: 'notes.md', saveState: 'Working…', dirtyClass: true },
    ],
    [
      'a clean document while busy',
      { hasDocument: true, fileName: 'b.txt', dirty: false, busy: true },
      { title: 'b.txt - Mirn', filename: 'b.txt', saveState: 'Working…', dirtyClass: false },
    ],
  ])('%s', (_, state, expected) => {
    plug(layout, state);
    layout.updateTitle();
    expect(shown()).toEqual(expected);
  });

  it('clears what a previous document showed', () => {
    const state = { hasDocument: true, fileName: 'a.md', dirty: true, busy: false };
    plug(layout, state);
    layout.updateTitle();
    Object.assign(state, { hasDocument: false, dirty: false });
    layout.updateTitle();
    expect(shown()).toEqual({ title: 'Mirn', filename: '', saveState: '', dirtyClass: false });
  });

  it('calls title listeners after the update, each until removed', () => {
    const state = { hasDocument: true, fileName: 'a.md', dirty: true, busy: false };
    plug(layout, state);
    const seen: string[] = [];
    const removeA = layout.onTitleUpdated(() => seen.push(`A:${document.title}`));
    layout.onTitleUpdated(() => {
      throw new Error('a failing listener');
    });
    layout.onTitleUpdated(() => seen.push(`C:${document.body.classList.contains('dirty')}`));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    layout.updateTitle();
    removeA();
    state.dirty = false;
    layout.updateTitle();
    error.mockRestore();
    expect(seen).toEqual(['A:● a.md - Mirn', 'C:true', 'C:false']);
  });

  it('sends nothing to a host in browser preview', () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    plug(layout, { hasDocument: true, fileName: 'a.md', dirty: true, busy: false });
    layout.updateTitle();
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });
});

describe('title and save state in desktop mode', () => {
  let layout: Layout;
  let calls: [string, unknown][];
  let fail: boolean;

  beforeEach(async () => {
    Object.defineProperty(window, '__mirnBridge', {
      value: { label: 'doc-1', endpoint: 'ipc://localhost/' },
      configurable: true,
    });
    calls = [];
    fail = false;
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      const name = decodeURIComponent(String(input).slice('ipc://localhost/'.length));
      calls.push([name, JSON.parse(String(init?.body))]);
      if (fail) throw new TypeError('unreachable');
      return new Response('null', { status: 200, headers: { 'content-type': 'application/json' } });
    });
    layout = await freshLayout();
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete (window as { __mirnBridge?: unknown }).__mirnBridge;
  });

  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('edit, undo: one set_dirty per change and a native title only when it changes', async () => {
    const state = { hasDocument: true, fileName: 'a.md', dirty: false, busy: false };
    plug(layout, state);
    layout.updateTitle();
    layout.updateTitle();
    state.dirty = true;
    layout.updateTitle();
    layout.updateTitle();
    state.busy = true;
    layout.updateTitle();
    state.dirty = false;
    state.busy = false;
    layout.updateTitle();
    await flush();
    expect(calls).toEqual([
      ['shell:set_title', { title: 'a.md - Mirn' }],
      ['shell:set_title', { title: '● a.md - Mirn' }],
      ['set_dirty', { dirty: true }],
      ['shell:set_title', { title: 'a.md - Mirn' }],
      ['set_dirty', { dirty: false }],
    ]);
  });

  it('sends no set_dirty while the document starts clean', async () => {
    plug(layout, { hasDocument: false, fileName: '', dirty: false, busy: false });
    layout.updateTitle();
    await flush();
    expect(calls.filter(([name]) => name === 'set_dirty')).toEqual([]);
  });

  it('ignores failures and does not resend until the value changes', async () => {
    // An unhandled rejection here would fail the run: Vitest reports them as errors.
    fail = true;
    const state = { hasDocument: true, fileName: 'a.md', dirty: true, busy: false };
    plug(layout, state);
    layout.updateTitle();
    await flush();
    layout.updateTitle();
    await flush();
    expect(calls).toEqual([
      ['shell:set_title', { title: '● a.md - Mirn' }],
      ['set_dirty', { dirty: true }],
    ]);
    expect(shown().saveState).toBe('Unsaved changes');
  });
});

describe('mode buttons', () => {
  let layout: Layout;
  beforeEach(async () => {
    layout = await freshLayout();
  });

  const view = () => ({
    pressed: ['write', 'read', 'source'].map((m) => document.getElementById(`mode-${m}`)!.getAttribute('aria-pressed')),
    sourceHidden: document.getElementById('mode-source')!.hidden,
    editorHidden: document.getElementById('editor')!.hidden,
    readerHidden: document.getElementById('reader')!.hidden,
  });

  it.each([
    ['read', { pressed: ['false', 'true', 'false'], sourceHidden: true, editorHidden: true, readerHidden: false }],
    ['source', { pressed: ['false', 'false', 'true'], sourceHidden: false, editorHidden: false, readerHidden: true }],
    ['write', { pressed: ['true', 'false', 'false'], sourceHidden: true, editorHidden: false, readerHidden: true }],
  ] as const)('%s, reached from every other mode', (mode, expected) => {
    for (const from of layout.VIEW_MODES) {
      layout.applyMode(from);
      layout.applyMode(mode);
      expect(view()).toEqual(expected);
    }
  });

  it.each([
    ['write', true],
    ['read', true],
    ['source', true],
    ['Write', false],
    ['', false],
    [null, false],
  ])('isViewMode(%j) is %s', (value, expected) => expect(layout.isViewMode(value)).toBe(expected));
});

describe('window.__mirn', () => {
  afterEach(() => {
    delete window.__mirn;
  });

  it('is extended, never replaced, and its shell members merge', async () => {
    const layout = await freshLayout();
    const first = layout.extendMirn({ run: () => true });
    const openPath = () => {};
    layout.extendMirn({ shell: { openPath } });
    const docPath = () => null;
    layout.extendMirn({ raw: () => 'text', shell: { docPath } });
    expect(window.__mirn).toBe(first);
    expect(Object.keys(window.__mirn!).sort()).toEqual(['raw', 'run', 'shell']);
    expect(window.__mirn!.shell).toEqual({ openPath, docPath });
  });

  it('keeps members that were there before the page extended it', async () => {
    const layout = await freshLayout();
    const earlier = { probe: 1 };
    window.__mirn = earlier;
    layout.extendMirn({ run: () => false });
    expect(window.__mirn).toBe(earlier);
    expect(window.__mirn.probe).toBe(1);
  });
});
