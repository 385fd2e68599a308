// Code colours: one highlighter from Lezer tags to the tok- classes, shared
// by Write mode and rendered HTML, and the language list, which loads on first
// need (143 descriptions whose parsers load one by one).

import { tagHighlighter, tags as t, highlightTree, type Highlighter } from '@lezer/highlight';
import type { Tree } from '@lezer/common';
import { LanguageDescription } from '@codemirror/language';

export const tokenHighlighter: Highlighter = tagHighlighter([
  {
    tag: [
      t.keyword,
      t.operatorKeyword,
      t.modifier,
      t.controlKeyword,
      t.definitionKeyword,
      t.moduleKeyword,
      t.self,
      t.tagName,
      t.heading,
    ],
    class: 'tok-keyword',
  },
  { tag: [t.string, t.special(t.string), t.regexp, t.character, t.escape, t.inserted], class: 'tok-string' },
  { tag: [t.number, t.bool, t.null, t.atom, t.unit, t.color], class: 'tok-number' },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], class: 'tok-comment' },
  { tag: [t.function(t.variableName), t.function(t.propertyName), t.macroName], class: 'tok-function' },
  { tag: [t.typeName, t.className, t.namespace, t.standard(t.typeName)], class: 'tok-type' },
  { tag: [t.propertyName, t.attributeName, t.labelName], class: 'tok-property' },
  { tag: [t.meta, t.annotation, t.processingInstruction, t.documentMeta], class: 'tok-meta' },
  { tag: [t.deleted, t.invalid], class: 'tok-red' },
]);

let languages: Promise<readonly LanguageDescription[]> | undefined;

/** The language list, loaded once and kept. */
export function loadCodeLanguages(): Promise<readonly LanguageDescription[]> {
  if (!languages) {
    const loading = import('@codemirror/language-data').then((m) => m.languages);
    // A failed load may be retried by the next caller.
    loading.catch(() => {
      if (languages === loading) languages = undefined;
    });
    languages = loading;
  }
  return languages;
}

/**
 * Loads the list once the page is idle after start-up and hands it over
 * (to the editor's `setCodeLanguages`). Returns the function that cancels it.
 */
export function scheduleCodeLanguages(use: (list: readonly LanguageDescription[]) => void): () => void {
  let cancelled = false;
  const start = () => {
    if (!cancelled)
      loadCodeLanguages().then(
        (list) => cancelled || use(list),
        () => {},
      );
  };
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(start, { timeout: 1500 });
    return () => {
      cancelled = true;
      cancelIdleCallback(id);
    };
  }
  const timer = setTimeout(start, 300);
  return () => {
    cancelled = true;
    clearTimeout(timer);
  };
}

/** By name or alias, any case; an alias inside the word counts. Extensions do not. */
export function findCodeLanguage(list: readonly LanguageDescription[], word: string): LanguageDescription | null {
  if (!word) return null;
  return LanguageDescription.matchLanguageName(list, word, true);
}

export interface TokenRange {
  from: number;
  to: number;
  classes: string;
}

/** The styled stretches of a parsed tree, optionally within from..to. */
export function treeTokens(tree: Tree, from = 0, to = tree.length): TokenRange[] {
  const out: TokenRange[] = [];
  highlightTree(tree, tokenHighlighter, (f, e, classes) => out.push({ from: f, to: e, classes }), from, to);
  return out;
}

async function parse(code: string, word: string): Promise<Tree | null> {
  if (!word) return null;
  const desc = findCodeLanguage(await loadCodeLanguages(), word);
  if (!desc) return null;
  const support = desc.support ?? (await desc.load());
  return support.language.parser.parse(code);
}

/**
 * Token ranges with classes for a block of code in the named language, or
 * null when the language is unknown or does not load.
 */
export async function codeTokens(code: string, word: string): Promise<TokenRange[] | null> {
  try {
    const tree = await parse(code, word);
    return tree ? treeTokens(tree) : null;
  } catch {
    return null;
  }
}

const escapeCode = (text: string) =>
  text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);

/** The code as HTML with tok- spans, or null when it stays plain. */
export async function highlightCode(code: string, word: string): Promise<string | null> {
  const ranges = await codeTokens(code, word);
  if (!ranges) return null;
  let html = '';
  let at = 0;
  for (const { from, to, classes } of ranges) {
    html += escapeCode(code.slice(at, from));
    html += `<span class="${classes}">${escapeCode(code.slice(from, to))}</span>`;
    at = to;
  }
  return html + escapeCode(code.slice(at));
}
