// Focus mode: the header and status bar give way to a thin focus bar, the
// window narrows to the text, and full screen is a key away.

import { focusHome } from '../editor/focus-return';
import type { Command } from '../base/shortcuts';
import { overlayOpen } from './overlays';
import { closePopover, openPopover, switchRow } from './popover';
import { listenerSet } from '../base/listeners';

/** The window operations focus mode uses; the shell's built-in facility in the desktop app. */
export interface FocusWindow {
  windowState(): Promise<{ width: number; height: number; maximized: boolean; fullscreen: boolean }>;
  setSize(width: number, height: number): Promise<unknown>;
  setFullscreen(on: boolean): Promise<unknown>;
}

/** Beyond this the line width has no limit ("full"), and the window keeps its width. */
const MEASURE_LIMIT = 5000;
/** The editor's side padding (64) and room for the page's margins and scroll bar (112). */
const WINDOW_EXTRA = 64 + 112;
export const MIN_FOCUS_WIDTH = 620;

/** The window width that fits the measure, or null when the measure sets no limit. */
export function wantedWidth(measure: number): number | null {
  if (!Number.isFinite(measure) || measure > MEASURE_LIMIT) return null;
  return Math.ceil(measure + WINDOW_EXTRA);
}

/**
 * Narrows the window to the text on entering focus and puts it back on
 * leaving. Refusals of the window are ignored: the page state still changes.
 */
export function createWindowFit(win: FocusWindow) {
  let remembered: { width: number; height: number } | null = null;
  let fullScreenByFocus = false;
  return {
    async narrow(measure: number): Promise<void> {
      try {
        const state = await win.windowState();
        if (state.maximized || state.fullscreen) return;
        const wanted = wantedWidth(measure);
        if (wanted === null || wanted >= state.width) return;
        remembered = { width: state.width, height: state.height };
        await win.setSize(Math.max(MIN_FOCUS_WIDTH, wanted), state.height);
      } catch {
        // The window refused; focus mode goes on at the present size.
      }
    },
    async restore(): Promise<void> {
      const size = remembered;
      remembered = null;
      try {
        if (fullScreenByFocus) {
          fullScreenByFocus = false;
          await win.setFullscreen(false);
        }
        if (size) await win.setSize(size.width, size.height);
      } catch {
        // As above.
      }
    },
    async toggleFullScreen(): Promise<void> {
      try {
        const on = !(await win.windowState()).fullscreen;
        await win.setFullscreen(on);
        fullScreenByFocus = on;
      } catch {
        // As above.
      }
    },
    remembered: () => remembered,
  };
}

/** The measure (`--measure`) as it resolves in an element's font, in px. */
export function measureIn(parent: HTMLElement): number {
  const probe = document.createElement('div');
  probe.style.cssText = 'position:absolute;visibility:hidden;height:0;width:var(--measure)';
  parent.append(probe);
  const width = probe.getBoundingClientRect().width;
  probe.remove();
  return width;
}

interface Flag {
  get(): boolean;
  set(value: boolean): void;
}

export interface FocusOptions {
  app: HTMLElement;
  /** The desktop app's window; absent in the browser preview. */
  window: FocusWindow | null;
  /** The current measure in px (the editor's line width). */
  measure: () => number;
  /** The status bar's count text, and its changes. */
  countText: () => string;
  onCountChanged: (listener: () => void) => () => void;
  /** Escape belongs to the editor (Vim insert or visual mode, its own panels). */
  editorOwnsEscape: () => boolean;
  /** The focus switches of the "Type and page" popover, and setting changes. */
  settings: { dimInFocus: Flag; typewriterInFocus: Flag };
  /** The page popover's content, which the "Type and page" popover shows above its switches. */
  pageContent?: (popover: HTMLElement) => () => void;
  onSettingChange: (listener: () => void) => () => void;
  onChanged?: () => void;
}

export function createFocus(options: FocusOptions) {
  const fit = options.window ? createWindowFit(options.window) : null;
  const listeners = listenerSet<[boolean]>();
  let on = false;
  let bar: HTMLElement | null = null;
  // The window changes in order: a quick leave does not overtake an enter still narrowing.
  let windowWork: Promise<void> = Promise.resolve();

  function makeBar(): void {
    if (bar) return;
    bar = document.createElement('div');
    bar.id = 'focus-bar';
    bar.setAttribute('role', 'status');
    const count = document.createElement('span');
    count.className = 'focus-count';
    count.textContent = options.countText();
    options.onCountChanged(() => {
      count.textContent = options.countText();
    });
    const aa = Object.assign(document.createElement('button'), {
      className: 'focus-aa',
      type: 'button',
      textContent: 'Aa',
      title: 'Type and page',
    });
    aa.setAttribute('aria-label', 'Type and page');
    aa.setAttribute('aria-haspopup', 'dialog');
    aa.setAttribute('aria-expanded', 'false');
    aa.addEventListener('click', () =>
      openPopover(
        aa,
        'Type and page',
        (popover) => {
          const rows = [
            ...(options.pageContent ? [options.pageContent(popover)] : []),
            switchRow(popover, 'Dim other sentences', options.settings.dimInFocus),
            switchRow(popover, 'Typewriter scrolling', options.settings.typewriterInFocus),
          ];
          return () => rows.forEach((refresh) => refresh());
        },
        { onSettingChange: options.onSettingChange },
      ),
    );
    bar.append(count, aa);
    options.app.append(bar);
  }

  function setFocus(next: boolean): void {
    if (next === on) return;
    closePopover();
    makeBar();
    document.body.classList.toggle('focus', next);
    document.body.classList.remove('chrome-faded');
    on = next;
    listeners.call(on);
    options.onChanged?.();
    if (fit) {
      windowWork = windowWork.then(() => (next ? fit.narrow(options.measure()) : fit.restore()));
    }
    focusHome();
  }

  return {
    setFocus,
    inFocus: () => on,
    onFocusChanged: listeners.add,
    /** Settles once the window has followed the last change. */
    settled: () => windowWork,
    commands(): Command[] {
      return [
        {
          id: 'view.focus',
          label: 'Focus',
          menu: 'view',
          section: 'focus',
          keys: ['Ctrl+Shift+F'],
          checked: () => on,
          run: () => setFocus(!on),
        },
        {
          id: 'view.exitFocus',
          label: 'Leave Focus',
          menu: 'none',
          section: 'focus',
          keys: ['Escape'],
          when: () => on && !overlayOpen() && !options.editorOwnsEscape(),
          run: () => setFocus(false),
        },
        {
          id: 'view.focusFullScreen',
          label: 'Full Screen',
          menu: 'view',
          section: 'focus',
          keys: ['F11'],
          enabled: () => fit !== null && on,
          when: () => fit !== null && on,
          run: () => {
            if (fit && on) windowWork = windowWork.then(() => fit.toggleFullScreen());
          },
        },
      ];
    },
  };
}
