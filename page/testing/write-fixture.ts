// Test fixture: a real editor view in Write mode with the live preview, and
// ways to type into it as a writer does.

import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createSettingsStore, type SettingsStorage } from '../base/settings';
import { installLivePreview } from '../editor/live-preview';
import { createEditor, type MirnEditor } from '../editor/setup';

// jsdom has no layout; CodeMirror measures text ranges after drawing.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

function memoryStorage(): SettingsStorage {
  const items = new Map<string, string>();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

export interface WriteEditor {
  editor: MirnEditor;
  view: EditorView;
  settings: ReturnType<typeof createSettingsStore>['settings'];
  destroy(): void;
}

/** An editor in Write mode with the live preview installed, local pictures readable. */
export function writeEditor(initialRaw = ''): WriteEditor {
  document.body.innerHTML = `
    <button id="mode-write"></button><button id="mode-read"></button><button id="mode-source"></button>
    <main id="page"><div id="editor"></div><article id="reader" tabindex="0" hidden></article></main>`;
  const settings = createSettingsStore(memoryStorage()).settings;
  const editor = createEditor(document.getElementById('editor')!, initialRaw, { settings });
  const preview = installLivePreview(editor, {
    docPath: () => 'C:\\notes\\doc.md',
    readPicture: () => Promise.resolve(new ArrayBuffer(8)),
    commands: { has: () => false, run: () => undefined },
  });
  return {
    editor,
    view: editor.view,
    settings,
    destroy() {
      preview.uninstall();
      editor.destroy();
    },
  };
}

const KEY_CODES: Record<string, number> = { Enter: 13, Backspace: 8, Delete: 46 };

/** Presses a key on the editor: the keymaps run as for a real key press. */
export function press(view: EditorView, key: keyof typeof KEY_CODES): void {
  const event = new KeyboardEvent('keydown', { key, keyCode: KEY_CODES[key], bubbles: true, cancelable: true });
  view.contentDOM.dispatchEvent(event);
}

/** Types text at the caret: the input handlers first, as the view does for typed text, then the insertion. */
export function type(view: EditorView, text: string): void {
  for (const ch of text) {
    if (ch === '\n') {
      press(view, 'Enter');
      continue;
    }
    const { from, to } = view.state.selection.main;
    const insert = () =>
      view.state.update({
        changes: { from, to, insert: ch },
        selection: EditorSelection.cursor(from + ch.length),
        userEvent: 'input.type',
      });
    const handled = view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, ch, insert));
    if (!handled) view.dispatch(insert());
  }
}

/** Every replacing decoration in the view (from any extension) that takes in a line break. */
export function replacedBreaks(view: EditorView): string[] {
  const doc = view.state.doc;
  const found: string[] = [];
  for (const source of view.state.facet(EditorView.decorations)) {
    const set = typeof source === 'function' ? source(view) : source;
    for (let iter = set.iter(); iter.value; iter.next()) {
      if (iter.value.point && iter.to > iter.from && iter.to > doc.lineAt(iter.from).to) {
        found.push(JSON.stringify(doc.sliceString(iter.from, iter.to)));
      }
    }
  }
  for (const source of view.state.facet(EditorView.atomicRanges)) {
    const set = source(view);
    for (let iter = set.iter(); iter.value; iter.next()) {
      if (iter.to > doc.lineAt(iter.from).to)
        found.push(`atomic ${JSON.stringify(doc.sliceString(iter.from, iter.to))}`);
    }
  }
  return found;
}

/** What each drawn line shows, widgets' text included. */
export function shownLines(view: EditorView): string[] {
  return [...view.contentDOM.querySelectorAll('.cm-line')].map((line) => line.textContent ?? '');
}
