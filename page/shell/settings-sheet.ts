// The settings sheet: four panes laid out from the row registry, the five
// controls, and the live preview of a small page.

import type { Json } from '../host';
import {
  PANES,
  paneSections,
  makeSpinButton,
  readRow,
  rowOptions,
  tellSpinValue,
  writeRow,
  type PaneId,
  type PlacedRow,
  type SettingsOption,
  type SettingsRegistry,
} from '../base/settings-rows';

export type PreviewMode = 'write' | 'read';
export type PreviewPainter = (preview: HTMLElement, mode: PreviewMode, pane: PaneId) => void;

export interface SheetOptions {
  registry: SettingsRegistry;
  onAnySetting: (listener: () => void) => () => void;
  readerShown: () => boolean;
  painter: () => PreviewPainter | null;
  /** Where the focus goes when the sheet closes. */
  afterClose: () => void;
}

export interface SettingsSheet {
  open(): void;
  close(): void;
  isOpen(): boolean;
  element: HTMLDialogElement;
  /** Repaints the preview with the current painter. */
  repaint(): void;
  /** Lays the sheet out once unseen, so that its first opening finds the faces and styles ready. */
  warm(): void;
}

type Refresh = () => void;

function el<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  cls?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

let ids = 0;
const nextId = (prefix: string) => `${prefix}-${++ids}`;

export function createSettingsSheet(doc: Document, options: SheetOptions): SettingsSheet {
  const dialog = el(doc, 'dialog', 'settings-sheet');
  dialog.id = 'settings';
  dialog.setAttribute('aria-label', 'Settings');
  const top = el(doc, 'div', 'set-top');
  const tabs = el(doc, 'div', 'set-tabs');
  tabs.setAttribute('role', 'tablist');
  tabs.setAttribute('aria-label', 'Settings');
  const tabButtons = PANES.map((pane) => {
    const tab = el(doc, 'button', 'set-tab', pane.label);
    tab.type = 'button';
    tab.id = `settings-tab-${pane.id}`;
    tab.setAttribute('role', 'tab');
    tab.dataset.pane = pane.id;
    tab.setAttribute('aria-controls', 'settings-body');
    tab.addEventListener('click', () => show(pane.id));
    tabs.append(tab);
    return tab;
  });
  const closeButton = el(doc, 'button', 'set-close', '×');
  closeButton.type = 'button';
  closeButton.setAttribute('aria-label', 'Close settings');
  closeButton.title = 'Close (Escape)';
  closeButton.addEventListener('click', () => close());
  top.append(tabs, closeButton);

  const main = el(doc, 'div', 'set-main');
  const body = el(doc, 'div', 'set-body');
  body.id = 'settings-body';
  body.setAttribute('role', 'tabpanel');
  const preview = el(doc, 'aside', 'set-preview');
  preview.setAttribute('aria-label', 'Preview');
  const modes = el(doc, 'div', 'preview-modes modes');
  modes.setAttribute('role', 'group');
  modes.setAttribute('aria-label', 'Preview view');
  const modeButtons = (['write', 'read'] as const).map((mode) => {
    const button = el(doc, 'button', 'preview-mode', mode === 'write' ? 'Write' : 'Read');
    button.type = 'button';
    button.dataset.mode = mode;
    button.addEventListener('click', () => {
      previewMode = mode;
      repaint();
    });
    modes.append(button);
    return button;
  });
  const page = el(doc, 'div', 'preview-page');
  page.setAttribute('aria-hidden', 'true');
  preview.append(modes, page);
  main.append(body, preview);
  dialog.append(top, main);
  doc.body.append(dialog);

  let pane: PaneId = 'appearance';
  let previewMode: PreviewMode = 'write';
  let refreshers: Refresh[] = [];
  let stopListening: (() => void)[] = [];

  tabs.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const index = PANES.findIndex((p) => p.id === pane);
    const next = PANES[(index + (event.key === 'ArrowRight' ? 1 : PANES.length - 1)) % PANES.length];
    show(next.id);
    tabButtons[PANES.indexOf(next)].focus();
  });
  // Keys typed in the sheet are the sheet's: Ctrl+, closes it, nothing reaches the page behind.
  dialog.addEventListener('keydown', (event) => {
    if (event.key === ',' && (event.ctrlKey || event.metaKey) && !event.altKey) {
      event.preventDefault();
      close();
    }
    event.stopPropagation();
  });
  dialog.addEventListener('click', (event) => {
    // A click on the backdrop lands on the dialog itself, outside its box.
    if (event.target !== dialog) return;
    const box = dialog.getBoundingClientRect();
    const inside =
      event.clientX >= box.left &&
      event.clientX <= box.right &&
      event.clientY >= box.top &&
      event.clientY <= box.bottom;
    if (!inside) close();
  });
  dialog.addEventListener('close', () => finishClose());

  function render(): void {
    for (const tab of tabButtons) {
      const current = tab.dataset.pane === pane;
      tab.setAttribute('aria-selected', String(current));
      tab.tabIndex = current ? 0 : -1;
    }
    body.setAttribute('aria-labelledby', `settings-tab-${pane}`);
    const scroll = body.scrollTop;
    refreshers = layOutPane(body, options.registry, pane);
    body.scrollTop = scroll;
    const withPreview = PANES.find((p) => p.id === pane)?.preview ?? false;
    dialog.classList.toggle('with-preview', withPreview);
    preview.hidden = !withPreview;
    refreshAll();
  }

  function refreshAll(): void {
    for (const refresh of refreshers) {
      try {
        refresh();
      } catch (err) {
        console.error(err);
      }
    }
    repaint();
  }

  function repaint(): void {
    for (const button of modeButtons) button.setAttribute('aria-pressed', String(button.dataset.mode === previewMode));
    if (preview.hidden) return;
    options.painter()?.(page, previewMode, pane);
  }

  function show(next: PaneId): void {
    pane = next;
    render();
  }

  function open(): void {
    previewMode = options.readerShown() ? 'read' : 'write';
    render();
    if (!dialog.open) dialog.showModal();
    doc.body.classList.add('settings-open');
    stopListening.forEach((stop) => stop());
    stopListening = [options.onAnySetting(refreshAll), options.registry.onChange(render)];
    tabButtons[PANES.findIndex((p) => p.id === pane)].focus();
  }

  function close(): void {
    if (dialog.open) dialog.close();
    else finishClose();
  }

  function finishClose(): void {
    doc.body.classList.remove('settings-open');
    stopListening.forEach((stop) => stop());
    stopListening = [];
    options.afterClose();
  }

  function warm(): void {
    if (dialog.open) return;
    render();
    dialog.style.cssText = 'display: flex; visibility: hidden; position: fixed; inset: 0; pointer-events: none';
    dialog.getBoundingClientRect();
    void dialog.offsetHeight;
    dialog.style.cssText = '';
  }

  return { open, close, isOpen: () => dialog.open, element: dialog, repaint, warm };
}

/** Lays out one pane into the body; gives the refresh of every row. */
export function layOutPane(body: HTMLElement, registry: SettingsRegistry, pane: PaneId): Refresh[] {
  const doc = body.ownerDocument;
  body.replaceChildren();
  const refreshers: Refresh[] = [];
  for (const { title, descriptor, rows } of paneSections(registry, pane)) {
    let section: HTMLElement;
    // Headings are drawn in capitals: their names keep the title's own case,
    // so a screen reader says "Caret", not "CARET" spelt out.
    if (descriptor?.folded) {
      section = el(doc, 'details', 'set-section');
      section.setAttribute('role', 'group');
      section.setAttribute('aria-label', title);
      const summary = el(doc, 'summary', 'set-heading', title);
      summary.setAttribute('role', 'button');
      summary.setAttribute('aria-label', title);
      const expanded = () => summary.setAttribute('aria-expanded', String((section as HTMLDetailsElement).open));
      expanded();
      section.addEventListener('toggle', expanded);
      section.append(summary);
    } else {
      section = el(doc, 'section', 'set-section');
      if (title) {
        const heading = el(doc, 'h3', 'set-heading', title);
        heading.setAttribute('aria-label', title);
        section.append(heading);
      }
    }
    if (descriptor?.note) section.append(el(doc, 'p', 'set-section-note', descriptor.note));
    const group = el(doc, 'div', descriptor?.columns === 2 ? 'set-group two' : 'set-group');
    for (const row of rows) {
      const built = buildRow(doc, row, title);
      group.append(built.element);
      refreshers.push(built.refresh);
    }
    section.append(group);
    body.append(section);
  }
  return refreshers;
}

function buildRow(doc: Document, row: PlacedRow, sectionTitle: string): { element: HTMLElement; refresh: Refresh } {
  const element = el(doc, 'div', row.wide || row.kind === 'tiles' ? 'set-row wide' : 'set-row');
  element.dataset.control = row.id;
  const labelId = nextId('set-label');
  const label = row.label ?? '';
  const sameAsSection = label !== '' && label === sectionTitle;
  // A row without a label of its own (a custom control) still shows its note.
  if ((label !== '' && !sameAsSection) || row.note) {
    const text = el(doc, 'div', 'set-text');
    if (label !== '' && !sameAsSection) {
      const span = el(doc, 'span', 'set-label', label);
      span.id = labelId;
      text.append(span);
      if (row.keys) text.append(el(doc, 'kbd', 'set-keys', row.keys));
    }
    if (row.note) text.append(el(doc, 'span', 'set-note', row.note));
    element.append(text);
  }
  const control = el(doc, 'div', 'set-control');
  element.append(control);
  const labelOf = (target: HTMLElement) => {
    if (doc.getElementById(labelId) || element.querySelector(`#${labelId}`))
      target.setAttribute('aria-labelledby', labelId);
    else if (label) target.setAttribute('aria-label', label);
  };
  const updateControl = buildControl(doc, row, control, labelOf);
  const refresh = () => {
    const hidden = row.hidden?.() ?? false;
    element.hidden = hidden;
    const enabled = row.enabled?.() ?? true;
    element.classList.toggle('disabled', !enabled);
    updateControl(enabled);
  };
  return { element, refresh };
}

function buildControl(
  doc: Document,
  row: PlacedRow,
  control: HTMLElement,
  labelOf: (target: HTMLElement) => void,
): (enabled: boolean) => void {
  switch (row.kind) {
    case 'toggle': {
      const button = el(doc, 'button', 'switch');
      button.type = 'button';
      button.setAttribute('role', 'switch');
      labelOf(button);
      button.addEventListener('click', () => writeRow(row, !readRow(row)));
      control.append(button);
      return (enabled) => {
        button.setAttribute('aria-checked', String(readRow(row) === true));
        button.disabled = !enabled;
      };
    }
    case 'choice':
      return row.display === 'select'
        ? selectControl(doc, row, control, labelOf)
        : radioControl(doc, row, control, labelOf, row.display === 'radio' ? 'radio' : 'segmented');
    case 'tiles':
      return radioControl(doc, row, control, labelOf, 'tiles');
    case 'stepper': {
      const stepper = el(doc, 'div', 'stepper');
      const lower = (row.label ?? '').toLowerCase();
      const value = el(doc, 'span', 'stepper-value');
      value.setAttribute('aria-live', 'polite');
      const stepBy = (direction: -1 | 1) => {
        if (row.canStep && !row.canStep(readRow(row), direction)) return;
        if (row.step) writeRow(row, row.step(readRow(row), direction));
      };
      const button = (text: string, aria: string, direction: -1 | 1) => {
        const b = el(doc, 'button', 'step', text);
        b.type = 'button';
        b.setAttribute('aria-label', `${aria} ${lower}`);
        b.addEventListener('click', () => stepBy(direction));
        return b;
      };
      const down = button('−', 'Smaller', -1);
      const up = button('+', 'Larger', 1);
      makeSpinButton(value, row.label ?? '', stepBy);
      stepper.append(down, value, up);
      control.append(stepper);
      return (enabled) => {
        const current = readRow(row);
        const text = row.format ? row.format(current) : String(current);
        value.textContent = text;
        tellSpinValue(value, current, text, enabled);
        down.disabled = !enabled || (row.canStep ? !row.canStep(current, -1) : false);
        up.disabled = !enabled || (row.canStep ? !row.canStep(current, 1) : false);
      };
    }
    case 'custom': {
      const refresh = row.render?.(control);
      return () => refresh?.();
    }
  }
}

function selectControl(
  doc: Document,
  row: PlacedRow,
  control: HTMLElement,
  labelOf: (target: HTMLElement) => void,
): (enabled: boolean) => void {
  const select = el(doc, 'select', 'set-select');
  labelOf(select);
  let shown: readonly SettingsOption[] = [];
  select.addEventListener('change', () => {
    const option = shown[select.selectedIndex];
    if (option) writeRow(row, option.value);
  });
  control.append(select);
  return (enabled) => {
    shown = rowOptions(row);
    select.replaceChildren(
      ...shown.map((option) => {
        const node = el(doc, 'option', undefined, option.label);
        node.disabled = option.disabled ?? false;
        return node;
      }),
    );
    const current = readRow(row);
    select.selectedIndex = shown.findIndex((option) => sameValue(option.value, current));
    select.disabled = !enabled;
  };
}

function radioControl(
  doc: Document,
  row: PlacedRow,
  control: HTMLElement,
  labelOf: (target: HTMLElement) => void,
  look: 'radio' | 'segmented' | 'tiles',
): (enabled: boolean) => void {
  const group = el(doc, 'div', look === 'radio' ? 'set-radios' : look);
  group.setAttribute('role', 'radiogroup');
  labelOf(group);
  control.append(group);
  // Arrow keys move the choice, as in any group of radio buttons.
  group.addEventListener('keydown', (event) => {
    const forward = event.key === 'ArrowRight' || event.key === 'ArrowDown';
    if (!forward && event.key !== 'ArrowLeft' && event.key !== 'ArrowUp') return;
    const usable = buttons.filter(({ button }) => !button.disabled);
    const at = usable.findIndex(({ button }) => button === doc.activeElement);
    if (at < 0 || usable.length === 0) return;
    event.preventDefault();
    const next = usable[(at + (forward ? 1 : usable.length - 1)) % usable.length];
    writeRow(row, next.option.value);
    next.button.focus();
  });
  let signature = '';
  let buttons: { button: HTMLButtonElement; option: SettingsOption }[] = [];
  const rebuild = (options: readonly SettingsOption[]) => {
    group.replaceChildren();
    buttons = options.map((option) => {
      const button = el(doc, 'button', look === 'tiles' ? 'tile' : look === 'radio' ? 'radio' : 'segment');
      button.type = 'button';
      button.setAttribute('role', 'radio');
      if (look === 'radio') button.append(el(doc, 'span', 'dot'));
      if (option.draw) {
        const picture = el(doc, 'span', look === 'tiles' ? 'tile-picture' : 'choice-picture');
        picture.setAttribute('aria-hidden', 'true');
        option.draw(picture);
        button.append(picture);
      }
      button.append(el(doc, 'span', look === 'tiles' ? 'tile-label' : 'choice-label', option.label));
      if (look === 'tiles' && option.note) button.append(el(doc, 'span', 'tile-note', option.note));
      button.addEventListener('click', () => writeRow(row, option.value));
      group.append(button);
      return { button, option };
    });
  };
  return (enabled) => {
    const options = rowOptions(row);
    const now = JSON.stringify(options.map((o) => [o.value, o.label, o.note ?? '']));
    if (now !== signature) {
      signature = now;
      rebuild(options);
    } else {
      // Same values and labels: keep the buttons (and the focus), take the new flags.
      options.forEach((option, i) => (buttons[i].option = option));
    }
    const current = readRow(row);
    for (const { button, option } of buttons) {
      const checked = sameValue(option.value, current);
      button.setAttribute('aria-checked', String(checked));
      button.tabIndex = checked ? 0 : -1;
      button.disabled = !enabled || (option.disabled ?? false);
    }
    if (!buttons.some(({ button }) => button.tabIndex === 0) && buttons[0]) buttons[0].button.tabIndex = 0;
  };
}

const sameValue = (a: Json, b: Json) => a === b || JSON.stringify(a) === JSON.stringify(b);

// ---- the preview ----

export interface PreviewSettings {
  page: () => string;
  bookParagraphs: () => boolean;
  dimSentences: () => boolean;
  caretShape: () => string;
}

const PARAGRAPHS: readonly (readonly string[])[] = [
  ['Every good idea starts with a few words.', 'This is a place to find yours.', 'Keep the thought; lose the noise.'],
  ['Write a note, shape a thought, or open something you have been working on.', 'Your words stay in a plain file.'],
];
const KEPT_SENTENCE = 'This is a place to find yours.';

/** Paints the small page: the current page colour, fonts, measure and caret. */
export function previewPainter(settings: PreviewSettings): PreviewPainter {
  return (preview, mode) => {
    const doc = preview.ownerDocument;
    preview.setAttribute('data-theme', settings.page());
    preview.className = `preview-page preview-${mode}${settings.bookParagraphs() ? ' preview-book' : ''}`;
    const dim = mode === 'write' && settings.dimSentences();
    const text = el(doc, 'div', 'preview-text');
    const heading = el(doc, 'h4', dim ? 'preview-dim' : undefined, 'The next sentence');
    text.append(heading);
    for (const sentences of PARAGRAPHS) {
      const p = el(doc, 'p');
      sentences.forEach((sentence, i) => {
        if (i > 0) p.append(' ');
        const span = el(doc, 'span', dim && sentence !== KEPT_SENTENCE ? 'preview-dim' : undefined);
        if (sentence.includes('good idea')) {
          const [before, after] = sentence.split('good idea');
          span.append(before, el(doc, 'strong', undefined, 'good idea'), after);
        } else if (sentence === KEPT_SENTENCE && mode === 'write') {
          const caret = el(doc, 'span', 'preview-caret');
          caret.dataset.shape = settings.caretShape();
          // The caret stands inside the word, which never breaks around it.
          span.append('This is a ', el(doc, 'span', 'preview-word'), ' to find yours.');
          span.querySelector('.preview-word')!.append('pla', caret, 'ce');
        } else {
          span.textContent = sentence;
        }
        p.append(span);
      });
      text.append(p);
    }
    const list = el(doc, 'ul', dim ? 'preview-dim' : undefined);
    list.append(el(doc, 'li', undefined, 'One file at a time'), el(doc, 'li', undefined, 'A quiet space to write'));
    text.append(list);
    preview.replaceChildren(text);
  };
}
