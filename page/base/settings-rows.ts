// The settings panel's content: rows and section descriptors registered by the
// modules that own the settings. The sheet itself loads on first opening.

import type { Json } from '../host';
import { defineSetting, settingByKey, type Setting } from './settings';
import { listenerSet } from './listeners';

export type PaneId = 'appearance' | 'writing' | 'aids' | 'general';
export const PANES: readonly { id: PaneId; label: string; preview: boolean }[] = [
  { id: 'appearance', label: 'Appearance', preview: true },
  { id: 'writing', label: 'Writing', preview: true },
  { id: 'aids', label: 'Writing Aids', preview: false },
  { id: 'general', label: 'General', preview: false },
];

export interface SettingsOption {
  value: Json;
  label: string;
  note?: string;
  draw?: (element: HTMLElement) => void;
  disabled?: boolean;
}

export type RowKind = 'toggle' | 'choice' | 'stepper' | 'tiles' | 'custom';

export interface SettingsRow {
  pane: PaneId;
  section?: string;
  label?: string;
  id?: string;
  setting?: Setting | string;
  default?: Json;
  also?: readonly string[];
  get?: () => Json;
  set?: (value: Json) => void;
  kind: RowKind;
  display?: 'radio' | 'select';
  options?: readonly SettingsOption[] | (() => readonly SettingsOption[]);
  step?: (value: Json, direction: -1 | 1) => Json;
  canStep?: (value: Json, direction: -1 | 1) => boolean;
  format?: (value: Json) => string;
  render?: (control: HTMLElement) => (() => void) | void;
  order?: number;
  note?: string;
  keys?: string;
  enabled?: () => boolean;
  hidden?: () => boolean;
  wide?: boolean;
}

export interface SectionDescriptor {
  pane: PaneId;
  section: string;
  folded?: boolean;
  order?: number;
  note?: string;
  columns?: 2;
}

/** A registered row with its identity and order fixed. */
export interface PlacedRow extends SettingsRow {
  id: string;
  order: number;
}

export function rowIdentity(row: SettingsRow): string {
  if (row.id) return row.id;
  if (row.setting) return typeof row.setting === 'string' ? row.setting : row.setting.key;
  return `${row.pane}:${row.section ?? ''}:${row.label ?? ''}`;
}

function lookUp(key: string, fallback: Json): Setting {
  return settingByKey(key) ?? defineSetting(key, fallback);
}

/** The setting a row reads and writes, if any. */
export function rowSetting(row: SettingsRow): Setting | null {
  if (!row.setting) return null;
  return typeof row.setting === 'string' ? lookUp(row.setting, row.default ?? null) : row.setting;
}

export function readRow(row: SettingsRow): Json {
  if (row.get) return row.get();
  const setting = rowSetting(row);
  return setting ? setting.get() : (row.default ?? null);
}

export function writeRow(row: SettingsRow, value: Json): void {
  if (row.set) row.set(value);
  else rowSetting(row)?.set(value);
  for (const key of row.also ?? []) lookUp(key, value).set(value);
}

export const rowOptions = (row: SettingsRow): readonly SettingsOption[] =>
  typeof row.options === 'function' ? row.options() : (row.options ?? []);

export interface SettingsRegistry {
  addSettingsRow(row: SettingsRow): () => void;
  describeSection(descriptor: SectionDescriptor): void;
  rows(pane: PaneId): PlacedRow[];
  section(pane: PaneId, section: string): SectionDescriptor | undefined;
  /** Told on every change of rows or descriptors. */
  onChange(listener: () => void): () => void;
}

export function createSettingsRegistry(): SettingsRegistry {
  const rows = new Map<string, PlacedRow>();
  const sections = new Map<string, SectionDescriptor>();
  const listeners = listenerSet();
  let counter = 0;
  const changed = () => {
    listeners.call();
  };
  return {
    addSettingsRow(row) {
      const id = rowIdentity(row);
      const replaced = rows.get(id);
      const order = row.order ?? replaced?.order ?? 10_000 + counter++;
      const placed: PlacedRow = { ...row, id, order };
      rows.set(id, placed);
      changed();
      return () => {
        const now = rows.get(id);
        if (!now || now.label !== placed.label) return;
        rows.delete(id);
        changed();
      };
    },
    describeSection(descriptor) {
      const key = `${descriptor.pane}\u0000${descriptor.section}`;
      sections.set(key, { ...sections.get(key), ...descriptor });
      changed();
    },
    rows: (pane) => [...rows.values()].filter((row) => row.pane === pane).sort((a, b) => a.order - b.order),
    section: (pane, section) => sections.get(`${pane}\u0000${section}`),
    onChange: listeners.add,
  };
}

/** Sections of a pane in display order, each with its rows in order. */
export function paneSections(
  registry: SettingsRegistry,
  pane: PaneId,
): { title: string; descriptor?: SectionDescriptor; rows: PlacedRow[] }[] {
  const groups = new Map<string, PlacedRow[]>();
  for (const row of registry.rows(pane)) {
    const title = row.section ?? '';
    let group = groups.get(title);
    if (!group) groups.set(title, (group = []));
    group.push(row);
  }
  return [...groups.entries()]
    .map(([title, list]) => {
      const descriptor = registry.section(pane, title);
      return { title, descriptor, rows: list, order: descriptor?.order ?? list[0].order };
    })
    .sort((a, b) => a.order - b.order)
    .map(({ title, descriptor, rows: list }) => ({ title, descriptor, rows: list }));
}

// The page's own registry, filled at start-up by the modules that own settings.
const pageSettingsRegistry = createSettingsRegistry();
export const settingsRegistry = pageSettingsRegistry;
export const addSettingsRow = pageSettingsRegistry.addSettingsRow;
export const describeSection = pageSettingsRegistry.describeSection;

/**
 * A stepper's value as a screen reader meets it: a spin button named by its
 * row, whose value it reads out and the arrow keys step.
 */
export function makeSpinButton(value: HTMLElement, label: string, stepBy: (direction: -1 | 1) => void): void {
  value.setAttribute('role', 'spinbutton');
  value.setAttribute('aria-label', label);
  value.tabIndex = 0;
  value.addEventListener('keydown', (event) => {
    const direction =
      event.key === 'ArrowUp' || event.key === 'ArrowRight'
        ? 1
        : event.key === 'ArrowDown' || event.key === 'ArrowLeft'
          ? -1
          : 0;
    if (!direction || value.getAttribute('aria-disabled') === 'true') return;
    event.preventDefault();
    stepBy(direction);
  });
}

/** The value a spin button announces: the number where there is one, always the text shown. */
export function tellSpinValue(value: HTMLElement, current: unknown, text: string, enabled = true): void {
  const number = typeof current === 'number' ? current : Number.NaN;
  if (Number.isFinite(number)) value.setAttribute('aria-valuenow', String(number));
  else value.removeAttribute('aria-valuenow');
  value.setAttribute('aria-valuetext', text);
  value.setAttribute('aria-disabled', String(!enabled));
}
