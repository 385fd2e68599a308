// A real editor, layout and session in jsdom, wired to a recording host.
import { createEditor } from '../editor/setup';
import { buildSessionElements, createSession } from '../shell/document/session';
import { createSettingsStore, type SettingsStorage } from '../base/settings';
import { fakeHost, type FakeHost } from './fake-host';

// jsdom has no layout and no modal dialogs.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
  this.setAttribute('open', '');
};
HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
  this.removeAttribute('open');
};

export function memoryStorage(): SettingsStorage {
  const items = new Map<string, string>();
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) };
}

export async function sessionFixture(host: FakeHost = fakeHost()) {
  const layout = await import('../shell/layout');
  const app = document.createElement('div');
  app.id = 'app';
  document.body.replaceChildren(app);
  document.body.className = '';
  layout.buildSkeleton(app);
  buildSessionElements(app);
  const store = createSettingsStore(memoryStorage());
  const editor = createEditor(document.getElementById('editor')!, '', { settings: store.settings });
  const session = createSession({
    editor,
    host,
    settings: store.settings,
    showNotice: layout.showNotice,
    updateTitle: layout.updateTitle,
    refreshCommands: () => {},
  });
  layout.setTitleSession(session);
  layout.updateTitle();
  const view = () => editor.view;
  return {
    layout,
    editor,
    session,
    host,
    store,
    view,
    type: (text: string, at = view().state.doc.length) => view().dispatch({ changes: { from: at, insert: text } }),
    notice: () => {
      const n = document.getElementById('notice')!;
      return n.hidden ? '' : n.textContent;
    },
    bar: (key: string) =>
      [...document.getElementById('bars')!.children].find((b) => (b as HTMLElement).dataset.bar === key) as
        HTMLElement | undefined,
    button: (key: string, label: string) => {
      const bar = [...document.getElementById('bars')!.children].find((b) => (b as HTMLElement).dataset.bar === key);
      return [...(bar?.querySelectorAll('button') ?? [])].find((b) => b.textContent === label) ?? null;
    },
  };
}

export type SessionFixture = Awaited<ReturnType<typeof sessionFixture>>;
export const flush = () => new Promise((r) => setTimeout(r, 0));
export const bytesOf = (text: string) => new TextEncoder().encode(text);
