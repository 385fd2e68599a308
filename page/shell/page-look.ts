// The page's look: which page colour is in force, the type variables and the
// caret, all derived from the settings; and the page chip with its popover.

import { BUNDLED_WRITING_FACE, DUO_STACK } from '../render/themes';
import type { Json } from '../host';
import { openPopover, type PopoverOptions } from './popover';
import {
  makeSpinButton,
  tellSpinValue,
  type SettingsRow,
  type SettingsOption,
  type SectionDescriptor,
} from '../base/settings-rows';

export type Page = 'paper' | 'white' | 'grey' | 'black';
export const PAGES: readonly (readonly [Page, string])[] = [
  ['paper', 'Paper'],
  ['white', 'White'],
  ['grey', 'Grey'],
  ['black', 'Black'],
];
export const pageName = (page: string): string => PAGES.find(([p]) => p === page)?.[1] ?? page;
export const isLightPage = (page: string): boolean => page === 'paper' || page === 'white' || page === 'grey';

export const TYPE_SIZES = [13, 14, 15, 16, 17, 18, 20, 22, 24, 28, 32] as const;
export const LINE_WIDTHS: readonly (readonly [string, string, number])[] = [
  ['narrow', 'Narrow', 54],
  ['normal', 'Normal', 68],
  ['wide', 'Wide', 88],
  ['full', 'Full', 0],
];
export const lineWidthName = (value: string): string => LINE_WIDTHS.find(([v]) => v === value)?.[1] ?? value;

/** A font choice; `faces` are the named faces of the stack in order, for the face note. */
export interface FontChoice {
  value: string;
  label: string;
  stack: string;
  /** The note when one of `faces` is found here; else `fallback`. */
  faces: readonly string[];
  fallback: string;
  /** The face the choice is named after, and the faces that are it. */
  standsFor?: string;
  originals?: readonly string[];
}

// The named faces each stack prefers, then faces common on this platform, then
// the generic family. The bundled face is always there.
export const WRITING_FONTS: readonly FontChoice[] = [
  {
    value: 'duo',
    label: 'Duo',
    stack: DUO_STACK,
    faces: ['iA Writer Duo S'],
    fallback: `${BUNDLED_WRITING_FACE} (bundled)`,
  },
  {
    value: 'mono',
    label: 'Mono',
    stack: "'Cascadia Mono', Consolas, 'DejaVu Sans Mono', 'Liberation Mono', monospace",
    faces: ['Cascadia Mono', 'Consolas', 'DejaVu Sans Mono', 'Liberation Mono'],
    fallback: "The system's monospace face",
  },
  {
    value: 'sans',
    label: 'Sans',
    stack: "'Segoe UI Variable Text', 'Segoe UI', Inter, system-ui, sans-serif",
    faces: ['Segoe UI Variable Text', 'Segoe UI', 'Inter'],
    fallback: "The desktop's interface face",
  },
  {
    value: 'serif',
    label: 'Serif',
    stack: "'Sitka Text', Cambria, Caladea, Georgia, 'DejaVu Serif', serif",
    faces: ['Sitka Text', 'Cambria', 'Caladea', 'Georgia', 'DejaVu Serif'],
    fallback: "The system's serif face",
  },
];

export const READING_FONTS: readonly FontChoice[] = [
  {
    value: 'charter',
    label: 'Charter',
    standsFor: 'Charter',
    originals: ['Charter', 'Bitstream Charter'],
    stack: "Charter, 'Bitstream Charter', Cambria, Caladea, 'Charis SIL', C059, Georgia, serif",
    faces: ['Charter', 'Bitstream Charter', 'Cambria', 'Caladea', 'Charis SIL', 'C059', 'Georgia'],
    fallback: "The system's serif face",
  },
  {
    value: 'serif',
    label: 'Serif',
    stack: "Georgia, 'DejaVu Serif', serif",
    faces: ['Georgia', 'DejaVu Serif'],
    fallback: "The system's serif face",
  },
  {
    value: 'iowan',
    label: 'Iowan',
    standsFor: 'Iowan',
    originals: ['Iowan Old Style'],
    stack: "'Iowan Old Style', Constantia, 'Sitka Text', P052, 'TeX Gyre Pagella', Georgia, serif",
    faces: ['Iowan Old Style', 'Constantia', 'Sitka Text', 'P052', 'TeX Gyre Pagella', 'Georgia'],
    fallback: "The system's serif face",
  },
  {
    value: 'sans',
    label: 'Sans',
    stack: "'Segoe UI Variable Text', 'Segoe UI', Inter, system-ui, sans-serif",
    faces: ['Segoe UI Variable Text', 'Segoe UI', 'Inter'],
    fallback: "The desktop's interface face",
  },
];

export const fontChoice = (list: readonly FontChoice[], value: string): FontChoice =>
  list.find((f) => f.value === value) ?? list[0];

/**
 * The face a choice resolves to here, as its tile note: the first of its faces
 * that is installed, else the bundled face or the generic family's description.
 */
export function faceNote(choice: FontChoice, installed: (face: string) => boolean): string {
  const face = choice.faces.find(installed);
  const name = face ?? choice.fallback;
  const original = face !== undefined && (choice.originals ?? []).includes(face);
  return choice.standsFor && !original ? `${name}, in place of ${choice.standsFor}` : name;
}

// A face is installed when text set in it, falling back to a generic family,
// measures differently from the generic family alone, for some generic family.
const installedFaces = new Map<string, boolean>();
export function faceInstalled(face: string): boolean {
  const known = installedFaces.get(face);
  if (known !== undefined) return known;
  let found = false;
  const context = measuringContext();
  if (context) {
    const sample = 'mmmmmmmmmmlli10WQ@#';
    for (const generic of ['monospace', 'serif', 'sans-serif']) {
      context.font = `72px ${generic}`;
      const base = context.measureText(sample).width;
      context.font = `72px "${face}", ${generic}`;
      if (context.measureText(sample).width !== base) {
        found = true;
        break;
      }
    }
  }
  installedFaces.set(face, found);
  return found;
}

/** Finds which faces are installed ahead of need: the first look costs a font lookup each. */
export function findFaces(): void {
  for (const choice of [...WRITING_FONTS, ...READING_FONTS]) choice.faces.forEach(faceInstalled);
}

let canvasContext: CanvasRenderingContext2D | null | undefined;
function measuringContext(): CanvasRenderingContext2D | null {
  if (canvasContext !== undefined) return canvasContext;
  try {
    canvasContext = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d');
  } catch {
    canvasContext = null;
  }
  return canvasContext;
}

// ---- the page colour ----

export interface PageChoice {
  matchSystem: boolean;
  theme: string;
  lightPage: string;
}

/** Black while the system is dark and the page follows it; else the chosen page. */
export function effectivePageOf(choice: PageChoice, systemDark: boolean): Page {
  const page = choice.matchSystem ? (systemDark ? 'black' : choice.lightPage) : choice.theme;
  return (PAGES.some(([p]) => p === page) ? page : 'paper') as Page;
}

/** The settings after a page is chosen from a tile or a swatch. */
export function pageChoiceRule(choice: PageChoice, page: Page): PageChoice {
  const next = { ...choice };
  if (isLightPage(page)) next.lightPage = page;
  if (page === 'black' && next.matchSystem) next.matchSystem = false;
  next.theme = page;
  return next;
}

// ---- type ----

export const CELL_SAMPLE = 'abcdefghijklmnopqrstuvwxyz0';

/** The reading size: 1.06 times the type size, to one decimal. */
export const readSize = (typeSize: number): number => Math.round(typeSize * 1.06 * 10) / 10;

/** The measure in px for a line width, given one character cell's width. */
export function measurePx(lineWidth: string, cell: number): string {
  const chars = LINE_WIDTHS.find(([v]) => v === lineWidth)?.[2] ?? 68;
  return chars === 0 ? '100000px' : `${Math.round(chars * cell)}px`;
}

/** One character cell of the stack at the size; 0.6 of the size where nothing can measure. */
export function cellWidth(
  stack: string,
  size: number,
  context: Pick<CanvasRenderingContext2D, 'font' | 'measureText'> | null,
): number {
  if (!context) return 0.6 * size;
  context.font = `${size}px ${stack}`;
  const width = context.measureText(CELL_SAMPLE).width;
  return width > 0 ? width / CELL_SAMPLE.length : 0.6 * size;
}

// ---- the caret ----

export interface CaretColour {
  id: string;
  label: string;
  /** null: the page's ink. */
  hex: string | null;
}

const INK: CaretColour = { id: 'ink', label: 'Ink', hex: null };
// The white and grey pages offer the same three.
const PLAIN_COLOURS: readonly CaretColour[] = [
  { id: 'one', label: 'Blue', hex: '#0A7AE0' },
  { id: 'two', label: 'Red', hex: '#D02F36' },
  { id: 'three', label: 'Green', hex: '#1E8449' },
];

export const CARET_COLOURS: Record<Page, readonly CaretColour[]> = {
  paper: [
    { id: 'theme', label: 'Theme', hex: '#2E6B3A' },
    INK,
    { id: 'one', label: 'Terracotta', hex: '#B0421E' },
    { id: 'two', label: 'Forest', hex: '#2E6B3A' },
    { id: 'three', label: 'Ink blue', hex: '#2B5F92' },
  ],
  white: [{ id: 'theme', label: 'Theme', hex: '#0A7AE0' }, INK, ...PLAIN_COLOURS],
  grey: [{ id: 'theme', label: 'Theme', hex: '#567195' }, INK, ...PLAIN_COLOURS],
  black: [
    { id: 'theme', label: 'Theme', hex: '#9DB6D6' },
    INK,
    { id: 'one', label: 'Amber', hex: '#FFB000' },
    { id: 'two', label: 'Phosphor', hex: '#33FF66' },
    { id: 'three', label: 'Cyan', hex: '#5AC8FA' },
  ],
};

/** The caret colour id stored for a page; anything unknown is "theme". */
export function caretColourId(stored: Json, page: Page): string {
  const id = stored && typeof stored === 'object' && !Array.isArray(stored) ? stored[page] : undefined;
  return typeof id === 'string' && CARET_COLOURS[page].some((c) => c.id === id) ? id : 'theme';
}

/** The CSS colour of the caret on a page: the table's colour, or the page's ink. */
export function caretCss(stored: Json, page: Page): string {
  const id = caretColourId(stored, page);
  return CARET_COLOURS[page].find((c) => c.id === id)?.hex ?? 'var(--ink)';
}

// ---- applying ----

interface Value<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: (value: T) => void): () => void;
}

export interface LookSettings {
  theme: Value<string>;
  matchSystem: Value<boolean>;
  lightPage: Value<string>;
  typeSize: Value<number>;
  lineWidth: Value<string>;
  writingFont: Value<string>;
  readingFont: Value<string>;
  caretShape: Value<string>;
  caretThickness: Value<number>;
  caretBlink: Value<string>;
  caretColour: Value<{ [key: string]: Json }>;
}

export interface PageLook {
  effectivePage(): Page;
  choosePage(page: Page): void;
  onPageChanged(listener: (page: Page) => void): () => void;
  onFontsApplied(listener: () => void): () => void;
  /** One character cell of the writing font, in px. */
  cell(): number;
}

export function installPageLook(
  root: HTMLElement,
  settings: LookSettings,
  systemDark: () => boolean,
  onSystemChange: (listener: () => void) => void,
): PageLook {
  const pageListeners = new Set<(page: Page) => void>();
  const fontListeners = new Set<() => void>();
  let lastPage: Page | null = null;
  let cell = 0.6 * settings.typeSize.get();

  const choice = (): PageChoice => ({
    matchSystem: settings.matchSystem.get(),
    theme: settings.theme.get(),
    lightPage: settings.lightPage.get(),
  });
  const effectivePage = () => effectivePageOf(choice(), systemDark());

  const call = (listener: () => void) => {
    try {
      listener();
    } catch (err) {
      console.error(err);
    }
  };

  // Written only when they change: fonts arriving would otherwise restyle a large document for nothing.
  const setVar = (name: string, value: string) => {
    if (root.style.getPropertyValue(name) !== value) root.style.setProperty(name, value);
  };
  const setMarker = (name: string, value: string) => {
    if (root.getAttribute(name) !== value) root.setAttribute(name, value);
  };

  function applyPage(): void {
    const page = effectivePage();
    if (root.getAttribute('data-theme') !== page) root.setAttribute('data-theme', page);
    setMarker('data-match-system', String(settings.matchSystem.get()));
    if (page === lastPage) return;
    lastPage = page;
    applyCaret();
    for (const listener of [...pageListeners]) call(() => listener(page));
  }

  function applyType(): void {
    const size = settings.typeSize.get();
    const writing = fontChoice(WRITING_FONTS, settings.writingFont.get());
    const reading = fontChoice(READING_FONTS, settings.readingFont.get());
    setVar('--write', writing.stack);
    setVar('--read', reading.stack);
    setVar('--body', `${size}px`);
    setVar('--read-size', `${readSize(size)}px`);
    cell = cellWidth(writing.stack, size, measuringContext());
    setVar('--measure', measurePx(settings.lineWidth.get(), cell));
    setMarker('data-measure', settings.lineWidth.get());
    setMarker('data-writing-face', writing.value);
    applyCaret();
    for (const listener of [...fontListeners]) call(listener);
  }

  function applyCaret(): void {
    setVar('--caret', caretCss(settings.caretColour.get(), effectivePage()));
    setVar('--caret-w', `${settings.caretThickness.get()}px`);
    setVar('--caret-cell', `${Math.round(cell * 10) / 10}px`);
    setMarker('data-caret-shape', settings.caretShape.get());
    setMarker('data-caret-blink', settings.caretBlink.get());
  }

  // At start a light page chosen from the menu is also the light page; later
  // whenever the menu sets a light page, the light page follows.
  const followLight = (theme: string) => {
    if (isLightPage(theme) && settings.lightPage.get() !== theme) settings.lightPage.set(theme);
  };
  followLight(settings.theme.get());
  settings.theme.subscribe((theme) => {
    followLight(theme);
    applyPage();
  });
  settings.matchSystem.subscribe(applyPage);
  settings.lightPage.subscribe(applyPage);
  onSystemChange(applyPage);
  for (const key of ['typeSize', 'lineWidth', 'writingFont', 'readingFont'] as const)
    settings[key].subscribe(applyType);
  for (const key of ['caretShape', 'caretThickness', 'caretBlink', 'caretColour'] as const)
    settings[key].subscribe(applyCaret);

  // Anything else writing the marker is put right at once.
  if (typeof MutationObserver === 'function') {
    new MutationObserver(() => {
      if (root.getAttribute('data-theme') !== effectivePage()) applyPage();
    }).observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  }

  applyType();
  applyPage();

  // The cell width changes once the bundled face has loaded, and whenever other faces arrive.
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
  if (fonts) {
    void fonts.load(`${settings.typeSize.get()}px "${BUNDLED_WRITING_FACE}"`).then(applyType, () => {});
    fonts.addEventListener?.('loadingdone', applyType);
  }

  return {
    effectivePage,
    choosePage(page) {
      const next = pageChoiceRule(choice(), page);
      if (next.lightPage !== settings.lightPage.get()) settings.lightPage.set(next.lightPage);
      if (next.matchSystem !== settings.matchSystem.get()) settings.matchSystem.set(next.matchSystem);
      settings.theme.set(next.theme);
      applyPage();
    },
    onPageChanged(listener) {
      const entry = (page: Page) => listener(page);
      pageListeners.add(entry);
      return () => void pageListeners.delete(entry);
    },
    onFontsApplied(listener) {
      const entry = () => listener();
      fontListeners.add(entry);
      return () => void fontListeners.delete(entry);
    },
    cell: () => cell,
  };
}

/** The system's wish for dark colours, and its changes. */
export function systemColourScheme(): { dark(): boolean; onChange(listener: () => void): void } {
  const query = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
  return {
    dark: () => query?.matches ?? false,
    onChange: (listener) => query?.addEventListener?.('change', listener),
  };
}

// ---- steps ----

/** The neighbour of a value in a list, or null at the list's end. */
export function stepIn<T>(list: readonly T[], value: T, direction: -1 | 1): T | null {
  const index = list.indexOf(value);
  if (index < 0) return list[0] ?? null;
  const next = index + direction;
  return next >= 0 && next < list.length ? list[next] : null;
}

// ---- the page chip and its popover ----

export interface ChipOptions extends PopoverOptions {
  look: PageLook;
  settings: Pick<LookSettings, 'typeSize' | 'lineWidth' | 'writingFont'>;
}

export function buildPageChip(slot: HTMLElement, options: ChipOptions): HTMLButtonElement {
  const doc = slot.ownerDocument;
  const chip = doc.createElement('button');
  chip.type = 'button';
  chip.id = 'page-chip';
  chip.className = 'page-chip';
  chip.setAttribute('aria-haspopup', 'dialog');
  chip.setAttribute('aria-expanded', 'false');
  chip.title = 'Page colour, type size and line width';
  const swatch = Object.assign(doc.createElement('span'), { className: 'page-chip-swatch' });
  const name = Object.assign(doc.createElement('span'), { className: 'page-chip-name' });
  chip.append(swatch, name);
  const show = (page: Page) => {
    swatch.setAttribute('data-theme', page);
    name.textContent = pageName(page);
    chip.setAttribute('aria-label', `Page: ${pageName(page)}`);
  };
  show(options.look.effectivePage());
  options.look.onPageChanged(show);
  chip.addEventListener('click', () =>
    openPopover(chip, 'Page', (popover) => buildPagePopover(popover, options), options),
  );
  slot.append(chip);
  return chip;
}

/** The page popover's content: swatches, type size, line width and writing font; gives its refresh. */
export function buildPagePopover(popover: HTMLElement, options: Pick<ChipOptions, 'look' | 'settings'>): () => void {
  const doc = popover.ownerDocument;
  const { look, settings } = options;
  const group = doc.createElement('div');
  group.className = 'pop-swatches';
  group.setAttribute('role', 'radiogroup');
  group.setAttribute('aria-label', 'Page colour');
  const swatches = PAGES.map(([page, label]) => {
    const button = Object.assign(doc.createElement('button'), { type: 'button', className: 'pop-swatch' });
    button.setAttribute('role', 'radio');
    button.dataset.page = page;
    const dot = Object.assign(doc.createElement('span'), { className: 'pop-swatch-dot', textContent: 'Aa' });
    dot.setAttribute('data-theme', page);
    button.append(dot, Object.assign(doc.createElement('span'), { className: 'pop-swatch-label', textContent: label }));
    button.addEventListener('click', () => look.choosePage(page));
    group.append(button);
    return button;
  });
  // Arrow keys move the choice along the swatches, as in any group of radio buttons.
  group.addEventListener('keydown', (event) => {
    const forward = event.key === 'ArrowRight' || event.key === 'ArrowDown';
    if (!forward && event.key !== 'ArrowLeft' && event.key !== 'ArrowUp') return;
    const at = swatches.indexOf(doc.activeElement as HTMLButtonElement);
    if (at < 0) return;
    event.preventDefault();
    const next = swatches[(at + (forward ? 1 : swatches.length - 1)) % swatches.length];
    look.choosePage(next.dataset.page as Page);
    next.focus();
  });
  popover.append(group);
  const refreshers = [
    () => swatches.forEach((b) => b.setAttribute('aria-checked', String(b.dataset.page === look.effectivePage()))),
    stepperRow(popover, 'Type size', settings.typeSize, TYPE_SIZES, (v) => `${v} px`),
    stepperRow(
      popover,
      'Line width',
      settings.lineWidth,
      LINE_WIDTHS.map(([v]) => v),
      lineWidthName,
    ),
    fontRow(popover, settings.writingFont),
  ];
  const refresh = () => refreshers.forEach((r) => r());
  refresh();
  return refresh;
}

function stepperRow<T>(
  parent: HTMLElement,
  label: string,
  setting: Value<T>,
  list: readonly T[],
  format: (value: T) => string,
): () => void {
  const doc = parent.ownerDocument;
  const row = Object.assign(doc.createElement('div'), { className: 'pop-row' });
  const stepper = Object.assign(doc.createElement('div'), { className: 'pop-stepper' });
  const value = Object.assign(doc.createElement('span'), { className: 'pop-value' });
  const button = (text: string, aria: string, direction: -1 | 1) => {
    const b = Object.assign(doc.createElement('button'), { type: 'button', className: 'pop-step', textContent: text });
    b.setAttribute('aria-label', `${aria} ${label.toLowerCase()}`);
    b.addEventListener('click', () => {
      const next = stepIn(list, setting.get(), direction);
      if (next !== null) setting.set(next);
    });
    return b;
  };
  const down = button('−', 'Smaller', -1);
  const up = button('+', 'Larger', 1);
  makeSpinButton(value, label, (direction) => {
    const next = stepIn(list, setting.get(), direction);
    if (next !== null) setting.set(next);
  });
  value.setAttribute('aria-live', 'polite');
  stepper.append(down, value, up);
  row.append(Object.assign(doc.createElement('span'), { className: 'pop-label', textContent: label }), stepper);
  parent.append(row);
  return () => {
    const current = setting.get();
    value.textContent = format(current);
    tellSpinValue(value, current, format(current));
    down.disabled = stepIn(list, current, -1) === null;
    up.disabled = stepIn(list, current, 1) === null;
  };
}

function fontRow(parent: HTMLElement, setting: Value<string>): () => void {
  const doc = parent.ownerDocument;
  const row = Object.assign(doc.createElement('div'), { className: 'pop-row pop-fonts' });
  const label = Object.assign(doc.createElement('span'), {
    className: 'pop-label',
    textContent: 'Font',
    id: 'pop-font-label',
  });
  const group = Object.assign(doc.createElement('div'), { className: 'pop-segmented' });
  group.setAttribute('role', 'radiogroup');
  group.setAttribute('aria-labelledby', label.id);
  const buttons = WRITING_FONTS.map((font) => {
    const b = Object.assign(doc.createElement('button'), { type: 'button', textContent: font.label });
    b.setAttribute('role', 'radio');
    b.style.fontFamily = font.stack;
    b.addEventListener('click', () => setting.set(font.value));
    group.append(b);
    return [b, font.value] as const;
  });
  row.append(label, group);
  parent.append(row);
  return () => buttons.forEach(([b, value]) => b.setAttribute('aria-checked', String(setting.get() === value)));
}

// ---- settings rows ----

const drawPage = (page: Page) => (element: HTMLElement) => {
  element.setAttribute('data-theme', page);
  element.classList.add('mini-page');
  for (const width of [70, 90, 55]) {
    const line = element.ownerDocument.createElement('span');
    line.className = 'mini-line';
    line.style.width = `${width}%`;
    element.append(line);
  }
};

const drawFont = (stack: string) => (element: HTMLElement) => {
  element.textContent = 'Aa';
  element.style.fontFamily = stack;
};

const fontOptions = (list: readonly FontChoice[], installed: (face: string) => boolean): SettingsOption[] =>
  list.map((font) => ({
    value: font.value,
    label: font.label,
    note: faceNote(font, installed),
    draw: drawFont(font.stack),
  }));

/** Within 100 to 500, the next multiple of 10 above or below. */
export function stepReadingSpeed(value: number, direction: -1 | 1): number {
  const next = direction > 0 ? Math.floor(value / 10) * 10 + 10 : Math.ceil(value / 10) * 10 - 10;
  return Math.min(500, Math.max(100, next));
}

export function appearanceRows(
  look: PageLook,
  settings: LookSettings & { readingSpeed: Value<number> },
  installed: (face: string) => boolean = faceInstalled,
): { rows: SettingsRow[]; sections: SectionDescriptor[] } {
  const sizeStep = (list: readonly Json[]) => ({
    step: (value: Json, direction: -1 | 1) => stepIn(list, value, direction) ?? value,
    canStep: (value: Json, direction: -1 | 1) => stepIn(list, value, direction) !== null,
  });
  const rows: SettingsRow[] = [
    {
      pane: 'appearance',
      section: 'Page',
      label: 'Page',
      id: 'page',
      kind: 'tiles',
      order: 100,
      get: () => look.effectivePage(),
      set: (value) => look.choosePage(value as Page),
      options: PAGES.map(([page, label]) => ({ value: page, label, draw: drawPage(page) })),
    },
    {
      pane: 'appearance',
      section: 'Page',
      label: 'Match system appearance',
      kind: 'toggle',
      setting: 'matchSystem',
      order: 110,
      note: 'Your light page by day, Black when the system is dark.',
    },
    {
      pane: 'appearance',
      section: 'Text',
      label: 'Type size',
      kind: 'stepper',
      setting: 'typeSize',
      order: 200,
      ...sizeStep(TYPE_SIZES),
      format: (value) => `${value} px`,
    },
    {
      pane: 'appearance',
      section: 'Text',
      label: 'Line width',
      kind: 'stepper',
      setting: 'lineWidth',
      order: 210,
      ...sizeStep(LINE_WIDTHS.map(([v]) => v)),
      format: (value) => lineWidthName(String(value)),
    },
    {
      pane: 'appearance',
      section: 'Text',
      label: 'Reading speed',
      kind: 'stepper',
      setting: 'readingSpeed',
      order: 220,
      note: 'For the reading time in the status row.',
      step: (value, direction) => stepReadingSpeed(Number(value), direction),
      canStep: (value, direction) => stepReadingSpeed(Number(value), direction) !== Number(value),
      format: (value) => `${value} words a minute`,
    },
    {
      pane: 'appearance',
      section: 'Writing font',
      label: 'Writing font',
      kind: 'tiles',
      setting: 'writingFont',
      order: 300,
      options: () => fontOptions(WRITING_FONTS, installed),
    },
    {
      pane: 'appearance',
      section: 'Reading font',
      label: 'Reading font',
      kind: 'tiles',
      setting: 'readingFont',
      order: 400,
      note: 'Where Charter or Iowan is not installed, the nearest face on this system stands in.',
      options: () => fontOptions(READING_FONTS, installed),
    },
    {
      pane: 'appearance',
      section: 'Caret',
      label: 'Shape',
      kind: 'choice',
      setting: 'caretShape',
      order: 900,
      options: [
        { value: 'line', label: 'Line' },
        { value: 'block', label: 'Block' },
        { value: 'underline', label: 'Underline' },
      ],
    },
    {
      pane: 'appearance',
      section: 'Caret',
      label: 'Thickness',
      kind: 'stepper',
      setting: 'caretThickness',
      order: 910,
      ...sizeStep([1, 2, 3, 4]),
      format: (value) => `${value} px`,
      enabled: () => settings.caretShape.get() !== 'block',
    },
    {
      pane: 'appearance',
      section: 'Caret',
      label: 'Blink',
      kind: 'choice',
      setting: 'caretBlink',
      order: 920,
      note: 'Smooth blinks as Standard when the system asks for less motion.',
      options: [
        { value: 'standard', label: 'Standard' },
        { value: 'off', label: 'Off' },
        { value: 'smooth', label: 'Smooth' },
      ],
    },
    {
      pane: 'appearance',
      section: 'Caret',
      label: 'Colour',
      id: 'caretColour',
      kind: 'choice',
      order: 930,
      note: 'Each page keeps its own caret colour.',
      get: () => caretColourId(settings.caretColour.get(), look.effectivePage()),
      set: (value) => settings.caretColour.set({ ...settings.caretColour.get(), [look.effectivePage()]: value }),
      options: () =>
        CARET_COLOURS[look.effectivePage()].map((colour) => ({
          value: colour.id,
          label: colour.label,
          draw: (element: HTMLElement) => {
            element.classList.add('caret-swatch');
            element.style.background = colour.hex ?? 'var(--ink)';
          },
        })),
    },
  ];
  return { rows, sections: [{ pane: 'appearance', section: 'Caret', folded: true, order: 900 }] };
}
