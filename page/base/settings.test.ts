import { afterEach, describe, expect, it, vi } from 'vitest';
import { createSettingsStore, documentKey, type SettingsStorage } from './settings';

/** An in-memory storage with the web view's getItem/setItem behaviour. */
class MemoryStorage implements SettingsStorage {
  readonly items = new Map<string, string>();
  writes = 0;
  constructor(initial?: string) {
    if (initial !== undefined) this.items.set('mirn.settings', initial);
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.writes++;
    this.items.set(key, String(value));
  }
  stored(): unknown {
    const text = this.items.get('mirn.settings');
    return text === undefined ? undefined : JSON.parse(text);
  }
}

const storeWith = (stored: object | string) =>
  createSettingsStore(new MemoryStorage(typeof stored === 'string' ? stored : JSON.stringify(stored)));

// Every key the page keeps: its default, values it must accept, values it must refuse.
const TABLE: [string, unknown, unknown[], unknown[]][] = [
  ['showSyntax', false, [true], ['true', 1, null]],
  ['formatBar', true, [false], [0, 'false']],
  ['newDocFormat', 'md', ['txt', 'md'], ['markdown', 'TXT', '', 1]],
  ['startup', 'welcome', ['new', 'open', 'welcome'], ['last', true]],
  ['updateCheck', true, [false], ['no']],
  ['keepVersions', true, [false], ['no', 0]],
  ['lastUpdateCheck', 0, [1_700_000_000_000, -5, 0.5], ['1700000000000', null, true]],
  ['theme', 'paper', ['white', 'grey', 'black', 'paper'], ['sepia', 'Black', 3]],
  ['matchSystem', false, [true], ['yes']],
  ['lightPage', 'paper', ['white', 'grey'], ['black', 'sepia']],
  ['typeSize', 15, [13, 14, 16, 17, 18, 20, 22, 24, 28, 32], [19, 12, 33, 21, 15.5, '16']],
  ['lineWidth', 'normal', ['narrow', 'wide', 'full'], ['medium', 600]],
  ['writingFont', 'duo', ['mono', 'sans', 'serif'], ['charter', 'Duo']],
  ['readingFont', 'serif', ['charter', 'iowan', 'sans'], ['duo', 'mono']],
  ['caretShape', 'line', ['block', 'underline'], ['bar']],
  ['caretThickness', 2, [1, 3, 4], [0, 5, 2.5, '3']],
  ['caretBlink', 'standard', ['off', 'smooth'], ['on', false]],
  ['caretColour', {}, [{ paper: 'ink', black: 'two' }], [[], null, 'ink']],
  ['dimSentences', false, [true], [1]],
  ['typewriter', false, [true], ['on']],
  ['fadeChrome', true, [false], [null]],
  ['dimInFocus', true, [false], [0]],
  ['typewriterInFocus', false, [true], ['true']],
  ['bookParagraphs', false, [true], [{}]],
  ['sourceLineNumbers', true, [false], [[]]],
  ['writingAids', false, [true], ['false']],
  ['spellCheck', true, [false], ['false', 0]],
  ['spellingLanguages', {}, [{ 'notes.md': 'de_DE' }], [['de_DE'], 'de_DE']],
  ['sentenceRhythm', false, [true], [1]],
  ['checkQuotations', false, [true], [null]],
  ['aidChecks', {}, [{ filler: false }], [[false], true]],
  ['aidPatterns', '', ['very\nreally'], [['very'], 0, null]],
  ['aidIgnoredAlways', [], [['filler|very'], []], [{ 0: 'filler|very' }, 'filler|very', null]],
  ['aidIgnoredHere', {}, [{ 'untitled.md': ['filler|very'] }], [['x'], 'x']],
  ['vim', false, [true], ['vim']],
  ['writingGoals', {}, [{ 'untitled.md': 500 }], [[500], 500, null]],
  ['readingSpeed', 238, [100, 500, 1000, 0, 3.5], ['238', null]],
  ['pairMarks', true, [false], [0]],
  ['smartQuotes', true, [false], ['']],
  ['smartDashes', true, [false], [1]],
  ['pdfPaper', 'a4', ['letter'], ['A4', 'legal']],
];

describe('the page settings', () => {
  it('are exactly the keys of the table, in its order', () => {
    const store = createSettingsStore(new MemoryStorage());
    expect(Object.keys(store.settings)).toEqual(TABLE.map(([key]) => key));
    for (const [name, setting] of Object.entries(store.settings)) {
      expect(setting.key).toBe(name);
      expect(store.settingByKey(name)).toBe(setting);
    }
  });

  it.each(TABLE)('%s: default %j, stored values tested', (key, defaultValue, valid, invalid) => {
    const setting = createSettingsStore(new MemoryStorage()).settingByKey(key)!;
    expect(setting.default).toEqual(defaultValue);
    expect(setting.get()).toEqual(defaultValue);
    for (const value of valid) {
      expect(
        storeWith({ [key]: value })
          .settingByKey(key)!
          .get(),
        `valid ${JSON.stringify(value)}`,
      ).toEqual(value);
    }
    for (const value of invalid) {
      const storage = new MemoryStorage(JSON.stringify({ [key]: value }));
      const store = createSettingsStore(storage);
      expect(store.settingByKey(key)!.get(), `invalid ${JSON.stringify(value)}`).toEqual(defaultValue);
      expect(storage.writes).toBe(0);
    }
  });
});

describe('loading', () => {
  it.each([
    ['no stored entry', undefined],
    ['text that is not JSON', '{"theme": "black"'],
    ['JSON null', 'null'],
    ['an empty text', ''],
    ['a JSON array', '[{"theme":"black"}]'],
    ['a JSON number', '42'],
  ])('%s gives every default', (_name, stored) => {
    const store = createSettingsStore(new MemoryStorage(stored));
    for (const [key, defaultValue] of TABLE) expect(store.settingByKey(key)!.get()).toEqual(defaultValue);
  });

  it('replaces text that is not JSON with an object holding only the key set', () => {
    const storage = new MemoryStorage('not json');
    createSettingsStore(storage).settings.vim.set(true);
    expect(storage.stored()).toEqual({ vim: true });
  });

  it('reads a type size of 19 as 15, a sepia theme as paper, and keeps a valid vim', () => {
    const storage = new MemoryStorage(JSON.stringify({ typeSize: 19, theme: 'sepia', vim: true }));
    const { settings } = createSettingsStore(storage);
    expect(settings.typeSize.get()).toBe(15);
    expect(settings.theme.get()).toBe('paper');
    expect(settings.vim.get()).toBe(true);
  });

  it('takes stored keys such as "__proto__" as plain data', () => {
    const storage = new MemoryStorage('{"__proto__": {"vim": true}, "toString": 1}');
    const store = createSettingsStore(storage);
    expect(store.settings.vim.get()).toBe(false);
    expect(store.defineSetting('toString', 0).get()).toBe(1);
    store.settings.vim.set(true);
    expect(storage.items.get('mirn.settings')).toBe('{"__proto__":{"vim":true},"toString":1,"vim":true}');
  });

  it('reads the storage once and then works on its own copy', () => {
    const storage = new MemoryStorage(JSON.stringify({ theme: 'grey' }));
    const store = createSettingsStore(storage);
    expect(store.settings.theme.get()).toBe('grey');
    // Another window writes; this one keeps its values and, on its next set, its copy of every key.
    storage.setItem('mirn.settings', JSON.stringify({ theme: 'black', vim: true }));
    expect(store.settings.theme.get()).toBe('grey');
    expect(store.settings.vim.get()).toBe(false);
    store.settings.typeSize.set(18);
    expect(storage.stored()).toEqual({ theme: 'grey', typeSize: 18 });
  });
});

describe('saving', () => {
  it('round-trips every key through the storage', () => {
    const storage = new MemoryStorage();
    const first = createSettingsStore(storage);
    for (const [key, , valid] of TABLE) first.settingByKey(key)!.set(valid[0] as never);
    const second = createSettingsStore(storage);
    for (const [key, , valid] of TABLE) expect(second.settingByKey(key)!.get(), key).toEqual(valid[0]);
  });

  it('writes the whole object at once on every set, keeping refused values untouched', () => {
    const storage = new MemoryStorage(JSON.stringify({ typeSize: 19, unknownKey: 'kept' }));
    const { settings } = createSettingsStore(storage);
    settings.theme.set('black');
    expect(storage.writes).toBe(1);
    expect(storage.stored()).toEqual({ typeSize: 19, unknownKey: 'kept', theme: 'black' });
    settings.typeSize.set(20);
    expect(storage.writes).toBe(2);
    expect(storage.stored()).toEqual({ typeSize: 20, unknownKey: 'kept', theme: 'black' });
  });

  it('stores a value without testing it; reading it gives the default', () => {
    const storage = new MemoryStorage();
    const { settings } = createSettingsStore(storage);
    settings.typeSize.set(19);
    // @ts-expect-error the type refuses what the store itself lets through
    settings.theme.set('sepia');
    expect(storage.stored()).toEqual({ typeSize: 19, theme: 'sepia' });
    expect(settings.typeSize.get()).toBe(15);
    expect(settings.theme.get()).toBe('paper');
  });

  it('keeps a value that could not be stored for the rest of the page', () => {
    const storage = new MemoryStorage();
    storage.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    const store = createSettingsStore(storage);
    const heard = vi.fn();
    store.onAnySetting(heard);
    store.settings.theme.set('black');
    expect(store.settings.theme.get()).toBe('black');
    expect(heard).toHaveBeenCalledWith('theme', 'black');
  });

  it('works without any storage, and when the storage cannot be reached', () => {
    const unreachable = createSettingsStore(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(unreachable.settings.readingSpeed.get()).toBe(238);
    unreachable.settings.readingSpeed.set(300);
    expect(unreachable.settings.readingSpeed.get()).toBe(300);
    const none = createSettingsStore(null);
    none.settings.vim.set(true);
    expect(none.settings.vim.get()).toBe(true);
  });

  it('hands out copies, so changing a read object changes nothing stored', () => {
    const storage = new MemoryStorage();
    const { settings } = createSettingsStore(storage);
    const goals = settings.writingGoals.get();
    goals['a.md'] = 100;
    expect(settings.writingGoals.get()).toEqual({});
    expect(settings.writingGoals.default).toEqual({});
    const given = { 'b.md': 200 };
    settings.writingGoals.set(given);
    given['b.md'] = 1;
    expect(settings.writingGoals.get()).toEqual({ 'b.md': 200 });
    const list = settings.aidIgnoredAlways.get();
    list.push('x|y');
    expect(settings.aidIgnoredAlways.get()).toEqual([]);
  });
});

describe('defineSetting and settingByKey', () => {
  it.each([
    ['a boolean', true, [false], ['true', 1, null]],
    ['a number', 3, [0, -1.5], ['3', null, true]],
    ['a string', 'x', ['', 'y'], [1, null, ['x']]],
    ['an object', { a: 1 }, [{}, { b: [1] }], [[], null, 'x']],
    ['an array', ['a'], [[], [1, 2]], [{}, null, 'a']],
  ])('without a test accepts values of the type of %s', (_name, defaultValue, valid, invalid) => {
    for (const value of valid) {
      expect(storeWith({ own: value }).defineSetting('own', defaultValue).get()).toEqual(value);
    }
    for (const value of invalid) {
      expect(storeWith({ own: value }).defineSetting('own', defaultValue).get()).toEqual(defaultValue);
    }
  });

  it('uses the given test instead', () => {
    const even = (value: unknown) => typeof value === 'number' && value % 2 === 0;
    expect(storeWith({ n: 4 }).defineSetting('n', 0, even).get()).toBe(4);
    expect(storeWith({ n: 5 }).defineSetting('n', 0, even).get()).toBe(0);
  });

  it('returns the first definition of a key; listeners belong to the key', () => {
    const store = createSettingsStore(new MemoryStorage());
    const first = store.defineSetting('shared', 1);
    const second = store.defineSetting('shared', 2);
    expect(store.settingByKey('shared')).toBe(first);
    expect(store.settingByKey('missing')).toBeUndefined();
    expect(second.get()).toBe(2);
    const heard: string[] = [];
    first.subscribe((value) => heard.push(`first ${value}`));
    second.subscribe((value) => heard.push(`second ${value}`));
    second.set(7);
    expect(first.get()).toBe(7);
    first.set(8);
    expect(heard).toEqual(['first 7', 'second 7', 'first 8', 'second 8']);
  });
});

describe('listeners', () => {
  afterEach(() => vi.restoreAllMocks());

  it('are called in subscription order, key listeners before any-setting ones, even for an unchanged value', () => {
    const storage = new MemoryStorage();
    const store = createSettingsStore(storage);
    const calls: string[] = [];
    store.onAnySetting((key, value) => calls.push(`any ${key}=${value}`));
    store.settings.vim.subscribe((value) => calls.push(`vim a ${value}`));
    store.settings.vim.subscribe((value) => {
      // Already stored and saved when listeners run.
      calls.push(`vim b ${value} ${store.settings.vim.get()} ${JSON.stringify(storage.stored())}`);
    });
    store.settings.theme.subscribe(() => calls.push('theme'));
    store.settings.vim.set(true);
    store.settings.vim.set(true);
    expect(calls).toEqual([
      'vim a true',
      'vim b true true {"vim":true}',
      'any vim=true',
      'vim a true',
      'vim b true true {"vim":true}',
      'any vim=true',
    ]);
  });

  it('stop when removed, also when removed during a call', () => {
    const store = createSettingsStore(new MemoryStorage());
    const calls: string[] = [];
    const offA = store.settings.formatBar.subscribe(() => calls.push('a'));
    const offB = store.settings.formatBar.subscribe(() => {
      calls.push('b');
      offB();
    });
    const offAny = store.onAnySetting((key) => calls.push(`any ${key}`));
    store.settings.formatBar.set(false);
    offA();
    store.settings.formatBar.set(true);
    offAny();
    store.settings.formatBar.set(false);
    expect(calls).toEqual(['a', 'b', 'any formatBar', 'any formatBar']);
  });

  it('treat the same function subscribed twice as two listeners', () => {
    const store = createSettingsStore(new MemoryStorage());
    const listener = vi.fn();
    const off1 = store.settings.vim.subscribe(listener);
    store.settings.vim.subscribe(listener);
    off1();
    store.settings.vim.set(true);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('keep going when one of them throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = createSettingsStore(new MemoryStorage());
    const later = vi.fn();
    const any = vi.fn();
    store.settings.vim.subscribe(() => {
      throw new Error('broken listener');
    });
    store.settings.vim.subscribe(later);
    store.onAnySetting(any);
    store.settings.vim.set(true);
    expect(later).toHaveBeenCalledWith(true);
    expect(any).toHaveBeenCalledWith('vim', true);
    expect(error).toHaveBeenCalledTimes(1);
  });
});

describe('document keys', () => {
  it.each([
    ['Untitled.md', 'untitled.md'],
    ['  Notes.TXT \n', 'notes.txt'],
    ['ÉTÉ.md', 'été.md'],
  ])('%j gives %j', (name, key) => {
    expect(documentKey(name)).toBe(key);
  });

  it('share a goal between documents of the same name', () => {
    const { settings } = storeWith({ writingGoals: { 'untitled.md': 500 } });
    for (const name of ['Untitled.md', ' untitled.MD'])
      expect(settings.writingGoals.get()[documentKey(name)]).toBe(500);
    expect(settings.writingGoals.get()[documentKey('Other.md')]).toBeUndefined();
  });
});

describe('the page store', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('lives in local storage under "mirn.settings", read on first use', async () => {
    const storage = new MemoryStorage(JSON.stringify({ theme: 'white' }));
    vi.resetModules();
    const module = await import('./settings');
    vi.stubGlobal('localStorage', storage);
    expect(module.settings.theme.get()).toBe('white');
    module.settings.pdfPaper.set('letter');
    expect(storage.stored()).toEqual({ theme: 'white', pdfPaper: 'letter' });
    expect(module.settingByKey('pdfPaper')).toBe(module.settings.pdfPaper);
    const heard = vi.fn();
    const off = module.onAnySetting(heard);
    module.defineSetting('extra', 'a').set('b');
    off();
    module.settings.vim.set(true);
    expect(heard.mock.calls).toEqual([['extra', 'b']]);
  });
});
