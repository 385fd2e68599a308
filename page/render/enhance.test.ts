// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { renderMarkdown } from './markdown';

// The formula and diagram renderers are filled in elsewhere; here they answer
// whatever each test needs.
const drawn = vi.hoisted(() => ({
  formula: vi.fn<(tex: string, display: boolean) => Promise<string | { error: string }>>(),
  diagram: vi.fn<(source: string, colours: { key: string }) => Promise<{ svg: string } | { error: string }>>(),
}));
vi.mock('./math', () => ({ renderFormula: drawn.formula }));
vi.mock('./diagram', () => ({ drawDiagram: drawn.diagram }));

const { enhance, forgetPictures, pictureType } = await import('./enhance');

function view(markdown: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = renderMarkdown(markdown);
  document.body.append(root);
  return root;
}

afterEach(() => {
  document.body.replaceChildren();
  drawn.formula.mockReset();
  drawn.diagram.mockReset();
});

describe('code colours', () => {
  test('known languages are coloured once; unknown and indented code stay plain', async () => {
    const root = view('```js\nlet a\n```\n\n```py\nx = 1\n```\n\n```bash\necho "a"\n```\n\n    let b');
    await enhance(root);
    const [js, py, bash, indented] = root.querySelectorAll('pre');
    expect(js.className).toBe('code highlighted');
    expect(js.querySelector('code')!.innerHTML).toBe('<span class="tok-keyword">let</span> a\n');
    expect(py.className).toBe('code');
    expect(py.querySelector('code')!.innerHTML).toBe('x = 1\n');
    expect(bash.querySelector('code')!.innerHTML).toBe('echo <span class="tok-string">"a"</span>\n');
    expect(indented.querySelector('span')).toBeNull();

    // A second pass must not colour the coloured markup again.
    js.querySelector('code')!.append('!');
    await enhance(root);
    expect(js.querySelector('code')!.innerHTML).toBe('<span class="tok-keyword">let</span> a\n!');
  });
});

describe('formulas', () => {
  test('a drawn formula replaces its source and loses an old error', async () => {
    drawn.formula.mockImplementation(async (tex, display) => `<b>${display ? 'D' : 'I'}:${tex}</b>`);
    const root = view('a $x$ b $$y$$\n\n$$\nz\n$$');
    const [inline] = root.querySelectorAll<HTMLElement>('.math');
    inline.classList.add('math-error');
    inline.title = 'Not drawn: old';
    await enhance(root);
    expect(
      [...root.querySelectorAll('.math')].map((el) => [el.innerHTML, el.className, el.getAttribute('title')]),
    ).toEqual([
      ['<b>I:x</b>', 'math math-inline drawn', null],
      ['<b>D:y</b>', 'math math-inline math-display-inline drawn', null],
      ['<b>D:z</b>', 'math math-display drawn', null],
    ]);
    drawn.formula.mockClear();
    await enhance(root);
    expect(drawn.formula).not.toHaveBeenCalled();
  });

  test('an error keeps the source and says why in the title', async () => {
    drawn.formula.mockResolvedValue({ error: 'Undefined control sequence: \\foo' });
    const root = view('a $\\foo$ b');
    await enhance(root);
    const el = root.querySelector<HTMLElement>('.math')!;
    expect(el.textContent).toBe('$\\foo$');
    expect(el.className).toBe('math math-inline math-error');
    expect(el.title).toBe('Not drawn: Undefined control sequence: \\foo');
  });
});

describe('diagrams', () => {
  test('a drawing replaces the source, with the page colours passed in', async () => {
    drawn.diagram.mockResolvedValue({ svg: '<svg id="d"></svg>' });
    document.documentElement.style.setProperty('--page', '#123456');
    try {
      const root = view('```mermaid\ngraph TD\n```');
      await enhance(root);
      expect(drawn.diagram).toHaveBeenCalledTimes(1);
      expect(drawn.diagram.mock.calls[0][0]).toBe('graph TD\n');
      expect(drawn.diagram.mock.calls[0][1].key.startsWith('#123456,')).toBe(true);
      const diagram = root.querySelector('.diagram')!;
      expect(diagram.outerHTML).toBe(
        '<div class="diagram drawn" data-line="0"><div class="diagram-drawing" role="img" aria-label="Diagram"><svg id="d"></svg></div></div>',
      );
    } finally {
      document.documentElement.style.removeProperty('--page');
    }
  });

  test('an error is told once below the source', async () => {
    drawn.diagram.mockResolvedValue({ error: 'Parse error on line 1' });
    const root = view('```mermaid\nnot a diagram\n```');
    await enhance(root);
    await enhance(root);
    const diagram = root.querySelector('.diagram')!;
    expect(diagram.className).toBe('diagram');
    expect(diagram.querySelector('.diagram-source')!.textContent).toBe('not a diagram\n');
    expect([...diagram.querySelectorAll('.diagram-error')].map((p) => p.textContent)).toEqual([
      'This diagram could not be drawn. Parse error on line 1',
    ]);
  });

  test('nothing heavy loads for plain text', async () => {
    const root = view('Just *words*.');
    await enhance(root);
    expect(drawn.formula).not.toHaveBeenCalled();
    expect(drawn.diagram).not.toHaveBeenCalled();
  });
});

describe('pictures', () => {
  const PNG = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 1]);
  let files: Map<string, Uint8Array<ArrayBuffer> | number>;
  let asked: string[];

  beforeEach(() => {
    files = new Map();
    asked = [];
    forgetPictures();
    window.__mirnBridge = { label: 'doc-1', endpoint: 'http://mirn.test/' };
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string, init: RequestInit) => {
        expect(url).toBe('http://mirn.test/read_picture');
        const { path } = JSON.parse(String(init.body)) as { path: string };
        asked.push(path);
        const file = files.get(path);
        if (file === undefined || typeof file === 'number') {
          return new Response('This picture could not be found.', { status: typeof file === 'number' ? file : 400 });
        }
        return new Response(file, { headers: { 'content-type': 'application/octet-stream' } });
      }),
    );
  });
  afterEach(() => {
    delete window.__mirnBridge;
    vi.unstubAllGlobals();
  });

  test('a found picture replaces its placeholder; the rest say they were not found', async () => {
    files.set('pics/a b.png', PNG);
    files.set('notes.png', new TextEncoder().encode('just text'));
    const root = view(
      '![A](<pics/a b.png> "Shot") ![B](notes.png) ![C](missing.png) <img src="gone.png" title="Mine"> ![W](https://x/y.png)',
    );
    await enhance(root);
    const img = root.querySelector('img')!;
    expect(img.outerHTML).toBe(
      `<img class="picture" alt="A" title="Shot" src="data:image/png;base64,${btoa(String.fromCharCode(...PNG))}">`,
    );
    expect(
      [...root.querySelectorAll<HTMLElement>('.image-placeholder')].map((el) => [el.dataset.alt, el.title]),
    ).toEqual([
      ['B', 'This picture could not be found next to the document'],
      ['C', 'This picture could not be found next to the document'],
      ['', 'Mine'],
      ['W', 'Pictures from the web are not loaded'],
    ]);
    expect(asked.sort()).toEqual(['gone.png', 'missing.png', 'notes.png', 'pics/a b.png']);
  });

  test('references are decoded and cut before asking, and asked once', async () => {
    files.set('a b.png', PNG);
    await enhance(view('![1](a%20b.png) ![2](<a b.png?v=2>) ![3](a%20b.png#x) <img src="bad%zz.png">'));
    await enhance(view('![4](a%20b.png)'));
    expect(asked.sort()).toEqual(['a b.png', 'bad%zz.png']);
    expect(document.querySelectorAll('img.picture')).toHaveLength(4);
  });

  test('failures are remembered too, until the document name changes', async () => {
    await enhance(view('![x](x.png)'), { documentName: 'one.md' });
    files.set('x.png', PNG);
    await enhance(view('![x](x.png)'), { documentName: 'one.md' });
    expect(document.querySelectorAll('img.picture')).toHaveLength(0);
    await enhance(view('![x](x.png)'), { documentName: 'two.md' });
    expect(document.querySelectorAll('img.picture')).toHaveLength(1);
    expect(asked).toEqual(['x.png', 'x.png']);
  });

  test('picture data needs no host', async () => {
    delete window.__mirnBridge;
    const root = view('![d](data:image/gif;base64,R0lGODlhAQABAAAAACw=) ![l](local.png)');
    await enhance(root);
    expect(root.querySelector('img')!.getAttribute('src')).toBe('data:image/gif;base64,R0lGODlhAQABAAAAACw=');
    expect(root.querySelector<HTMLElement>('.image-placeholder')!.title).toBe(
      'This picture could not be found next to the document',
    );
    expect(asked).toEqual([]);
  });

  test('a placeholder replaced meanwhile by the live preview is left alone', async () => {
    files.set('a.png', PNG);
    const root = view('![a](a.png)');
    const placeholder = root.querySelector('.image-placeholder')!;
    const done = enhance(root);
    const other = document.createElement('img');
    placeholder.replaceWith(other);
    await done;
    expect(root.querySelectorAll('img')).toHaveLength(1);
    expect(root.querySelector('img')).toBe(other);
  });
});

describe('picture types come from the bytes', () => {
  const bytes = (...parts: (string | number[])[]) =>
    new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...new TextEncoder().encode(p)] : p)));

  test.each([
    ['PNG', bytes([137], 'PNG', [13, 10]), 'image/png'],
    ['JPEG', bytes([0xff, 0xd8, 0xff, 0xe0]), 'image/jpeg'],
    ['GIF', bytes('GIF89a'), 'image/gif'],
    ['WebP', bytes('RIFF', [0, 0, 0, 0], 'WEBPVP8 '), 'image/webp'],
    ['RIFF but a sound', bytes('RIFF', [0, 0, 0, 0], 'WAVEfmt '), null],
    ['BMP', bytes('BM', [0, 0]), 'image/bmp'],
    ['AVIF', bytes([0, 0, 0, 0x1c], 'ftypavif'), 'image/avif'],
    ['HEIC', bytes([0, 0, 0, 0x1c], 'ftypheic'), null],
    ['SVG', bytes('<svg xmlns="http://www.w3.org/2000/svg"/>'), 'image/svg+xml'],
    ['SVG after blanks, in capitals', bytes('\n\t <SVG/>'), 'image/svg+xml'],
    ['SVG behind an XML declaration', bytes('<?xml version="1.0"?>\n<svg/>'), 'image/svg+xml'],
    ['XML without SVG', bytes('<?xml version="1.0"?><html/>'), null],
    ['SVG too far in', bytes('<?xml version="1.0"?>', ' '.repeat(600), '<svg/>'), null],
    ['SVG behind a byte-order mark', bytes([0xef, 0xbb, 0xbf], '<svg/>'), null],
    ['text', bytes('hello'), null],
    ['nothing', bytes(), null],
  ])('%s', (_name, data, type) => {
    expect(pictureType(data)).toBe(type);
  });
});
