// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host';
import { fakeHost } from '../../testing/fake-host';
import { bytesOf, flush, sessionFixture, type SessionFixture } from '../../testing/session-fixture';
import { draftTime, installDrafts, restoreText, type Drafts } from './drafts';

describe('draftTime', () => {
  // Local times, so the cases hold in any time zone.
  const now = new Date(2026, 2, 4, 8, 30);
  it.each([
    ['today', new Date(2026, 2, 4, 9, 5), '09:05'],
    ['today just after midnight', new Date(2026, 2, 4, 0, 0), '00:00'],
    ['yesterday, later in the day than now', new Date(2026, 2, 3, 9, 5), '3 Mar, 09:05'],
    ['same day a year before', new Date(2025, 2, 4, 9, 5), '4 Mar, 09:05'],
    ['December', new Date(2025, 11, 31, 23, 59), '31 Dec, 23:59'],
  ])('%s', (_, at, text) => {
    expect(draftTime(at.getTime(), now)).toBe(text);
  });

  it('builds the bar text', () => {
    expect(restoreText(new Date(2026, 2, 4, 14, 5).getTime(), now)).toBe('Restore unsaved changes from 14:05?');
  });
});

// Drafts on a real session, with the timer left to the test.
const draftsOn = (f: SessionFixture) =>
  installDrafts({
    host: f.host,
    session: f.session,
    setBar: f.layout.setBar,
    showNotice: f.layout.showNotice,
    onTitleUpdated: f.layout.onTitleUpdated,
    every: () => 0,
  });

describe('autosave and discarding', () => {
  let f: SessionFixture;
  let drafts: Drafts;
  const sent = () => f.host.calls.filter((c) => String(c[0]).startsWith('draft_'));
  const text = (call: unknown[]) => new TextDecoder().decode(new Uint8Array(call[1] as number[]));

  beforeEach(async () => {
    vi.resetModules();
    f = await sessionFixture();
    drafts = draftsOn(f);
    f.session.load('notes.md', bytesOf('saved\n'), { path: '/d/notes.md', readonly: false });
    f.host.calls.length = 0;
  });
  afterEach(() => f.editor.destroy());

  it('sends nothing for a clean document and one draft per changed text', async () => {
    drafts.tick();
    expect(sent()).toEqual([]);
    f.type('more');
    drafts.tick();
    drafts.tick();
    await flush();
    expect(sent().map((c) => [c[0], text(c), c[2]])).toEqual([['draft_save', 'saved\nmore', { name: 'notes.md' }]]);
    f.type('!');
    drafts.tick();
    await flush();
    expect(sent().length).toBe(2);
    expect(text(sent()[1])).toBe('saved\nmore!');
  });

  it('sends no second draft while the first is on its way', async () => {
    let arrive!: () => void;
    f.host.answers.draft_save = () => new Promise((resolve) => (arrive = () => resolve(null)));
    f.type('one');
    drafts.tick();
    f.type('two');
    drafts.tick();
    expect(sent().length).toBe(1);
    // The body is encoded a slice at a time before the call is answered.
    await flush();
    arrive();
    await flush();
    drafts.tick();
    await flush();
    expect(sent().map(text)).toEqual(['saved\none', 'saved\nonetwo']);
  });

  it('encodes the draft in the document encoding', async () => {
    f.session.load('w.md', new Uint8Array([0xff, 0xfe, 0x41, 0x00, 0x0d, 0x00, 0x0a, 0x00]), { path: '/d/w.md' });
    f.type('B');
    f.host.calls.length = 0;
    drafts.tick();
    await flush();
    expect(f.host.calls[0][1]).toEqual([0xff, 0xfe, 0x41, 0x00, 0x0d, 0x00, 0x0a, 0x00, 0x42, 0x00]);
  });

  it('sends again after a failed draft_save, with a lasting bar until one goes through', async () => {
    f.host.answers.draft_save = () => Promise.reject(new HostError('Mirn could not write to its data folder.'));
    f.type('x');
    drafts.tick();
    await flush();
    drafts.tick();
    await flush();
    expect(sent().map((c) => c[0])).toEqual(['draft_save', 'draft_save']);
    expect(f.notice()).toBe('');
    expect(f.bar('drafts-failing')?.querySelector('.page-bar-text')?.textContent).toBe(
      'Mirn cannot keep drafts: Mirn could not write to its data folder. Save your work to keep it.',
    );
    f.host.answers.draft_save = () => null;
    f.type('y');
    drafts.tick();
    await flush();
    expect(f.bar('drafts-failing')).toBeUndefined();
  });

  it('sends no draft while a save is under way', async () => {
    let saved!: () => void;
    f.host.answers.save_document = () =>
      new Promise((resolve) => (saved = () => resolve({ name: 'notes.md', path: '/d/notes.md', readonly: false })));
    f.type('x');
    const saving = f.session.save(false);
    drafts.tick();
    await flush();
    saved();
    await saving;
    expect(sent()).toEqual([]);
  });

  it('drafts a document whose text was emptied', () => {
    f.view().dispatch({ changes: { from: 0, to: f.view().state.doc.length } });
    drafts.tick();
    expect(sent().map((c) => [c[0], text(c)])).toEqual([['draft_save', '']]);
  });

  it('discards once after saving in place', async () => {
    f.type('x');
    drafts.tick();
    f.host.answers.save_document = () => ({ name: 'notes.md', path: '/d/notes.md', readonly: false });
    await f.session.save(false);
    f.layout.updateTitle();
    expect(sent().map((c) => c[0])).toEqual(['draft_save', 'draft_discard']);
  });

  it('discards when undoing back to the saved text, only if a draft went out', () => {
    f.type('x');
    f.view().dispatch({ changes: { from: 6, to: 7 } });
    expect(sent()).toEqual([]);
    f.type('y');
    drafts.tick();
    f.view().dispatch({ changes: { from: 6, to: 7 } });
    expect(sent().map((c) => c[0])).toEqual(['draft_save', 'draft_discard']);
  });

  it('forgets the last draft without telling the host when the document changes', () => {
    f.type('x');
    drafts.tick();
    f.session.load('other.md', bytesOf('saved\nx'), { path: '/d/other.md' });
    f.type('');
    expect(sent().map((c) => c[0])).toEqual(['draft_save']);
  });
});

describe('the restore offer', () => {
  let f: SessionFixture;
  let drafts: Drafts;
  const record = { id: 'abc', savedMs: Date.now() - 1000 };

  beforeEach(async () => {
    vi.resetModules();
    f = await sessionFixture(fakeHost({ draft_take: () => bytesOf('restored text').buffer }));
    drafts = draftsOn(f);
    f.session.load('notes.md', bytesOf('saved'), { path: '/d/notes.md' });
    drafts.offerRestore(record);
    f.host.calls.length = 0;
  });
  afterEach(() => f.editor.destroy());

  it('suspends autosave and discarding while offered', () => {
    expect(f.bar('restore')?.textContent).toMatch(/^Restore unsaved changes from \d\d:\d\d\?RestoreDiscard$/);
    f.type('typed');
    drafts.tick();
    f.view().dispatch({ changes: { from: 5, to: 10 } });
    expect(f.host.calls.filter((c) => String(c[0]).startsWith('draft_'))).toEqual([]);
  });

  it('Restore brings the draft back over the saved baseline', async () => {
    f.button('restore', 'Restore')!.click();
    await flush();
    expect(f.host.calls[0]).toEqual(['draft_take', { id: 'abc' }]);
    expect([f.session.raw(), f.session.isDirty(), f.bar('restore')]).toEqual(['restored text', true, undefined]);
    drafts.tick();
    expect(f.host.calls.at(-1)?.[0]).toBe('draft_save');
  });

  it('a failed take keeps the offer and shows why', async () => {
    f.host.answers.draft_take = () => Promise.reject(new HostError('This draft is no longer available.'));
    f.button('restore', 'Restore')!.click();
    await flush();
    expect(f.notice()).toBe('This draft is no longer available.');
    expect(f.bar('restore')).toBeDefined();
    expect(f.session.raw()).toBe('saved');
  });

  it('Discard deletes the draft, and autosave resumes', async () => {
    f.button('restore', 'Discard')!.click();
    expect(f.host.calls).toEqual([['draft_delete', { id: 'abc' }]]);
    expect(f.bar('restore')).toBeUndefined();
    f.type('!');
    drafts.tick();
    expect(f.host.calls.at(-1)?.[0]).toBe('draft_save');
  });
});

describe('a version opened as a new document', () => {
  it('is taken at once, in its own encoding, and left unsaved', async () => {
    const f = await sessionFixture(fakeHost());
    const drafts = draftsOn(f);
    f.session.newDocument();
    const utf16 = new Uint8Array([0xfe, 0xff, 0, 0x68, 0, 0x69]);
    f.host.answers.draft_take = () => utf16.buffer;
    drafts.offerRestore({ id: 'u-9-3', savedMs: 1 }, true);
    await flush();
    expect(f.host.calls.at(-1)).toEqual(['draft_take', { id: 'u-9-3' }]);
    expect([f.session.raw(), f.session.encoding(), f.session.docPath(), f.session.isDirty(), f.bar('restore')]).toEqual(
      ['\ufeffhi', 'utf-16be', null, true, undefined],
    );
    f.editor.destroy();
  });
});

describe('autosave after changes', () => {
  let f: SessionFixture;
  const timers: (() => void)[] = [];
  const fire = async () => {
    const run = timers.shift();
    run?.();
    await flush();
    return run !== undefined;
  };

  beforeEach(async () => {
    vi.resetModules();
    timers.length = 0;
    f = await sessionFixture();
    installDrafts({
      host: f.host,
      session: f.session,
      setBar: f.layout.setBar,
      showNotice: f.layout.showNotice,
      onTitleUpdated: f.layout.onTitleUpdated,
      onTextChange: (listener) => f.editor.onTextChange(() => listener()),
      later: (run) => timers.push(run),
      every: () => {
        throw new Error('no clock when changes drive autosave');
      },
    });
    f.session.load('notes.md', bytesOf('saved\n'), { path: '/d/notes.md', readonly: false });
    // Loading is a change too; its autosave finds nothing to keep.
    while (await fire());
    f.host.calls.length = 0;
  });
  afterEach(() => f.editor.destroy());
  const drafted = () => f.host.calls.filter((c) => c[0] === 'draft_save').length;

  it('waits for a change, drafts once for a burst of them, then sleeps', async () => {
    expect(timers.length).toBe(0);
    f.type('a');
    f.type('b');
    expect(timers.length).toBe(1);
    expect(await fire()).toBe(true);
    expect(drafted()).toBe(1);
    expect(timers.length).toBe(0);
    f.type('c');
    expect(await fire()).toBe(true);
    expect(drafted()).toBe(2);
    expect(timers.length).toBe(0);
  });

  it('tries again while a draft is still on its way or after one failed', async () => {
    let arrive!: () => void;
    f.host.answers.draft_save = () => new Promise((resolve) => (arrive = () => resolve(null)));
    f.type('a');
    await fire();
    f.type('b');
    await fire();
    expect(drafted()).toBe(1);
    expect(timers.length).toBe(1);
    arrive();
    await flush();
    f.host.answers.draft_save = () => Promise.reject(new HostError('Mirn could not write to its data folder.'));
    await fire();
    expect(drafted()).toBe(2);
    expect(timers.length).toBe(1);
  });
});
