// The settings command and the doors to the sheet, which loads on first opening.

import { focusHome, keepFocusLettingGo } from '../editor/focus-return';
import type { Command } from '../base/shortcuts';
import { settingsRegistry } from '../base/settings-rows';
import type { PreviewPainter, SettingsSheet } from './settings-sheet';

export interface PanelOptions {
  onAnySetting: (listener: () => void) => () => void;
  readerShown: () => boolean;
  defaultPainter: () => Promise<PreviewPainter>;
}

export interface SettingsPanel {
  openSettings(): Promise<void>;
  closeSettings(): void;
  /** Loads the sheet ahead of its first opening. */
  preload(): void;
  setPreviewPainter(painter: PreviewPainter): void;
  isOpen(): boolean;
  command(): Command;
}

export function createSettingsPanel(options: PanelOptions): SettingsPanel {
  let sheet: SettingsSheet | null = null;
  let loading: Promise<SettingsSheet> | null = null;
  let painter: PreviewPainter | null = null;
  let giveBack: () => void = focusHome;

  const load = () =>
    (loading ??= Promise.all([
      import('./settings-sheet'),
      import('./settings.css'),
      painter ? null : options.defaultPainter(),
    ]).then(([module, , fallback]) => {
      painter ??= fallback;
      sheet = module.createSettingsSheet(document, {
        registry: settingsRegistry,
        onAnySetting: options.onAnySetting,
        readerShown: options.readerShown,
        painter: () => painter,
        afterClose: () => giveBack(),
      });
      return sheet;
    }));

  const openSettings = async () => {
    const loaded = await load();
    // The sheet gives the keyboard back itself; the browser's own giving back would move the caret.
    if (!loaded.isOpen()) giveBack = keepFocusLettingGo();
    loaded.open();
  };
  const closeSettings = () => sheet?.close();

  return {
    openSettings,
    closeSettings,
    preload: () =>
      void load()
        .then((loaded) => loaded.warm())
        .catch((err) => console.error(err)),
    setPreviewPainter(next) {
      painter = next;
      sheet?.repaint();
    },
    isOpen: () => sheet?.isOpen() ?? false,
    command: () => ({
      id: 'app.settings',
      label: 'Settings…',
      menu: 'file',
      section: 'settings',
      keys: ['Ctrl+,'],
      run: () => void openSettings().catch((err) => console.error(err)),
    }),
  };
}
