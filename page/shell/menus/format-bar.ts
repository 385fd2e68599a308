// The formatting bar above the text.

import { commandState, type CommandRegistry } from '../../base/commands';
import { displayedShortcut } from '../../base/shortcuts';
import { FORMAT_BUTTONS, formatButton } from '../../editor/format-buttons';
import { openPopupMenu } from './popup-menu';

export interface FormatBarOptions {
  registry: CommandRegistry;
  /** The heading level of the caret's line (1–6), or 0 for any other kind. */
  headingLevel(): number;
  visible(): boolean;
  focusEditor(): void;
}

export function buildFormatBar(doc: Document, options: FormatBarOptions) {
  const { registry } = options;
  const bar = doc.createElement('div');
  bar.id = 'format-bar';
  bar.className = 'format-bar';
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', 'Formatting');
  const divider = () => Object.assign(doc.createElement('span'), { className: 'divider' });

  const select = doc.createElement('select');
  select.id = 'block-style';
  select.setAttribute('aria-label', 'Paragraph style');
  select.title = 'Paragraph style';
  select.append(new Option('Body', 'paragraph'));
  for (let level = 1; level <= 6; level++) select.append(new Option(`Heading ${level}`, `h${level}`));
  select.addEventListener('change', () => {
    const level = options.headingLevel();
    const current = level ? `h${level}` : 'paragraph';
    if (select.value !== current) registry.run(`format.${select.value}`);
    options.focusEditor();
  });
  bar.append(select, divider());

  const buttons: HTMLButtonElement[] = [];
  for (const row of FORMAT_BUTTONS) {
    if (!row) {
      bar.append(divider());
      continue;
    }
    const button = formatButton(doc, row);
    const id = row[0];
    button.addEventListener('click', () => registry.run(id));
    buttons.push(button);
    bar.append(button);
  }
  const insert = doc.createElement('button');
  insert.type = 'button';
  insert.id = 'insert-button';
  insert.textContent = '+ Insert';
  insert.title = 'Insert';
  insert.setAttribute('aria-haspopup', 'menu');
  insert.addEventListener('click', () => openPopupMenu(registry, 'insert', insert));
  bar.append(divider(), insert);

  // The editor keeps its selection and focus while the bar is used.
  bar.addEventListener('mousedown', (event) => {
    if (event.target !== select) event.preventDefault();
  });

  // Runs on every keystroke: writes only what changed, so an unchanged bar
  // costs the page no style work.
  const setPressed = (button: HTMLButtonElement, value: string) => {
    if (button.getAttribute('aria-pressed') !== value) button.setAttribute('aria-pressed', value);
  };
  function refresh(): void {
    const hidden = !options.visible();
    if (bar.hidden !== hidden) bar.hidden = hidden;
    if (hidden) return;
    for (const button of buttons) {
      const id = button.dataset.command!;
      const command = registry.getCommand(id);
      const name = button.getAttribute('aria-label')!;
      const shortcut = command ? displayedShortcut(command) : null;
      const title = shortcut ? `${name} (${shortcut})` : name;
      if (button.title !== title) button.title = title;
      if (!command) {
        if (!button.disabled) button.disabled = true;
        setPressed(button, 'false');
        continue;
      }
      const state = commandState(command);
      if (button.disabled !== !state.enabled) button.disabled = !state.enabled;
      setPressed(button, state.mixed ? 'mixed' : String(state.checked === true));
    }
    const level = options.headingLevel();
    const value = level >= 1 && level <= 6 ? `h${level}` : 'paragraph';
    if (select.value !== value) select.value = value;
  }

  registry.onCommandsChanged(refresh);
  refresh();
  return { bar, refresh };
}
