// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { HostError } from '../host';
import { OPEN_LINK_EVENT } from '../editor/setup';
import {
  FILES_IN_DESKTOP_APP,
  followLink,
  installLinks,
  NO_SUCH_SECTION,
  NOT_OPENED,
  ONLY_TEXT_FILES,
  ONLY_WEB_AND_MAIL,
  sortLink,
  type LinkOptions,
} from './links';

describe('sortLink', () => {
  const cases: [string, 'editor' | 'reader', string][] = [
    ['notes.md', 'editor', 'file'],
    ['../up/notes.txt', 'reader', 'file'],
    ['', 'editor', 'refused'],
    ['', 'reader', 'file'],
    ['//host/share.md', 'editor', 'refused'],
    ['//host/share.md', 'reader', 'file'],
    ['#intro', 'editor', 'section'],
    ['#user-content-intro', 'reader', 'section'],
    ['https://example.org', 'editor', 'web'],
    ['HTTP://EXAMPLE.ORG', 'reader', 'web'],
    ['MailTo:me@example.org', 'editor', 'web'],
    ['ftp://example.org/f', 'editor', 'refused'],
    ['javascript:alert(1)', 'reader', 'refused'],
    ['JavaScript:alert(1)', 'editor', 'refused'],
    ['data:text/html,x', 'reader', 'refused'],
    ['vbscript:x', 'editor', 'refused'],
    ['file:///etc/passwd', 'reader', 'refused'],
    ['c++:thing', 'editor', 'refused'],
    ['c++:thing', 'reader', 'file'], // the reader's rule: letters, then ":"
  ];
  it.each(cases)('%j from the %s', (target, origin, kind) => {
    expect(sortLink(target, origin)).toBe(kind);
  });
});

function setup(overrides: Partial<LinkOptions> = {}, answer: () => Promise<unknown> = async () => true) {
  const notices: [string, number | undefined][] = [];
  const calls: [string, unknown][] = [];
  const reader = document.createElement('div');
  reader.id = 'reader';
  document.body.replaceChildren(reader);
  const options: LinkOptions = {
    host: {
      present: true,
      invoke: async <T>(name: string, args?: unknown) => {
        calls.push([name, args]);
        return (await answer()) as T;
      },
      openUrl: async (url: string) => {
        calls.push(['open_url', url]);
        return answer();
      },
    },
    showNotice: (text, ms) => notices.push([text, ms]),
    reader: () => reader,
    readerShown: () => true,
    ...overrides,
  };
  return { notices, calls, reader, options };
}

describe('followLink', () => {
  it('sends links to other files to the host and says when it opened none', async () => {
    const opened = setup();
    await followLink('other.md', 'editor', opened.options);
    expect(opened.calls).toEqual([['open_relative', { href: 'other.md' }]]);
    expect(opened.notices).toEqual([]);

    const picture = setup({}, async () => false);
    await followLink('photo.png', 'reader', picture.options);
    expect(picture.notices).toEqual([[ONLY_TEXT_FILES, 4000]]);

    const failed = setup({}, () => Promise.reject(new HostError('other.md could not be found.')));
    await followLink('other.md', 'editor', failed.options);
    expect(failed.notices).toEqual([['other.md could not be found.', 5000]]);

    const preview = setup();
    preview.options.host.present = false;
    await followLink('other.md', 'editor', preview.options);
    expect([preview.calls, preview.notices]).toEqual([[], [[FILES_IN_DESKTOP_APP, 4000]]]);
  });

  it('opens web and mail addresses with the desktop handler, and refuses every other scheme', async () => {
    const web = setup();
    await followLink('mailto:me@example.org', 'editor', web.options);
    expect(web.calls).toEqual([['open_url', 'mailto:me@example.org']]);

    const failed = setup({}, () => Promise.reject(new HostError('Mirn opens only web, mail and telephone addresses.')));
    await followLink('https://example.org', 'reader', failed.options);
    expect(failed.notices).toEqual([[NOT_OPENED, 4000]]);

    for (const target of ['ftp://x', 'javascript:alert(1)', 'data:,x', 'vbscript:x', 'file:///etc/passwd']) {
      const refused = setup();
      await followLink(target, 'editor', refused.options);
      expect([refused.calls, refused.notices], target).toEqual([[], [[ONLY_WEB_AND_MAIL, 4000]]]);
    }

    const preview = setup({ openTab: vi.fn() });
    preview.options.host.present = false;
    await followLink('https://example.org', 'reader', preview.options);
    expect(preview.options.openTab).toHaveBeenCalledWith('https://example.org');
  });

  it('scrolls the reading view to a section, by id or name, and only there', async () => {
    const s = setup();
    const heading = Object.assign(document.createElement('h2'), { id: 'user-content-caf\u00e9' });
    const anchor = document.createElement('a');
    anchor.setAttribute('name', 'user-content-old');
    heading.scrollIntoView = vi.fn();
    anchor.scrollIntoView = vi.fn();
    s.reader.append(heading, anchor);
    await followLink('#user-content-caf%C3%A9', 'reader', s.options);
    await followLink('#user-content-old', 'reader', s.options);
    expect(heading.scrollIntoView).toHaveBeenCalledWith({ block: 'start' });
    expect(anchor.scrollIntoView).toHaveBeenCalled();
    expect(s.notices).toEqual([]);

    await followLink('#missing', 'reader', s.options);
    const writeMode = setup({ readerShown: () => false });
    writeMode.reader.append(heading);
    await followLink('#user-content-caf%C3%A9', 'editor', writeMode.options);
    expect([s.notices, writeMode.notices]).toEqual([[[NO_SUCH_SECTION, 4000]], [[NO_SUCH_SECTION, 4000]]]);
  });
});

describe('installLinks', () => {
  it('keeps every click on a reading-view link from navigating and follows plain clicks', async () => {
    const s = setup();
    const editor = document.createElement('div');
    document.body.append(editor);
    const stop = installLinks(document, editor, s.options);
    const link = Object.assign(document.createElement('a'), { href: 'other.md' });
    link.setAttribute('href', 'other.md');
    s.reader.append(link);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
    link.dispatchEvent(click);
    const middle = new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1 });
    link.dispatchEvent(middle);
    await Promise.resolve();
    expect([click.defaultPrevented, middle.defaultPrevented]).toEqual([true, true]);
    expect(s.calls).toEqual([['open_relative', { href: 'other.md' }]]);
    stop();
  });

  it('takes editor links to files before anything else hears of them', async () => {
    const s = setup();
    const editor = document.createElement('div');
    const mark = document.createElement('span');
    editor.append(mark);
    document.body.append(editor);
    const stop = installLinks(document, editor, s.options);
    const later = vi.fn();
    document.addEventListener(OPEN_LINK_EVENT, later);
    mark.dispatchEvent(new CustomEvent(OPEN_LINK_EVENT, { bubbles: true, detail: 'other.md' }));
    mark.dispatchEvent(new CustomEvent(OPEN_LINK_EVENT, { bubbles: true, detail: 'https://example.org' }));
    await Promise.resolve();
    expect(later).toHaveBeenCalledTimes(1); // only the web link travels on
    expect(s.calls).toEqual([
      ['open_relative', { href: 'other.md' }],
      ['open_url', 'https://example.org'],
    ]);
    stop();
    document.removeEventListener(OPEN_LINK_EVENT, later);
  });
});
