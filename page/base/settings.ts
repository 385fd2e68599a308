// The page's preferences and small per-document records: one JSON object kept
// as text under "mirn.settings" in the web view's local storage. Each window
// loads it once and then works on its own copy; every set writes the whole copy.

import type { Json } from '../host';

export type JsonObject = { [key: string]: Json };

export const SETTINGS_STORAGE_KEY = 'mirn.settings';

/** The part of the web view's `Storage` that the store uses. */
export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export type SettingListener<T> = (value: T) => void;
export type AnySettingListener = (key: string, value: Json) => void;

export interface Setting<T extends Json = Json> {
  readonly key: string;
  readonly default: T;
  /** The stored value when present and valid, else the default. */
  get(): T;
  /** Stores the value untested, writes the whole object, then calls the listeners. */
  set(value: T): void;
  /** Listens to this key (shared by every accessor of the key). */
  subscribe(listener: SettingListener<T>): () => void;
}

const isPlainObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

type BasicType = 'boolean' | 'number' | 'string' | 'array' | 'object' | 'other';

function basicType(value: unknown): BasicType {
  if (Array.isArray(value)) return 'array';
  if (isPlainObject(value)) return 'object';
  const type = typeof value;
  return type === 'boolean' || type === 'number' || type === 'string' ? type : 'other';
}

/** A validity test accepting exactly the listed values. */
export function oneOf(...values: readonly (string | number)[]): (value: unknown) => boolean {
  return (value) => (values as readonly unknown[]).includes(value);
}

// Objects and arrays are handed out and taken in as copies, so that a caller
// changing one cannot change the stored value, or a default, behind set.
const copy = <T>(value: T): T => (typeof value === 'object' && value !== null ? structuredClone(value) : value);

/** The value type of a setting defined with a default of type T: `false` gives boolean. */
export type SettingType<T> = ([T] extends [boolean] ? boolean : T) & Json;

export interface SettingsStore {
  /**
   * An accessor for `key`; without a test, a value of the default's basic type
   * is valid. A number or text default gives a number or text setting; name
   * the type (`defineSetting<'a' | 'b'>`) for a narrower one.
   */
  defineSetting<T>(key: string, defaultValue: T & Json, isValid?: (value: unknown) => boolean): Setting<SettingType<T>>;
  /** The first accessor defined for the key. */
  settingByKey(key: string): Setting | undefined;
  /** Listens to every change; gives the function that removes the listener. */
  onAnySetting(listener: AnySettingListener): () => void;
  /** The accessors of every key the page uses. */
  readonly settings: PageSettings;
}

/**
 * A store over the given storage, or over the storage a function gives (read
 * on first use, so a page whose storage is unavailable still starts).
 */
export function createSettingsStore(storage: SettingsStorage | null | (() => SettingsStorage | null)): SettingsStore {
  let values: Record<string, Json> | null = null;
  const accessors = new Map<string, Setting>();
  const keyListeners = new Map<string, Set<SettingListener<Json>>>();
  const anyListeners = new Set<AnySettingListener>();

  const backend = (): SettingsStorage | null => (typeof storage === 'function' ? storage() : storage);

  function load(): Record<string, Json> {
    if (values) return values;
    // Own members only, on an object without a prototype: a stored key such as
    // "__proto__" or "toString" is then data like any other.
    values = Object.create(null) as Record<string, Json>;
    let parsed: unknown = null;
    try {
      parsed = JSON.parse(backend()?.getItem(SETTINGS_STORAGE_KEY) ?? '{}');
    } catch {
      // Unreadable or malformed: all defaults, nothing reported.
    }
    if (isPlainObject(parsed)) for (const key of Object.keys(parsed)) values[key] = parsed[key];
    return values;
  }

  function save(): void {
    try {
      backend()?.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(load()));
    } catch {
      // Full or unavailable storage: the value still holds for this page's life.
    }
  }

  // One failing listener must not keep the others (command states, the
  // settings sheet) from hearing of the change.
  function call(listener: () => void): void {
    try {
      listener();
    } catch (err) {
      console.error(err);
    }
  }

  function defineSetting<T extends Json>(
    key: string,
    defaultValue: T,
    isValid?: (value: unknown) => boolean,
  ): Setting<T> {
    const wanted = basicType(defaultValue);
    const valid = isValid ?? ((value: unknown) => basicType(value) === wanted);
    const setting: Setting<T> = {
      key,
      default: defaultValue,
      get() {
        const stored = load();
        return copy(Object.hasOwn(stored, key) && valid(stored[key]) ? (stored[key] as T) : defaultValue);
      },
      set(value) {
        load()[key] = copy(value);
        save();
        // Copies of the sets, so that a listener may remove itself or others.
        for (const listener of [...(keyListeners.get(key) ?? [])]) call(() => listener(value));
        for (const listener of [...anyListeners]) call(() => listener(key, value));
      },
      subscribe(listener) {
        let listeners = keyListeners.get(key);
        if (!listeners) keyListeners.set(key, (listeners = new Set()));
        // Wrapped, so that subscribing one function twice gives two removable listeners.
        const entry: SettingListener<Json> = (value) => listener(value as T);
        listeners.add(entry);
        return () => {
          listeners!.delete(entry);
        };
      },
    };
    if (!accessors.has(key)) accessors.set(key, setting as unknown as Setting);
    return setting;
  }

  // The public signature only widens the default's type; the values are the same.
  const define = defineSetting as unknown as Define;
  return {
    defineSetting: define,
    settingByKey: (key) => accessors.get(key),
    onAnySetting(listener) {
      const entry: AnySettingListener = (key, value) => listener(key, value);
      anyListeners.add(entry);
      return () => {
        anyListeners.delete(entry);
      };
    },
    settings: definePageSettings(define),
  };
}

const isBoolean = (value: unknown) => typeof value === 'boolean';
const isNumber = (value: unknown) => typeof value === 'number';
const isString = (value: unknown) => typeof value === 'string';

type Define = SettingsStore['defineSetting'];

// Every key the page keeps, in the order of its groups, with its default and
// the values it accepts.
function definePageSettings(define: Define) {
  const flag = (key: string, value: boolean) => define<boolean>(key, value, isBoolean);
  const number = (key: string, value: number) => define<number>(key, value, isNumber);
  const object = (key: string) => define<JsonObject>(key, {}, isPlainObject);
  const choice = <T extends string | number>(key: string, value: T, ...values: T[]) =>
    define<T>(key, value, oneOf(...values));
  return {
    showSyntax: flag('showSyntax', false),
    formatBar: flag('formatBar', true),
    newDocFormat: choice('newDocFormat', 'md', 'md', 'txt'),
    startup: choice('startup', 'welcome', 'welcome', 'new', 'open'),
    updateCheck: flag('updateCheck', true),
    keepVersions: flag('keepVersions', true),
    lastUpdateCheck: number('lastUpdateCheck', 0),
    theme: choice('theme', 'paper', 'paper', 'white', 'grey', 'black'),
    matchSystem: flag('matchSystem', false),
    lightPage: choice('lightPage', 'paper', 'paper', 'white', 'grey'),
    typeSize: choice<number>('typeSize', 15, 13, 14, 15, 16, 17, 18, 20, 22, 24, 28, 32),
    lineWidth: choice('lineWidth', 'normal', 'narrow', 'normal', 'wide', 'full'),
    writingFont: choice('writingFont', 'duo', 'duo', 'mono', 'sans', 'serif'),
    readingFont: choice('readingFont', 'serif', 'charter', 'serif', 'iowan', 'sans'),
    caretShape: choice('caretShape', 'line', 'line', 'block', 'underline'),
    caretThickness: choice<number>('caretThickness', 2, 1, 2, 3, 4),
    caretBlink: choice('caretBlink', 'standard', 'standard', 'off', 'smooth'),
    caretColour: object('caretColour'),
    dimSentences: flag('dimSentences', false),
    typewriter: flag('typewriter', false),
    fadeChrome: flag('fadeChrome', true),
    dimInFocus: flag('dimInFocus', true),
    typewriterInFocus: flag('typewriterInFocus', false),
    bookParagraphs: flag('bookParagraphs', false),
    sourceLineNumbers: flag('sourceLineNumbers', true),
    writingAids: flag('writingAids', false),
    spellCheck: flag('spellCheck', true),
    spellingLanguages: object('spellingLanguages'),
    sentenceRhythm: flag('sentenceRhythm', false),
    checkQuotations: flag('checkQuotations', false),
    aidChecks: object('aidChecks'),
    aidPatterns: define<string>('aidPatterns', '', isString),
    aidIgnoredAlways: define<Json[]>('aidIgnoredAlways', [], Array.isArray),
    aidIgnoredHere: object('aidIgnoredHere'),
    vim: flag('vim', false),
    writingGoals: object('writingGoals'),
    readingSpeed: number('readingSpeed', 238),
    pairMarks: flag('pairMarks', true),
    smartQuotes: flag('smartQuotes', true),
    smartDashes: flag('smartDashes', true),
    pdfPaper: choice('pdfPaper', 'a4', 'a4', 'letter'),
  };
}

export type PageSettings = ReturnType<typeof definePageSettings>;

/** The key of a document's records: its file name, trimmed, in lower case. */
export function documentKey(fileName: string): string {
  return fileName.trim().toLowerCase();
}

// The page's own store, over the web view's local storage.
const pageStore = createSettingsStore(() => (typeof localStorage === 'undefined' ? null : localStorage));

export const settings: PageSettings = pageStore.settings;
export const defineSetting: Define = pageStore.defineSetting;
export const settingByKey = pageStore.settingByKey;
export const onAnySetting = pageStore.onAnySetting;
