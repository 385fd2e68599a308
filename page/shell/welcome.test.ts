// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../host';
import { fakeHost, type FakeHost } from '../testing/fake-host';
import {
  buildAbout,
  buildCommandLineHelp,
  CLI_ROWS,
  buildWelcome,
  checkForUpdate,
  createRecent,
  createWelcome,
  DAY_MS,
  openRecent,
  recentMenuItems,
  showAbout,
  updateCheckDue,
  type RecentEntry,
} from './welcome';

// The page's style sheet, read as text (the test runner hands modules empty sheets).
const fs = (await import(/* @vite-ignore */ 'node:' + 'fs')) as {
  readFileSync(path: string, encoding: 'utf8'): string;
};
const css = fs.readFileSync('page/style.css', 'utf8');

HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
  this.setAttribute('open', '');
};

const tom: RecentEntry = { path: '/home/a/Tom & Jerry.md', name: 'Tom & Jerry.md', exists: true };
const gone: RecentEntry = { path: '/home/a/old/<gone>.md', name: '<gone>.md', exists: false };

describe('the welcome screen and its recent list', () => {
  let host: FakeHost;
  let hasDoc: boolean;
  let opened: RecentEntry[];

  beforeEach(() => {
    document.body.replaceChildren(Object.assign(document.createElement('main'), { id: 'page' }));
    host = fakeHost({ recent_list: () => [] });
    hasDoc = false;
    opened = [];
  });

  function setUp() {
    buildWelcome(document, () => {});
    const recent = createRecent(host);
    const welcome = createWelcome(document, { hasDocument: () => hasDoc, recent, open: (e) => void opened.push(e) });
    return { recent, welcome };
  }

  // The span runs right to left, so that a long folder is cut at its start;
  // the folder inside it is an isolated left-to-right run, shown as written.
  it.each([
    ['/tmp/a/b/notes.md', '/tmp/a/b'],
    ['/tmp/a/b//notes.md', '/tmp/a/b/'],
    ['C:\\Users\\me\\notes.md', 'C:\\Users\\me'],
    ['/home/שלום/notes.md', '/home/שלום'],
    // A byte of a name that is not UTF-8, as the host carries it: shown as U+FFFD.
    ['/tmp/caf\uf7e9/notes.md', '/tmp/caf\ufffd'],
  ])('shows the folder of %s faithfully, cut at its start when long', async (path, folder) => {
    const { recent, welcome } = setUp();
    host.answers.recent_list = () => [{ path, name: 'notes.md', exists: true }];
    welcome.showWelcomeIfEmpty();
    await recent.refreshRecent();
    const span = document.querySelector<HTMLElement>('.recent-folder')!;
    expect(span.textContent).toBe(`\u2066${folder}\u2069`);
    document.head.innerHTML = `<style>${css}</style>`;
    const style = getComputedStyle(span);
    expect([style.direction, style.textOverflow, style.overflow, style.whiteSpace]).toEqual([
      'rtl',
      'ellipsis',
      'hidden',
      'nowrap',
    ]);
    document.head.innerHTML = '';
  });

  it('shows no Recent heading for an empty list, and hides itself while a document is shown', async () => {
    const { welcome } = setUp();
    welcome.showWelcomeIfEmpty();
    expect([
      document.body.dataset.welcome,
      document.getElementById('welcome')!.hidden,
      document.getElementById('welcome-recent')!.hidden,
    ]).toEqual(['true', false, true]);
    hasDoc = true;
    welcome.showWelcomeIfEmpty();
    expect([document.body.dataset.welcome, document.getElementById('welcome')!.hidden]).toEqual(['false', true]);
  });

  it('lists entries as text, with folders and missing marks, and opens a clicked one', async () => {
    const { recent, welcome } = setUp();
    host.answers.recent_list = () => [tom, gone];
    welcome.showWelcomeIfEmpty();
    await recent.refreshRecent();
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('#welcome-recent button')];
    expect(
      buttons.map((b) => [
        b.className,
        b.dataset.i,
        b.title,
        b.querySelector('.recent-name')!.textContent,
        b.querySelector('.recent-folder')!.textContent,
      ]),
    ).toEqual([
      ['recent-file', '0', '/home/a/Tom & Jerry.md', 'Tom & Jerry.md', '\u2066/home/a\u2069'],
      ['recent-file missing', '1', '/home/a/old/<gone>.md (no longer there)', '<gone>.md', 'No longer there'],
    ]);
    expect(document.querySelector('#welcome-recent gone')).toBeNull();
    buttons[0].click();
    expect(opened).toEqual([tom]);
  });

  it('calls its listeners only when the list text changes, and keeps the list on failure', async () => {
    const recent = createRecent(host);
    let calls = 0;
    recent.onRecentChanged(() => calls++);
    host.answers.recent_list = () => [tom];
    await recent.refreshRecent();
    await recent.refreshRecent();
    host.answers.recent_list = () => Promise.reject(new HostError('no'));
    await recent.refreshRecent();
    expect([calls, recent.entries()]).toEqual([1, [tom]]);
  });

  it('gives the menu "No recent files" for an empty list, names missing ones', () => {
    expect(recentMenuItems([])).toEqual([{ text: 'No recent files', enabled: false, index: -1 }]);
    expect(recentMenuItems([tom, gone]).map((i) => i.text)).toEqual(['Tom & Jerry.md', '<gone>.md (missing)']);
  });
});

describe('openRecent', () => {
  it('removes a missing entry that is still missing, and tells why', async () => {
    const host = fakeHost({ recent_list: () => [gone] });
    const recent = createRecent(host);
    const notices: [string, number?][] = [];
    const paths: string[] = [];
    await openRecent(
      { host, recent, openPath: async (p) => void paths.push(p), showNotice: (t, ms) => void notices.push([t, ms]) },
      gone,
    );
    expect(host.calls.map((c) => c[0])).toEqual(['recent_list', 'recent_remove', 'recent_list']);
    expect(host.calls[1][1]).toEqual({ path: gone.path });
    expect(notices).toEqual([['<gone>.md is no longer there. It has been removed from Recent.', 6000]]);
    expect(paths).toEqual([]);
  });

  it('opens a missing entry whose file has come back', async () => {
    const host = fakeHost({ recent_list: () => [{ ...gone, exists: true }] });
    const paths: string[] = [];
    await openRecent(
      { host, recent: createRecent(host), openPath: async (p) => void paths.push(p), showNotice: () => {} },
      gone,
    );
    expect(paths).toEqual([gone.path]);
    expect(host.calls.map((c) => c[0])).toEqual(['recent_list']);
  });
});

describe('About', () => {
  beforeEach(() => {
    document.body.replaceChildren();
    buildAbout(document);
  });
  const text = (id: string) => document.getElementById(id)!.textContent;

  it('reads "browser preview" without a data line in browser preview', async () => {
    await showAbout(document, { present: false, version: async () => 'x', dataFolder: async () => 'y' });
    expect([
      text('about-version'),
      text('about-data'),
      (document.getElementById('about') as HTMLDialogElement).open,
    ]).toEqual(['Version browser preview', '', true]);
  });

  it('shows the version and folder, leaving a failed line empty', async () => {
    await showAbout(document, {
      present: true,
      version: async () => '0.1.0',
      dataFolder: () => Promise.reject(new Error('no')),
    });
    expect([text('about-version'), text('about-data')]).toEqual(['Version 0.1.0', '']);
    await showAbout(document, {
      present: true,
      version: () => Promise.reject(new Error('no')),
      dataFolder: async () => '/home/a/.local/share/com.vaun.mirn.windows',
    });
    expect([text('about-version'), text('about-data')]).toEqual([
      '',
      'Unsaved drafts and copies of changed files are kept in /home/a/.local/share/com.vaun.mirn.windows',
    ]);
    // The history of saved files is listed beside the drafts and copies.
    expect([...document.querySelectorAll('#about-folders li')].map((li) => li.textContent)).toEqual([
      '/home/a/.local/share/com.vaun.mirn.windows/drafts: unsaved drafts',
      '/home/a/.local/share/com.vaun.mirn.windows/versions: copies of files that changed on disk',
      '/home/a/.local/share/com.vaun.mirn.windows/history: the earlier versions every save keeps (File › Versions…)',
    ]);
  });
});

describe('the update notice', () => {
  const now = 1_800_000_000_000;
  it.each([
    ['never checked', true, 0, true],
    ['just under a day ago', true, now - DAY_MS + 1, false],
    ['a day ago', true, now - DAY_MS, true],
    ['an hour in the future', true, now + 3_600_000, true],
    ['switched off', false, 0, false],
  ] as const)('%s', (_, enabled, last, due) => {
    expect(updateCheckDue(enabled, last, now)).toBe(due);
  });

  function run(answer: () => unknown, enabled = true, last = 0) {
    const host = fakeHost({ check_update: answer });
    const state = { last, notices: [] as [string, number?][] };
    return checkForUpdate(
      {
        host,
        enabled: () => enabled,
        last: () => state.last,
        setLast: (ms) => (state.last = ms),
        showNotice: (t, ms) => void state.notices.push([t, ms]),
      },
      now,
    ).then(() => ({ ...state, calls: host.calls }));
  }

  it('announces a newer release with the address shortened, and stores the time first', async () => {
    const r = await run(() => ({ version: '1.2.0', url: 'https://example.org/mirn/' }));
    expect([r.last, r.notices]).toEqual([now, [['Mirn 1.2.0 is available from example.org/mirn.', 15000]]]);
  });

  it('counts a failed check as done and shows nothing; off sends nothing and stores nothing', async () => {
    const failed = await run(() => Promise.reject(new HostError('No update check.')));
    expect([failed.last, failed.notices]).toEqual([now, []]);
    const off = await run(() => null, false, 5);
    expect([off.last, off.calls]).toEqual([5, []]);
  });

  it('runs at once when the last check lies in the future', async () => {
    const r = await run(() => null, true, now + 3_600_000);
    expect([r.last, r.calls.map((c) => c[0])]).toEqual([now, ['check_update']]);
  });
});

afterEach(() => vi.restoreAllMocks());

describe('command-line help', () => {
  it('each Copy button writes its own command, says so, and reads Copy again; a refused clipboard says to select', async () => {
    vi.useFakeTimers();
    try {
      const written: string[] = [];
      let refuse = false;
      const box = buildCommandLineHelp(document, async (text) => {
        if (refuse) throw new Error('refused');
        written.push(text);
      });
      const rows = [...box.querySelectorAll('.cli-row')];
      expect(rows.map((r) => r.querySelector('.cli-code')!.textContent)).toEqual(
        CLI_ROWS.map(([, command]) => command),
      );
      // An installed Mirn is started by its own name.
      expect(CLI_ROWS[0][1]).toMatch(/^mirn /);
      const copy = rows[1].querySelector<HTMLButtonElement>('.cli-copy')!;
      copy.click();
      await vi.advanceTimersByTimeAsync(0);
      expect([written, copy.textContent]).toEqual([[CLI_ROWS[1][1]], 'Copied']);
      await vi.advanceTimersByTimeAsync(1500);
      expect(copy.textContent).toBe('Copy');
      refuse = true;
      copy.click();
      await vi.advanceTimersByTimeAsync(0);
      expect(copy.textContent).toBe('Select and copy');
    } finally {
      vi.useRealTimers();
    }
  });
});
