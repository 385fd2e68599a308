// @vitest-environment jsdom
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { handleCommandKey } from '../base/commands';
import { commandEditor } from '../testing/command-fixture';
import { applied, marked, shown } from '../testing/edit-fixture';
import { applyLink, buildLinkDialog, linkAt, linkMarkdown, openLinkDialog, removeLink } from './link-dialog';
import { type, type WriteEditor } from '../testing/write-fixture';

// jsdom has no modal dialogs; the open attribute stands for one.
HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
  this.setAttribute('open', '');
};
HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
  this.removeAttribute('open');
  this.dispatchEvent(new Event('close'));
};

let current: WriteEditor | null = null;
afterEach(() => {
  current?.destroy();
  current = null;
});

function setUp(text: string) {
  const fixture = commandEditor(text, {
    openLinkDialog: () => openLinkDialog(fixture.view),
    now: () => new Date(2025, 2, 5),
  });
  current = fixture;
  const { registry } = fixture;
  const key = (key: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean; code?: string } = {}) => {
    const event = new KeyboardEvent('keydown', {
      key,
      code: mods.code ?? '',
      ctrlKey: !!mods.ctrl,
      altKey: !!mods.alt,
      shiftKey: !!mods.shift,
      cancelable: true,
    });
    return handleCommandKey(registry, event);
  };
  return { ...fixture, registry, key };
}

describe('the editing commands in the registry', () => {
  it('Ctrl+B on a selected word makes it bold; ticks follow the selection', () => {
    const { view, registry, key } = setUp('one two three');
    view.dispatch({ selection: EditorSelection.single(4, 7) });
    expect(key('b', { ctrl: true })).toBe(true);
    expect(view.state.doc.toString()).toBe('one **two** three');
    expect(registry.getCommand('format.strong')!.checked!()).toBe(true);
    view.dispatch({ selection: EditorSelection.single(2, 9) });
    expect(registry.getCommand('format.strong')!.mixed!()).toBe(true);
  });

  it('Ctrl+B with nothing selected, then typing, gives a bold word; in Read mode the key does nothing', () => {
    const { view, editor, key } = setUp('say ');
    view.dispatch({ selection: { anchor: 4 } });
    key('b', { ctrl: true });
    type(view, 'word');
    expect(view.state.doc.toString()).toBe('say **word**');
    expect(view.state.selection.main.head).toBe(10);
    editor.setMode('read');
    view.dispatch({ selection: { anchor: 0 } });
    expect(key('b', { ctrl: true })).toBe(true);
    expect(view.state.doc.toString()).toBe('say **word**');
  });

  it('Ctrl+Shift+8 makes a bullet by the physical key; Ctrl+Enter is taken only on a task line', () => {
    const { view, registry, key } = setUp('item');
    key('*', { ctrl: true, shift: true, code: 'Digit8' });
    expect(view.state.doc.toString()).toBe('- item');
    expect(key('Enter', { ctrl: true })).toBe(false);
    key('(', { ctrl: true, shift: true, code: 'Digit9' });
    expect(view.state.doc.toString()).toBe('- [ ] item');
    const toggle = registry.getCommand('format.toggleTask')!;
    expect(toggle.label instanceof Function && toggle.label()).toBe('Mark as Done');
    expect(key('Enter', { ctrl: true })).toBe(true);
    expect(view.state.doc.toString()).toBe('- [x] item');
    expect(toggle.label instanceof Function && toggle.label()).toBe('Mark as Not Done');
  });

  it('fold commands are enabled by a section and by folds', () => {
    const { view, registry } = setUp('# A\ntext\n# B\n');
    const enabled = (id: string) => registry.getCommand(id)!.enabled!();
    view.dispatch({ selection: { anchor: 5 } });
    expect([enabled('view.foldSection'), enabled('view.unfoldAll')]).toEqual([true, false]);
    registry.run('view.foldSection');
    expect(enabled('view.unfoldSection')).toBe(true);
    expect(view.contentDOM.querySelector('.fold-chip')?.textContent).toBe('1 line');
    registry.run('view.unfoldAll');
    expect(enabled('view.unfoldAll')).toBe(false);
  });

  it("Today's Date and Divider insert at the cursor", () => {
    const { view, registry } = setUp('On ');
    view.dispatch({ selection: { anchor: 3 } });
    registry.run('insert.date');
    registry.run('insert.divider');
    expect(view.state.doc.toString()).toBe('On 5 March 2025\n\n---\n');
  });
});

describe('links', () => {
  it('finds the link at the cursor with its text and address', () => {
    expect(linkAt(marked('see [the **site**](https://x.org "T")‸ now'))).toMatchObject({
      text: 'the **site**',
      address: 'https://x.org',
    });
    expect(linkAt(marked('[a](< my file.md >)‸'))).toMatchObject({ address: ' my file.md ' });
    expect(linkAt(marked('[a](x) ‸b'))).toBeNull();
  });

  it('writes the link: brackets escaped, blanks in angle brackets, the address for empty text', () => {
    expect(linkMarkdown(' a [b] ', 'https://x.org')).toBe('[a \\[b\\]](https://x.org)');
    expect(linkMarkdown('', 'my notes.md')).toBe('[my notes.md](<my notes.md>)');
    const state = marked('go «here» now');
    expect(shown(applied(state, applyLink(state, null, 'here', 'https://x.org')))).toBe(
      'go [here](https://x.org)‸ now',
    );
    const edit = marked('[old](a)‸ x');
    expect(shown(applied(edit, applyLink(edit, linkAt(edit), 'new', 'b')))).toBe('[new](b)‸ x');
    expect(shown(applied(edit, removeLink(linkAt(edit)!)))).toBe('old‸ x');
  });

  it('the dialog adds a link over the selection, and waits for an address', () => {
    const { view } = setUp('go here now');
    buildLinkDialog(document);
    view.dispatch({ selection: EditorSelection.single(3, 7) });
    openLinkDialog(view);
    const dialog = document.getElementById('link-dialog') as HTMLDialogElement;
    expect(dialog.open).toBe(true);
    expect(dialog.querySelector('#link-title')!.textContent).toBe('Add link');
    expect((dialog.querySelector('#link-remove') as HTMLElement).hidden).toBe(true);
    expect(document.activeElement?.id).toBe('link-address');
    const apply = dialog.querySelector<HTMLButtonElement>('#link-apply')!;
    apply.click();
    expect(dialog.open).toBe(true);
    (dialog.querySelector('#link-address') as HTMLInputElement).value = 'https://x.org/a b';
    apply.click();
    expect(dialog.open).toBe(false);
    expect(view.state.doc.toString()).toBe('go [here](<https://x.org/a b>) now');
    openLinkDialog(view);
    expect(dialog.querySelector('#link-title')!.textContent).toBe('Edit link');
    dialog.querySelector<HTMLButtonElement>('#link-remove')!.click();
    expect(view.state.doc.toString()).toBe('go here now');
  });
});
