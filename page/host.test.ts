// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type HostModule = typeof import('./host');

async function loadWithBridge(): Promise<HostModule> {
  vi.resetModules();
  Object.defineProperty(window, '__mirnBridge', {
    value: { label: 'doc-3', endpoint: 'ipc://localhost/' },
    configurable: true,
  });
  return import('./host');
}

function answer(status: number, body: BodyInit | null, headers: Record<string, string>) {
  return new Response(body, { status, headers });
}

describe('browser preview', () => {
  it('has no host and every call fails with "no host"', async () => {
    vi.resetModules();
    delete (window as { __mirnBridge?: unknown }).__mirnBridge;
    const host = await import('./host');
    expect(host.hasHost()).toBe(false);
    expect(host.windowLabel()).toBeNull();
    await expect(host.invoke('recent_list')).rejects.toThrow('no host');
    await expect(host.invokeRaw('save_document', new Uint8Array([1]))).rejects.toThrow('no host');
    await expect(host.shell.setTitle('x')).rejects.toThrow('no host');
  });
});

describe('desktop', () => {
  let host: HostModule;
  const fetchMock = vi.fn();

  beforeEach(async () => {
    fetchMock.mockReset();
    vi.stubGlobal('fetch', fetchMock);
    host = await loadWithBridge();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (window as { __mirnBridge?: unknown }).__mirnBridge;
  });

  it('sends JSON arguments to the named command and reads JSON answers', async () => {
    fetchMock.mockResolvedValueOnce(
      answer(200, '{"focused":false,"meta":null}', { 'content-type': 'application/json' }),
    );
    await expect(host.invoke('open_path', { path: '/tmp/a b.md' })).resolves.toEqual({ focused: false, meta: null });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('ipc://localhost/open_path');
    expect(init.method).toBe('POST');
    expect(init.headers['content-type']).toBe('application/json');
    expect(JSON.parse(init.body)).toEqual({ path: '/tmp/a b.md' });
  });

  it('percent-encodes the raw-body headers so that they stay ASCII', async () => {
    fetchMock.mockResolvedValueOnce(answer(200, 'null', { 'content-type': 'application/json' }));
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, 0x61]);
    await host.invokeRaw('save_document', bytes, {
      name: 'Café notes.md',
      saveAs: true,
      ext: 'txt',
      keepVersions: false,
    });
    const [, init] = fetchMock.mock.calls[0];
    expect(init.headers).toEqual({
      'content-type': 'application/octet-stream',
      'x-name': 'Caf%C3%A9%20notes.md',
      'x-save-as': '1',
      'x-ext': 'txt',
      'x-keep-versions': '0',
    });
    expect(init.body).toBe(bytes);
    for (const value of Object.values(init.headers as Record<string, string>)) expect(value).toMatch(/^[\x20-\x7e]*$/);
  });

  describe('bodies given in chunks', () => {
    const okAnswer = () => Promise.resolve(answer(200, 'null', { 'content-type': 'application/json' }));
    const sizes = (list: number[]) => list.map((n) => new Uint8Array(n).fill(n % 251));

    it('sends a small body in one call with its headers', async () => {
      fetchMock.mockImplementation(okAnswer);
      await host.invokeRawChunks('draft_save', sizes([3, 4]), { name: 'a.md' });
      expect(fetchMock.mock.calls.length).toBe(1);
      const [url, init] = fetchMock.mock.calls[0];
      expect(url).toBe('ipc://localhost/draft_save');
      expect([...init.body]).toEqual([3, 3, 3, 4, 4, 4, 4]);
      expect(init.headers['x-mirn-upload']).toBeUndefined();
      expect(init.headers['x-name']).toBe('a.md');
    });

    it('sends a large body as numbered pieces of one upload, then the command naming it', async () => {
      fetchMock.mockImplementation(okAnswer);
      const MiB = 1 << 20;
      const chunks = sizes([2 * MiB, 2 * MiB, 5]);
      await host.invokeRawChunks('save_document', chunks, { name: 'big.md', path: '/d/big.md' });
      const calls = fetchMock.mock.calls.map(([url, init]) => ({
        name: String(url).slice('ipc://localhost/'.length),
        headers: init.headers as Record<string, string>,
        body: init.body as Uint8Array,
      }));
      expect(calls.map((c) => [c.name, c.headers['x-mirn-offset'], c.body.length])).toEqual([
        ['shell%3Aupload', '0', 2 * MiB],
        ['shell%3Aupload', String(2 * MiB), 2 * MiB],
        ['shell%3Aupload', String(4 * MiB), 5],
        ['save_document', undefined, 0],
      ]);
      // Large chunks are sent as they are, not copied.
      calls.slice(0, 3).forEach((c, i) => expect(c.body).toBe(chunks[i]));
      const token = calls[0].headers['x-mirn-upload'];
      expect(token).toMatch(/^[A-Za-z0-9-]{1,64}$/);
      expect(calls.map((c) => c.headers['x-mirn-upload'])).toEqual([token, token, token, token]);
      expect(calls[3].headers['x-path']).toBe('%2Fd%2Fbig.md');
    });

    it('sends each chunk before the one after the next is made', async () => {
      let answered = 0;
      fetchMock.mockImplementation(async () => {
        await new Promise((r) => setTimeout(r, 1));
        answered++;
        return answer(200, 'null', { 'content-type': 'application/json' });
      });
      const seen: number[] = [];
      async function* maker() {
        for (let i = 0; i < 4; i++) {
          // Chunk i may reuse the buffer of chunk i - 2, whose call must be answered by now.
          seen.push(answered);
          yield new Uint8Array(UPLOAD).fill(i);
        }
      }
      const UPLOAD = host.UPLOAD_PIECE;
      await host.invokeRawChunks('draft_save', maker());
      expect(seen.slice(2).every((n, i) => n >= i + 1)).toBe(true);
      expect(fetchMock.mock.calls.length).toBe(5);
    });

    it('fails with the host sentence when a piece is refused, and calls no command', async () => {
      fetchMock.mockImplementation(() => Promise.resolve(answer(400, 'Mirn could not read the call.', {})));
      await expect(host.invokeRawChunks('save_document', sizes([5 << 20, 5 << 20]))).rejects.toThrow(
        'Mirn could not read the call.',
      );
      expect(fetchMock.mock.calls.every(([url]) => String(url).endsWith('shell%3Aupload'))).toBe(true);
    });
  });

  it('gives byte answers as an ArrayBuffer', async () => {
    fetchMock.mockResolvedValueOnce(
      answer(200, new Uint8Array([1, 2, 3]), { 'content-type': 'application/octet-stream' }),
    );
    const got = await host.invoke<ArrayBuffer>('document_bytes');
    expect(got).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(got)]).toEqual([1, 2, 3]);
  });

  it('takes large byte answers from the bulk hand-over named by the answer', async () => {
    expect(window.__mirnBulk!('b7', 0, 7, btoa('\x00\xff'))).toBe(true);
    expect(window.__mirnBulk!('b7', 1, 7, btoa('hello'))).toBe(true);
    fetchMock.mockResolvedValueOnce(
      answer(200, null, { 'content-type': 'application/octet-stream', 'x-mirn-bulk': 'b7' }),
    );
    const got = await host.invoke<ArrayBuffer>('document_bytes');
    expect([...new Uint8Array(got)]).toEqual([0, 255, 104, 101, 108, 108, 111]);
    // taken once: a second answer naming the same token finds nothing
    fetchMock.mockResolvedValueOnce(
      answer(200, null, { 'content-type': 'application/octet-stream', 'x-mirn-bulk': 'b7' }),
    );
    await expect(host.invoke('document_bytes')).rejects.toThrow('The host answer went missing.');
  });

  it('takes a text answer from its pieces, counted in document bytes', async () => {
    expect(window.__mirnBulk!('t1', 0, 6, 'é€', 5)).toBe(true);
    expect(window.__mirnBulk!('t1', 1, 6, 'x', 1)).toBe(true);
    fetchMock.mockResolvedValueOnce(
      answer(200, null, { 'content-type': 'application/octet-stream', 'x-mirn-bulk': 't1' }),
    );
    expect(await host.invoke('document_bytes', {}, { acceptText: true })).toEqual({ text: 'é€x' });
    const sent = fetchMock.mock.calls.at(-1)![1] as RequestInit;
    expect((sent.headers as Record<string, string>)['x-mirn-accept']).toBe('text');
    // more bytes than announced, or a base64 piece in a text answer: refused
    expect(window.__mirnBulk!('t2', 0, 2, 'abc', 3)).toBe(false);
    expect(window.__mirnBulk!('t3', 0, 4, 'ab', 2)).toBe(true);
    expect(window.__mirnBulk!('t3', 1, 4, btoa('cd'))).toBe(false);
    // short of what was announced: the answer is missing
    expect(window.__mirnBulk!('t4', 0, 4, 'ab', 2)).toBe(true);
    fetchMock.mockResolvedValueOnce(
      answer(200, null, { 'content-type': 'application/octet-stream', 'x-mirn-bulk': 't4' }),
    );
    await expect(host.invoke('document_bytes', {}, { acceptText: true })).rejects.toThrow(
      'The host answer went missing.',
    );
  });

  it('refuses bulk pieces out of order or incomplete, so the host sends the bytes plainly', async () => {
    expect(window.__mirnBulk!('b8', 1, 4, btoa('ab'))).toBe(false); // no first piece
    expect(window.__mirnBulk!('b9', 0, 4, btoa('ab'))).toBe(true);
    expect(window.__mirnBulk!('b9', 2, 4, btoa('cd'))).toBe(false); // a piece skipped
    expect(window.__mirnBulk!('b10', 0, 2, btoa('abc'))).toBe(false); // more than announced
    expect(window.__mirnBulk!('b11', 0, 4, btoa('ab'))).toBe(true);
    fetchMock.mockResolvedValueOnce(
      answer(200, null, { 'content-type': 'application/octet-stream', 'x-mirn-bulk': 'b11' }),
    );
    await expect(host.invoke('document_bytes')).rejects.toThrow('The host answer went missing.');
  });

  it('fails with the sentence the host sent', async () => {
    fetchMock.mockResolvedValueOnce(
      answer(422, 'notes.md could not be found.', { 'content-type': 'text/plain; charset=utf-8' }),
    );
    const err: Error = await host.invoke('open_path', { path: '/x/notes.md' }).then(
      () => new Error('no failure'),
      (e: Error) => e,
    );
    expect(err).toBeInstanceOf(host.HostError);
    expect(err.message).toBe('notes.md could not be found.');

    fetchMock.mockRejectedValueOnce(new TypeError('Load failed'));
    await expect(host.invoke('recent_list')).rejects.toThrow('Mirn could not reach its host.');
  });

  it('delivers host events to listeners until they stop listening', () => {
    const seen: unknown[] = [];
    expect(window.__mirnReceive!('mirn-disk', { kind: 'same' })).toBe(false);
    const stop = host.listen('mirn-disk', (p) => seen.push(p));
    host.listen('menu', () => {
      throw new Error('a failing listener does not stop the others');
    });
    const alsoMenu: unknown[] = [];
    host.listen('menu', (p) => alsoMenu.push(p));
    expect(window.__mirnReceive!('mirn-disk', { kind: 'changed', readonly: false, copy: null })).toBe(true);
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(window.__mirnReceive!('menu', { id: 'file.save' })).toBe(true);
    quiet.mockRestore();
    stop();
    expect(window.__mirnReceive!('mirn-disk', { kind: 'same' })).toBe(false);
    expect(seen).toEqual([{ kind: 'changed', readonly: false, copy: null }]);
    expect(alsoMenu).toEqual([{ id: 'file.save' }]);
  });

  it('names the built-ins the shell admits', async () => {
    fetchMock.mockImplementation(async () => answer(200, 'null', { 'content-type': 'application/json' }));
    await host.shell.setTitle('● a.md - Mirn');
    await host.shell.updateMenuItem('view.focus', { checked: true });
    await host.shell.openUrl('https://example.org');
    const names = fetchMock.mock.calls.map(([url]) => String(url).slice('ipc://localhost/'.length));
    expect(names).toEqual(['shell%3Aset_title', 'shell%3Aupdate_menu_item', 'shell%3Aopen_url']);
    expect(JSON.parse(fetchMock.mock.calls[1][1].body)).toEqual({ id: 'view.focus', checked: true });
  });
});
