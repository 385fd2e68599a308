// @vitest-environment jsdom
import { noteFocusHome } from '../testing/focus-home';
import { afterEach, describe, expect, it } from 'vitest';
import { createFocus, createWindowFit, wantedWidth, type FocusWindow } from './focus';
import { openOverlay } from './overlays';
import { createCommandRegistry, installCommandKeys } from '../base/commands';
import { createSettingsStore, type SettingsStorage } from '../base/settings';
import { placePopover } from './popover';

function memoryStorage(): SettingsStorage {
  const items = new Map<string, string>();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

/** A window that does what it is asked, or refuses everything. */
function fakeWindow(
  start: { width: number; height: number; maximized?: boolean; fullscreen?: boolean },
  refuse = false,
) {
  const state = { maximized: false, fullscreen: false, ...start };
  const calls: string[] = [];
  const win: FocusWindow = {
    async windowState() {
      if (refuse) throw new Error('no');
      return { ...state };
    },
    async setSize(width, height) {
      calls.push(`size ${width}x${height}`);
      if (refuse) throw new Error('no');
      Object.assign(state, { width, height });
    },
    async setFullscreen(on) {
      calls.push(`fullscreen ${on}`);
      if (refuse) throw new Error('no');
      state.fullscreen = on;
    },
  };
  return { win, state, calls };
}

describe('the window in focus mode', () => {
  const cases: [string, Parameters<typeof fakeWindow>[0], number, string[], number][] = [
    ['narrows a wide window to the measure', { width: 1400, height: 900 }, 600, ['size 776x900', 'size 1400x900'], 776],
    ['never below 620', { width: 1400, height: 900 }, 300, ['size 620x900', 'size 1400x900'], 620],
    ['rounds the wanted width up', { width: 1400, height: 900 }, 600.2, ['size 777x900', 'size 1400x900'], 777],
    ['leaves a maximised window alone', { width: 1400, height: 900, maximized: true }, 600, [], 1400],
    ['leaves a full-screen window alone', { width: 1400, height: 900, fullscreen: true }, 600, [], 1400],
    ['leaves the width with line width "full"', { width: 1400, height: 900 }, 100000, [], 1400],
    ['leaves the width without a measure', { width: 1400, height: 900 }, NaN, [], 1400],
    ['does not widen a narrow window', { width: 700, height: 500 }, 600, [], 700],
    ['does not touch a window exactly as wide', { width: 776, height: 500 }, 600, [], 776],
  ];
  it.each(cases)('%s', async (_name, start, measure, expected, narrowed) => {
    const { win, state, calls } = fakeWindow(start);
    const fit = createWindowFit(win);
    await fit.narrow(measure);
    expect(state.width).toBe(narrowed);
    await fit.restore();
    expect(calls).toEqual(expected);
    expect(state.width).toBe(start.width);
    expect(fit.remembered()).toBeNull();
  });

  it('gives the wanted width', () => {
    expect([wantedWidth(600), wantedWidth(5000), wantedWidth(5001), wantedWidth(Number.POSITIVE_INFINITY)]).toEqual([
      776,
      5176,
      null,
      null,
    ]);
  });

  it('full screen turned on in focus is turned off on leaving, before the size comes back', async () => {
    const { win, state, calls } = fakeWindow({ width: 1400, height: 900 });
    const fit = createWindowFit(win);
    await fit.narrow(600);
    await fit.toggleFullScreen();
    expect(state.fullscreen).toBe(true);
    await fit.restore();
    expect(calls).toEqual(['size 776x900', 'fullscreen true', 'fullscreen false', 'size 1400x900']);
    expect(state.fullscreen).toBe(false);
  });

  it('full screen toggled off again in focus is not touched on leaving', async () => {
    const { win, calls } = fakeWindow({ width: 1400, height: 900, maximized: true });
    const fit = createWindowFit(win);
    await fit.narrow(600);
    await fit.toggleFullScreen();
    await fit.toggleFullScreen();
    await fit.restore();
    expect(calls).toEqual(['fullscreen true', 'fullscreen false']);
  });

  it('ignores a window that refuses', async () => {
    const { win } = fakeWindow({ width: 1400, height: 900 }, true);
    const fit = createWindowFit(win);
    await expect(fit.narrow(600)).resolves.toBeUndefined();
    await expect(fit.toggleFullScreen()).resolves.toBeUndefined();
    await expect(fit.restore()).resolves.toBeUndefined();
  });
});

describe('focus mode on the page', () => {
  afterEach(() => {
    document.body.className = '';
    document.body.innerHTML = '';
  });

  function setUp(win: FocusWindow | null, ownsEscape = false) {
    document.body.innerHTML = '<div id="app"></div>';
    let count = '12 words';
    const countListeners: (() => void)[] = [];
    const sent = noteFocusHome();
    const store = createSettingsStore(memoryStorage());
    const focus = createFocus({
      settings: store.settings,
      onSettingChange: (listener) => store.onAnySetting(listener),
      app: document.getElementById('app')!,
      window: win,
      measure: () => 600,
      countText: () => count,
      onCountChanged: (listener) => {
        countListeners.push(listener);
        return () => {};
      },
      editorOwnsEscape: () => ownsEscape,
    });
    const command = (id: string) => focus.commands().find((c) => c.id === id)!;
    const setCount = (text: string) => {
      count = text;
      countListeners.forEach((l) => l());
    };
    return { focus, command, setCount, focused: () => sent.length, settings: store.settings };
  }

  it('switches the page state, the bar and the listeners, and narrows then restores the window', async () => {
    const { win, state } = fakeWindow({ width: 1400, height: 900 });
    const { focus, command, setCount, focused } = setUp(win);
    const seen: boolean[] = [];
    focus.onFocusChanged((on) => seen.push(on));
    document.body.classList.add('chrome-faded');
    command('view.focus').run();
    expect(document.body.classList.contains('focus')).toBe(true);
    expect(document.body.classList.contains('chrome-faded')).toBe(false);
    expect(command('view.focus').checked?.()).toBe(true);
    const bar = document.getElementById('focus-bar')!;
    expect(bar.getAttribute('role')).toBe('status');
    expect(bar.querySelector('.focus-count')?.textContent).toBe('12 words');
    setCount('13 words');
    expect(bar.querySelector('.focus-count')?.textContent).toBe('13 words');
    await focus.settled();
    expect(state.width).toBe(776);
    focus.setFocus(true);
    expect(seen).toEqual([true]);
    command('view.exitFocus').run();
    await focus.settled();
    expect(state.width).toBe(1400);
    expect(document.body.classList.contains('focus')).toBe(false);
    expect(seen).toEqual([true, false]);
    expect(focused()).toBe(2);
    expect(document.querySelectorAll('#focus-bar')).toHaveLength(1);
  });

  it('a quick leave waits for the narrowing, so the window ends at its old size', async () => {
    const { win, state } = fakeWindow({ width: 1400, height: 900 });
    const { focus } = setUp(win);
    focus.setFocus(true);
    focus.setFocus(false);
    await focus.settled();
    expect(state.width).toBe(1400);
  });

  it('takes Escape only in focus with no overlay open and the editor not using it', () => {
    const { focus, command } = setUp(null);
    const when = () => command('view.exitFocus').when!();
    expect(when()).toBe(false);
    focus.setFocus(true);
    expect(when()).toBe(true);
    const closeOverlay = openOverlay();
    expect(when()).toBe(false);
    closeOverlay();
    expect(when()).toBe(true);
    const vim = setUp(null, true);
    vim.focus.setFocus(true);
    expect(vim.command('view.exitFocus').when!()).toBe(false);
  });

  it('offers full screen only in focus in the desktop app', async () => {
    const { win, state } = fakeWindow({ width: 1400, height: 900 });
    const { focus, command } = setUp(win);
    expect(command('view.focusFullScreen').enabled!()).toBe(false);
    expect(command('view.focusFullScreen').when!()).toBe(false);
    focus.setFocus(true);
    expect(command('view.focusFullScreen').enabled!()).toBe(true);
    expect(command('view.focusFullScreen').when!()).toBe(true);
    command('view.focusFullScreen').run();
    await focus.settled();
    expect(state.fullscreen).toBe(true);
    focus.setFocus(false);
    await focus.settled();
    expect(state.fullscreen).toBe(false);
    expect(state.width).toBe(1400);
    const browser = setUp(null);
    browser.focus.setFocus(true);
    expect(browser.command('view.focusFullScreen').enabled!()).toBe(false);
    expect(browser.command('view.focusFullScreen').when!()).toBe(false);
  });

  it('Escape with the "Type and page" popover open closes the popover, keeps focus mode and gives the editor the keyboard', () => {
    const { focus, command, settings, focused } = setUp(null);
    const registry = createCommandRegistry();
    registry.registerCommands(...focus.commands());
    const removeKeys = installCommandKeys(window, registry);
    try {
      focus.setFocus(true);
      const aa = document.querySelector<HTMLButtonElement>('#focus-bar .focus-aa')!;
      expect([aa.textContent, aa.getAttribute('aria-label'), aa.getAttribute('aria-haspopup')]).toEqual([
        'Aa',
        'Type and page',
        'dialog',
      ]);
      aa.click();
      const popover = document.querySelector<HTMLElement>('.popover[role="dialog"]')!;
      expect(popover.getAttribute('aria-label')).toBe('Type and page');
      expect(aa.getAttribute('aria-expanded')).toBe('true');
      const switches = [...popover.querySelectorAll<HTMLButtonElement>('button.switch[role="switch"]')];
      expect(
        switches.map((b) => [
          b.getAttribute('aria-checked'),
          document.getElementById(b.getAttribute('aria-labelledby')!)?.textContent,
        ]),
      ).toEqual([
        ['true', 'Dim other sentences'],
        ['false', 'Typewriter scrolling'],
      ]);
      expect(document.activeElement).toBe(switches[0]);
      switches[1].click();
      expect(settings.typewriterInFocus.get()).toBe(true);
      expect(switches[1].getAttribute('aria-checked')).toBe('true');
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      expect(document.querySelector('.popover')).toBeNull();
      expect(focus.inFocus()).toBe(true);
      // The keyboard goes back to the writing, not to the button.
      expect(focused()).toBe(2);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      expect(focus.inFocus()).toBe(false);
      // Leaving focus closes a popover left open.
      focus.setFocus(true);
      aa.click();
      command('view.exitFocus').run();
      expect(document.querySelector('.popover')).toBeNull();
    } finally {
      removeKeys();
    }
  });
});

describe('placing a popover', () => {
  const win = { width: 1000, height: 800 };
  const cases: [
    string,
    { top: number; bottom: number; right: number },
    { width: number; height: number },
    { top: number; left: number },
  ][] = [
    [
      'above the anchor when it fits',
      { top: 770, bottom: 790, right: 990 },
      { width: 200, height: 100 },
      { top: 662, left: 790 },
    ],
    [
      'below when there is no room above',
      { top: 20, bottom: 40, right: 300 },
      { width: 200, height: 100 },
      { top: 48, left: 100 },
    ],
    [
      'above, held 8 px from the top, when it fits nowhere',
      { top: 300, bottom: 320, right: 300 },
      { width: 200, height: 700 },
      { top: 8, left: 100 },
    ],
    [
      'inside the window on the right and left',
      { top: 770, bottom: 790, right: 1200 },
      { width: 200, height: 100 },
      { top: 662, left: 792 },
    ],
    [
      'never past the left edge',
      { top: 770, bottom: 790, right: 50 },
      { width: 200, height: 100 },
      { top: 662, left: 8 },
    ],
  ];
  it.each(cases)('%s', (_name, anchor, size, expected) => {
    expect(placePopover(anchor, size, win)).toEqual(expected);
  });
});
