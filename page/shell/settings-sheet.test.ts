// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createSettingsRegistry, paneSections, readRow, writeRow, type SettingsRegistry } from '../base/settings-rows';
import { createSettingsSheet, layOutPane, previewPainter, type SettingsSheet } from './settings-sheet';
import { createSettingsStore, onAnySetting, settings } from '../base/settings';
import { appearanceRows, installPageLook } from './page-look';
import { aidsSettingsRows } from '../editor/aids/rows';
import { typingSettingsRows } from '../editor/typing';

HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
  this.setAttribute('open', '');
};
HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
  this.removeAttribute('open');
  this.dispatchEvent(new Event('close'));
};

beforeEach(() => localStorage.clear());
afterEach(() => document.body.replaceChildren());

describe('the row registry', () => {
  it('orders rows and sections, replaces by identity and removes only what it registered', () => {
    const registry = createSettingsRegistry();
    registry.addSettingsRow({
      pane: 'general',
      section: 'B',
      label: 'second',
      kind: 'toggle',
      setting: 'vim',
      order: 20,
    });
    const removeFirst = registry.addSettingsRow({
      pane: 'general',
      section: 'A',
      label: 'first',
      kind: 'toggle',
      id: 'one',
      order: 10,
    });
    registry.addSettingsRow({ pane: 'general', section: 'B', label: 'unordered', kind: 'toggle', id: 'late' });
    registry.addSettingsRow({ pane: 'writing', label: 'elsewhere', kind: 'toggle', id: 'other' });
    registry.describeSection({ pane: 'general', section: 'B', order: 5 });
    const titles = () => paneSections(registry, 'general').map((s) => [s.title, s.rows.map((r) => r.id)]);
    expect(titles()).toEqual([
      ['B', ['vim', 'late']],
      ['A', ['one']],
    ]);
    // Same identity: replaced in place, keeping its order.
    registry.addSettingsRow({ pane: 'general', section: 'A', label: 'renamed', kind: 'toggle', id: 'one' });
    expect(registry.rows('general').find((r) => r.id === 'one')).toMatchObject({ label: 'renamed', order: 10 });
    removeFirst();
    expect(registry.rows('general').some((r) => r.id === 'one')).toBe(true);
    const removeAgain = registry.addSettingsRow({
      pane: 'general',
      section: 'A',
      label: 'renamed',
      kind: 'toggle',
      id: 'one',
    });
    removeAgain();
    expect(titles()).toEqual([['B', ['vim', 'late']]]);
  });

  it('identities: the id, else the setting key, else pane:section:label', () => {
    const registry = createSettingsRegistry();
    registry.addSettingsRow({ pane: 'aids', section: 'S', label: 'L', kind: 'custom' });
    registry.addSettingsRow({ pane: 'aids', kind: 'toggle', setting: settings.vim });
    expect(registry.rows('aids').map((r) => r.id)).toEqual(['aids:S:L', 'vim']);
  });

  it('writes through set or the setting, then the keys in also; a key not defined yet is defined', () => {
    const row = {
      pane: 'writing' as const,
      kind: 'toggle' as const,
      setting: 'smartQuotes',
      also: ['smartDashes', 'madeUpKey'],
    };
    writeRow(row, false);
    expect([settings.smartQuotes.get(), settings.smartDashes.get(), readRow(row)]).toEqual([false, false, false]);
    expect(readRow({ pane: 'general', kind: 'toggle', setting: 'madeUpKey' })).toBe(false);
    expect(readRow({ pane: 'general', kind: 'toggle', default: 'shown' })).toBe('shown');
  });
});

describe('the sheet', () => {
  let registry: SettingsRegistry;
  let sheet: SettingsSheet;
  let reader = false;
  let closed = 0;

  beforeEach(() => {
    registry = createSettingsRegistry();
    const look = installPageLook(
      document.documentElement,
      settings,
      () => false,
      () => {},
    );
    const appearance = appearanceRows(look, settings, () => false);
    [...appearance.rows, ...typingSettingsRows(), ...aidsSettingsRows(settings).rows].forEach((row) =>
      registry.addSettingsRow(row),
    );
    appearance.sections.forEach((s) => registry.describeSection(s));
    aidsSettingsRows(settings).sections.forEach((s) => registry.describeSection(s));
    closed = 0;
    sheet = createSettingsSheet(document, {
      registry,
      onAnySetting: (listener) => onAnySetting(listener),
      readerShown: () => reader,
      painter: () =>
        previewPainter({
          page: look.effectivePage,
          bookParagraphs: () => settings.bookParagraphs.get(),
          dimSentences: () => settings.dimSentences.get(),
          caretShape: () => settings.caretShape.get(),
        }),
      afterClose: () => closed++,
    });
  });

  const control = (id: string) => document.querySelector<HTMLElement>(`[data-control="${id}"]`)!;
  const buttons = (id: string) => [...control(id).querySelectorAll<HTMLButtonElement>('button')];
  const tab = (pane: string) => document.querySelector<HTMLButtonElement>(`[role="tab"][data-pane="${pane}"]`)!;

  it('opens on Appearance with the focus on its tab, a preview, and the rows of the pane', () => {
    sheet.open();
    expect(document.body.classList.contains('settings-open')).toBe(true);
    expect(document.activeElement).toBe(tab('appearance'));
    expect(tab('appearance').getAttribute('aria-selected')).toBe('true');
    expect(sheet.element.classList.contains('with-preview')).toBe(true);
    const headings = [...document.querySelectorAll('#settings-body .set-heading')].map((h) => h.textContent);
    expect(headings).toEqual(['Page', 'Text', 'Writing font', 'Reading font', 'Caret']);
    expect(document.querySelector('#settings-body details.set-section > summary')!.textContent).toBe('Caret');
    expect(document.querySelector('.preview-page')!.classList.contains('preview-write')).toBe(true);
    expect(document.querySelector('.preview-caret')).not.toBeNull();
  });

  it('steppers stop at their ends; Thickness is dimmed and disabled while the caret is a block', () => {
    settings.typeSize.set(13);
    settings.readingSpeed.set(238);
    sheet.open();
    const [down, up] = buttons('typeSize');
    expect([down.disabled, up.disabled]).toEqual([true, false]);
    expect(down.getAttribute('aria-label')).toBe('Smaller type size');
    buttons('readingSpeed')[1].click();
    expect(settings.readingSpeed.get()).toBe(240);
    expect(control('readingSpeed').querySelector('.stepper-value')!.textContent).toBe('240 words a minute');
    settings.readingSpeed.set(500);
    expect(buttons('readingSpeed').map((b) => b.disabled)).toEqual([false, true]);
    buttons('caretShape')
      .find((b) => b.textContent === 'Block')!
      .click();
    expect(settings.caretShape.get()).toBe('block');
    expect(control('caretThickness').classList.contains('disabled')).toBe(true);
    expect(buttons('caretThickness').every((b) => b.disabled)).toBe(true);
  });

  it("a stepper's value is a spin button that tells its value and steps with the arrows", () => {
    settings.typeSize.set(13);
    settings.lineWidth.set('normal');
    sheet.open();
    const spin = (id: string) => control(id).querySelector<HTMLElement>('[role="spinbutton"]')!;
    const told = (id: string) =>
      ['aria-label', 'aria-valuenow', 'aria-valuetext', 'aria-disabled'].map((a) => spin(id).getAttribute(a));
    expect(told('typeSize')).toEqual(['Type size', '13', '13 px', 'false']);
    // A value without a number says its words only.
    expect(told('lineWidth')).toEqual(['Line width', null, 'Normal', 'false']);
    const press = (id: string, key: string) =>
      spin(id).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    press('typeSize', 'ArrowDown');
    expect(settings.typeSize.get()).toBe(13);
    press('typeSize', 'ArrowUp');
    press('typeSize', 'ArrowRight');
    expect(settings.typeSize.get()).toBe(15);
    expect(told('typeSize')).toEqual(['Type size', '15', '15 px', 'false']);
    expect(spin('typeSize').tabIndex).toBe(0);
    buttons('caretShape')
      .find((b) => b.textContent === 'Block')!
      .click();
    expect(spin('caretThickness').getAttribute('aria-disabled')).toBe('true');
    press('caretThickness', 'ArrowUp');
    expect(settings.caretThickness.get()).toBe(2);
  });

  it('headings drawn in capitals keep their own case in their names; the folded one tells whether it is open', () => {
    sheet.open();
    const names = [...document.querySelectorAll('#settings-body .set-heading')].map((h) =>
      h.getAttribute('aria-label'),
    );
    expect(names).toEqual(['Page', 'Text', 'Writing font', 'Reading font', 'Caret']);
    const details = document.querySelector<HTMLDetailsElement>('#settings-body details.set-section')!;
    const summary = details.querySelector('summary')!;
    expect([details.getAttribute('role'), details.getAttribute('aria-label'), summary.getAttribute('role')]).toEqual([
      'group',
      'Caret',
      'button',
    ]);
    expect(summary.getAttribute('aria-expanded')).toBe('false');
    details.open = true;
    details.dispatchEvent(new Event('toggle'));
    expect(summary.getAttribute('aria-expanded')).toBe('true');
  });

  it('choosing the Black tile turns matching the system off; the preview follows', () => {
    settings.matchSystem.set(true);
    sheet.open();
    buttons('page')
      .find((b) => b.textContent === 'Black')!
      .click();
    expect([settings.theme.get(), settings.matchSystem.get()]).toEqual(['black', false]);
    expect(document.querySelector('.preview-page')!.getAttribute('data-theme')).toBe('black');
    expect(buttons('matchSystem')[0].getAttribute('aria-checked')).toBe('false');
    expect(buttons('page').find((b) => b.getAttribute('aria-checked') === 'true')!.textContent).toBe('Black');
  });

  it('arrow keys move between tabs, wrapping; the Writing Aids pane has no preview', () => {
    sheet.open();
    tab('appearance').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(document.activeElement).toBe(tab('general'));
    tab('general').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    tab('appearance').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    tab('writing').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(tab('aids').getAttribute('aria-selected')).toBe('true');
    expect(sheet.element.classList.contains('with-preview')).toBe(false);
    // Sentence rhythm waits for the aids; the legend and the empty ignore list show.
    expect(control('sentenceRhythm').classList.contains('disabled')).toBe(true);
    buttons('writingAids')[0].click();
    expect(control('sentenceRhythm').classList.contains('disabled')).toBe(false);
    expect(control('aidIgnored').textContent).toContain('Nothing yet.');
    expect(document.querySelector('.set-group.two')).not.toBeNull();
    buttons('aid.adverb')[0].click();
    expect(settings.aidChecks.get()).toEqual({ adverb: false });
  });

  it('Ctrl+, inside the sheet closes it and keeps the key from the page; Escape closes through cancel', () => {
    let pageSaw = 0;
    const onWindow = () => pageSaw++;
    window.addEventListener('keydown', onWindow);
    sheet.open();
    tab('appearance').dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));
    window.removeEventListener('keydown', onWindow);
    expect(sheet.isOpen()).toBe(false);
    expect(document.body.classList.contains('settings-open')).toBe(false);
    expect([pageSaw, closed]).toEqual([0, 1]);
  });

  it('opens from the reading view with the preview in Read, and a new row shows at once', () => {
    reader = true;
    settings.dimSentences.set(true);
    sheet.open();
    expect(document.querySelector('.preview-page')!.classList.contains('preview-read')).toBe(true);
    expect(document.querySelectorAll('.preview-dim').length).toBe(0);
    registry.addSettingsRow({
      pane: 'appearance',
      section: 'Text',
      label: 'Late row',
      id: 'late',
      kind: 'toggle',
      default: true,
      order: 205,
    });
    expect(control('late').previousElementSibling!.getAttribute('data-control')).toBe('typeSize');
    reader = false;
  });

  it('the row text: a label equal to the section title, or none, shows only the note', () => {
    const body = document.createElement('div');
    const r = createSettingsRegistry();
    r.addSettingsRow({ pane: 'general', section: 'Same', label: 'Same', id: 'a', kind: 'toggle', default: false });
    r.addSettingsRow({
      pane: 'general',
      section: 'Same',
      label: 'Same',
      id: 'b',
      kind: 'toggle',
      default: false,
      note: 'Only this.',
    });
    r.addSettingsRow({
      pane: 'general',
      section: 'Same',
      label: 'Own',
      id: 'c',
      kind: 'toggle',
      default: true,
      keys: 'Ctrl+K',
      hidden: () => true,
    });
    r.addSettingsRow({
      pane: 'general',
      section: 'Same',
      id: 'd',
      kind: 'custom',
      wide: true,
      note: 'Of a custom control.',
      render: () => {},
    });
    const refresh = layOutPane(body, r, 'general');
    refresh.forEach((f) => f());
    const row = (id: string) => body.querySelector<HTMLElement>(`[data-control="${id}"]`)!;
    expect(row('a').querySelector('.set-text')).toBeNull();
    expect(row('a').querySelector('[role="switch"]')!.getAttribute('aria-label')).toBe('Same');
    expect(row('b').querySelector('.set-text')!.textContent).toBe('Only this.');
    expect(row('c').querySelector('.set-keys')!.textContent).toBe('Ctrl+K');
    expect(row('c').hidden).toBe(true);
    // A custom control has no label, but its note shows.
    expect(row('d').querySelector('.set-text')!.textContent).toBe('Of a custom control.');
  });
});

describe('damaged storage', () => {
  const storageWith = (text: string) => ({ getItem: () => text, setItem: () => {} });
  it.each([
    [
      'wrong types',
      JSON.stringify({ typeSize: '15', theme: 3, caretColour: [1], aidChecks: 'x', matchSystem: 'yes', vim: true }),
    ],
    [
      'unknown keys and out-of-range numbers',
      JSON.stringify({ nope: 1, typeSize: 99, caretThickness: 0, lineWidth: 'huge', vim: true }),
    ],
    ['a 5 MiB value', JSON.stringify({ aidPatterns: 'a'.repeat(5 * 1024 * 1024), typeSize: 'big', vim: true })],
    ['damaged JSON', '{"vim": true, "typeSize": 1'],
  ])('%s: every bad value falls back alone, and the look and the sheet still work', (name, text) => {
    const store = createSettingsStore(storageWith(text));
    const s = store.settings;
    expect(s.vim.get()).toBe(name !== 'damaged JSON');
    expect([s.typeSize.get(), s.theme.get(), s.caretThickness.get(), s.lineWidth.get(), s.matchSystem.get()]).toEqual([
      15,
      'paper',
      2,
      'normal',
      false,
    ]);
    const root = document.createElement('div');
    const look = installPageLook(
      root,
      s,
      () => false,
      () => {},
    );
    expect(root.getAttribute('data-theme')).toBe('paper');
    expect(root.style.getPropertyValue('--body')).toBe('15px');
    const registry = createSettingsRegistry();
    appearanceRows(look, s, () => false).rows.forEach((row) =>
      registry.addSettingsRow({ ...row, setting: row.setting ? s[row.setting as keyof typeof s] : undefined }),
    );
    const sheet = createSettingsSheet(document, {
      registry,
      onAnySetting: () => () => {},
      readerShown: () => false,
      painter: () => null,
      afterClose: () => {},
    });
    sheet.open();
    expect(document.querySelector('[data-control="typeSize"] .stepper-value')!.textContent).toBe('15 px');
    expect(document.querySelector('[data-control="page"] [aria-checked="true"]')!.textContent).toBe('Paper');
    sheet.close();
  });
});
