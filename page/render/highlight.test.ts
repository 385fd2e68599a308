import { afterEach, describe, expect, test, vi } from 'vitest';
import { tags as t } from '@lezer/highlight';
import {
  codeTokens,
  findCodeLanguage,
  highlightCode,
  loadCodeLanguages,
  scheduleCodeLanguages,
  tokenHighlighter,
} from './highlight';

describe('language lookup', () => {
  test('the whole collection loads once', async () => {
    const first = await loadCodeLanguages();
    expect(first.length).toBe(143);
    expect(await loadCodeLanguages()).toBe(first);
  });

  test.each([
    ['bash', 'Shell'],
    ['SH', 'Shell'],
    ['zsh', 'Shell'],
    ['js', 'JavaScript'],
    ['JavaScript', 'JavaScript'],
    ['ts', 'TypeScript'],
    ['c++', 'C++'],
    ['cpp', 'C++'],
    ['C#', 'C#'],
    ['csharp', 'C#'],
    ['yml', 'YAML'],
    // An alias found inside the word counts.
    ['python3', 'Python'],
    ['json5', 'JSON'],
    ['text', 'LaTeX'],
    // File extensions do not.
    ['py', null],
    ['rs', null],
    ['md', null],
    ['nope', null],
    ['', null],
  ])('%j is %j', async (word, name) => {
    expect(findCodeLanguage(await loadCodeLanguages(), word)?.name ?? null).toBe(name);
  });
});

describe('token classes', () => {
  test.each([
    [t.keyword, 'tok-keyword'],
    [t.controlKeyword, 'tok-keyword'],
    [t.self, 'tok-keyword'],
    [t.tagName, 'tok-keyword'],
    [t.heading, 'tok-keyword'],
    [t.string, 'tok-string'],
    [t.docString, 'tok-string'],
    [t.special(t.string), 'tok-string'],
    [t.regexp, 'tok-string'],
    [t.escape, 'tok-string'],
    [t.inserted, 'tok-string'],
    [t.number, 'tok-number'],
    [t.bool, 'tok-number'],
    [t.null, 'tok-number'],
    [t.unit, 'tok-number'],
    [t.color, 'tok-number'],
    [t.lineComment, 'tok-comment'],
    [t.docComment, 'tok-comment'],
    [t.function(t.variableName), 'tok-function'],
    [t.function(t.definition(t.variableName)), 'tok-function'],
    [t.function(t.propertyName), 'tok-function'],
    [t.macroName, 'tok-function'],
    [t.typeName, 'tok-type'],
    [t.standard(t.typeName), 'tok-type'],
    [t.className, 'tok-type'],
    [t.namespace, 'tok-type'],
    [t.propertyName, 'tok-property'],
    [t.definition(t.propertyName), 'tok-property'],
    [t.attributeName, 'tok-property'],
    [t.labelName, 'tok-property'],
    [t.meta, 'tok-meta'],
    [t.annotation, 'tok-meta'],
    [t.processingInstruction, 'tok-meta'],
    [t.documentMeta, 'tok-meta'],
    [t.deleted, 'tok-red'],
    [t.invalid, 'tok-red'],
    [t.variableName, null],
    [t.operator, null],
    [t.punctuation, null],
  ])('%s', (tag, cls) => {
    expect(tokenHighlighter.style([tag])).toBe(cls);
  });
});

describe('highlighting code', () => {
  test.each([
    [
      'js',
      'let a = "x" // c\nif (a) f(1);',
      '<span class="tok-keyword">let</span> a = <span class="tok-string">&quot;x&quot;</span> <span class="tok-comment">// c</span>\n' +
        '<span class="tok-keyword">if</span> (a) <span class="tok-function">f</span>(<span class="tok-number">1</span>);',
    ],
    [
      'python',
      'def f(x):\n    return None  # done\n',
      '<span class="tok-keyword">def</span> <span class="tok-function">f</span>(x):\n' +
        '    <span class="tok-keyword">return</span> <span class="tok-number">None</span>  <span class="tok-comment"># done</span>\n',
    ],
    [
      'CSS',
      'a { color: #fff; width: 2px }',
      '<span class="tok-keyword">a</span> { <span class="tok-property">color</span>: <span class="tok-number">#fff</span>; ' +
        '<span class="tok-property">width</span>: <span class="tok-number">2px</span> }',
    ],
    [
      'html',
      '<p class="x">a &amp; b</p>',
      '&lt;<span class="tok-keyword">p</span> <span class="tok-property">class</span>=<span class="tok-string">&quot;x&quot;</span>&gt;' +
        'a <span class="tok-string">&amp;amp;</span> b&lt;/<span class="tok-keyword">p</span>&gt;',
    ],
    ['diff', '- old\n+ new', '<span class="tok-red">- old</span>\n<span class="tok-string">+ new</span>'],
    // A stream-mode language from the older collection.
    [
      'bash',
      'echo "hi" # c',
      'echo <span class="tok-string">&quot;hi&quot;</span> <span class="tok-comment"># c</span>',
    ],
  ])('%s', async (word, code, html) => {
    expect(await highlightCode(code, word)).toBe(html);
  });

  test.each([['py'], ['nope'], ['']])('%j stays plain', async (word) => {
    expect(await highlightCode('x = 1', word)).toBeNull();
    expect(await codeTokens('x = 1', word)).toBeNull();
  });

  test('token ranges cover the code in order and name their classes', async () => {
    const code = 'const n = 42; // note';
    const ranges = (await codeTokens(code, 'javascript'))!;
    expect(ranges.map((r) => [code.slice(r.from, r.to), r.classes])).toEqual([
      ['const', 'tok-keyword'],
      ['42', 'tok-number'],
      ['// note', 'tok-comment'],
    ]);
  });

  test('a language that fails to load leaves the block plain', async () => {
    const list = await loadCodeLanguages();
    const shell = findCodeLanguage(list, 'bash')!;
    const spy = vi.spyOn(shell, 'load').mockRejectedValueOnce(new Error('offline'));
    const support = shell.support;
    // Only a language not loaded yet goes through load().
    (shell as { support: unknown }).support = undefined;
    try {
      expect(await highlightCode('echo hi', 'bash')).toBeNull();
    } finally {
      (shell as { support: unknown }).support = support;
      spy.mockRestore();
    }
  });
});

describe('loading the list after start-up', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test('waits 300 ms without idle callbacks, then hands the list over', async () => {
    vi.useFakeTimers();
    const use = vi.fn();
    scheduleCodeLanguages(use);
    await vi.advanceTimersByTimeAsync(299);
    expect(use).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(use).toHaveBeenCalledTimes(1));
    expect(use.mock.calls[0][0]).toBe(await loadCodeLanguages());
  });

  test('cancelled, it never hands anything over', async () => {
    vi.useFakeTimers();
    const use = vi.fn();
    const cancel = scheduleCodeLanguages(use);
    cancel();
    await vi.advanceTimersByTimeAsync(2000);
    await loadCodeLanguages();
    expect(use).not.toHaveBeenCalled();
  });

  test('uses an idle callback with a 1500 ms limit where there is one', async () => {
    const idle = vi.fn((run: () => void, _options: { timeout: number }) => {
      run();
      return 7;
    });
    const cancelIdle = vi.fn();
    vi.stubGlobal('requestIdleCallback', idle);
    vi.stubGlobal('cancelIdleCallback', cancelIdle);
    try {
      const use = vi.fn();
      const cancel = scheduleCodeLanguages(use);
      expect(idle.mock.calls[0][1]).toEqual({ timeout: 1500 });
      await vi.waitFor(() => expect(use).toHaveBeenCalledTimes(1));
      cancel();
      expect(cancelIdle).toHaveBeenCalledWith(7);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
