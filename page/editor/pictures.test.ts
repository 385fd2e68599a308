// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fillReaderPictures, isLocalPicture, PictureCache, pictureMimeType } from './pictures';

describe('which addresses are local pictures', () => {
  it.each([
    ['pics/a.png', true],
    ['  <my pics/b.JPG>  ', true],
    ['C:\\pics\\c.webp', true],
    ['file:///c:/x.svg', true],
    ['a.ico?v=2#top', true],
    ['https://x.org/a.png', false],
    ['//cdn.x.org/a.png', false],
    ['data:image/png;base64,AAA=', false],
    ['notes.md', false],
    ['pics.png/readme', false],
    ['', false],
    ['<>', false],
  ])('%j → %s', (address, local) => {
    expect(isLocalPicture(address)).toBe(local);
  });
  it('types the bytes by the extension', () => {
    expect([
      pictureMimeType('a.JPEG'),
      pictureMimeType('b.svg?x'),
      pictureMimeType('c.ico'),
      pictureMimeType('d.txt'),
    ]).toEqual(['image/jpeg', 'image/svg+xml', 'image/x-icon', 'application/octet-stream']);
  });
});

describe('the picture cache', () => {
  let urls = 0;
  const revoked: string[] = [];
  URL.createObjectURL = vi.fn(() => `blob:${++urls}`);
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  afterEach(() => {
    revoked.length = 0;
  });

  function cacheFor(path: { value: string | null }, fail = new Set<string>()) {
    const read = vi.fn((src: string) =>
      fail.has(src) ? Promise.reject(new Error('gone')) : Promise.resolve(new ArrayBuffer(4)),
    );
    return { read, cache: new PictureCache({ docPath: () => path.value, read }) };
  }

  it('asks once per document path and address, and releases addresses when the path changes', async () => {
    const path = { value: '/d/a.md' as string | null };
    const { read, cache } = cacheFor(path);
    const first = await cache.get('p.png');
    expect(await cache.get('p.png')).toBe(first);
    expect(cache.loaded('p.png')).toBe(first);
    expect(read).toHaveBeenCalledTimes(1);
    path.value = '/d/b.md';
    expect(cache.loaded('p.png')).toBeNull();
    expect(revoked).toEqual([first]);
    await cache.get('p.png');
    expect(read).toHaveBeenCalledTimes(2);
  });

  it('gives nothing without a path, for remote addresses or unreadable files', async () => {
    const path = { value: null as string | null };
    const { read, cache } = cacheFor(path, new Set(['bad.png']));
    expect(await cache.get('p.png')).toBeNull();
    path.value = '/d/a.md';
    expect(await cache.get('https://x.org/p.png')).toBeNull();
    expect(await cache.get('bad.png')).toBeNull();
    expect(read.mock.calls.map((c) => c[0])).toEqual(['bad.png']);
  });

  it('fills the reading view placeholders that are still in the page', async () => {
    const { cache } = cacheFor({ value: '/d/a.md' });
    document.body.innerHTML =
      '<article><span class="image-placeholder" data-src="a.png">Picture: A cat</span>' +
      '<span class="image-placeholder remote" data-alt="w">Picture: w</span>' +
      '<span class="image-placeholder" data-src="gone.png">Picture: x</span></article>';
    const article = document.querySelector('article')!;
    const gone = article.querySelector('[data-src="gone.png"]')!;
    const filling = fillReaderPictures(article, cache);
    gone.remove();
    await filling;
    expect(article.innerHTML).toMatch(
      /^<img class="read-picture" src="blob:\d+" alt="A cat"><span class="image-placeholder remote"/,
    );
    expect(article.querySelectorAll('img')).toHaveLength(1);
  });
});

describe('pictures in the editor', () => {
  it.each([
    ['found', 'dot.png', () => Promise.resolve(new ArrayBuffer(4)), '/d/trip.md', ['cm-picture', '', 'blob:picture']],
    [
      'not found',
      'gone.png',
      () => Promise.reject(new Error('This picture is not there.')),
      '/d/trip.md',
      ['cm-widget-image missing', 'Picture not found: trip.assets/gone.png', null],
    ],
    [
      'not asked for while the document has no file',
      'dot.png',
      () => Promise.reject(new Error('never asked')),
      null,
      ['cm-widget-image', 'Picture: a dot', null],
    ],
  ] as const)('a picture %s: what its place shows', async (_case, file, read, path, [cls, text, src]) => {
    const { EditorView } = await import('@codemirror/view');
    const { EditorState } = await import('@codemirror/state');
    const { markdown } = await import('@codemirror/lang-markdown');
    const { pictureExtension } = await import('./pictures');
    Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
    Range.prototype.getBoundingClientRect ??= () => new DOMRect();
    URL.createObjectURL = vi.fn(() => 'blob:picture');
    const cache = new PictureCache({ docPath: () => path, read });
    const parent = document.createElement('div');
    document.body.append(parent);
    const view = new EditorView({
      parent,
      state: EditorState.create({
        doc: `![a dot](trip.assets/${file})\n`,
        extensions: [markdown(), pictureExtension(cache)],
      }),
    });
    await new Promise((r) => setTimeout(r, 0));
    const widget = parent.querySelector<HTMLElement>('[data-src]')!;
    const img = widget.querySelector('img');
    expect([widget.className, img ? '' : widget.textContent, img?.getAttribute('src') ?? null]).toEqual([
      cls,
      text,
      src,
    ]);
    view.destroy();
    parent.remove();
  });

  it('are asked for again when the cache is emptied while the first answer is on its way', async () => {
    const { EditorView } = await import('@codemirror/view');
    const { EditorState } = await import('@codemirror/state');
    const { markdown } = await import('@codemirror/lang-markdown');
    const { pictureExtension } = await import('./pictures');
    Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
    Range.prototype.getBoundingClientRect ??= () => new DOMRect();
    URL.createObjectURL = vi.fn(() => 'blob:picture');
    const answers: ((bytes: ArrayBuffer) => void)[] = [];
    const cache = new PictureCache({
      docPath: () => '/d/trip.md',
      read: () => new Promise<ArrayBuffer>((resolve) => answers.push(resolve)),
    });
    const parent = document.createElement('div');
    document.body.append(parent);
    const view = new EditorView({
      parent,
      state: EditorState.create({
        doc: '![a dot](trip.assets/dot.png)\n',
        extensions: [markdown(), pictureExtension(cache)],
      }),
    });
    expect(answers.length).toBe(1);
    // The document changes (as when it was just loaded): the first answer is void.
    cache.clear();
    view.dispatch({});
    expect(answers.length).toBe(2);
    answers[0](new ArrayBuffer(4));
    answers[1](new ArrayBuffer(4));
    await new Promise((r) => setTimeout(r, 0));
    expect(parent.querySelector('.cm-picture img')?.getAttribute('src')).toBe('blob:picture');
    view.destroy();
  });
});
