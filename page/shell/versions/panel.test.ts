// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../host';
import { fakeHost } from '../../testing/fake-host';
import { bytesOf, flush, sessionFixture, type SessionFixture } from '../../testing/session-fixture';
import { NOT_TEXT_VERSION, sizeText, versionTime } from './panel';
import { installVersions, restoredNotice } from './versions';

const NOW = new Date(2027, 0, 3, 18, 30);
const at = (days: number, h: number, m: number) => new Date(2027, 0, 3 - days, h, m).getTime();
const VERSIONS: Record<string, string> = {
  '20270103-171000-000.md': '# Notes\r\n\r\nThe first draft of the letter.\r\n',
  '20270102-090000-000.md': '# Notes\r\n',
};
const LIST = [
  { id: '20270103-171000-000.md', savedMs: at(0, 17, 10), size: 44 },
  { id: '20270102-090000-000.md', savedMs: at(1, 9, 0), size: 9 },
];

let f: SessionFixture;
let copied: string[];
let versions: ReturnType<typeof installVersions>;

const sheet = () => document.getElementById('versions') as HTMLDialogElement;
const items = () => [...sheet().querySelectorAll<HTMLButtonElement>('.versions-item')].map((b) => b.textContent);
const action = (label: string) =>
  [...sheet().querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label)!;
const names = () => f.host.calls.map((c) => c[0]);
async function settle(): Promise<void> {
  for (let i = 0; i < 8; i++) await flush();
}

// Modules are not reset between tests: the restore module must share the editor's raw-text field.
beforeEach(async () => {
  f = await sessionFixture(
    fakeHost({
      list_versions: () => LIST,
      read_version: (args) => bytesOf(VERSIONS[(args as { id: string }).id]).buffer,
    }),
  );
  copied = [];
  versions = installVersions({
    host: f.host,
    present: true,
    session: f.session,
    editor: f.editor,
    keepVersions: f.store.settings.keepVersions,
    copy: async (text) => void copied.push(text),
    showNotice: f.layout.showNotice,
  });
  // The document as the writer emptied it and saved it.
  f.session.load('notes.md', bytesOf(''), { path: '/d/notes.md', readonly: false });
  f.host.calls.length = 0;
  vi.useFakeTimers({ toFake: ['Date'], now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
  f.editor.destroy();
});

async function openVersions(): Promise<void> {
  versions.command().run();
  await settle();
}

describe('the versions sheet', () => {
  it('lists the versions newest first and compares the newest with the current text at once', async () => {
    await openVersions();
    expect(sheet().open).toBe(true);
    expect(sheet().querySelector('h2')!.textContent).toBe('Versions of notes.md');
    expect(items()).toEqual(['Today, 17:1044 bytes · 7 words · +0 −7', 'Yesterday, 09:009 bytes · 1 word · +0 −1']);
    expect(sheet().querySelector('[aria-current="true"]')!.textContent).toMatch(/^Today, 17:10/);
    expect(document.activeElement).toBe(sheet().querySelector('.versions-item'));
    const table = sheet().querySelector('table')!;
    expect(table.getAttribute('aria-label')).toBe('Today, 17:10 beside the current text');
    expect([...table.querySelectorAll('del')].map((d) => d.textContent)).toEqual([
      '# Notes\n\nThe first draft of the letter.\n',
    ]);
    expect(sheet().querySelector('.versions-summary')!.textContent).toBe(
      '44 bytes, 7 words. Since then: 7 words removed.',
    );
    expect(names()).toEqual(['list_versions', 'read_version', 'read_version']);
  });

  it('restores a version as one edit that Undo takes back, writing nothing', async () => {
    await openVersions();
    action('Restore this version').click();
    expect(sheet().open).toBe(false);
    // The raw text is the version to the byte, its CRLF breaks kept.
    expect(f.session.raw()).toBe(VERSIONS['20270103-171000-000.md']);
    expect(f.view().state.doc.toString()).toBe('# Notes\n\nThe first draft of the letter.\n');
    expect(f.session.isDirty()).toBe(true);
    expect(f.notice()).toBe(restoredNotice('the version of Today, 17:10'));
    expect(names()).not.toContain('save_document');
    undo(f.view());
    expect([f.session.raw(), f.session.isDirty()]).toEqual(['', false]);
  });

  it('restores from Read mode into Write mode, where Undo works', async () => {
    f.editor.setMode('read');
    await openVersions();
    sheet().querySelectorAll<HTMLButtonElement>('.versions-item')[1].click();
    await settle();
    action('Restore this version').click();
    expect([f.editor.currentMode(), f.session.raw()]).toEqual(['write', '# Notes\r\n']);
  });

  it('copies the chosen version as text and opens it as a new document by its id', async () => {
    await openVersions();
    sheet().querySelectorAll<HTMLButtonElement>('.versions-item')[1].click();
    await settle();
    action('Copy').click();
    await settle();
    expect(copied).toEqual(['# Notes\n']);
    expect(sheet().querySelector('[role="status"]')!.textContent).toBe(
      'The version of Yesterday, 09:00 is on the clipboard.',
    );
    action('Open as New Document').click();
    await settle();
    expect(f.host.calls.at(-1)).toEqual(['open_version', { id: '20270102-090000-000.md' }]);
  });

  it('asks before forgetting the versions, and Cancel keeps them', async () => {
    await openVersions();
    action('Forget These Versions').click();
    expect(sheet().querySelector('.versions-question')!.textContent).toBe(
      'Forget the 2 versions Mirn kept of notes.md? Drafts and copies of changed files stay.',
    );
    expect(document.activeElement).toBe(action('Cancel'));
    action('Cancel').click();
    expect(names()).not.toContain('forget_versions');
    action('Forget These Versions').click();
    f.host.answers.list_versions = () => [];
    action('Forget').click();
    await settle();
    expect(names().filter((n) => n === 'forget_versions')).toHaveLength(1);
    expect(items()).toEqual([]);
    expect(sheet().querySelector('.versions-empty')!.textContent).toBe(
      'No earlier versions of notes.md are kept yet. Every save keeps the version it replaces.',
    );
    expect(sheet().querySelector<HTMLElement>('.versions-pane')!.hidden).toBe(true);
  });

  it('says what it cannot show: a version that is no text, one that went, an untitled document', async () => {
    f.host.answers.read_version = (args) =>
      (args as { id: string }).id === LIST[0].id
        ? new Uint8Array([0xc3, 0x28]).buffer
        : Promise.reject(new HostError('That version is no longer kept.'));
    await openVersions();
    expect(sheet().querySelector('.versions-comparison')!.textContent).toBe(NOT_TEXT_VERSION);
    expect(action('Restore this version').disabled).toBe(true);
    sheet().querySelectorAll<HTMLButtonElement>('.versions-item')[1].click();
    await settle();
    expect(sheet().querySelector('.versions-comparison')!.textContent).toBe('That version is no longer kept.');

    sheet().close();
    f.session.newDocument();
    f.store.settings.keepVersions.set(false);
    f.host.answers.list_versions = () => [];
    await openVersions();
    expect(sheet().querySelector('.versions-empty')!.textContent).toBe(
      'Untitled.md has no file yet. Once it is saved, every later save keeps the version it replaces. ' +
        'Keeping earlier versions is turned off in Settings.',
    );
  });

  it('shows the copy a disk change kept beside the text, with Restore and Copy only', async () => {
    f.type('my own words\n');
    f.host.answers.read_copy = () => bytesOf('their words\n').buffer;
    await versions.compareCopy('/data/versions/abc/20270103-171000-000-disk.md');
    await settle();
    expect(f.host.calls.at(-1)).toEqual(['read_copy', { path: '/data/versions/abc/20270103-171000-000-disk.md' }]);
    expect(sheet().querySelector<HTMLElement>('.versions-side')!.hidden).toBe(true);
    expect(action('Open as New Document').hidden).toBe(true);
    const table = sheet().querySelector('table')!;
    expect([...table.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['On disk', 'Current text']);
    expect([...table.querySelectorAll('del')].map((d) => d.textContent)).toEqual(['their']);
    expect([...table.querySelectorAll('ins')].map((d) => d.textContent)).toEqual(['my own']);
    action('Restore this version').click();
    expect([f.session.raw(), sheet().open]).toEqual(['their words\n', false]);
    undo(f.view());
    expect(f.session.raw()).toBe('my own words\n');
  });
});

describe('the list texts', () => {
  it.each([
    [at(0, 9, 5), 'Today, 09:05'],
    [at(1, 23, 59), 'Yesterday, 23:59'],
    [at(2, 0, 0), '1 Jan 2027, 00:00'],
    [new Date(2026, 11, 31, 12, 0).getTime(), '31 Dec 2026, 12:00'],
  ])('%s is "%s"', (ms, text) => expect(versionTime(ms, NOW)).toBe(text));

  it.each([
    [0, '0 bytes'],
    [1, '1 byte'],
    [1023, '1023 bytes'],
    [1536, '1.5 KB'],
    [20_000, '20 KB'],
    [67_108_864, '64 MB'],
    [3_500_000, '3.3 MB'],
  ])('%d bytes are "%s"', (bytes, text) => expect(sizeText(bytes)).toBe(text));
});
