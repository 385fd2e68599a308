// The anchor of the typing figures: CodeMirror with what a plain Markdown
// editor needs (the language, wrapped lines, history, the drawn caret and
// the standard keys) and nothing of Mirn's, holding the document the bare
// window serves at /doc.
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { markdown } from '@codemirror/lang-markdown';
import { EditorState } from '@codemirror/state';
import { EditorView, drawSelection, keymap } from '@codemirror/view';

const text = await (await fetch('/doc')).text();
const view = new EditorView({
  parent: document.getElementById('editor')!,
  state: EditorState.create({
    doc: text,
    extensions: [
      history(),
      markdown(),
      EditorView.lineWrapping,
      // Mirn's caret blinks at this rate too.
      drawSelection({ cursorBlinkRate: 1200 }),
      keymap.of([...defaultKeymap, ...historyKeymap]),
      EditorView.contentAttributes.of({ spellcheck: 'false' }),
    ],
  }),
});
view.focus();
Object.assign(window, { __plain: view });
