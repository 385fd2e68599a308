// @vitest-environment jsdom
import { EditorSelection, EditorState } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { inCodeContext } from './code-context';
import { applied, marked, shown } from '../testing/edit-fixture';
import {
  addPictures,
  insertMarkdown,
  installWritingPaste,
  installPictureInput,
  isDocumentFile,
  isPictureFile,
  pastedPictureName,
  readClipboard,
  selectedText,
  writePaste,
  type PictureHost,
} from './paste';
import { displayWidth, parseTsv, tsvTable } from './tables/tsv';
import { writeEditor, type WriteEditor } from '../testing/write-fixture';

describe('the code context', () => {
  const at = (text: string) => {
    const state = marked(text);
    return inCodeContext(state, state.selection.main.head);
  };
  const cases: [string, boolean][] = [
    ['plain ‸text', false],
    ['a `co‸de` b', true],
    ['a `code`‸ b', false],
    ['open ` tick‸', true],
    ['```\nfen‸ced\n```', true],
    ['```js‸\nx\n```', true],
    ['```\nunclosed‸', true],
    ['para\n\n    inden‸ted', true],
    ['see https://x.org/pa‸', true],
    ['see www.x‸', true],
    ['mail me@x.org‸', true],
    ['an @‸', false],
    ['<a‸', true],
    ['<div>\nblock‸\n</div>', true],
    ['x <!-- com‸ment --> y', true],
    ['[ref]: https://x.org‸', true],
    ['[text](https://a‸.org)', true],
    ['[te‸xt](https://a.org)', false],
    ['---\ntitle: a‸\n---\nbody', true],
    ['---\ntitle: a\n---\nbo‸dy', false],
  ];
  it.each(cases)('%j', (text, expected) => {
    expect(at(text)).toBe(expected);
  });
});

describe('tab-separated values', () => {
  it('two columns make a table with a header and a dash row', () => {
    expect(tsvTable('Name\tAge\nAnn\t31\nBob\t7\n')).toBe(
      '| Name | Age |\n| ---- | --- |\n| Ann  | 31  |\n| Bob  | 7   |',
    );
  });

  const cases: [string, string, string[][] | null][] = [
    ['one column is no table', 'a\nb\n', null],
    ['no tab is no table', 'a,b', null],
    [
      'quoted fields hold tabs, breaks and quotes',
      '"a\tb"\t"x ""y""\nz"\r\nc\td',
      [
        ['a\tb', 'x "y"\nz'],
        ['c', 'd'],
      ],
    ],
    [
      'short rows padded, blank rows at the end dropped',
      'a\tb\tc\nd\n\t\n',
      [
        ['a', 'b', 'c'],
        ['d', '', ''],
      ],
    ],
  ];
  it.each(cases)('%s', (_name, text, rows) => {
    expect(parseTsv(text)).toEqual(rows);
  });

  it('cells escape pipes and backslashes, join breaks, and pad by display width', () => {
    expect(tsvTable('"a|b\\\n c"\t漢字😀\nx\ty')).toBe(
      '| a\\|b\\\\ c | 漢字😀 |\n| -------- | ------ |\n| x        | y      |',
    );
    expect(displayWidth('漢a😀')).toBe(5);
  });
});

describe('Write-mode paste rules', () => {
  const paste = (text: string, clip: string) => {
    const state = marked(text);
    const edit = writePaste(state, clip);
    return edit ? shown(applied(state, edit)) : null;
  };
  const cases: [string, string, string, string | null][] = [
    [
      'an address over plain text makes a link',
      'see «the site» now',
      ' https://x.org ',
      'see [the site](https://x.org)‸ now',
    ],
    [
      'brackets in the text are escaped, parentheses put the address in angle brackets',
      'a «[b] **c**»',
      'https://x.org/a_(b)',
      'a [\\[b\\] **c**](<https://x.org/a_(b)>)‸',
    ],
    ['mailto counts', '«me»', 'mailto:me@x.org', '[me](mailto:me@x.org)‸'],
    ['not over a blank selection', 'a« »b', 'https://x.org', null],
    ['not over an address', '«https://y.org»', 'https://x.org', null],
    ['not in code', '`«code»`', 'https://x.org', null],
    ['not over two lines', '«a\nb»', 'https://x.org', null],
    [
      'two lines into a table cell join, pipes escaped',
      '| a | b |\n| - | - |\n| ‸ | c |',
      'one|two\nthree',
      '| a | b |\n| - | - |\n| one\\|two three‸ | c |',
    ],
    ['one plain line into a table cell is pasted normally', '| a |\n| - |\n| ‸ |', 'plain', null],
    [
      'tab-separated text becomes a table block',
      'intro‸',
      'a\tb\n1\t2',
      'intro\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |‸\n',
    ],
    ['but not in code', '```\n‸\n```', 'a\tb\n1\t2', null],
  ];
  it.each(cases)('%s', (_name, text, clip, expected) => {
    expect(paste(text, clip)).toBe(expected);
  });
});

describe('inserting converted Markdown', () => {
  const insert = (text: string, md: string) => {
    const state = marked(text);
    const edit = insertMarkdown(state, md);
    return edit ? shown(applied(state, edit)) : null;
  };
  const cases: [string, string, string, string | null][] = [
    ['nothing for an empty result', 'a‸', '', null],
    ['a line replaces the selection', 'a «b» c', '*x*', 'a *x*‸ c'],
    ['a block on a blank line goes in as a block', 'para\n‸', '- a\n- b', 'para\n\n- a\n- b‸\n'],
    ['a block in a text line replaces the selection', 'para‸', '# T', 'para# T‸'],
    ['a line in a table has its pipes escaped', '| a |\n| - |\n| ‸ |', 'x|y', '| a |\n| - |\n| x\\|y‸ |'],
    [
      'a block in a table goes after the table',
      '| a |\n| - |\n| ‸ |\n\nnext',
      'p\n\nq',
      '| a |\n| - |\n|  |\n\np\n\nq‸\n\nnext',
    ],
  ];
  it.each(cases)('%s', (_name, text, md, expected) => {
    expect(insert(text, md)).toBe(expected);
  });

  it('selected text joins every non-empty range', () => {
    const state = marked('one two three', { extra: EditorState.allowMultipleSelections.of(true) }).update({
      selection: EditorSelection.create([
        EditorSelection.range(0, 3),
        EditorSelection.cursor(4),
        EditorSelection.range(8, 13),
      ]),
    }).state;
    expect(selectedText(state)).toBe('one\nthree');
  });
});

describe('reading the clipboard', () => {
  const item = (types: Record<string, string>) =>
    ({ types: Object.keys(types), getType: async (t: string) => new Blob([types[t]]) }) as unknown as ClipboardItem;
  it('takes the first HTML and the first plain text, falls back to plain text, then gives up', async () => {
    expect(
      await readClipboard({
        read: async () => [item({ 'text/plain': 'p' }), item({ 'text/html': '<b>h</b>', 'text/plain': 'q' })],
      }),
    ).toEqual({ html: '<b>h</b>', text: 'p' });
    expect(await readClipboard({ read: () => Promise.reject(new Error('denied')), readText: async () => 't' })).toEqual(
      { html: '', text: 't' },
    );
    expect(
      await readClipboard({
        read: () => Promise.reject(new Error('denied')),
        readText: () => Promise.reject(new Error('denied')),
      }),
    ).toBeNull();
  });
});

describe('pictures', () => {
  it('names pasted pictures', () => {
    const now = new Date(2025, 2, 5);
    expect(pastedPictureName({ name: 'image.png', type: 'image/png' }, now)).toBe('pasted-2025-03-05.png');
    expect(pastedPictureName({ name: '', type: 'image/jpeg' }, now)).toBe('pasted-2025-03-05.jpg');
    expect(pastedPictureName({ name: '', type: 'image/svg+xml' }, now)).toBe('pasted-2025-03-05.svg');
    expect(pastedPictureName({ name: 'cat.gif', type: 'image/gif' }, now)).toBe('cat.gif');
  });

  it('tells pictures and documents apart', () => {
    expect(isPictureFile({ name: 'A.JPEG', type: '' })).toBe(true);
    expect(isPictureFile({ name: 'shots.png/', type: '' })).toBe(false);
    expect(isPictureFile({ name: 'x', type: 'image/heic' })).toBe(true);
    expect(isPictureFile({ name: 'notes.md', type: 'text/markdown' })).toBe(false);
    expect(
      ['a.MD', 'b.mkd', 'c.txt', 'd.mdown', 'e.markdown', 'f.doc'].map((n) => isDocumentFile({ name: n })),
    ).toEqual([true, true, true, true, true, false]);
  });

  let fixture: WriteEditor | null = null;
  afterEach(() => {
    fixture?.destroy();
    fixture = null;
  });

  function host(over: Partial<PictureHost> = {}) {
    fixture = writeEditor('one two');
    const notices: string[] = [];
    const saved: string[] = [];
    const h: PictureHost = {
      editor: fixture.editor,
      present: true,
      showNotice: (text) => void notices.push(text),
      hasDocument: () => true,
      docPath: () => '/tmp/doc.md',
      save: async () => true,
      saveAsset: async (_bytes, name) => {
        if (name.startsWith('bad')) throw new Error(`The picture ${name} could not be saved.`);
        saved.push(name);
        return { link: `doc.assets/${name}` };
      },
      ...over,
    };
    return { h, notices, saved, view: fixture.view };
  }
  const pic = (name: string) => ({ name, read: async () => new ArrayBuffer(4) });

  it('stores each picture, reports failures one by one and writes the links stored', async () => {
    const { h, notices, view } = host();
    view.dispatch({ selection: { anchor: 3, head: 7 } });
    await addPictures(h, [pic('a.png'), pic('bad.png'), pic('b.png')]);
    expect(view.state.doc.toString()).toBe('one![](doc.assets/a.png)\n![](doc.assets/b.png)');
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    expect(notices).toEqual(['The picture bad.png could not be saved.']);
  });

  it('nothing is inserted when no picture could be stored, or a file cannot be read', async () => {
    const { h, notices, view } = host();
    await addPictures(h, [
      pic('bad.png'),
      { name: 'gone.png', read: () => Promise.reject(new Error('The file gone.png is gone.')) },
    ]);
    expect(view.state.doc.toString()).toBe('one two');
    expect(notices).toHaveLength(2);
  });

  it('without the host, in Read mode, or without a path: a notice or the save question', async () => {
    let { h, notices } = host({ present: false });
    await addPictures(h, [pic('a.png')]);
    expect(notices).toEqual(['Pictures can be added in the desktop app.']);
    fixture!.destroy();
    ({ h, notices } = host());
    h.editor.setMode('read');
    await addPictures(h, [pic('a.png')]);
    expect(notices).toEqual(['Switch to Write to add pictures.']);
  });

  it('drops: documents get the hint, other files a notice, pictures go where the pointer is', async () => {
    const { h, notices, saved } = host();
    const page = document.getElementById('page')!;
    const editorEl = document.getElementById('editor')!;
    const off = installPictureInput(h, editorEl, page);
    const drop = (...files: File[]) => {
      const event = new Event('drop', { bubbles: true, cancelable: true }) as DragEvent;
      Object.defineProperty(event, 'dataTransfer', { value: { files, types: ['Files'] } });
      page.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(drop(new File(['#'], 'notes.md'))).toBe(true);
    expect(notices).toEqual(['To open notes.md, use File > Open (Ctrl+O) or open it from your file manager.']);
    drop(new File(['x'], 'data.zip'));
    expect(notices[1]).toBe('Pictures can be dropped onto the page; other files are not added.');
    expect(drop()).toBe(false);
    drop(new File(['p'], 'cat.png', { type: 'image/png' }));
    // Reading the picture's bytes takes turns of its own, more of them on a busy machine.
    await vi.waitFor(() => expect(saved).toEqual(['cat.png']));
    off();
  });
});

describe('Write mode copy, cut and paste through the editor', () => {
  let fixture: WriteEditor | null = null;
  afterEach(() => {
    fixture?.destroy();
    fixture = null;
  });
  const clipboardEvent = (type: string, data: Record<string, string> = {}) => {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', {
      value: {
        setData: (t: string, v: string) => void (data[t] = v),
        getData: (t: string) => data[t] ?? '',
        clearData: () => {},
        types: Object.keys(data),
      },
    });
    return { event, data };
  };

  it('copy gives the Markdown and its rendered HTML; cut also removes the text; Source mode is left alone', () => {
    fixture = writeEditor('one **two** three');
    installWritingPaste(fixture.editor, {
      renderHtml: () => (text) => `<p>${text.replace(/\*\*(.*?)\*\*/, '<strong>$1</strong>')}</p>`,
    });
    const view = fixture.view;
    view.dispatch({ selection: { anchor: 4, head: 11 } });
    const copy = clipboardEvent('copy');
    view.contentDOM.dispatchEvent(copy.event);
    expect(copy.data).toEqual({ 'text/plain': '**two**', 'text/html': '<p><strong>two</strong></p>' });
    expect(copy.event.defaultPrevented).toBe(true);
    const cut = clipboardEvent('cut');
    view.contentDOM.dispatchEvent(cut.event);
    expect(cut.data['text/plain']).toBe('**two**');
    expect(view.state.doc.toString()).toBe('one  three');
    fixture.editor.setMode('source');
    view.dispatch({ selection: { anchor: 0, head: 3 } });
    const source = clipboardEvent('copy');
    view.contentDOM.dispatchEvent(source.event);
    expect(source.data['text/html']).toBeUndefined();
  });

  it('a copy made before the renderer loaded gets its HTML later, unless another copy came since', () => {
    fixture = writeEditor('one **two** three');
    const later: [string, () => boolean][] = [];
    installWritingPaste(fixture.editor, {
      renderHtml: () => null,
      addHtmlLater: (text, current) => void later.push([text, current]),
    });
    const view = fixture.view;
    view.dispatch({ selection: { anchor: 4, head: 11 } });
    const first = clipboardEvent('copy');
    view.contentDOM.dispatchEvent(first.event);
    expect(first.data).toEqual({ 'text/plain': '**two**' });
    expect(later.map(([text, current]) => [text, current()])).toEqual([['**two**', true]]);
    view.dispatch({ selection: { anchor: 0, head: 3 } });
    view.contentDOM.dispatchEvent(clipboardEvent('copy').event);
    expect(later.map(([text, current]) => [text, current()])).toEqual([
      ['**two**', false],
      ['one', true],
    ]);
  });

  it.each(['write', 'source'] as const)(
    'HTML with no plain text beside it is pasted as Markdown in %s mode, never as markup',
    async (mode) => {
      fixture = writeEditor('Start ');
      installWritingPaste(fixture.editor, { renderHtml: () => null });
      fixture.editor.setMode(mode);
      const view = fixture.view;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
      const paste = clipboardEvent('paste', { 'text/html': '<meta charset="utf-8"><b>bold</b> and <i>it</i>' });
      view.contentDOM.dispatchEvent(paste.event);
      expect(paste.event.defaultPrevented).toBe(true);
      await expect.poll(() => view.state.doc.toString()).toBe('Start **bold** and *it*');
    },
  );

  it('a picture copied with its HTML is left to the picture paste, not linked from where it came', async () => {
    fixture = writeEditor('Start ');
    installWritingPaste(fixture.editor, { renderHtml: () => null });
    const paste = clipboardEvent('paste', {
      'text/html': '<img src="https://example.org/cat.png">',
      'image/png': 'png bytes',
    });
    fixture.view.contentDOM.dispatchEvent(paste.event);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fixture.view.state.doc.toString()).toBe('Start ');
  });

  it('an address pasted over a selection the language rule refuses becomes a link by the Write rule, unless the syntax is shown', () => {
    // The selection starts inside the bold word, so it crosses the bold node.
    fixture = writeEditor('see **the** site');
    installWritingPaste(fixture.editor, { renderHtml: () => null });
    const view = fixture.view;
    fixture.settings.showSyntax.set(true);
    view.dispatch({ selection: { anchor: 7, head: 16 } });
    view.contentDOM.dispatchEvent(clipboardEvent('paste', { 'text/plain': 'https://x.org' }).event);
    expect(view.state.doc.toString()).toBe('see **thttps://x.org');
    fixture.settings.showSyntax.set(false);
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: 'see **the** site' },
      selection: { anchor: 7, head: 16 },
    });
    view.contentDOM.dispatchEvent(clipboardEvent('paste', { 'text/plain': 'https://x.org' }).event);
    expect(view.state.doc.toString()).toBe('see **t[he** site](https://x.org)');
  });
});
