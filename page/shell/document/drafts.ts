// Drafts: while there are unsaved edits the host gets a copy of the text every
// few seconds, so that a crash loses at most that much; at start a draft left
// from an earlier run is offered back.

import type { HostChannel, Json } from '../../host';
import type { BarAction } from '../layout';
import { encodeDocumentSlices, type DocumentEncoding, type DocumentSource } from './codec';

export const AUTOSAVE_MS = 5000;

/** The session members drafts read and drive. */
export interface DraftsSession {
  hasDocument(): boolean;
  isDirty(): boolean;
  /** The raw text as pieces in order; the same array contents while the text is unchanged. */
  rawChunks(): string[];
  encoding(): DocumentEncoding;
  /** True while a save or another whole-document task runs: a draft then waits. */
  isBusy?(): boolean;
  fileName(): string;
  replaceText(bytes: DocumentSource, adoptEncoding?: boolean): void;
  onDocumentChanged(listener: () => void): () => void;
}

export interface DraftsOptions {
  host: Pick<HostChannel, 'invoke' | 'invokeRaw' | 'invokeRawChunks'>;
  session: DraftsSession;
  setBar(key: string, text: string | null, actions?: BarAction[]): void;
  showNotice(text?: string, timeoutMs?: number): void;
  onTitleUpdated(listener: () => void): () => void;
  now?: () => Date;
  /** Runs the autosave every so often; only when `onTextChange` is not given. */
  every?: (run: () => void, ms: number) => unknown;
  /**
   * Text changes: with it, autosave runs a while after a change instead of on
   * a clock, so an unchanged page is never woken.
   */
  onTextChange?: (listener: () => void) => () => void;
  later?: (run: () => void, ms: number) => unknown;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number) => String(n).padStart(2, '0');

/** "14:05" for a draft of today, "3 Mar, 14:05" for any other day (local time). */
export function draftTime(savedMs: number, now: Date): string {
  const at = new Date(savedMs);
  const time = `${two(at.getHours())}:${two(at.getMinutes())}`;
  const today =
    at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  return today ? time : `${at.getDate()} ${MONTHS[at.getMonth()]}, ${time}`;
}

export const restoreText = (savedMs: number, now: Date) => `Restore unsaved changes from ${draftTime(savedMs, now)}?`;

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

function samePieces(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

const FAILING_BAR = 'drafts-failing';
/** The lasting bar while drafts cannot be written; the reason loses its own full stop. */
export const draftsFailingText = (reason: string) =>
  `Mirn cannot keep drafts: ${reason.trim().replace(/\.$/, '')}. Save your work to keep it.`;

export type Drafts = ReturnType<typeof installDrafts>;

/** Desktop mode only: browser preview keeps no drafts. */
export function installDrafts(options: DraftsOptions) {
  const { host, session, setBar, showNotice } = options;
  const now = options.now ?? (() => new Date());
  const every = options.every ?? ((run, ms) => setInterval(run, ms));

  // null until a draft is sent: an empty text is a draft like any other.
  // The pieces of the text last drafted: unchanged pieces are the same strings,
  // so comparing them never joins or scans a large text.
  let lastDrafted: string[] | null = null;
  let offer: { id: string; savedMs: number } | null = null;

  // Arms the next autosave after a failed draft, when autosave follows changes.
  let retry = () => {};

  // One draft on its way at a time: a large one may take longer than the
  // interval, and drafts of one window must reach the disk in their order.
  let sending = false;

  function tick(): void {
    if (sending || offer || session.isBusy?.() || !session.hasDocument() || !session.isDirty()) return;
    const raw = session.rawChunks();
    if (lastDrafted !== null && samePieces(raw, lastDrafted)) return;
    lastDrafted = raw;
    sending = true;
    // Encoded a slice at a time from the pieces of this moment, so typing
    // goes on while a large draft is on its way.
    host
      .invokeRawChunks('draft_save', encodeDocumentSlices(raw, session.encoding()), { name: session.fileName() })
      .finally(() => {
        sending = false;
      })
      .then(() => setBar(FAILING_BAR, null))
      .catch((err) => {
        // Sent again at the next tick, with the text as it is then; until one
        // goes through the writer must know the work is not protected.
        if (lastDrafted === raw) lastDrafted = null;
        retry();
        setBar(FAILING_BAR, draftsFailingText(messageOf(err)));
      });
  }

  function discard(): void {
    lastDrafted = null;
    host.invoke('draft_discard').catch(() => {});
  }

  session.onDocumentChanged(() => {
    lastDrafted = null;
  });

  options.onTitleUpdated(() => {
    if (offer || lastDrafted === null) return;
    if (session.hasDocument() && session.isDirty()) return;
    discard();
  });

  function endOffer(): void {
    offer = null;
    setBar('restore', null);
  }

  /**
   * Shows the boot payload's draft record with its two choices; with
   * `takeNow`, its text is the window's untitled document at once.
   */
  function offerRestore(record: Json, takeNow = false): void {
    if (!record || typeof record !== 'object' || Array.isArray(record)) return;
    const id = typeof record.id === 'string' ? record.id : null;
    if (id === null) return;
    if (takeNow) {
      void host
        .invoke<DocumentSource>('draft_take', { id }, { acceptText: true })
        .then((bytes) => session.replaceText(bytes, true))
        .catch((err) => showNotice(messageOf(err)));
      return;
    }
    const savedMs = typeof record.savedMs === 'number' ? record.savedMs : 0;
    const current = { id, savedMs };
    offer = current;
    let taking = false;
    setBar('restore', restoreText(savedMs, now()), [
      {
        label: 'Restore',
        primary: true,
        run: async () => {
          if (offer !== current || taking) return;
          taking = true;
          try {
            const bytes = await host.invoke<DocumentSource>('draft_take', { id }, { acceptText: true });
            if (offer !== current) return;
            session.replaceText(bytes);
            endOffer();
          } catch (err) {
            showNotice(messageOf(err), 6000);
          } finally {
            taking = false;
          }
        },
      },
      {
        label: 'Discard',
        run: () => {
          if (offer !== current) return;
          host.invoke('draft_delete', { id }).catch(() => {});
          endOffer();
        },
      },
    ]);
  }

  if (options.onTextChange) {
    const later = options.later ?? ((run, ms) => setTimeout(run, ms));
    let armed = false;
    // Text that no draft holds yet, which a skipped tick (one still on its
    // way, a save running) leaves for the next.
    const undrafted = () =>
      session.hasDocument() &&
      session.isDirty() &&
      (lastDrafted === null || !samePieces(session.rawChunks(), lastDrafted));
    const arm = () => {
      if (armed) return;
      armed = true;
      later(() => {
        armed = false;
        tick();
        if (undrafted()) arm();
      }, AUTOSAVE_MS);
    };
    options.onTextChange(arm);
    retry = arm;
  } else {
    every(tick, AUTOSAVE_MS);
  }

  return { tick, discard, offerRestore, isOffering: () => offer !== null };
}
