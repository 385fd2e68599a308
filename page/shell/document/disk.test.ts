// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host';
import { bytesOf, flush, sessionFixture, type SessionFixture } from '../../testing/session-fixture';
import { noteFocusHome } from '../../testing/focus-home';
import { installDiskEvents, KEPT_MINE } from './disk';
import { READ_ONLY_REFUSAL } from './session';

let f: SessionFixture;
let sent: string[];
let reader: boolean;
const disk = (kind: string, readonly = false, copy: string | null = null) =>
  f.host.fire('mirn-disk', { kind, readonly, copy });
const barText = (key: string) => f.bar(key)?.querySelector('.page-bar-text')?.textContent ?? null;
const buttons = (key: string) => [...(f.bar(key)?.querySelectorAll('button') ?? [])].map((b) => b.textContent);
const names = () => f.host.calls.map((c) => c[0]);

beforeEach(async () => {
  vi.resetModules();
  f = await sessionFixture();
  reader = false;
  sent = noteFocusHome(() => reader);
  f.host.answers.reload_document = () => bytesOf('line one\nline two from disk\n').buffer;
  installDiskEvents({
    host: f.host,
    session: f.session,
    setBar: f.layout.setBar,
    showNotice: f.layout.showNotice,
    discardDraft: () => void f.host.invoke('draft_discard'),
  });
  f.session.load('notes.md', bytesOf('line one\nline two\n'), { path: '/d/notes.md', readonly: false });
  f.host.calls.length = 0;
});
afterEach(() => f.editor.destroy());

describe('a clean document', () => {
  it('reloads silently on "changed", keeping the caret, with no bar', async () => {
    f.view().dispatch({ selection: { anchor: 12 } });
    disk('changed');
    await flush();
    expect(names()).toEqual(['reload_document']);
    expect([f.session.raw(), f.session.isDirty(), f.view().state.selection.main.head]).toEqual([
      'line one\nline two from disk\n',
      false,
      12,
    ]);
    expect(f.bar('disk')).toBeUndefined();
    expect(sent).toEqual([]);
  });

  it('drops the event while another file operation runs', async () => {
    let release!: () => void;
    void f.session.whileBusy(() => new Promise<void>((r) => (release = r)));
    disk('changed');
    await flush();
    release();
    await flush();
    expect(names()).toEqual([]);
    expect(f.bar('disk')).toBeUndefined();
  });

  it('shows a failed reload as a notice', async () => {
    f.host.answers.reload_document = () => Promise.reject(new HostError('This file is missing.'));
    disk('changed');
    await flush();
    expect(f.notice()).toBe('This file is missing.');
    expect(f.session.raw()).toBe('line one\nline two\n');
  });
});

describe('a document with unsaved edits', () => {
  beforeEach(() => f.type('mine'));

  it('"changed" offers the choices and changes nothing else', async () => {
    disk('changed', false, '/data/versions/notes 2026-12-14 disk.md');
    await flush();
    expect(barText('disk')).toBe('notes.md changed on disk.');
    expect(buttons('disk')).toEqual(['Reload', 'Keep mine (Save As…)', 'Show the copy']);
    expect(f.bar('disk')!.querySelector('button.save')?.textContent).toBe('Keep mine (Save As…)');
    expect([names(), f.session.raw()]).toEqual([[], 'line one\nline two\nmine']);
  });

  it('offers "Show the copy" only with a copy, and shows its failure for a while', async () => {
    disk('changed');
    expect(buttons('disk')).toEqual(['Reload', 'Keep mine (Save As…)']);
    disk('changed', false, '/c/x.md');
    f.host.answers.show_version = () => Promise.reject(new HostError('This copy no longer exists.'));
    f.button('disk', 'Show the copy')!.click();
    await flush();
    expect(f.host.calls).toEqual([['show_version', { path: '/c/x.md' }]]);
    expect(f.notice()).toBe('This copy no longer exists.');
  });

  it('"Show the copy" opens the comparison when there is one, and asks the host for nothing itself', async () => {
    const compared: string[] = [];
    installDiskEvents({
      host: f.host,
      session: f.session,
      setBar: f.layout.setBar,
      showNotice: f.layout.showNotice,
      discardDraft: () => {},
      compareCopy: (path) => void compared.push(path),
    });
    disk('changed', false, '/data/versions/k/20270103-183000-000-disk.md');
    f.host.calls.length = 0;
    f.button('disk', 'Show the copy')!.click();
    await flush();
    expect(compared).toEqual(['/data/versions/k/20270103-183000-000-disk.md']);
    expect(names()).not.toContain('show_version');
  });

  it('"Reload" keeps mine, discards the draft, tells where, and loads the disk text', async () => {
    disk('changed');
    f.button('disk', 'Reload')!.click();
    await vi.waitFor(() => expect(f.bar('disk')).toBeUndefined());
    expect(
      f.host.calls.map((c) =>
        c[0] === 'keep_mine' ? [c[0], new TextDecoder().decode(new Uint8Array(c[1] as number[]))] : c[0],
      ),
    ).toEqual([['keep_mine', 'line one\nline two\nmine'], 'draft_discard', 'reload_document']);
    expect(f.notice()).toBe(KEPT_MINE);
    expect([f.session.raw(), f.session.isDirty(), sent]).toEqual(['line one\nline two from disk\n', false, ['editor']]);
  });

  it('"Reload" in the reading view gives the keyboard to the reading view, and a failed keep leaves the bar', async () => {
    reader = true;
    f.host.answers.keep_mine = () => Promise.reject(new HostError('The copy could not be kept.'));
    disk('changed');
    f.button('disk', 'Reload')!.click();
    await flush();
    await flush();
    expect([f.notice(), barText('disk'), f.session.isDirty(), sent]).toEqual([
      'The copy could not be kept.',
      'notes.md changed on disk.',
      true,
      ['reader'],
    ]);
  });

  it('"same" after "changed" removes the bar and leaves the text', () => {
    disk('changed');
    disk('same');
    expect(f.bar('disk')).toBeUndefined();
    expect(f.session.raw()).toBe('line one\nline two\nmine');
  });

  it('"changed" with readonly shows both bars', () => {
    disk('changed', true);
    expect(barText('readonly')).toBe('notes.md is read-only. Use Save As to keep your edits in another file.');
    expect(barText('disk')).toBe('notes.md changed on disk.');
  });

  it('"Keep mine (Save As…)" removes the bar only when the save went through', async () => {
    disk('changed');
    f.host.answers.save_document = () => null;
    f.button('disk', 'Keep mine (Save As…)')!.click();
    await flush();
    expect(barText('disk')).toBe('notes.md changed on disk.');
    f.host.answers.save_document = () => ({ name: 'mine.md', path: '/d/mine.md', readonly: false });
    f.button('disk', 'Keep mine (Save As…)')!.click();
    await vi.waitFor(() => expect(f.bar('disk')).toBeUndefined());
    expect(
      f.host.calls.filter((c) => c[0] === 'save_document').map((c) => (c[2] as { saveAs: boolean }).saveAs),
    ).toEqual([true, true]);
  });
});

describe('deleted files and write protection', () => {
  it('"deleted" then "Save" writes back in place and removes the bar', async () => {
    disk('deleted');
    expect(barText('disk')).toBe('notes.md was deleted or moved. Save puts it back here.');
    expect(buttons('disk')).toEqual(['Save', 'Save As…']);
    f.host.answers.save_document = () => ({ name: 'notes.md', path: '/d/notes.md', readonly: false });
    f.button('disk', 'Save')!.click();
    await vi.waitFor(() => expect(f.bar('disk')).toBeUndefined());
    expect((f.host.calls[0][2] as { saveAs: boolean }).saveAs).toBe(false);
  });

  it('a file gone with its folder offers Save As only, since Save cannot put it back', async () => {
    f.host.fire('mirn-disk', { kind: 'deleted', readonly: false, copy: null, folderGone: true });
    expect(barText('disk')).toBe(
      'notes.md was deleted or moved, and its folder with it. Use Save As to keep your text.',
    );
    expect(buttons('disk')).toEqual(['Save As…']);
  });

  it.each([false, true])(
    'a file grown past 64 MB is neither reloaded nor copied (unsaved edits: %s)',
    async (dirty) => {
      if (dirty) f.type('mine');
      f.host.calls.length = 0;
      f.host.fire('mirn-disk', { kind: 'changed', readonly: false, copy: null, tooLarge: true });
      await flush();
      expect(names()).toEqual([]);
      expect(barText('disk')).toBe(
        'notes.md changed on disk and is now larger than Mirn opens (64 MB). Your version stays here; the other is the file on disk.',
      );
      expect(buttons('disk')).toEqual(['Keep mine (Save As…)']);
      expect(f.session.raw()).toBe(dirty ? 'line one\nline two\nmine' : 'line one\nline two\n');
    },
  );

  it('a cancelled Save As leaves the "deleted" bar', async () => {
    disk('deleted');
    f.host.answers.save_document = () => null;
    f.button('disk', 'Save As…')!.click();
    await flush();
    expect(f.bar('disk')).toBeDefined();
  });

  it('"readonly" raises and lowers the read-only bar; a new document clears both bars', () => {
    disk('readonly', true);
    expect(buttons('readonly')).toEqual(['Save As…']);
    disk('readonly', false);
    expect(f.bar('readonly')).toBeUndefined();
    disk('readonly', true);
    disk('deleted');
    f.session.newDocument();
    expect([f.bar('readonly'), f.bar('disk')]).toEqual([undefined, undefined]);
  });

  it('"deleted" then Ctrl+S writes the file back and removes the bar', async () => {
    disk('deleted');
    f.type('more');
    f.host.answers.save_document = () => ({ name: 'notes.md', path: '/d/notes.md', readonly: false });
    await f.session.save(false);
    expect([f.bar('disk'), f.session.isDirty(), f.notice()]).toEqual([undefined, false, '']);
  });

  it('a failed Ctrl+S leaves the "deleted" bar', async () => {
    disk('deleted');
    f.host.answers.save_document = () => Promise.reject(new HostError('The folder is gone. Nothing was written.'));
    await f.session.save(false);
    expect([barText('disk'), f.notice()]).toEqual([
      'notes.md was deleted or moved. Save puts it back here.',
      'The folder is gone. Nothing was written.',
    ]);
  });

  describe('a save the file refuses as read-only', () => {
    const refuse = () => Promise.reject(new HostError(READ_ONLY_REFUSAL));
    const advice = 'notes.md is read-only. Use Save As to keep your edits in another file.';

    it.each([
      ['already known to be read-only', true],
      ['not yet known to be read-only', false],
    ])('gives the advice once, in the bar, for a document %s', async (_case, known) => {
      if (known) disk('readonly', true);
      f.type('mine');
      f.host.answers.save_document = refuse;
      expect(await f.session.save(false)).toBe(false);
      expect([barText('readonly'), f.notice(), f.session.isDirty(), f.session.isReadOnly()]).toEqual([
        advice,
        '',
        true,
        true,
      ]);
    });

    it('leaves nothing behind once the file is writable again', async () => {
      disk('readonly', true);
      f.type('mine');
      f.host.answers.save_document = refuse;
      await f.session.save(false);
      disk('readonly', false);
      expect([f.bar('readonly'), f.notice()]).toEqual([undefined, '']);
    });

    it('clears the bar with the next save that goes through', async () => {
      f.type('mine');
      f.host.answers.save_document = refuse;
      await f.session.save(false);
      f.host.answers.save_document = () => ({ name: 'notes.md', path: '/d/notes.md', readonly: false });
      await f.session.save(false);
      expect([f.bar('readonly'), f.session.isDirty()]).toEqual([undefined, false]);
    });

    it('is a notice when Save As picked another, read-only file: this document is not read-only', async () => {
      f.host.answers.save_document = refuse;
      await f.session.save(true);
      expect([f.bar('readonly'), f.notice(), f.session.isReadOnly()]).toEqual([undefined, READ_ONLY_REFUSAL, false]);
    });
  });

  it('a read-only file opened is barred at once; an untitled document never is', () => {
    f.session.load('locked.md', bytesOf('x'), { path: '/d/locked.md', readonly: true });
    expect(barText('readonly')).toBe('locked.md is read-only. Use Save As to keep your edits in another file.');
    f.session.newDocument();
    f.session.setReadOnly(true);
    disk('readonly', true);
    expect(f.bar('readonly')).toBeUndefined();
  });
});
