// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import {
  appearanceRows,
  buildPageChip,
  caretCss,
  cellWidth,
  effectivePageOf,
  faceNote,
  installPageLook,
  measurePx,
  pageChoiceRule,
  readSize,
  READING_FONTS,
  stepIn,
  stepReadingSpeed,
  TYPE_SIZES,
  WRITING_FONTS,
  type Page,
} from './page-look';
import { appearanceCommands } from './appearance';
import { createCommandRegistry, reserveCommandOrder } from '../base/commands';
import { closePopover } from './popover';
import { createSettingsStore, type SettingsStorage } from '../base/settings';

function memoryStorage(initial: Record<string, unknown> = {}): SettingsStorage {
  const items = new Map<string, string>([['mirn.settings', JSON.stringify(initial)]]);
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

describe('the effective page', () => {
  it.each([
    // matchSystem, system dark, theme, lightPage → page
    [false, false, 'white', 'paper', 'white'],
    [false, true, 'grey', 'paper', 'grey'],
    [false, true, 'black', 'paper', 'black'],
    [true, true, 'paper', 'grey', 'black'],
    [true, false, 'black', 'grey', 'grey'],
    [true, false, 'white', 'paper', 'paper'],
  ] as const)('matchSystem %s, dark %s, theme %s, light %s → %s', (matchSystem, dark, theme, lightPage, page) => {
    expect(effectivePageOf({ matchSystem, theme, lightPage }, dark)).toBe(page);
  });

  it.each([
    // before → chosen → after
    [
      { matchSystem: true, theme: 'paper', lightPage: 'paper' },
      'black',
      { matchSystem: false, theme: 'black', lightPage: 'paper' },
    ],
    [
      { matchSystem: true, theme: 'black', lightPage: 'white' },
      'paper',
      { matchSystem: true, theme: 'paper', lightPage: 'paper' },
    ],
    [
      { matchSystem: false, theme: 'black', lightPage: 'paper' },
      'grey',
      { matchSystem: false, theme: 'grey', lightPage: 'grey' },
    ],
    [
      { matchSystem: false, theme: 'white', lightPage: 'white' },
      'black',
      { matchSystem: false, theme: 'black', lightPage: 'white' },
    ],
  ] as const)('choosing a page: %j + %s', (before, page, after) => {
    expect(pageChoiceRule(before, page as Page)).toEqual(after);
  });
});

describe('type arithmetic', () => {
  it('68 cells of the writing font at 15 px make the normal measure', () => {
    const context = { font: '', measureText: (text: string) => ({ width: text.length * 9 }) as TextMetrics };
    const cell = cellWidth(WRITING_FONTS[0].stack, 15, context);
    expect(context.font).toBe(`15px ${WRITING_FONTS[0].stack}`);
    expect(cell).toBe(9);
    expect(measurePx('normal', cell)).toBe('612px');
    expect(measurePx('narrow', 8.4)).toBe('454px');
    expect(measurePx('wide', 8.4)).toBe('739px');
    expect(measurePx('full', 8.4)).toBe('100000px');
  });

  it('without a canvas a cell is 0.6 of the size; the reading size is 1.06 of it to one decimal', () => {
    expect(cellWidth('serif', 20, null)).toBe(12);
    expect(readSize(15)).toBe(15.9);
    expect(readSize(17)).toBe(18);
    expect(readSize(13)).toBe(13.8);
  });

  it('steps stop at the ends of their lists; reading speed goes by tens within 100 to 500', () => {
    expect(stepIn(TYPE_SIZES, 13, -1)).toBeNull();
    expect(stepIn(TYPE_SIZES, 32, 1)).toBeNull();
    expect(stepIn(TYPE_SIZES, 18, 1)).toBe(20);
    expect(stepReadingSpeed(238, 1)).toBe(240);
    expect(stepReadingSpeed(238, -1)).toBe(230);
    expect(stepReadingSpeed(240, 1)).toBe(250);
    expect(stepReadingSpeed(500, 1)).toBe(500);
    expect(stepReadingSpeed(100, -1)).toBe(100);
  });
});

describe('the type-size keys', () => {
  const key = (k: string, extra: Partial<KeyboardEvent> = {}) =>
    ({ key: k, code: '', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, ...extra }) as KeyboardEvent;

  it.each([
    // start, key, size after, whether the same key still does something then
    [15, key('+', { shiftKey: true }), 16, true],
    [15, key('='), 16, true],
    [15, key('+'), 16, true], // the keypad's
    [24, key('='), 28, true],
    [28, key('='), 32, false],
    [32, key('='), 32, false],
    [14, key('-'), 13, false],
    [13, key('-'), 13, false],
    [28, key('0'), 15, false],
    [15, key('0'), 15, false],
  ] as const)("at %s px, %o gives %s px, the steppers' own steps", (start, event, after, still) => {
    const store = createSettingsStore(memoryStorage({ typeSize: start }));
    const registry = createCommandRegistry();
    reserveCommandOrder(registry);
    registry.registerCommands(...appearanceCommands(store.settings, () => true));
    const command = registry.commandForKey(event);
    expect(command?.id).toMatch(/^view\.type/);
    if (command!.enabled!()) command!.run();
    expect(store.settings.typeSize.get()).toBe(after);
    expect(command!.enabled!()).toBe(still);
  });
});

describe('caret colours and face notes', () => {
  it.each([
    [{}, 'paper', '#2E6B3A'],
    [{ black: 'one' }, 'black', '#FFB000'],
    [{ black: 'one' }, 'paper', '#2E6B3A'],
    [{ white: 'ink' }, 'white', 'var(--ink)'],
    [{ grey: 'nonsense' }, 'grey', '#567195'],
    [{ grey: 7 }, 'grey', '#567195'],
  ] as const)('%j on %s → %s', (stored, page, css) => {
    expect(caretCss(stored, page)).toBe(css);
  });

  it('names the face found here, and what a stand-in stands for', () => {
    const have = (faces: string[]) => (face: string) => faces.includes(face);
    const charter = READING_FONTS.find((f) => f.value === 'charter')!;
    expect(faceNote(charter, have(['Bitstream Charter', 'Georgia']))).toBe('Bitstream Charter');
    expect(faceNote(charter, have(['C059']))).toBe('C059, in place of Charter');
    expect(faceNote(charter, have([]))).toBe("The system's serif face, in place of Charter");
    expect(faceNote(WRITING_FONTS[0], have([]))).toBe('iA Writer Mono (bundled)');
    expect(faceNote(WRITING_FONTS[1], have(['DejaVu Sans Mono']))).toBe('DejaVu Sans Mono');
  });
});

describe('applying the look', () => {
  afterEach(() => {
    closePopover();
    document.body.replaceChildren();
  });

  function setUp(stored: Record<string, unknown> = {}, dark = false) {
    const store = createSettingsStore(memoryStorage(stored));
    const root = document.createElement('div');
    let systemDark = dark;
    let tell = () => {};
    const look = installPageLook(
      root,
      store.settings,
      () => systemDark,
      (listener) => (tell = listener),
    );
    const setDark = (next: boolean) => {
      systemDark = next;
      tell();
    };
    return { store, settings: store.settings, root, look, setDark };
  }

  it('sets the markers and variables at start, and follows the system while matching it', () => {
    const { root, settings, setDark, look } = setUp({
      matchSystem: true,
      theme: 'black',
      lightPage: 'grey',
      typeSize: 17,
      lineWidth: 'full',
    });
    expect(root.getAttribute('data-theme')).toBe('grey');
    expect(root.getAttribute('data-match-system')).toBe('true');
    expect(root.style.getPropertyValue('--body')).toBe('17px');
    expect(root.style.getPropertyValue('--read-size')).toBe('18px');
    expect(root.style.getPropertyValue('--measure')).toBe('100000px');
    expect(root.getAttribute('data-measure')).toBe('full');
    const seen: string[] = [];
    look.onPageChanged((page) => seen.push(page));
    setDark(true);
    expect(root.getAttribute('data-theme')).toBe('black');
    // Paper chosen in the dark: stored, but black stays until the system is light.
    look.choosePage('paper');
    expect([settings.theme.get(), settings.lightPage.get(), settings.matchSystem.get()]).toEqual([
      'paper',
      'paper',
      true,
    ]);
    expect(root.getAttribute('data-theme')).toBe('black');
    setDark(false);
    expect(root.getAttribute('data-theme')).toBe('paper');
    expect(seen).toEqual(['black', 'paper']);
  });

  it('puts back a page written by hand and keeps one caret colour per page', async () => {
    const { root, settings, look } = setUp({ theme: 'black' });
    root.setAttribute('data-theme', 'white');
    await Promise.resolve();
    expect(root.getAttribute('data-theme')).toBe('black');
    settings.caretColour.set({ black: 'one' });
    expect(root.style.getPropertyValue('--caret')).toBe('#FFB000');
    look.choosePage('paper');
    expect(root.style.getPropertyValue('--caret')).toBe('#2E6B3A');
    expect(settings.caretColour.get()).toEqual({ black: 'one' });
  });

  it('a light page chosen from the menu becomes the light page', () => {
    const { settings } = setUp({ theme: 'white', lightPage: 'paper' });
    expect(settings.lightPage.get()).toBe('white');
    settings.theme.set('grey');
    expect(settings.lightPage.get()).toBe('grey');
    settings.theme.set('black');
    expect(settings.lightPage.get()).toBe('grey');
  });

  it('the page chip follows the page, and its popover steps and chooses', () => {
    const { settings, look } = setUp({ theme: 'paper', typeSize: 31 });
    const slot = document.body.appendChild(document.createElement('div'));
    const chip = buildPageChip(slot, {
      look,
      settings,
      onSettingChange: (listener) => createSettingsStore(null).onAnySetting(listener),
    });
    expect(chip.getAttribute('aria-label')).toBe('Page: Paper');
    chip.click();
    const popover = document.querySelector<HTMLElement>('.popover')!;
    expect(popover.getAttribute('aria-label')).toBe('Page');
    expect(document.activeElement).toBe(popover.querySelector('.pop-swatch'));
    popover.querySelector<HTMLButtonElement>('.pop-swatch[data-page="black"]')!.click();
    expect(look.effectivePage()).toBe('black');
    expect(chip.querySelector('.page-chip-swatch')!.getAttribute('data-theme')).toBe('black');
    expect(chip.getAttribute('aria-label')).toBe('Page: Black');
    const black = popover.querySelector<HTMLButtonElement>('.pop-swatch[data-page="black"]')!;
    black.focus();
    black.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(look.effectivePage()).toBe('paper');
    expect((document.activeElement as HTMLElement).dataset.page).toBe('paper');
    expect(popover.querySelector('.pop-swatch[aria-checked="true"]')!.getAttribute('data-page')).toBe('paper');
    // An invalid stored size shows the default; the steps go from there.
    expect(settings.typeSize.get()).toBe(15);
    const [, up] = popover.querySelectorAll<HTMLButtonElement>('.pop-row')[0].querySelectorAll('button');
    expect(up.getAttribute('aria-label')).toBe('Larger type size');
    up.click();
    expect(settings.typeSize.get()).toBe(16);
  });

  it('the caret colour row offers the colours of the page in force', () => {
    const { look, settings } = setUp({ theme: 'black' });
    const row = appearanceRows(look, settings, () => false).rows.find((r) => r.id === 'caretColour')!;
    const options = typeof row.options === 'function' ? row.options() : row.options!;
    expect(options.map((o) => o.label)).toEqual(['Theme', 'Ink', 'Amber', 'Phosphor', 'Cyan']);
    row.set!('two');
    expect(settings.caretColour.get()).toEqual({ black: 'two' });
    expect(row.get!()).toBe('two');
  });
});
