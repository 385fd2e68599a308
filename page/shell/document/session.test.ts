// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createEditor, type MirnEditor } from '../../editor/setup';
import { HostError, type Json } from '../../host';
import { fakeHost } from '../../testing/fake-host';
// Also fits jsdom with the layout and dialog calls the editor and session make.
import { memoryStorage } from '../../testing/session-fixture';
import { UTF16_INCOMPLETE } from './codec';
import {
  createCommandRegistry,
  installCommandKeys,
  installNoDocumentKeyGuard,
  reserveCommandOrder,
} from '../../base/commands';
import { coreFileCommands, windowCommands } from '../file-commands';
import { buildFormatBar } from '../menus/format-bar';
import { createSettingsStore, type SettingsStorage } from '../../base/settings';
import {
  buildSessionElements,
  CHANGED_OUTSIDE,
  createSession,
  DOWNLOADED,
  slowToShow,
  type BrowserFiles,
  type Session,
} from './session';

type Layout = typeof import('../layout');

type FakeHost = ReturnType<typeof fakeHost>;

const utf16 = (text: string) => [...text].flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8]);
const notesBytes = () => new Uint8Array([0xff, 0xfe, ...utf16('# Café\r\nline two\r\n')]);
const notesMeta = { name: 'notes.md', path: '/d/notes.md', readonly: false };
const flush = () => new Promise((r) => setTimeout(r, 0));

let editor: MirnEditor;
let layout: Layout;
let session: Session;
let host: FakeHost;
let store: ReturnType<typeof createSettingsStore>;

async function setUp(
  options: { host?: FakeHost; browser?: BrowserFiles; initialName?: string; refreshCommands?: () => void } = {},
) {
  vi.resetModules();
  layout = await import('../layout');
  const app = document.createElement('div');
  app.id = 'app';
  document.body.replaceChildren(app);
  document.body.className = '';
  layout.buildSkeleton(app);
  buildSessionElements(app);
  store = createSettingsStore(memoryStorage());
  editor = createEditor(document.getElementById('editor')!, '', { settings: store.settings });
  host = options.host ?? fakeHost();
  session = createSession({
    editor,
    host,
    settings: store.settings,
    showNotice: layout.showNotice,
    updateTitle: layout.updateTitle,
    refreshCommands: options.refreshCommands ?? (() => {}),
    browser: options.browser,
    initialName: options.initialName,
  });
  layout.setTitleSession(session);
  layout.updateTitle();
}

const view = () => editor.view;
const type = (text: string, at = view().state.doc.length) => view().dispatch({ changes: { from: at, insert: text } });
const notice = () => {
  const n = document.getElementById('notice')!;
  return n.hidden ? '' : n.textContent;
};
const dialog = () => document.getElementById('unsaved') as HTMLDialogElement;
const click = (id: string) => document.getElementById(id)!.click();
const deferred = <T>() => {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
};

afterEach(() => editor?.destroy());

describe('load, edit and save in desktop mode', () => {
  beforeEach(() => setUp());

  it('loads UTF-16LE with CRLF, and saves typed lines in the same encoding and breaks', async () => {
    session.load('notes.md', notesBytes(), notesMeta);
    expect(session.raw()).toBe('\ufeff# Café\r\nline two\r\n');
    expect([session.docPath(), session.encoding(), session.isDirty(), document.title]).toEqual([
      '/d/notes.md',
      'utf-16le',
      false,
      'notes.md - Mirn',
    ]);
    type('more\n');
    expect(session.raw()).toBe('\ufeff# Café\r\nline two\r\nmore\r\n');
    expect(document.title).toBe('● notes.md - Mirn');
    expect(document.body.classList.contains('dirty')).toBe(true);

    host.answers.save_document = () => notesMeta;
    await session.save(false);
    expect(host.calls).toEqual([
      [
        'save_document',
        [...notesBytes(), ...utf16('more\r\n')],
        { name: 'notes.md', saveAs: false, ext: 'md', path: '/d/notes.md', keepVersions: true },
      ],
    ]);
    expect([session.isDirty(), document.title, document.getElementById('save-state')!.textContent]).toEqual([
      false,
      'notes.md - Mirn',
      'No unsaved changes',
    ]);
  });

  it('an edit and its undo leave the document clean', () => {
    session.load('notes.md', notesBytes(), notesMeta);
    type('x', 3);
    expect(document.title).toBe('● notes.md - Mirn');
    undo(view());
    expect([session.isDirty(), document.title]).toEqual([false, 'notes.md - Mirn']);
    // Same length, different text: still dirty.
    view().dispatch({ changes: { from: 0, to: 1, insert: '!' } });
    expect(session.isDirty()).toBe(true);
  });

  it('a failed save keeps the document dirty and shows the host sentence for good', async () => {
    session.load('notes.md', notesBytes(), notesMeta);
    type('x');
    host.answers.save_document = () => {
      throw new HostError(CHANGED_OUTSIDE);
    };
    vi.useFakeTimers();
    try {
      await session.save(false);
      vi.advanceTimersByTime(60_000);
    } finally {
      vi.useRealTimers();
    }
    expect(notice()).toBe(CHANGED_OUTSIDE);
    expect([session.isDirty(), session.isBusy(), document.title]).toEqual([true, false, '● notes.md - Mirn']);
    expect(view().state.facet(EditorView.editable)).toBe(true);
  });

  it('tells the host with every save whether to keep the version it replaces', async () => {
    session.load('notes.md', notesBytes(), notesMeta);
    host.answers.save_document = () => notesMeta;
    for (const keep of [false, true]) {
      store.settings.keepVersions.set(keep);
      type('x');
      await session.save(false);
      expect((host.calls.at(-1)![2] as { keepVersions: boolean }).keepVersions).toBe(keep);
    }
  });

  it('Save As of a new document sends its name, the flag and the format; a cancel changes nothing', async () => {
    store.settings.newDocFormat.set('txt');
    session.newDocument();
    type('hi\n');
    const changed = vi.fn();
    session.onDocumentChanged(changed);

    host.answers.save_document = () => null;
    expect(await session.save(true)).toBe(false);
    expect([session.isDirty(), session.docPath(), notice(), changed.mock.calls.length]).toEqual([true, null, '', 0]);

    host.answers.save_document = () => ({ name: 'a.txt', path: '/d/a.txt', readonly: false });
    expect(await session.save(true)).toBe(true);
    expect(host.calls.map((c) => c.slice(1))).toEqual([
      [[104, 105, 10], { name: 'Untitled.txt', saveAs: true, ext: 'txt', path: null, keepVersions: true }],
      [[104, 105, 10], { name: 'Untitled.txt', saveAs: true, ext: 'txt', path: null, keepVersions: true }],
    ]);
    expect([session.docPath(), session.fileName(), session.isDirty(), changed.mock.calls.length]).toEqual([
      '/d/a.txt',
      'a.txt',
      false,
      1,
    ]);
    // The same path again: no document change.
    type('!');
    host.answers.save_document = () => ({ name: 'a.txt', path: '/d/a.txt', readonly: true });
    await session.save(false);
    expect([changed.mock.calls.length, session.isReadOnly()]).toEqual([1, true]);
  });

  it('without a document nothing is saved', async () => {
    session.clearDocument();
    expect(await session.saveDocument(false)).toBe(false);
    expect(host.calls).toEqual([]);
    expect([document.title, document.body.dataset.welcome]).toEqual(['Mirn', 'true']);
  });
});

describe('slowToShow', () => {
  const line = (n: number) => 'w'.repeat(n);
  it.each([
    ['an ordinary text', 'One line.\nAnother.\n', false],
    ['a line just short of the limit', line(256 * 1024), false],
    ['one line over it', line(256 * 1024 + 1), true],
    ['the long line last, after short ones', 'a\nb\n' + line(300 * 1024), true],
    ['the long line between short ones, CRLF around it', 'a\r\n' + line(300 * 1024) + '\r\nb', true],
    ['many short lines, 16 MiB in all', ('x'.repeat(1023) + '\n').repeat(16 * 1024), false],
    ['many short lines, over 16 MiB in all', ('x'.repeat(1023) + '\n').repeat(16 * 1024) + 'x', true],
  ])('%s: %s', (_name, text, slow) => {
    expect(slowToShow(text)).toBe(slow);
  });
});

describe('busy guard', () => {
  beforeEach(() => setUp());

  it('runs one operation at a time, shows Working… and locks the editor meanwhile', async () => {
    session.load('notes.md', notesBytes(), notesMeta);
    type('x');
    const pending = deferred<unknown>();
    host.answers.save_document = () => pending.promise;
    const first = session.save(false);
    await flush();
    expect([session.isBusy(), document.getElementById('save-state')!.textContent]).toEqual([true, 'Working…']);
    expect(view().state.facet(EditorView.editable)).toBe(false);
    expect(await session.save(true)).toBeUndefined();
    await session.openFile();
    expect(host.calls.map((c) => c[0])).toEqual(['save_document']);
    pending.resolve(notesMeta);
    expect(await first).toBe(true);
    expect([session.isBusy(), view().state.facet(EditorView.editable), session.isDirty()]).toEqual([
      false,
      true,
      false,
    ]);
  });

  it('ignores an aborted picker and shows any other failure as text', async () => {
    const abort = Object.assign(new Error('cancelled'), { name: 'AbortError' });
    await session.whileBusy(() => Promise.reject(abort));
    expect(notice()).toBe('');
    await session.whileBusy(() => Promise.reject('plain words'));
    expect(notice()).toBe('plain words');
  });
});

describe('confirmLeave', () => {
  beforeEach(async () => {
    await setUp();
    session.load('notes.md', notesBytes(), notesMeta);
  });

  it('gives true at once when clean', async () => {
    expect(await session.confirmLeave()).toBe(true);
    expect(dialog().open).toBe(false);
  });

  it('shows the dialog with its texts and buttons', async () => {
    type('x');
    void session.confirmLeave();
    expect(dialog().open).toBe(true);
    expect(dialog().querySelector('h2')!.textContent).toBe('Keep your changes to notes.md?');
    expect(document.getElementById('unsaved-name')!.textContent).toBe('notes.md');
    expect(dialog().querySelector('p')!.textContent).toBe('Save this document before you leave it.');
    expect([...dialog().querySelectorAll('button')].map((b) => [b.id, b.textContent, b.className])).toEqual([
      ['cancel', 'Cancel', ''],
      ['discard', 'Discard changes', ''],
      ['keep', 'Save changes', 'save'],
    ]);
    click('cancel');
  });

  it.each([
    ['cancel', false, []],
    ['discard', true, [['draft_discard', {}]]],
    [
      'keep',
      true,
      [
        [
          'save_document',
          'bytes',
          { name: 'notes.md', saveAs: false, ext: 'md', path: '/d/notes.md', keepVersions: true },
        ],
      ],
    ],
  ])('%s answers %s', async (button, answer, wire) => {
    type('x');
    host.answers.save_document = () => notesMeta;
    const asked = session.confirmLeave();
    click(button);
    expect(await asked).toBe(answer);
    expect(dialog().open).toBe(false);
    expect(host.calls.map((c) => (c[0] === 'save_document' ? [c[0], 'bytes', c[2]] : c))).toEqual(wire);
    // It answers once: later clicks do nothing.
    click('discard');
    click('keep');
    await flush();
    expect(host.calls.length).toBe(wire.length);
  });

  it('a cancelled or failed save leaves the dialog open; Escape while saving does nothing', async () => {
    type('x');
    const settled = vi.fn();
    void session.confirmLeave().then(settled);
    host.answers.save_document = () => null;
    click('keep');
    await flush();
    host.answers.save_document = () => {
      throw new HostError('The disk is full. Nothing was written.');
    };
    click('keep');
    await flush();
    expect([dialog().open, settled.mock.calls.length, notice()]).toEqual([
      true,
      0,
      'The disk is full. Nothing was written.',
    ]);

    const pending = deferred<unknown>();
    host.answers.save_document = () => pending.promise;
    click('keep');
    await flush();
    const escape = new Event('cancel', { cancelable: true });
    dialog().dispatchEvent(escape);
    expect([escape.defaultPrevented, dialog().open]).toEqual([true, true]);
    pending.resolve(notesMeta);
    await flush();
    await flush();
    expect(settled).toHaveBeenCalledWith(true);
    expect(dialog().open).toBe(false);
  });

  it('Escape while idle answers false', async () => {
    type('x');
    const asked = session.confirmLeave();
    dialog().dispatchEvent(new Event('cancel', { cancelable: true }));
    expect(await asked).toBe(false);
  });
});

describe('open', () => {
  beforeEach(() =>
    setUp({
      host: fakeHost({
        pick_file: () => '/d/notes.md',
        open_path: () => ({ focused: false, meta: notesMeta }),
        document_bytes: () => notesBytes().buffer,
      }),
    }),
  );

  it('an empty clean untitled window opens the picked file itself', async () => {
    await session.openFile();
    expect(host.calls).toEqual([
      ['pick_file', {}],
      ['open_path', { path: '/d/notes.md' }],
      ['document_bytes', {}],
    ]);
    expect([session.docPath(), session.raw(), document.title]).toEqual([
      '/d/notes.md',
      '\ufeff# Café\r\nline two\r\n',
      'notes.md - Mirn',
    ]);
  });

  it('typed text sends the file to a new window and keeps this document', async () => {
    type('draft');
    await session.openPath('/d/notes.md');
    expect(host.calls).toEqual([['open_in_new_window', { path: '/d/notes.md' }]]);
    expect(session.raw()).toBe('draft');
    host.answers.open_in_new_window = () => {
      throw new HostError('No window.');
    };
    await session.openPath('/d/notes.md');
    expect(notice()).toBe('No window.');
  });

  it.each([
    ['a file shown elsewhere', { focused: true }],
    ['nothing to show', { focused: false }],
  ])('%s changes nothing here', async (_name, result) => {
    host.answers.open_path = () => result;
    await session.openPath('/d/notes.md');
    expect(host.calls.map((c) => c[0])).toEqual(['open_path']);
    expect([session.docPath(), session.hasDocument()]).toEqual([null, true]);
  });

  it('undecodable bytes leave the previous document and show why', async () => {
    host.answers.document_bytes = () => new Uint8Array([0xff, 0xfe, 0x41]).buffer;
    await session.openPath('/d/notes.md');
    expect(notice()).toBe(UTF16_INCOMPLETE);
    expect([session.docPath(), session.fileName(), session.isBusy()]).toEqual([null, 'Untitled.md', false]);
  });

  it('a cancelled picker does nothing; a failed one shows its text', async () => {
    host.answers.pick_file = () => null;
    await session.openFile();
    expect([host.calls, notice()]).toEqual([[['pick_file', {}]], '']);
    host.answers.pick_file = () => {
      throw new HostError('The file dialog could not be opened.');
    };
    await session.openFile();
    expect(notice()).toBe('The file dialog could not be opened.');
  });
});

describe('new documents, windows and closing', () => {
  beforeEach(() => setUp());

  it('file.new opens a window while a document is shown, and starts one on the welcome screen', async () => {
    await session.fileNew();
    expect(host.calls).toEqual([['open_in_new_window', { path: null }]]);
    session.clearDocument();
    await session.fileNew();
    expect(host.calls.length).toBe(1);
    expect([session.hasDocument(), session.fileName(), document.body.dataset.welcome]).toEqual([
      true,
      'Untitled.md',
      'false',
    ]);
  });

  it('a document shown, opened or new, sets the paragraph-style box to its first line', async () => {
    const registry = createCommandRegistry();
    await setUp({ refreshCommands: registry.refreshCommands });
    const headingLevel = () =>
      /^(#{1,6})(?:\s|$)/.exec(view().state.doc.lineAt(view().state.selection.main.head).text)?.[1].length ?? 0;
    const { bar } = buildFormatBar(document, { registry, headingLevel, visible: () => true, focusEditor: () => {} });
    const box = bar.querySelector('select')!;
    session.load('notes.md', new TextEncoder().encode('## Plan\n\nText'), notesMeta);
    expect(box.value).toBe('h2');
    session.newDocument();
    expect(box.value).toBe('paragraph');
  });

  it('the close guard destroys a clean window at once and asks for a dirty one', async () => {
    session.installCloseGuard();
    host.fire('close-requested');
    await flush();
    expect(host.calls).toEqual([['shell:destroy']]);

    type('x');
    host.fire('close-requested');
    await flush();
    expect(dialog().open).toBe(true);
    host.fire('close-requested'); // a second request while asking is ignored
    click('cancel');
    await flush();
    expect(host.calls).toEqual([['shell:destroy']]);

    host.fire('close-requested');
    await flush();
    click('discard');
    await flush();
    expect(host.calls).toEqual([['shell:destroy'], ['draft_discard', {}], ['shell:destroy']]);
  });

  it('a quit asks before anything goes: a dropped draft is let go only when the quit goes ahead', async () => {
    session.installCloseGuard();
    // Clean: yes at once, and no window is destroyed by the page itself.
    expect(await host.leaveStep('ask')).toBe(true);
    expect(await host.leaveStep('go')).toBe(true);
    expect(host.calls).toEqual([]);

    type('x');
    const cases: { button: string; then: 'go' | 'stay'; answer: boolean; calls: unknown[][] }[] = [
      { button: 'cancel', then: 'stay', answer: false, calls: [] },
      // Another window called the quit off: the edits and their draft stay.
      { button: 'discard', then: 'stay', answer: true, calls: [] },
      { button: 'discard', then: 'go', answer: true, calls: [['draft_discard', {}]] },
    ];
    for (const c of cases) {
      host.calls.length = 0;
      const asked = host.leaveStep('ask');
      await flush();
      expect(dialog().open).toBe(true);
      click(c.button);
      expect(await asked).toBe(c.answer);
      expect(dialog().open).toBe(false);
      await host.leaveStep(c.then);
      expect(host.calls).toEqual(c.calls);
      expect(session.isDirty()).toBe(true);
    }
  });

  it('close requests while a file operation runs are ignored', async () => {
    session.installCloseGuard();
    const pending = deferred<void>();
    const running = session.whileBusy(() => pending.promise);
    host.fire('close-requested');
    await flush();
    pending.resolve();
    await running;
    expect(host.calls).toEqual([]);
  });

  it('registers the file and window commands with their labels, keys and rules', async () => {
    const control = { present: true, close: vi.fn(async () => {}), quit: vi.fn(async () => {}), showNotice: vi.fn() };
    const shape = (list: ReturnType<typeof windowCommands>) =>
      list.map((c) => [c.id, c.label, c.menu, c.section, c.keys ?? [], c.enabled ? c.enabled() : true]);
    expect(shape(coreFileCommands(session))).toEqual([
      ['file.open', 'Open…', 'file', 'open', ['Ctrl+O'], true],
      ['file.save', 'Save', 'file', 'save', ['Ctrl+S'], true],
      ['file.saveAs', 'Save As…', 'file', 'save', ['Ctrl+Shift+S'], true],
    ]);
    const desktop = windowCommands(session, control);
    expect(shape(desktop)).toEqual([
      ['file.new', 'New', 'file', 'new', ['Ctrl+N'], true],
      ['file.newWindow', 'New Window', 'file', 'new', ['Ctrl+Shift+N'], true],
      ['file.close', 'Close Window', 'file', 'close', ['Ctrl+W'], true],
      ['file.quit', 'Quit', 'file', 'quit', ['Ctrl+Q'], true],
    ]);
    desktop[2].run();
    desktop[3].run();
    expect([control.close.mock.calls.length, control.quit.mock.calls.length]).toEqual([1, 1]);
    expect(shape(windowCommands(session, { ...control, present: false }))).toEqual([
      ['file.new', 'New', 'file', 'new', ['Ctrl+N'], true],
      ['file.newWindow', 'New Window', 'file', 'new', ['Ctrl+Shift+N'], false],
    ]);
  });
});

describe('Ctrl+Q', () => {
  beforeEach(() => setUp());

  it.each([
    ['in the editor', () => view().contentDOM],
    ['on the welcome screen', () => (session.clearDocument(), document.body)],
  ])('quits from anywhere: %s', (_place, target) => {
    const registry = createCommandRegistry();
    const control = { present: true, close: vi.fn(async () => {}), quit: vi.fn(async () => {}), showNotice: vi.fn() };
    reserveCommandOrder(registry);
    registry.registerCommands(...coreFileCommands(session), ...windowCommands(session, control));
    const offs = [
      installNoDocumentKeyGuard(() => session.hasDocument(), window, registry),
      installCommandKeys(window, registry),
    ];
    const key = new KeyboardEvent('keydown', {
      key: 'q',
      code: 'KeyQ',
      ctrlKey: true,
      bubbles: true,
      cancelable: true,
    });
    target().dispatchEvent(key);
    for (const off of offs) off();
    expect([control.quit.mock.calls.length, key.defaultPrevented]).toEqual([1, true]);
  });
});

describe('boot in desktop mode', () => {
  const opens = { open_path: () => ({ focused: false, meta: notesMeta }), document_bytes: () => notesBytes().buffer };
  const failing = () => {
    throw new HostError('notes.md could not be found.');
  };

  it.each([
    ['a path that opens', { path: '/d/notes.md' }, opens, 'welcome', { doc: true, path: '/d/notes.md', notice: '' }],
    [
      'a path that fails',
      { path: '/d/gone.md' },
      { open_path: failing },
      'welcome',
      { doc: false, path: null, notice: 'notes.md could not be found.' },
    ],
    ['a restore only', { restore: { id: 'u-1' } }, {}, 'welcome', { doc: true, path: null, notice: '' }],
    [
      'a version opened as a new document',
      { restore: { id: 'u-2' }, takeRestore: true },
      {},
      'welcome',
      { doc: true, path: null, notice: '' },
    ],
    ['startup with "new"', { startup: true }, {}, 'new', { doc: true, path: null, notice: '' }],
    ['startup with "welcome"', { startup: true }, {}, 'welcome', { doc: false, path: null, notice: '' }],
    ['a later window', {}, {}, 'welcome', { doc: true, path: null, notice: '' }],
    [
      'an error to show',
      { error: 'Mirn could not read its drafts.' },
      {},
      'welcome',
      { doc: true, path: null, notice: 'Mirn could not read its drafts.' },
    ],
  ] as const)('%s', async (_name, payload, answers, startup, expected) => {
    await setUp({
      host: fakeHost({
        window_boot: () => ({ path: null, restore: null, startup: false, error: null, ...payload }),
        ...answers,
      }),
    });
    store.settings.startup.set(startup);
    const offered = vi.fn();
    await session.boot({ offerRestore: offered });
    expect({ doc: session.hasDocument(), path: session.docPath(), notice: notice() }).toEqual(expected);
    expect(offered.mock.calls).toEqual('restore' in payload ? [[payload.restore, 'takeRestore' in payload]] : []);
    expect(host.calls[0]).toEqual(['window_boot', {}]);
  });

  it('startup with "open" shows the welcome screen and the dialog; a cancel leaves it', async () => {
    await setUp({ host: fakeHost({ window_boot: () => ({ path: null, restore: null, startup: true, error: null }) }) });
    store.settings.startup.set('open');
    await session.boot();
    expect(host.calls.map((c) => c[0])).toEqual(['window_boot', 'pick_file']);
    expect(session.hasDocument()).toBe(false);
  });

  it('a failed boot shows its text and keeps what the window shows', async () => {
    await setUp({ host: fakeHost({ window_boot: failing }) });
    await session.boot();
    expect([notice(), session.hasDocument(), session.fileName()]).toEqual([
      'notes.md could not be found.',
      true,
      'Untitled.md',
    ]);
  });
});

describe('browser preview', () => {
  const browserHost = () => ({ ...fakeHost(), present: false });

  it('boots its own first document, or the welcome screen with ?welcome', async () => {
    await setUp({ host: browserHost(), initialName: 'A little room to think.md' });
    await session.boot({ search: '' });
    expect([session.hasDocument(), document.title]).toEqual([true, 'A little room to think.md - Mirn']);
    await session.boot({ search: '?welcome' });
    expect([session.hasDocument(), document.title]).toEqual([false, 'Mirn']);
  });

  it('without a save picker downloads a copy and stays dirty', async () => {
    const download = vi.fn();
    await setUp({ host: browserHost(), browser: { download }, initialName: 'A little room to think.md' });
    type('Hé\n');
    expect(await session.save(false)).toBe(false);
    const [blob, name] = download.mock.calls[0] as [Blob, string];
    expect([name, blob.type, [...new Uint8Array(await blob.arrayBuffer())]]).toEqual([
      'A little room to think.md',
      'text/markdown;charset=utf-8',
      [72, 0xc3, 0xa9, 10],
    ]);
    expect([notice(), session.isDirty()]).toEqual([DOWNLOADED, true]);
  });

  it('saves through the picker, keeps the handle and refuses a file changed elsewhere', async () => {
    let onDisk = new Uint8Array();
    const writes: number[][] = [];
    const handle = {
      name: 'mine.md',
      getFile: async () => new File([onDisk as BlobPart], 'mine.md'),
      createWritable: async () => ({
        write: async (data: BufferSource | Blob) => {
          onDisk = new Uint8Array(data as Uint8Array);
          writes.push([...onDisk]);
        },
        close: async () => {},
      }),
    };
    const picker = vi.fn(async () => handle);
    await setUp({ host: browserHost(), browser: { download: vi.fn(), showSaveFilePicker: picker } });
    store.settings.newDocFormat.set('txt');
    type('a');
    expect(await session.save(false)).toBe(true);
    expect(picker.mock.calls[0]).toEqual([
      {
        suggestedName: 'Untitled.md',
        types: [
          { description: 'Plain text', accept: { 'text/plain': ['.txt'] } },
          { description: 'Markdown', accept: { 'text/markdown': ['.md'] } },
        ],
      },
    ]);
    expect([session.fileName(), session.isDirty(), writes]).toEqual(['mine.md', false, [[97]]]);

    type('b');
    expect(await session.save(false)).toBe(true);
    expect(picker.mock.calls.length).toBe(1);
    onDisk = new TextEncoder().encode('theirs');
    type('c');
    expect(await session.save(false)).toBeUndefined();
    expect([notice(), session.isDirty(), writes.length]).toEqual([CHANGED_OUTSIDE, true, 2]);
  });

  it('file.new asks first, then starts a new document', async () => {
    await setUp({ host: browserHost(), initialName: 'A little room to think.md' });
    type('x');
    const started = session.fileNew();
    click('cancel');
    await started;
    expect(session.raw()).toBe('x');
    const again = session.fileNew();
    click('discard');
    await again;
    expect([session.raw(), session.fileName(), host.calls]).toEqual(['', 'Untitled.md', []]);
  });

  it('opens through the hidden file input without a handle', async () => {
    await setUp({ host: browserHost(), browser: { download: vi.fn() } });
    const input = document.getElementById('file-input') as HTMLInputElement;
    expect(input.accept).toBe('.md,.markdown,.txt,text/plain,text/markdown');
    const clicked = vi.fn();
    input.addEventListener('click', clicked);
    await session.openFile();
    expect(clicked).toHaveBeenCalledTimes(1);
    Object.defineProperty(input, 'files', { value: [new File(['# Hi\r\n'], 'hi.md')], configurable: true });
    input.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(session.fileName()).toBe('hi.md'));
    expect([session.raw(), session.isDirty(), session.replaceable()]).toEqual(['# Hi\r\n', false, false]);
  });
});

describe('reloading and restoring text', () => {
  beforeEach(() => setUp());

  it('reloadKeepingPlace takes the new bytes as saved and keeps a caret at the end at the end', () => {
    session.load('notes.md', notesBytes(), notesMeta);
    view().dispatch({ selection: { anchor: view().state.doc.length } });
    session.reloadKeepingPlace(new Uint8Array([0xff, 0xfe, ...utf16('# Café\r\nline two\r\nthree\r\n')]));
    expect([session.isDirty(), view().state.selection.main.head, view().state.doc.length]).toEqual([false, 22, 22]);
    view().dispatch({ selection: { anchor: 3 } });
    session.reloadKeepingPlace(new TextEncoder().encode('ab'));
    expect([session.encoding(), view().state.selection.main.head]).toEqual(['utf-8', 2]);
  });

  it('replaceText keeps the baseline and the encoding, so the document is dirty', () => {
    session.load('notes.md', notesBytes(), notesMeta);
    session.replaceText(new TextEncoder().encode('\ufeff# Café\r\nline two\r\nrestored\r\n'));
    expect([session.isDirty(), session.encoding(), document.title]).toEqual([true, 'utf-16le', '● notes.md - Mirn']);
  });

  it('replaceable holds only for an empty, clean, pathless document or none', () => {
    expect(session.replaceable()).toBe(true);
    type('x');
    expect(session.replaceable()).toBe(false);
    session.load('notes.md', notesBytes(), notesMeta);
    expect(session.replaceable()).toBe(false);
    session.clearDocument();
    expect(session.replaceable()).toBe(true);
  });
});
