// Formulas typeset with KaTeX, loaded with its style sheet on first need.
// Results, errors included, are cached by display style and source.

import { sanitizeFormulaHtml } from './drawing-sanitize';

/** Sanitised HTML, or the reason the formula was not drawn. */
export type FormulaResult = string | { error: string };

const CACHE_LIMIT = 500;
// KaTeX runs on the page's only thread and cannot be stopped: a source this
// long takes a good part of a second, and longer ones would freeze the window.
export const MAX_FORMULA_LENGTH = 3000;
const cache = new Map<string, FormulaResult>();

type Katex = typeof import('katex').default;
let katexModule: Promise<Katex> | undefined;

function loadKatex(): Promise<Katex> {
  katexModule ??= Promise.all([import('katex'), import('katex/dist/katex.css')]).then(
    ([module]) => module.default,
    (err) => {
      katexModule = undefined;
      throw err;
    },
  );
  return katexModule;
}

export async function renderFormula(tex: string, display: boolean): Promise<FormulaResult> {
  const key = (display ? 'D' : 'I') + tex;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  let katex: Katex;
  try {
    katex = await loadKatex();
  } catch {
    // Not cached: the next formula tries the load again.
    return { error: 'The formula typesetter could not be loaded.' };
  }
  // Many formulas asked for at once would otherwise be typeset in one run,
  // with no moment for the page to answer in between.
  await nextTask();
  const again = cache.get(key);
  if (again !== undefined) return again;
  let result: FormulaResult;
  if (tex.length > MAX_FORMULA_LENGTH) {
    result = { error: `This formula is longer than ${MAX_FORMULA_LENGTH} characters.` };
  } else
    try {
      const html = katex.renderToString(tex, {
        displayMode: display,
        throwOnError: true,
        trust: false,
        strict: 'ignore',
        output: 'htmlAndMathml',
        maxExpand: 500,
        maxSize: 40,
      });
      result = sanitizeFormulaHtml(html);
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      result = { error: message.replace(/^KaTeX parse error: /, '') };
    }
  if (cache.size > CACHE_LIMIT) cache.clear();
  cache.set(key, result);
  return result;
}

const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** How many formulas are cached (for tests and measuring). */
export function formulaCacheSize(): number {
  return cache.size;
}
