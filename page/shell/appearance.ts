// Page colours and the formatting bar's switch, as commands.

import type { Command } from './shortcuts';
import type { SettingsRow } from './settings-rows';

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

export function appearanceCommands(settings: { theme: { get(): Theme; set(v: Theme): void }; formatBar: Flag }, notRead: () => boolean): Command[] {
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
  ];
}

/** The formatting bar's row. */
export function appearanceSettingsRows(): SettingsRow[] {
  return [
    { pane: 'writing', section: 'Editor', label: 'Formatting bar', kind: 'toggle', setting: 'formatBar', order: 420, keys: 'Ctrl+Shift+B' },
  ];
}
