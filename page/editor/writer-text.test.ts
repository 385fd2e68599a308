// @vitest-environment jsdom
// Only the writer's typing edits the text: the line typed on keeps the caret,
// and nothing reaches the text while Read mode is shown.
import { redo, undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { press, type, writeEditor, type WriteEditor } from '../testing/write-fixture';

let open: WriteEditor | null = null;
afterEach(() => {
  open?.destroy();
  open = null;
});

/** A Write-mode editor with the caret at "‸". */
function at(text: string): WriteEditor {
  open = writeEditor(text.replace('‸', ''));
  open.view.dispatch({ selection: EditorSelection.cursor(Math.max(0, text.indexOf('‸'))) });
  return open;
}

const withCaret = (ed: WriteEditor) => {
  const doc = ed.view.state.doc.toString();
  const head = ed.view.state.selection.main.head;
  return doc.slice(0, head) + '‸' + doc.slice(head);
};

describe('a line typed into a rule or a fence keeps the caret', () => {
  it.each([
    ['a rule on the last line', 'first\n\n‸', '---ab', 'first\n\n---ab‸'],
    ['a rule typed as a list item', '- apples‸', '\n-- pears', '- apples\n- -- pears‸'],
    ['a rule between paragraphs', 'one\n\n‸\n\ntwo', '***x', 'one\n\n***x‸\n\ntwo'],
    ['a code fence above text', '‸\ncode', '```js', '```js‸\ncode'],
  ])('%s', (_name, start, typed, expected) => {
    const ed = at(start);
    type(ed.view, typed);
    expect(withCaret(ed)).toBe(expected);
  });

  it('the rule stays where the caret cannot rest once the caret leaves it', () => {
    const ed = at('one\n\n‸\n\ntwo');
    type(ed.view, '---');
    expect(withCaret(ed)).toBe('one\n\n---‸\n\ntwo');
    const rule = ed.view.state.doc.line(3);
    ed.view.dispatch({ selection: EditorSelection.cursor(0) });
    ed.view.dispatch({ selection: EditorSelection.cursor(rule.from) });
    expect(ed.view.state.doc.lineAt(ed.view.state.selection.main.head).number).not.toBe(3);
  });
});

describe('Read mode', () => {
  it('no key, paste, drop or change of a command reaches the text; Write mode gets the caret back', () => {
    const ed = at('Keep every byte.‸');
    const { view, editor } = ed;
    editor.setMode('read');
    expect(view.state.readOnly).toBe(true);
    expect(view.contentDOM.getAttribute('contenteditable')).toBe('false');
    expect(document.getElementById('editor')!.inert).toBe(true);

    press(view, 'Backspace');
    press(view, 'Delete');
    press(view, 'Enter');
    type(view, 'x');
    const paste = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { getData: () => 'pasted', types: ['text/plain'], files: [] };
    view.contentDOM.dispatchEvent(paste);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: '' } });
    undo(view);
    redo(view);
    expect(editor.raw()).toBe('Keep every byte.');

    editor.setMode('write');
    expect(view.state.readOnly).toBe(false);
    expect(document.getElementById('editor')!.inert).toBe(false);
    expect(withCaret(ed)).toBe('Keep every byte.‸');
    type(view, '!');
    expect(editor.raw()).toBe('Keep every byte.!');
  });

  it('a document loaded while reading is shown, and still cannot be edited there', () => {
    const ed = at('old');
    ed.editor.setMode('read');
    ed.editor.loadText('new text');
    expect(ed.editor.raw()).toBe('new text');
    type(ed.view, 'x');
    expect(ed.editor.raw()).toBe('new text');
    ed.editor.setMode('source');
    type(ed.view, 'x');
    expect(ed.editor.raw()).not.toBe('new text');
  });

  it('a busy editor that goes to Read mode and back is still busy, then editable once free', () => {
    const ed = at('text‸');
    ed.editor.setBusy(true);
    ed.editor.setMode('read');
    ed.editor.setMode('write');
    expect(ed.view.contentDOM.getAttribute('contenteditable')).toBe('false');
    ed.editor.setBusy(false);
    type(ed.view, 's');
    expect(ed.editor.raw()).toBe('texts');
  });
});
