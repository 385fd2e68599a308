// @vitest-environment jsdom
import { cursorCharLeft, cursorDocStart } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { type, writeEditor, type WriteEditor } from '../testing/write-fixture';

let open: WriteEditor | null = null;
afterEach(() => {
  open?.destroy();
  open = null;
  document.querySelectorAll('.footnote-tip').forEach((tip) => tip.remove());
});

const DOC = 'Some text[^1] here.\n\nMore text.\n\n[^1]: The note.';

function hoverNote(): WriteEditor {
  open = writeEditor(DOC);
  open.view.dispatch({ selection: { anchor: DOC.indexOf('More') } });
  open.view.contentDOM.querySelector('.cm-footnote-ref')!.dispatchEvent(new MouseEvent('mouseenter'));
  return open;
}
const tip = () => document.querySelector('.footnote-tip')?.textContent ?? null;

describe('the footnote tip', () => {
  it('shows the note while the pointer is on its number, and goes when it leaves', () => {
    const { view } = hoverNote();
    expect(tip()).toBe('The note.');
    view.contentDOM.querySelector('.cm-footnote-ref')!.dispatchEvent(new MouseEvent('mouseleave'));
    expect(tip()).toBeNull();
  });

  it.each<[string, (e: WriteEditor) => void]>([
    ['Ctrl+Home moves the caret to the start', ({ view }) => cursorDocStart(view)],
    ['an arrow key moves the caret', ({ view }) => cursorCharLeft(view)],
    ['the text is typed into', ({ view }) => type(view, 'x')],
    ['the document is loaded again', ({ editor }) => editor.loadText(DOC)],
    ['the mode becomes Read', ({ editor }) => editor.setMode('read')],
    ['the mode becomes Source', ({ editor }) => editor.setMode('source')],
  ])('goes when %s', (_case, act) => {
    const e = hoverNote();
    expect(tip()).toBe('The note.');
    act(e);
    expect(tip()).toBeNull();
  });

  it('stays for a click by its number, which places the caret there', () => {
    const { view } = hoverNote();
    view.dispatch({ selection: EditorSelection.cursor(DOC.indexOf('[^1]')), userEvent: 'select.pointer' });
    expect(tip()).toBe('The note.');
  });
});
