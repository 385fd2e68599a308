// Page colours and the formatting bar's switch, as commands.

import type { CommandId } from '../base/command-ids';
import type { Command } from '../base/shortcuts';
import type { SettingsRow } from '../base/settings-rows';
import { stepIn, TYPE_SIZES } from './page-look';

type Theme = 'paper' | 'white' | 'grey' | 'black';
const PAGES: readonly (readonly [Theme, string])[] = [
  ['paper', 'Paper'],
  ['white', 'White'],
  ['grey', 'Grey'],
  ['black', 'Black'],
];

interface Flag {
  get(): boolean;
  set(value: boolean): void;
}

interface TypeSize {
  get(): number;
  set(value: number): void;
  readonly default: number;
}

export function appearanceCommands(
  settings: { theme: { get(): Theme; set(v: Theme): void }; formatBar: Flag; typeSize: TypeSize },
  notRead: () => boolean,
): Command[] {
  // The steps of the page chip's and the settings sheet's type-size steppers.
  const step = (direction: -1 | 1) =>
    stepIn(TYPE_SIZES, settings.typeSize.get() as (typeof TYPE_SIZES)[number], direction);
  const size = (id: CommandId, label: string, keys: string[], to: () => number | null): Command => ({
    id,
    label,
    menu: 'view',
    section: 'size',
    keys,
    enabled: () => {
      const next = to();
      return next !== null && next !== settings.typeSize.get();
    },
    run: () => {
      const next = to();
      if (next !== null) settings.typeSize.set(next);
    },
  });
  return [
    {
      id: 'view.formatBar',
      label: 'Formatting Bar',
      menu: 'view',
      section: 'show',
      keys: ['Ctrl+Shift+B'],
      enabled: notRead,
      checked: () => settings.formatBar.get(),
      run: () => settings.formatBar.set(!settings.formatBar.get()),
    },
    ...PAGES.map(([theme, label]): Command => ({
      id: `view.page.${theme}`,
      label,
      menu: 'view',
      section: 'page',
      submenu: 'Page Colour',
      checked: () => settings.theme.get() === theme,
      run: () => settings.theme.set(theme),
    })),
    // "+" is Shift and "=" on most keyboards, and often pressed without the Shift; Ctrl++ is the keypad's.
    size('view.typeLarger', 'Larger Type', ['Ctrl++', 'Ctrl+Shift++', 'Ctrl+='], () => step(1)),
    size('view.typeSmaller', 'Smaller Type', ['Ctrl+-'], () => step(-1)),
    size('view.typeDefault', 'Default Type Size', ['Ctrl+0'], () => settings.typeSize.default),
  ];
}

/** The formatting bar's row. */
export function appearanceSettingsRows(): SettingsRow[] {
  return [
    {
      pane: 'writing',
      section: 'Editor',
      label: 'Formatting bar',
      kind: 'toggle',
      setting: 'formatBar',
      order: 420,
      keys: 'Ctrl+Shift+B',
    },
  ];
}
