// The reading view of a long document: its top is shown at once and the rest
// follows in small parts between other work, so that switching to Read mode
// never freezes the window. Every part carries its document lines, so
// `data-line` and scrolling to a line stay exact.

import { renderMarkdown, Slugger } from './markdown';

/** Below this a document is rendered in one go. */
export const WHOLE_BELOW = 256 * 1024;
/** A part ends at the first safe place after this many characters. */
export const PART_SIZE = 16 * 1024;

export interface Part {
  text: string;
  /** The document line (0-based) the part starts on. */
  line: number;
}

// Constructs whose meaning reaches across blank lines or across the whole
// document: with any of them the document is rendered whole, as it must be.
const WHOLE_ONLY = /^ {0,3}(?:\[[^\]\n]+\]:|<(?:pre|script|style|textarea|!--))/im;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// A line after a blank line that begins at the margin with ordinary text or a
// heading closes every open list, quote and code block, so a part may start there.
function startsFresh(line: string): boolean {
  return /^(?:#|[\p{L}\p{N}])/u.test(line) && !/^\d{1,9}[.)](?:[ \t]|$)/.test(line);
}

/** The document cut into parts at safe places, or null when it must be rendered whole. */
export function splitForReading(text: string, partSize = PART_SIZE): Part[] | null {
  if (WHOLE_ONLY.test(text)) return null;
  const parts: Part[] = [];
  let partStart = 0;
  let partLine = 0;
  let line = 0;
  let fence: string | null = null;
  let previousBlank = false;
  let at = 0;
  while (at <= text.length) {
    const end = text.indexOf('\n', at);
    const stop = end < 0 ? text.length : end;
    const content = text.slice(at, stop);
    if (fence) {
      const close = FENCE.exec(content);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && content.trim() === close[1]) fence = null;
    } else {
      const open = FENCE.exec(content);
      if (open) {
        fence = open[1];
      } else if (previousBlank && at - partStart >= partSize && startsFresh(content)) {
        parts.push({ text: text.slice(partStart, at), line: partLine });
        partStart = at;
        partLine = line;
      }
    }
    previousBlank = !fence && content.trim() === '';
    if (end < 0) break;
    at = end + 1;
    line++;
  }
  parts.push({ text: text.slice(partStart), line: partLine });
  return parts;
}

export interface ProgressiveReader {
  /** Shows the text; gives after the first part is in. */
  write(reader: HTMLElement, text: string): void;
  /**
   * Renders, in order, the parts up to the one holding this 1-based line, for
   * at most a short time; gives whether that part is in. When it is not, the
   * rest follows in the background and `ready` runs once it is.
   */
  ensureLine(line: number, ready?: () => void): boolean;
  /** Whether parts are still to come. */
  pending(): boolean;
}

export interface ProgressiveOptions {
  render?: typeof renderMarkdown;
  /** Runs for every part put in after the first (pictures, code colours). */
  onPart?(element: HTMLElement): void;
  /** Queues the next part; a timer by default. */
  later?(run: () => void): void;
  wholeBelow?: number;
  partSize?: number;
  /** How long `ensureLine` may render at once, in ms. */
  budgetMs?: number;
  now?(): number;
}

export function progressiveReader(options: ProgressiveOptions = {}): ProgressiveReader {
  const render = options.render ?? renderMarkdown;
  const later = options.later ?? ((run) => setTimeout(run, 0));
  let queue: Part[] = [];
  let target: HTMLElement | null = null;
  let slugs = new Slugger();
  let generation = 0;
  let waiting: { line: number; ready: () => void } | null = null;
  const now = options.now ?? (() => performance.now());
  const budget = options.budgetMs ?? 250;

  function put(part: Part, first: boolean): void {
    if (!target) return;
    const box = target.ownerDocument.createElement('div');
    box.className = 'read-part';
    box.innerHTML = render(part.text, part.line === 0 ? { part: { line: 0, slugs } } : { part: { line: part.line, slugs }, frontmatter: false });
    target.append(box);
    if (!first) options.onPart?.(box);
  }

  // Whether the part holding a 1-based line is in.
  const holds = (line: number) => queue.length === 0 || queue[0].line >= line;

  function step(expected: number): void {
    // A reading view put away stops; showing it again writes it anew.
    if (expected !== generation || queue.length === 0 || target?.hidden) return;
    put(queue.shift()!, false);
    if (waiting && holds(waiting.line)) {
      const { ready } = waiting;
      waiting = null;
      ready();
    }
    if (queue.length) later(() => step(expected));
  }

  return {
    write(reader, text) {
      generation++;
      waiting = null;
      target = reader;
      slugs = new Slugger();
      const parts = text.length < (options.wholeBelow ?? WHOLE_BELOW) ? null : splitForReading(text, options.partSize);
      if (!parts || parts.length === 1) {
        queue = [];
        reader.innerHTML = render(text);
        return;
      }
      reader.replaceChildren();
      queue = parts;
      put(queue.shift()!, true);
      const expected = generation;
      later(() => step(expected));
    },
    ensureLine(line, ready) {
      const until = now() + budget;
      while (!holds(line) && now() < until) put(queue.shift()!, false);
      if (holds(line)) return true;
      waiting = ready ? { line, ready } : null;
      return false;
    },
    pending: () => queue.length > 0,
  };
}
