// @vitest-environment jsdom
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandEditor } from '../testing/command-fixture';
import { createFloatingBar, FLOATING_DELAY_MS } from './floating-bar';
import type { WriteEditor } from '../testing/write-fixture';

let current: WriteEditor | null = null;
afterEach(() => {
  vi.useRealTimers();
  current?.destroy();
  current = null;
  document.getElementById('floating-bar')?.remove();
});

function setUp(text: string) {
  const fixture = (current = commandEditor(text));
  const { registry } = fixture;
  const floating = createFloatingBar(registry);
  fixture.editor.registerModeExtension('writing.floatingBar', () => floating.extension, ['write']);
  vi.useFakeTimers();
  fixture.view.focus();
  // A mouse selection: press, the selection made, release.
  const select = (from: number, to: number) => {
    fixture.view.contentDOM.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    fixture.view.dispatch({ selection: EditorSelection.single(from, to), userEvent: 'select.pointer' });
    fixture.view.contentDOM.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    vi.advanceTimersByTime(0);
  };
  return {
    ...fixture,
    floating,
    select,
    button: (name: string) => floating.bar.querySelector<HTMLButtonElement>(`[aria-label="${name}"]`)!,
  };
}

describe('the floating format bar', () => {
  it('shows 400 ms after a mouse selection, with its buttons and their states', () => {
    const { view, floating, select, button } = setUp('one **two** three');
    select(0, 3);
    expect(floating.state()).toBe('armed');
    vi.advanceTimersByTime(FLOATING_DELAY_MS - 1);
    expect(floating.bar.hidden).toBe(true);
    vi.advanceTimersByTime(1);
    expect(floating.bar.hidden).toBe(false);
    expect(floating.bar.getAttribute('aria-label')).toBe('Format selection');
    expect([...floating.bar.querySelectorAll('button')].map((b) => b.title)).toEqual([
      'Bold (Ctrl+B)',
      'Italic (Ctrl+I)',
      'Underline (Ctrl+U)',
      'Strikethrough',
      'Highlight',
      'Inline code',
      'Link (Ctrl+K)',
    ]);
    expect(button('Bold').getAttribute('aria-pressed')).toBe('false');
    button('Bold').click();
    expect(view.state.doc.toString()).toBe('**one** **two** three');
    // A formatting change keeps it, refreshed.
    expect(floating.bar.hidden).toBe(false);
    expect(button('Bold').getAttribute('aria-pressed')).toBe('true');
    view.dispatch({ selection: EditorSelection.single(2, 18) });
    expect(button('Bold').getAttribute('aria-pressed')).toBe('mixed');
  });

  it('a mouse move while armed restarts the wait', () => {
    const { view, floating, select } = setUp('one two');
    select(0, 3);
    vi.advanceTimersByTime(300);
    view.contentDOM.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
    vi.advanceTimersByTime(300);
    expect(floating.bar.hidden).toBe(true);
    vi.advanceTimersByTime(100);
    expect(floating.bar.hidden).toBe(false);
  });

  const hiders: [string, (f: ReturnType<typeof setUp>) => void, 'disarmed' | 'armed'][] = [
    [
      'a key',
      (f) => f.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true })),
      'disarmed',
    ],
    [
      'a typed change',
      (f) => f.view.dispatch({ changes: { from: 7, insert: '!' }, userEvent: 'input.type' }),
      'disarmed',
    ],
    ['the selection emptied', (f) => f.view.dispatch({ selection: { anchor: 1 } }), 'disarmed'],
    ['scrolling the page', () => document.dispatchEvent(new Event('scroll')), 'disarmed'],
    ['a press outside', () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })), 'disarmed'],
    [
      'a press in the editor',
      (f) => f.view.contentDOM.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })),
      'disarmed',
    ],
  ];
  it.each(hiders)('hides on %s', (_name, act, after) => {
    const f = setUp('one two');
    f.select(0, 3);
    vi.advanceTimersByTime(FLOATING_DELAY_MS);
    expect(f.floating.bar.hidden).toBe(false);
    act(f);
    expect(f.floating.bar.hidden).toBe(true);
    expect(f.floating.state()).toBe(after);
  });

  it('a press on the bar keeps the focus; the Link button closes it; Source mode removes it', () => {
    const f = setUp('one two');
    f.select(0, 3);
    vi.advanceTimersByTime(FLOATING_DELAY_MS);
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    f.button('Italic').dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(f.floating.bar.hidden).toBe(false);
    f.button('Link').click();
    expect(f.floating.bar.hidden).toBe(true);
    f.select(0, 3);
    f.editor.setMode('source');
    vi.advanceTimersByTime(FLOATING_DELAY_MS);
    expect(f.floating.bar.hidden).toBe(true);
  });
});
