// The only module that knows how the host is reached. In browser preview there
// is no host: every call fails with "no host" and listeners never fire.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

interface Bridge {
  readonly label: string;
  readonly endpoint: string;
}

declare global {
  interface Window {
    __mirnBridge?: Bridge;
    __mirnReceive?: (event: string, payload: Json) => boolean;
    __mirnBulk?: (token: string, index: number, size: number, data: string, textBytes?: number) => boolean;
    __mirnPrintPart?: (index: number) => Promise<string | false>;
    __mirnLeave?: (step: string) => Promise<boolean>;
  }
}

export const NO_HOST = 'no host';

/** A failure answered by the host: `message` is the sentence for the user. */
export class HostError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'HostError';
  }
}

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__mirnBridge;
}

export function hasHost(): boolean {
  return bridge() !== undefined;
}

/** The calling window's label ("doc-…"), or null in browser preview. */
export function windowLabel(): string | null {
  return bridge()?.label ?? null;
}

// Large byte answers skip the URI-scheme stream (which the engine reads in
// small pieces): they arrive here first, in order, keyed by a token that the
// answer then names. Pieces are base64, or, for a caller that accepts text
// and bytes the host found to be plain UTF-8, the text itself (the engine
// turns it into a string far faster than this page decodes bytes).
interface Arriving {
  size: number;
  filled: number;
  next: number;
  bytes?: Uint8Array;
  text?: string[];
}
const bulk = new Map<string, Arriving>();

type SetFromBase64 = (this: Uint8Array, text: string) => { read: number; written: number };

function decodeInto(target: Uint8Array, text: string): number {
  const native = (Uint8Array.prototype as unknown as { setFromBase64?: SetFromBase64 }).setFromBase64;
  if (native) return native.call(target, text).written;
  const bin = atob(text);
  if (bin.length > target.length) throw new RangeError('too many bytes');
  for (let i = 0; i < bin.length; i++) target[i] = bin.charCodeAt(i);
  return bin.length;
}

function receiveBulk(token: string, index: number, size: number, data: string, textBytes?: number): boolean {
  const asText = typeof textBytes === 'number' && textBytes >= 0;
  let entry = bulk.get(token);
  if (index === 0) {
    globalThis.performance?.mark?.('mirn:bulk-first-piece');
    entry = asText ? { size, filled: 0, next: 0, text: [] } : { size, filled: 0, next: 0, bytes: new Uint8Array(size) };
    bulk.set(token, entry);
  }
  if (!entry || entry.next !== index || entry.size !== size || asText !== !!entry.text) {
    bulk.delete(token);
    return false;
  }
  try {
    if (entry.text) {
      if (typeof data !== 'string' || !(textBytes! > 0) || entry.filled + textBytes! > size)
        throw new RangeError('too many bytes');
      entry.text.push(data);
      entry.filled += textBytes!;
    } else {
      entry.filled += decodeInto(entry.bytes!.subarray(entry.filled), data);
    }
  } catch {
    bulk.delete(token);
    return false;
  }
  entry.next++;
  return true;
}

async function answer(response: Response): Promise<unknown> {
  if (!response.ok) {
    const text = await response.text();
    throw new HostError(text || `The host refused the call (${response.status}).`);
  }
  const token = response.headers.get('x-mirn-bulk');
  if (token) {
    const entry = bulk.get(token);
    bulk.delete(token);
    if (!entry || entry.filled !== entry.size) throw new HostError('The host answer went missing.');
    return entry.text ? { text: entry.text.join('') } : entry.bytes!.buffer;
  }
  const type = response.headers.get('content-type') ?? '';
  if (type.startsWith('application/json')) return response.json();
  return response.arrayBuffer();
}

async function send(name: string, body: BodyInit, headers: Record<string, string>): Promise<unknown> {
  const b = bridge();
  if (!b) throw new HostError(NO_HOST);
  let response: Response;
  try {
    response = await fetch(b.endpoint + encodeURIComponent(name), { method: 'POST', body, headers });
  } catch {
    throw new HostError('Mirn could not reach its host.');
  }
  return answer(response);
}

export interface InvokeOptions {
  /** A large UTF-8 byte answer may come as `{ text }`, its decoded text, instead. */
  acceptText?: boolean;
}

/** Calls a host command with JSON arguments. */
export function invoke<T = unknown>(
  name: string,
  args: Record<string, Json> = {},
  options: InvokeOptions = {},
): Promise<T> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (options.acceptText) headers['x-mirn-accept'] = 'text';
  return send(name, JSON.stringify(args), headers) as Promise<T>;
}

export interface RawHeaders {
  name?: string;
  saveAs?: boolean;
  ext?: 'md' | 'txt';
  /** The file the page shows, null for none: the host saves into no other. */
  path?: string | null;
  /** False: the save keeps no version of what it replaces. */
  keepVersions?: boolean;
}

/** The channel's calls as a module is given them: these, or a test's own. */
export interface HostChannel {
  invoke<T = unknown>(name: string, args?: Record<string, Json>, options?: { acceptText?: boolean }): Promise<T>;
  invokeRaw<T = unknown>(name: string, bytes: Uint8Array | ArrayBuffer, headers?: RawHeaders): Promise<T>;
  invokeRawChunks<T = unknown>(
    name: string,
    chunks: AsyncIterable<Uint8Array> | Iterable<Uint8Array>,
    headers?: RawHeaders,
  ): Promise<T>;
  listen(event: string, handler: (payload: Json) => void): () => void;
}

function rawHeaders(headers: RawHeaders): Record<string, string> {
  const h: Record<string, string> = { 'content-type': 'application/octet-stream' };
  if (headers.name !== undefined) h['x-name'] = encodeURIComponent(headers.name);
  if (headers.saveAs !== undefined) h['x-save-as'] = headers.saveAs ? '1' : '0';
  if (headers.ext !== undefined) h['x-ext'] = headers.ext;
  if (headers.path !== undefined) h['x-path'] = encodeURIComponent(headers.path ?? '');
  if (headers.keepVersions !== undefined) h['x-keep-versions'] = headers.keepVersions ? '1' : '0';
  return h;
}

/** Calls a host command with a raw byte body and the x- headers. */
export function invokeRaw<T = unknown>(
  name: string,
  bytes: Uint8Array | ArrayBuffer,
  headers: RawHeaders = {},
): Promise<T> {
  return send(name, bytes as BodyInit, rawHeaders(headers)) as Promise<T>;
}

/** Bodies up to this size go in one call. */
export const UPLOAD_DIRECT_BELOW = 1 << 20;
/**
 * The engine carries one large body several times more slowly than pieces of
 * about this size, and the host reads a large body's stream more slowly still.
 */
export const UPLOAD_PIECE = 2 << 20;

let uploadSequence = 0;

function concat(chunks: readonly Uint8Array[], size: number): Uint8Array {
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/**
 * `invokeRaw` for a body that comes in chunks (a large document encoded a
 * chunk at a time, best about `UPLOAD_PIECE` each): a large body travels to
 * the host chunk by chunk while the next is made, and the command then takes
 * them as its body. A chunk is sent before the one after the next is asked
 * for, so a maker may write its buffers again.
 */
export async function invokeRawChunks<T = unknown>(
  name: string,
  chunks: AsyncIterable<Uint8Array> | Iterable<Uint8Array>,
  headers: RawHeaders = {},
): Promise<T> {
  let token: string | null = null;
  let offset = 0;
  // One piece on its way at a time: the host takes them in order.
  let inFlight: Promise<unknown> = Promise.resolve();
  const upload = async (piece: Uint8Array) => {
    token ??= `u${Date.now().toString(36)}-${(++uploadSequence).toString(36)}`;
    const h = { 'content-type': 'application/octet-stream', 'x-mirn-upload': token, 'x-mirn-offset': String(offset) };
    offset += piece.length;
    await inFlight;
    inFlight = send('shell:upload', piece as BodyInit, h);
    // A failure surfaces at the next wait for it.
    inFlight.catch(() => {});
  };
  // A small body is gathered (copied: its maker may reuse the buffers) and
  // goes in one call; past that size every chunk is sent as it comes.
  let small: Uint8Array[] = [];
  let smallSize = 0;
  for await (const chunk of chunks) {
    if (token === null && smallSize + chunk.length < UPLOAD_DIRECT_BELOW) {
      small.push(chunk.slice());
      smallSize += chunk.length;
      continue;
    }
    if (small.length > 0) await upload(concat(small, smallSize));
    small = [];
    smallSize = 0;
    await upload(chunk);
  }
  if (token === null) return invokeRaw<T>(name, concat(small, smallSize), headers);
  await inFlight;
  return send(name, new Uint8Array(0) as BodyInit, { ...rawHeaders(headers), 'x-mirn-upload': token! }) as Promise<T>;
}

type Handler = (payload: Json) => void;
const listeners = new Map<string, Set<Handler>>();

/**
 * Listens to a host event ("mirn-disk") or a window event ("close-requested",
 * "focus", "menu"). Returns the function that stops listening.
 */
export function listen(event: string, handler: Handler): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => {
    set!.delete(handler);
  };
}

function receive(event: string, payload: Json): boolean {
  const set = listeners.get(event);
  if (!set || set.size === 0) return false;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(err);
    }
  }
  return true;
}

type PrintPartHandler = (index: number) => Promise<string | false>;
let printPart: PrintPartHandler | null = null;

/**
 * While a document is printed to PDF, the host asks for each of its parts by
 * its index; the handler gives the part as a whole HTML document, or false.
 * Returns the function that stops answering.
 */
export function onPrintPart(handler: PrintPartHandler): () => void {
  printPart = handler;
  return () => {
    if (printPart === handler) printPart = null;
  };
}

async function askedForPrintPart(index: number): Promise<string | false> {
  if (!printPart || !Number.isSafeInteger(index) || index < 0) return false;
  try {
    const html = await printPart(index);
    return typeof html === 'string' && html !== '' ? html : false;
  } catch (err) {
    console.error(err);
    return false;
  }
}

/** A step of a quit: "ask" whether the window may close, then "go" or "stay". */
export type LeaveStep = 'ask' | 'go' | 'stay';
type LeaveHandler = (step: LeaveStep) => Promise<boolean>;
let leave: LeaveHandler | null = null;

/**
 * A quit asks every window before any closes: the handler gives whether this
 * one may ("ask"), then hears whether the quit goes ahead. Returns the
 * function that stops answering; without a handler the window agrees.
 */
export function onLeave(handler: LeaveHandler): () => void {
  leave = handler;
  return () => {
    if (leave === handler) leave = null;
  };
}

async function askedToLeave(step: string): Promise<boolean> {
  if (!leave || (step !== 'ask' && step !== 'go' && step !== 'stay')) return true;
  try {
    return (await leave(step)) !== false;
  } catch (err) {
    console.error(err);
    // A window that cannot tell keeps its edits.
    return step !== 'ask';
  }
}

if (typeof window !== 'undefined' && hasHost()) {
  Object.defineProperty(window, '__mirnReceive', { value: receive, configurable: true });
  Object.defineProperty(window, '__mirnBulk', { value: receiveBulk, configurable: true });
  Object.defineProperty(window, '__mirnPrintPart', { value: askedForPrintPart, configurable: true });
  Object.defineProperty(window, '__mirnLeave', { value: askedToLeave, configurable: true });
}

// ---- the shell's built-in facilities ----

export interface MenuItem {
  kind: 'item' | 'check' | 'radio' | 'separator' | 'submenu' | 'predefined';
  /** A predefined item's action, carried out by the shell on the web view. */
  role?: 'cut' | 'copy' | 'paste';
  id?: string;
  text?: string;
  accelerator?: string | null;
  enabled?: boolean;
  checked?: boolean;
  /** Half ticked: the selection is partly so. */
  mixed?: boolean;
  items?: MenuItem[];
}

export interface MenuItemChange {
  text?: string;
  enabled?: boolean;
  checked?: boolean;
  mixed?: boolean;
  accelerator?: string | null;
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
}

export interface WindowState {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
  maximized: boolean;
  fullscreen: boolean;
  focused: boolean;
  title: string;
}

export const shell = {
  setTitle: (title: string) => invoke<null>('shell:set_title', { title }),
  setSize: (width: number, height: number) => invoke<null>('shell:set_size', { width, height }),
  setFullscreen: (on: boolean) => invoke<null>('shell:set_fullscreen', { on }),
  windowState: () => invoke<WindowState>('shell:window_state'),
  /** Raises a close request; the page's "close-requested" listener decides. */
  close: () => invoke<null>('shell:close'),
  destroy: () => invoke<null>('shell:destroy'),
  setMenu: (menu: MenuItem[]) => invoke<null>('shell:set_menu', { menu: menu as unknown as Json }),
  updateMenuItem: (id: string, change: MenuItemChange) =>
    invoke<null>('shell:update_menu_item', { id, ...(change as Record<string, Json>) }),
  /** Shows a popup menu at page coordinates; answers the chosen item's id or null. */
  popupMenu: (menu: MenuItem[], x: number, y: number) =>
    invoke<string | null>('shell:popup_menu', { menu: menu as unknown as Json, x, y }),
  /** Whether the page draws its own caret where its keyboard is now. */
  ownCaret: (own: boolean) => invoke<null>('shell:own_caret', { own }),
  appInfo: () => invoke<AppInfo>('shell:app_info'),
  appDataDir: () => invoke<string>('shell:app_data_dir'),
  /** Opens an http, https, mailto or tel address in the desktop's handler. */
  openUrl: (url: string) => invoke<null>('shell:open_url', { url }),
  /** HTML and plain text on the desktop clipboard as one item. */
  copyRich: (html: string, plain: string) => {
    const encoder = new TextEncoder();
    const htmlBytes = encoder.encode(html);
    // The body: the HTML's length in bytes, a line feed, the HTML, then the plain text.
    return invokeRawChunks<null>('shell:copy_rich', [
      encoder.encode(`${htmlBytes.length}\n`),
      htmlBytes,
      encoder.encode(plain),
    ]);
  },
};
