// The writing aids' rows in the settings panel.

import type { Json } from '../../host';
import type { SettingsRow, SectionDescriptor } from '../../base/settings-rows';
import { CHECKS, checkLabel } from './check';

interface Value<T> {
  get(): T;
  set(value: T): void;
}

export interface AidsRowSettings {
  writingAids: Value<boolean>;
  aidChecks: Value<{ [key: string]: Json }>;
  aidPatterns: Value<string>;
  aidIgnoredAlways: Value<Json[]>;
}

const PATTERN_DELAY_MS = 300;

function dot(doc: Document, check: string): HTMLElement {
  const span = doc.createElement('span');
  span.className = 'aid-dot';
  span.style.background = `var(--aid-${check})`;
  return span;
}

export function aidsSettingsRows(settings: AidsRowSettings): { rows: SettingsRow[]; sections: SectionDescriptor[] } {
  const rows: SettingsRow[] = [
    {
      pane: 'aids',
      section: '',
      label: 'Show writing aids in Write',
      kind: 'toggle',
      setting: 'writingAids',
      order: 100,
      keys: 'Ctrl+Alt+Shift+D',
    },
    {
      pane: 'aids',
      section: '',
      label: 'Sentence rhythm',
      kind: 'toggle',
      setting: 'sentenceRhythm',
      order: 110,
      note: 'Tints each sentence by its length, so a run of long ones shows.',
      enabled: () => settings.writingAids.get(),
    },
    {
      pane: 'aids',
      section: '',
      label: 'Check quotations',
      kind: 'toggle',
      setting: 'checkQuotations',
      order: 120,
      note: 'Quoted words are someone else’s; off leaves them alone.',
    },
    {
      pane: 'aids',
      section: '',
      id: 'aidLegend',
      kind: 'custom',
      wide: true,
      order: 130,
      render(control) {
        const doc = control.ownerDocument;
        const legend = doc.createElement('div');
        legend.className = 'aid-legend';
        for (const check of CHECKS) {
          const item = doc.createElement('span');
          item.className = 'aid-legend-item';
          item.append(dot(doc, check.id), check.label);
          legend.append(item);
        }
        const key = doc.createElement('span');
        key.className = 'aid-legend-item';
        const gradient = doc.createElement('span');
        gradient.className = 'aid-gradient';
        key.append(gradient, 'Sentence rhythm: short to long');
        legend.append(key);
        control.append(legend);
      },
    },
    ...CHECKS.map((check, i): SettingsRow => ({
      pane: 'aids',
      section: 'What to mark',
      label: check.label,
      id: `aid.${check.id}`,
      kind: 'toggle',
      order: 200 + i,
      get: () => settings.aidChecks.get()[check.id] !== false,
      set: (value) => settings.aidChecks.set({ ...settings.aidChecks.get(), [check.id]: value === true }),
    })),
    {
      pane: 'aids',
      section: 'Your patterns',
      id: 'aidPatterns',
      kind: 'custom',
      wide: true,
      order: 300,
      note: 'Words and phrases to mark, each on its own line. Add "-> word" to suggest a replacement.',
      render(control) {
        const doc = control.ownerDocument;
        const area = doc.createElement('textarea');
        area.className = 'aid-patterns';
        area.rows = 4;
        area.spellcheck = false;
        area.setAttribute('aria-label', 'Your patterns');
        area.placeholder = 'One per line, for example:\nhonestly\nleverage -> use';
        area.value = settings.aidPatterns.get();
        let timer: ReturnType<typeof setTimeout> | undefined;
        area.addEventListener('input', () => {
          clearTimeout(timer);
          timer = setTimeout(() => settings.aidPatterns.set(area.value), PATTERN_DELAY_MS);
        });
        control.append(area);
        return () => {
          // Never overwrite what is being typed.
          if (doc.activeElement !== area && area.value !== settings.aidPatterns.get())
            area.value = settings.aidPatterns.get();
        };
      },
    },
    {
      pane: 'aids',
      section: 'Always ignored',
      id: 'aidIgnored',
      kind: 'custom',
      wide: true,
      order: 400,
      render(control) {
        const doc = control.ownerDocument;
        const list = doc.createElement('div');
        list.className = 'aid-ignored';
        control.append(list);
        let shown = '';
        return () => {
          const entries = settings.aidIgnoredAlways.get().filter((e): e is string => typeof e === 'string');
          const now = JSON.stringify(entries);
          if (now === shown) return;
          shown = now;
          if (entries.length === 0) {
            const empty = doc.createElement('p');
            empty.className = 'set-note';
            empty.textContent = 'Nothing yet. Choose Ignore Always on a mark to keep it here.';
            list.replaceChildren(empty);
            return;
          }
          list.replaceChildren(
            ...entries.map((entry) => {
              const [check, text = ''] = entry.split('|');
              const line = doc.createElement('div');
              line.className = 'aid-ignored-entry';
              const words = Object.assign(doc.createElement('span'), {
                className: 'aid-ignored-text',
                textContent: text,
              });
              const label = Object.assign(doc.createElement('span'), {
                className: 'set-note',
                textContent: checkLabel(check),
              });
              const remove = Object.assign(doc.createElement('button'), {
                type: 'button',
                className: 'link-button',
                textContent: 'Remove',
              });
              remove.setAttribute('aria-label', `Remove ${text}`);
              remove.addEventListener('click', () =>
                settings.aidIgnoredAlways.set(settings.aidIgnoredAlways.get().filter((e) => e !== entry)),
              );
              line.append(dot(doc, check), words, label, remove);
              return line;
            }),
          );
        };
      },
    },
  ];
  return { rows, sections: [{ pane: 'aids', section: 'What to mark', columns: 2, order: 200 }] };
}
