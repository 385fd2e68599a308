// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createSettingsStore, type SettingsStorage } from '../base/settings';
import { ModeExtensionRegistry } from './modes';
import { rawTextField } from './rawfield';
import { createEditor, loadVim, OPEN_LINK_EVENT, showSyntaxFacet, type MirnEditor } from './setup';

// jsdom has no layout; CodeMirror measures text ranges on mouse input.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

function memoryStorage(): SettingsStorage {
  const items = new Map<string, string>();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

let editor: MirnEditor;
let settings: ReturnType<typeof createSettingsStore>['settings'];

function skeleton(): HTMLElement {
  document.body.innerHTML = `
    <button id="mode-write"></button><button id="mode-read"></button><button id="mode-source"></button>
    <main id="page"><div id="editor"></div><article id="reader" tabindex="0" hidden></article></main>
    <span id="vim-mode" hidden></span>`;
  return document.getElementById('editor')!;
}

beforeEach(() => {
  settings = createSettingsStore(memoryStorage()).settings;
  editor = createEditor(skeleton(), '\ufeffTitle\r\n\r\n<b>bold</b> & more\r\n', { settings });
});
afterEach(() => editor.destroy());

const classes = () => editor.view.dom.classList;
const label = () => editor.view.contentDOM.getAttribute('aria-label');

describe('editor set-up', () => {
  it('shows the editor text and keeps the raw text beside it', () => {
    expect(editor.view.state.doc.toString()).toBe('Title\n\n<b>bold</b> & more\n');
    expect(editor.raw()).toBe('\ufeffTitle\r\n\r\n<b>bold</b> & more\r\n');
    // The host's dictionaries check the words; the web view's own checker would mark them twice.
    expect(editor.view.contentDOM.getAttribute('spellcheck')).toBe('false');
    expect(classes().contains('mode-write')).toBe(true);
    expect(label()).toBe('Writing area');
  });

  it('maps typing onto the raw text and tells the text listeners', () => {
    const heard: string[] = [];
    editor.onTextChange((raw) => heard.push(raw));
    editor.view.dispatch({ changes: { from: 5, insert: '\nSub' } });
    expect(heard).toEqual(['\ufeffTitle\r\nSub\r\n\r\n<b>bold</b> & more\r\n']);
    expect(editor.raw()).toBe(heard[0]);
  });

  it('loadText replaces the document, empties the history and keeps the mode', () => {
    editor.setMode('source');
    editor.view.dispatch({ changes: { from: 0, insert: 'x' } });
    const heard: string[] = [];
    editor.onTextChange((raw) => heard.push(raw));
    editor.loadText('a\rb');
    expect(heard).toEqual(['a\rb']);
    expect(editor.view.state.doc.toString()).toBe('a\nb');
    expect(editor.view.state.selection.main.head).toBe(0);
    expect(undo(editor.view)).toBe(false);
    expect(editor.currentMode()).toBe('source');
    expect(classes().contains('mode-source')).toBe(true);
  });

  it('busy makes the editor read-only and canEdit false', () => {
    expect(editor.canEdit()).toBe(true);
    editor.setBusy(true);
    expect(editor.view.state.facet(EditorView.editable)).toBe(false);
    expect(editor.canEdit()).toBe(false);
    editor.setBusy(false);
    expect(editor.view.state.facet(EditorView.editable)).toBe(true);
    editor.setMode('read');
    expect(editor.canEdit()).toBe(false);
  });

  it('the showSyntax setting sets the facet and the body attribute', () => {
    expect(editor.view.state.facet(showSyntaxFacet)).toBe(false);
    expect(document.body.dataset.syntax).toBe('false');
    settings.showSyntax.set(true);
    expect(editor.view.state.facet(showSyntaxFacet)).toBe(true);
    expect(document.body.dataset.syntax).toBe('true');
  });
});

describe('modes', () => {
  it.each([
    ['write', 'mode-write', 'Writing area', false, true],
    ['source', 'mode-source', 'Source', false, true],
    ['read', null, null, true, false],
  ] as const)('%s: class, label, which view shows, mode buttons', (mode, cls, text, readerShown, editorShown) => {
    if (mode === 'write') editor.setMode('source');
    editor.setMode(mode);
    expect(document.body.dataset.mode).toBe(mode);
    expect(document.getElementById('reader')!.hidden).toBe(!readerShown);
    expect(document.getElementById('editor')!.hidden).toBe(!editorShown);
    for (const m of ['write', 'read', 'source']) {
      expect(document.getElementById(`mode-${m}`)!.getAttribute('aria-pressed')).toBe(String(m === mode));
    }
    expect(document.getElementById('mode-source')!.hidden).toBe(mode !== 'source');
    if (cls) {
      expect(classes().contains(cls)).toBe(true);
      expect(label()).toBe(text);
    }
    expect(editor.view.dom.querySelector('.cm-lineNumbers') !== null).toBe(mode === 'source');
  });

  it('Read mode shows the text escaped, through the renderer entry point, then the reader listeners', () => {
    const rendered: HTMLElement[] = [];
    editor.onReaderRendered((reader) => rendered.push(reader));
    editor.setMode('read');
    const reader = document.getElementById('reader')!;
    expect(rendered).toEqual([reader]);
    expect(reader.classList.contains('doc')).toBe(true);
    const pre = reader.querySelector('pre')!;
    expect(pre.textContent).toBe('Title\n\n<b>bold</b> & more\n');
    expect(reader.querySelector('b')).toBeNull();
    editor.setReaderRenderer((text) => `<p data-line="0">${text.length}</p>`);
    editor.renderReader();
    expect(reader.innerHTML).toBe('<p data-line="0">26</p>');
  });

  it('listeners hear (new, old), a switch to the same mode does nothing', () => {
    const heard: string[] = [];
    editor.beforeModeChange((n, o) => heard.push(`before ${n} ${o} ${editor.currentMode()}`));
    editor.afterModeChange((n, o) => heard.push(`after ${n} ${o} ${document.body.dataset.mode}`));
    editor.setMode('write');
    editor.setMode('source');
    editor.setMode('read');
    expect(heard).toEqual([
      'before source write write',
      'after source write source',
      'before read source source',
      'after read source read',
    ]);
  });

  it('Write and Source share text, selection and history', () => {
    editor.view.dispatch({ changes: { from: 0, insert: 'New ' }, selection: { anchor: 2 } });
    editor.setMode('source');
    editor.setMode('read');
    editor.setMode('write');
    expect(editor.view.state.selection.main.head).toBe(2);
    expect(undo(editor.view)).toBe(true);
    expect(editor.raw()).toBe('\ufeffTitle\r\n\r\n<b>bold</b> & more\r\n');
  });

  it('topLine and scrollToLine: line 1 or less scrolls to the very top', () => {
    const page = document.getElementById('page')!;
    page.scrollTop = 50;
    editor.scrollToLine(1);
    expect(page.scrollTop).toBe(0);
    expect(editor.topLine()).toBe(1);
    editor.setMode('read');
    expect(editor.topLine()).toBe(1);
  });
});

describe('mode-extension registry', () => {
  it('keeps first place on re-registration, defaults to Write and Source, gives none in Read', () => {
    const registry = new ModeExtensionRegistry();
    const made: string[] = [];
    registry.register('a', () => (made.push('a'), []));
    registry.register('b', () => (made.push('b'), []), ['write']);
    registry.register('c', () => (made.push('c'), []), ['source', 'read']);
    registry.register('a', () => (made.push('a2'), []), ['source']);
    expect(registry.names()).toEqual(['a', 'b', 'c']);
    expect(registry.namesFor('write')).toEqual(['b']);
    expect(registry.namesFor('source')).toEqual(['a', 'c']);
    registry.extensionsFor('source');
    expect(made).toEqual(['a2', 'c']);
    expect(registry.extensionsFor('read')).toEqual([]);
  });

  it('the editor registers caret and vim first and applies registrations at once', () => {
    const marker = (cls: string) => () => EditorView.editorAttributes.of({ class: cls });
    editor.registerModeExtension('only-source', marker('x-source'), ['source']);
    editor.registerModeExtension('both', marker('x-both'));
    expect(classes().contains('x-both')).toBe(true);
    expect(classes().contains('x-source')).toBe(false);
    editor.setMode('source');
    expect(classes().contains('x-source')).toBe(true);
    editor.setMode('read');
    // Registered in Read: nothing applies until Write or Source fills the slot.
    editor.registerModeExtension('later', marker('x-later'));
    expect(classes().contains('x-later')).toBe(false);
    editor.setMode('write');
    expect(classes().contains('x-later')).toBe(true);
    expect(classes().contains('x-source')).toBe(false);
  });

  it('the caretBlink setting changes the drawn cursor blink', () => {
    const layer = () => editor.view.dom.querySelector<HTMLElement>('.cm-cursorLayer');
    editor.view.focus();
    settings.caretBlink.set('off');
    editor.view.dispatch({ selection: { anchor: 1 } });
    return new Promise<void>((resolve) =>
      requestAnimationFrame(() => {
        expect(layer()?.style.animationDuration).toBe('0ms');
        resolve();
      }),
    );
  });
});

describe('link event and Vim indicator', () => {
  // Stands in for the link marks of live preview: a mark carrying data-href.
  const linkMarks = () =>
    ViewPlugin.define(
      (view) => {
        const builder = new RangeSetBuilder<Decoration>();
        builder.add(0, 5, Decoration.mark({ attributes: { 'data-href': 'https://example.org/' } }));
        return { decorations: builder.finish(), view };
      },
      { decorations: (p) => p.decorations },
    );

  it.each([
    ['Ctrl', { ctrlKey: true }, 'write', ['https://example.org/']],
    ['Meta', { metaKey: true }, 'write', ['https://example.org/']],
    ['a plain press', {}, 'write', []],
    ['Ctrl in Source', { ctrlKey: true }, 'source', []],
  ] as const)('%s on a link mark', (_what, keys, mode, expected) => {
    editor.registerModeExtension('test-links', linkMarks);
    editor.setMode(mode);
    const heard: string[] = [];
    const listener = (e: Event) => heard.push((e as CustomEvent<string>).detail);
    document.addEventListener(OPEN_LINK_EVENT, listener);
    const link = editor.view.contentDOM.querySelector('[data-href]')!;
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, ...keys });
    link.dispatchEvent(press);
    expect(heard).toEqual(expected);
    // The editor cancels plain presses itself to place the cursor; only the link case is ours.
    if (expected.length > 0) expect(press.defaultPrevented).toBe(true);
    document.removeEventListener(OPEN_LINK_EVENT, listener);
  });

  it('the indicator is hidden while Vim is off and names the state while on', async () => {
    const indicator = document.getElementById('vim-mode')!;
    await Promise.resolve();
    expect(indicator.hidden).toBe(true);
    settings.vim.set(true);
    // The keymap loads on first use; the editor takes it up once it is here.
    await loadVim();
    await Promise.resolve();
    expect(indicator.hidden).toBe(false);
    expect(indicator.textContent).toBe('NORMAL');
    expect(indicator.dataset.mode).toBe('normal');
    editor.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'i', bubbles: true, cancelable: true }));
    editor.view.dom.dispatchEvent(new KeyboardEvent('keyup', { key: 'i', bubbles: true }));
    expect(indicator.textContent).toBe('INSERT');
    expect(indicator.dataset.mode).toBe('insert');
    expect(editor.raw()).toBe('\ufeffTitle\r\n\r\n<b>bold</b> & more\r\n');
    settings.vim.set(false);
    expect(indicator.hidden).toBe(true);
  });
});

describe('raw field in the live editor', () => {
  it('Enter through the keymap inserts the document break', () => {
    editor.view.dispatch({ selection: { anchor: 5 } });
    const enter = new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13, bubbles: true, cancelable: true });
    editor.view.contentDOM.dispatchEvent(enter);
    expect(editor.view.state.field(rawTextField).toString()).toBe('\ufeffTitle\r\n\r\n\r\n<b>bold</b> & more\r\n');
  });
});
