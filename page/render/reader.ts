// The reading view of a long document. The text is cut into parts at safe
// places, and the whole of it stands in the view at once as groups of empty
// boxes of about its height. The parts are rendered in slices of a few
// milliseconds between other work: those on screen first, then those near it,
// then the rest in order. Input and frames come between slices, and the engine
// lays out only the groups and parts near the screen. Every part carries its
// document lines, so `data-line` and scrolling to a line stay exact; heading
// anchors end as a whole render names them, whatever order the parts came in.

import { renderMarkdown, renderMarkdownInto, sanitizedId, slugify, Slugger, type RenderOptions } from './markdown';

/** Below this a document is rendered in one go. */
export const WHOLE_BELOW = 32 * 1024;
/** A part ends at the first safe place after this many characters. */
export const PART_SIZE = 4 * 1024;
/**
 * What one part should cost to render, in ms: the reading view cuts its parts
 * to this from what rendering has cost so far, as engines differ several times over.
 */
export const PART_MS = 3;
/** How long one slice of background rendering may take, in ms. */
export const SLICE_MS = 6;

export interface Part {
  text: string;
  /** The document line (0-based) the part starts on. */
  line: number;
  /** How many lines it holds: with its length, what its first height is guessed from. */
  lines: number;
}

// Constructs whose meaning reaches across blank lines or across the whole
// document, at the start of a line: with any of them the document is rendered
// whole, as it must be. (Searched for after a line break, which engines find
// faster than a line start.)
const WHOLE_ONLY = ' {0,3}(?:\\[[^\\]\\n]+\\]:|<(?:pre|script|style|textarea|!--))';
const WHOLE_ONLY_FIRST = new RegExp(`^${WHOLE_ONLY}`, 'i');
const WHOLE_ONLY_LATER = new RegExp(`[\\n\\r\\u2028\\u2029]${WHOLE_ONLY}`, 'i');

// A fence opens on a line of up to three spaces and three or more backticks
// or tildes, whatever follows; it closes on a line holding nothing but a run of
// its character at least as long, after up to three spaces.
const FENCE_OPEN = /(?:^|\n) {0,3}(`{3,}|~{3,})/g;
const FENCE_CLOSE: Record<string, RegExp> = {
  '`': /\n {0,3}(`{3,})[^\S\n]*(?=\n|$)/g,
  '~': /\n {0,3}(~{3,})[^\S\n]*(?=\n|$)/g,
};
// A blank line: white space only, as String.prototype.trim sees it.
const BLANK_LINE = /\n[^\S\n]*\n/g;
const BLANK_FIRST_LINE = /^[^\S\n]*\n/;
// A line after a blank line that begins at the margin with ordinary text or a
// heading closes every open list, quote and code block, so a part may start there.
const FRESH = /#|[\p{L}\p{N}]/uy;
const ORDERED = /\d{1,9}[.)](?:[ \t\n]|$)/y;

const startOf = (m: RegExpExecArray) => (m[0].startsWith('\n') ? m.index + 1 : m.index);

function linesIn(text: string, from: number, to: number): number {
  let count = 0;
  for (let at = text.indexOf('\n', from); at >= 0 && at < to; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

/**
 * The document cut into parts at safe places, or null when it must be
 * rendered whole. The text is searched for the lines that matter (fences,
 * blank lines past the part size) rather than read line by line, so that a
 * long document is cut in a few milliseconds.
 */
export function splitForReading(text: string, partSize = PART_SIZE): Part[] | null {
  if (WHOLE_ONLY_FIRST.test(text) || WHOLE_ONLY_LATER.test(text)) return null;
  const parts: Part[] = [];
  let partStart = 0;
  let partLine = 0;
  const cut = (at: number) => {
    const lines = linesIn(text, partStart, at);
    parts.push({ text: text.slice(partStart, at), line: partLine, lines });
    partStart = at;
    partLine += lines;
  };
  const fresh = (at: number) => {
    FRESH.lastIndex = at;
    ORDERED.lastIndex = at;
    return at - partStart >= partSize && FRESH.test(text) && !ORDERED.test(text);
  };
  // `at` starts a line outside every fence; the search goes on from there.
  let at = 0;
  const first = BLANK_FIRST_LINE.exec(text)?.[0].length ?? -1;
  let open: RegExpExecArray | null = null;
  let fence = -1;
  // The next blank line found, kept while the search has not passed it; so
  // that neither search goes over the same text twice.
  let blankAt = -1;
  let blankEnd = -1;
  for (;;) {
    // The next fence, searched for again only once passed.
    if (fence < at) {
      FENCE_OPEN.lastIndex = Math.max(at - 1, 0);
      open = FENCE_OPEN.exec(text);
      fence = open ? startOf(open) : text.length + 1;
    }
    // The first line at least a part's size on, after a blank line, before the fence.
    let from = Math.max(at - 1, text.lastIndexOf('\n', partStart + partSize - 2), 0);
    let found = at === 0 && first > 0 && first < fence && fresh(first) ? first : -1;
    while (found < 0) {
      if (blankAt < from) {
        BLANK_LINE.lastIndex = from;
        const blank = BLANK_LINE.exec(text);
        blankAt = blank ? blank.index : Infinity;
        blankEnd = blank ? blank.index + blank[0].length : Infinity;
      }
      if (blankEnd >= fence) break;
      if (fresh(blankEnd)) found = blankEnd;
      // The blank line's end may begin the next one.
      from = blankEnd - 1;
    }
    if (found >= 0) {
      cut(found);
      at = found;
      continue;
    }
    if (!open) break;
    const close = FENCE_CLOSE[open[1][0]];
    close.lastIndex = text.indexOf('\n', fence);
    let closing: RegExpExecArray | null = null;
    while (close.lastIndex >= 0 && (closing = close.exec(text)) && closing[1].length < open[1].length) closing = null;
    if (!closing) break;
    const end = text.indexOf('\n', startOf(closing));
    if (end < 0) break;
    at = end + 1;
  }
  parts.push({ text: text.slice(partStart), line: partLine, lines: linesIn(text, partStart, text.length) + 1 });
  return parts;
}

export interface ProgressiveReader {
  /**
   * Shows the text: a short one at once, a long one as boxes that fill in
   * slices, those on screen before the page is next drawn.
   */
  write(reader: HTMLElement, text: string): void;
  /**
   * Renders the part holding this 1-based line at once, whatever comes before
   * it, and gives whether it is in: always, as one part never waits for
   * another (`ready` is kept for callers that can wait).
   */
  ensureLine(line: number, ready?: () => void): boolean;
  /** Whether parts are still to come. */
  pending(): boolean;
}

export interface ProgressiveOptions {
  /** Renders with this instead of straight into the boxes. */
  render?: typeof renderMarkdown;
  /** Runs for every part put in, in a task of its own after it (pictures, code colours). */
  onPart?(element: HTMLElement): void;
  /** Queues the next slice; a message to the page by default, as nested timers are slowed down. */
  later?(run: () => void): void;
  wholeBelow?: number;
  partSize?: number;
  /** How many parts share a group. */
  groupSize?: number;
  /** How long one slice may take, in ms. */
  sliceMs?: number;
  now?(): number;
}

// Tasks in order through one message channel: they run as soon as the page is
// free, without the minimum delay nested timers get.
let channel: MessageChannel | undefined;
const tasks: (() => void)[] = [];

/** Queues a task: the default way slices are queued. */
export function nextTask(run: () => void): void {
  if (typeof MessageChannel !== 'function') {
    setTimeout(run, 0);
    return;
  }
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => tasks.shift()?.();
  }
  tasks.push(run);
  channel.port2.postMessage(null);
}

// Anchor names for a part rendered before the parts above it: its headings are
// marked and their texts noted, to be named once everything above is in.
class NotedSlugs extends Slugger {
  readonly texts: string[] = [];

  constructor(private readonly mark: string) {
    super();
  }

  override take(text: string): string {
    if (!slugify(text)) return '';
    return this.mark + (this.texts.push(text) - 1);
  }
}

function nameAnchor(heading: Element, slug: string): void {
  const id = sanitizedId(slug);
  if (id === null) heading.removeAttribute('id');
  else heading.id = id;
}

// Heights: an empty box stands for its part with a height guessed from its
// text, and a rendered one keeps the guess as its size while the engine skips
// it. The guess is corrected by the parts laid out so far (`scale`, kept for
// the next document too).
interface Metrics {
  perChar: number;
  perLine: number;
}

let scale = 1;
const measured = { guessed: 0, real: 0 };
// What rendering has cost lately, time and characters decaying alike, so that
// a small part's share of fixed costs weighs as little as the part: a guess of
// 1 ms per 1,000 characters until parts have been rendered.
const spent = { ms: 1, chars: 1000 };
const costPerChar = () => spent.ms / spent.chars;
const partSizeFor = (cost: number) => Math.round(Math.min(16 * 1024, Math.max(1024, PART_MS / cost)));

function metricsOf(reader: HTMLElement): Metrics {
  const style = getComputedStyle(reader);
  const font = parseFloat(style.fontSize) || 18;
  const lineHeight = parseFloat(style.lineHeight) || font * 1.6;
  const width = reader.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  // About half an em for an average character of running text.
  const perRow = Math.max(20, (width > 0 ? width : 700) / (font * 0.5));
  // A line ends part-way along its last row, half a row on average; a blank
  // line stands for the space between blocks, about as much.
  return { perChar: lineHeight / perRow, perLine: lineHeight / 2 };
}

const guess = (part: Part, m: Metrics) => part.text.length * m.perChar + part.lines * m.perLine;

const px = (n: number) => `${Math.max(1, Math.round(n))}px`;

/** How many parts share a group: the engine looks at groups, and at the parts of a group near the screen only. */
export const GROUP_SIZE = 32;

function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

interface Reading {
  target: HTMLElement;
  text: string;
  parts: Part[];
  /** Each part's box, made with the rest of its group when the group is first needed. */
  boxes: (HTMLElement | undefined)[];
  groups: HTMLElement[];
  /** The number of each part by its box; groups stand below zero (-1 the first). */
  index: Map<Element, number>;
  /** Per part: 0 still to come, 1 in, 2 in and its real height learnt from. */
  done: Uint8Array;
  left: number;
  /** Each part's height guessed from its text before correction, and the height its box stands at. */
  guesses: Float64Array;
  heights: Float64Array;
  /** Parts before this are in and have their final anchor names. */
  settled: number;
  slugs: Slugger;
  mark: string;
  noted: Map<number, { headings: Element[]; texts: string[] }>;
  /** Parts in or near the visible area, and where the sweep through the rest stands. */
  near: Set<number>;
  cursor: number;
  scroller: HTMLElement | null;
  /** Kept while the text is shown: parts laid out for the first time still take their real height. */
  observers: { disconnect(): void }[];
  resizes: ResizeObserver | null;
  /** The sizes of parts and groups as last laid out (or guessed), and the space above the first. */
  sizes: Float64Array;
  groupSizes: Float64Array;
  padding: number;
  /** Parts put in whose enhancement is still to be handed over. */
  fresh: HTMLElement[];
}

export function progressiveReader(options: ProgressiveOptions = {}): ProgressiveReader {
  const later = options.later ?? nextTask;
  const now = options.now ?? (() => performance.now());
  const sliceMs = options.sliceMs ?? SLICE_MS;
  const GROUP = options.groupSize ?? GROUP_SIZE;
  let current: Reading | null = null;
  // What the view shows: its text and its top-level nodes, to know it untouched.
  let shown: { reader: HTMLElement; text: string; nodes: readonly Node[] } | null = null;

  function fill(box: HTMLElement, text: string, renderOptions: RenderOptions): void {
    if (options.render) box.innerHTML = options.render(text, renderOptions);
    else renderMarkdownInto(box, text, renderOptions);
  }

  function put(r: Reading, i: number): void {
    const part = r.parts[i];
    const box = boxAt(r, i);
    const inOrder = i === r.settled;
    const slugs = inOrder ? r.slugs : new NotedSlugs(r.mark);
    const start = now();
    fill(
      box,
      part.text,
      i === 0 ? { part: { line: part.line, slugs } } : { part: { line: part.line, slugs }, frontmatter: false },
    );
    spent.ms = 0.8 * spent.ms + (now() - start);
    spent.chars = 0.8 * spent.chars + part.text.length;
    // From now on its guessed height is only its size while the engine skips it.
    box.style.height = '';
    r.done[i] = 1;
    r.left--;
    if (slugs instanceof NotedSlugs && slugs.texts.length) {
      const headings: Element[] = [];
      for (const el of box.querySelectorAll('[id]')) {
        const at = el.id.indexOf(r.mark);
        if (at >= 0) headings[Number(el.id.slice(at + r.mark.length))] = el;
      }
      // Named for now as if no part came before; renamed when they have.
      const alone = new Slugger();
      slugs.texts.forEach((text, k) => nameAnchor(headings[k], alone.take(text)));
      r.noted.set(i, { headings, texts: slugs.texts });
    }
    settle(r);
    r.fresh.push(box);
  }

  function settle(r: Reading): void {
    while (r.settled < r.parts.length && r.done[r.settled]) {
      const noted = r.noted.get(r.settled);
      if (noted) {
        noted.texts.forEach((text, k) => nameAnchor(noted.headings[k], r.slugs.take(text)));
        r.noted.delete(r.settled);
      }
      r.settled++;
    }
  }

  // Each part's enhancement runs in a task of its own, so that no task grows long.
  function handOver(r: Reading): void {
    if (!options.onPart) return;
    for (const box of r.fresh.splice(0)) {
      later(() => {
        if (r === current) options.onPart!(box);
      });
    }
  }

  function next(r: Reading): number {
    let best = -1;
    if (r.near.size) {
      let low = Infinity;
      let high = -1;
      for (const i of r.near) {
        low = Math.min(low, i);
        high = Math.max(high, i);
      }
      const middle = (low + high) / 2;
      for (const i of r.near) if (!r.done[i] && (best < 0 || Math.abs(i - middle) < Math.abs(best - middle))) best = i;
      if (best >= 0) return best;
    }
    while (r.cursor < r.parts.length && r.done[r.cursor]) r.cursor++;
    return r.cursor < r.parts.length ? r.cursor : -1;
  }

  function slice(r: Reading): void {
    // A reading view put away or written anew stops; showing it again writes it anew.
    if (r !== current || r.left === 0 || r.target.hidden) return;
    const start = now();
    for (let first = true; ; first = false) {
      const i = next(r);
      if (i < 0) break;
      if (!first && now() - start + costPerChar() * r.parts[i].text.length > sliceMs) break;
      put(r, i);
    }
    handOver(r);
    if (r.left > 0) later(() => slice(r));
  }

  // The first and last of the elements that the visible area shows, found by
  // position (they stand in document order); null without layout.
  function onScreen(
    elements: readonly Element[],
    from: number,
    to: number,
    top: number,
    bottom: number,
  ): [number, number] | null {
    let low = from;
    let high = to;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (elements[mid].getBoundingClientRect().bottom > top) high = mid;
      else low = mid + 1;
    }
    if (low === to || !(elements[low].getBoundingClientRect().top < bottom)) return null;
    let last = low;
    while (last + 1 < to && elements[last + 1].getBoundingClientRect().top < bottom) last++;
    return [low, last];
  }

  // The parts the visible area shows: groups first, so that only the groups
  // on screen are laid out.
  function visible(r: Reading): [number, number] | null {
    const view = r.scroller?.getBoundingClientRect();
    const top = Math.max(view?.top ?? 0, 0);
    const bottom = Math.min(view?.bottom ?? innerHeight, innerHeight);
    if (!(bottom > top)) return null;
    const groups = onScreen(r.groups, 0, r.groups.length, top, bottom);
    if (!groups) return null;
    const inGroup = (g: number) => {
      boxAt(r, g * GROUP);
      return onScreen(r.boxes as HTMLElement[], g * GROUP, Math.min(r.parts.length, (g + 1) * GROUP), top, bottom);
    };
    const from = inGroup(groups[0]);
    const to = inGroup(groups[1]);
    return from && to ? [from[0], to[1]] : null;
  }

  // Before the page is next drawn: the parts on screen, by position once the
  // caller has scrolled (to a line, say); the first part when there is no layout.
  function firstScreen(r: Reading): void {
    if (r !== current || r.target.hidden) return;
    for (let round = 0; round < 4; round++) {
      const range = visible(r);
      if (!range) {
        if (round === 0 && !r.done.includes(1)) put(r, 0);
        break;
      }
      let added = false;
      for (let i = range[0]; i <= range[1]; i++) {
        r.near.add(i);
        if (!r.done[i]) {
          put(r, i);
          added = true;
        }
      }
      if (!added) break;
    }
    handOver(r);
  }

  function observe(r: Reading): void {
    r.scroller = scrollerOf(r.target);
    // A box is near the visible area when the engine stops skipping it (the
    // event does not bubble: it is caught on its way down).
    const near = (event: Event) => {
      const i = r.index.get(event.target as Element);
      if (i === undefined || i < 0 || r !== current) return;
      if ((event as Event & { skipped: boolean }).skipped) {
        r.near.delete(i);
      } else {
        r.near.add(i);
      }
    };
    r.target.addEventListener('contentvisibilityautostatechange', near, { capture: true });
    r.observers.push({
      disconnect: () => r.target.removeEventListener('contentvisibilityautostatechange', near, { capture: true }),
    });
    if (typeof ResizeObserver !== 'function') return;
    // Engines without scroll anchoring (WebKit) would move the text being read
    // whenever a part above it takes its real height. The view keeps in place
    // the first part whose top it shows (or the one covering it all), using the
    // sizes seen before the change: what changed above it is scrolled away.
    const anchoring = CSS.supports('overflow-anchor', 'auto');
    const scroller = r.scroller ?? document.scrollingElement;
    const ro = new ResizeObserver((entries) => {
      if (r !== current || r.target.hidden) return;
      const anchor = anchoring || !scroller ? -1 : anchored(r);
      let shift = 0;
      for (const entry of entries) {
        const height = entry.borderBoxSize?.[0]?.blockSize ?? (entry.target as HTMLElement).offsetHeight;
        const i = r.index.get(entry.target);
        if (i === undefined) continue;
        if (i < 0) {
          const g = -i - 1;
          if (anchor >= 0 && g < Math.floor(anchor / GROUP)) shift += height - r.groupSizes[g];
          r.groupSizes[g] = height;
          continue;
        }
        if (anchor >= 0 && i < anchor && Math.floor(i / GROUP) === Math.floor(anchor / GROUP))
          shift += height - r.sizes[i];
        r.sizes[i] = height;
        if (r.done[i] === 1 && Math.abs(height - r.heights[i]) > 1) learn(r, i, height);
      }
      if (shift && scroller) scroller.scrollTop += shift;
    });
    for (const group of r.groups) ro.observe(group);
    for (const box of r.boxes) if (box) ro.observe(box);
    r.resizes = ro;
    r.observers.push(ro);
  }

  // The part the view keeps in place, from the sizes last seen.
  function anchored(r: Reading): number {
    const view = r.scroller?.getBoundingClientRect();
    const top = Math.max(view?.top ?? 0, 0);
    const bottom = view ? view.top + r.scroller!.clientHeight : innerHeight;
    let y = r.target.getBoundingClientRect().top + r.padding;
    let covering = -1;
    for (let g = 0; g < r.groups.length; g++) {
      if (y + r.groupSizes[g] <= top) {
        y += r.groupSizes[g];
        continue;
      }
      for (let i = g * GROUP; i < Math.min(r.parts.length, (g + 1) * GROUP); i++) {
        if (y >= top - 0.5) return y < bottom || covering < 0 ? i : covering;
        covering = i;
        y += r.sizes[i];
      }
    }
    return covering;
  }

  // A part laid out with its real height: guesses follow, for the boxes still
  // empty below the visible area and for the next document.
  function learn(r: Reading, i: number, height: number): void {
    r.done[i] = 2;
    measured.guessed += r.guesses[i];
    measured.real += height;
    const next = Math.min(4, Math.max(0.25, measured.real / measured.guessed));
    if (Math.abs(next - scale) / scale < 0.1) return;
    scale = next;
    // Whole groups below, so that nothing shown moves.
    const below = Math.floor(((visible(r)?.[1] ?? r.parts.length) + GROUP) / GROUP);
    for (let k = below * GROUP; k < r.parts.length; k++) {
      if (r.done[k]) continue;
      r.heights[k] = r.guesses[k] * scale;
      const box = r.boxes[k];
      if (box) sizeBox(box, r.heights[k]);
      else r.sizes[k] = r.heights[k];
    }
    for (let g = below; g < r.groups.length; g++) sizeGroup(r, g);
  }

  // A group made of its boxes takes their height; one still empty stands at their guessed sum.
  function sizeGroup(r: Reading, g: number): void {
    let sum = 0;
    for (let k = g * GROUP; k < Math.min(r.parts.length, (g + 1) * GROUP); k++) sum += r.heights[k];
    const group = r.groups[g];
    group.style.setProperty('contain-intrinsic-size', `auto ${px(sum)}`);
    if (!group.firstChild) {
      group.style.height = px(sum);
      r.groupSizes[g] = Math.max(1, Math.round(sum));
    }
  }

  // An empty box stands at its guessed height, and keeps it as its size while skipped.
  function sizeBox(box: HTMLElement, height: number): void {
    box.style.height = px(height);
    box.style.setProperty('contain-intrinsic-size', `auto ${px(height)}`);
  }

  function boxAt(r: Reading, i: number): HTMLElement {
    const made = r.boxes[i];
    if (made) return made;
    const g = Math.floor(i / GROUP);
    const group = r.groups[g];
    const doc = group.ownerDocument;
    for (let k = g * GROUP; k < Math.min(r.parts.length, (g + 1) * GROUP); k++) {
      const box = doc.createElement('div');
      box.className = 'read-part';
      sizeBox(box, r.heights[k]);
      r.boxes[k] = box;
      r.index.set(box, k);
      r.resizes?.observe(box);
    }
    group.append(...(r.boxes.slice(g * GROUP, (g + 1) * GROUP) as HTMLElement[]));
    group.style.height = '';
    return r.boxes[i]!;
  }

  function stop(r: Reading): void {
    for (const observer of r.observers) observer.disconnect();
    r.observers = [];
  }

  function holding(r: Reading, line: number): number {
    let low = 0;
    let high = r.parts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (r.parts[mid].line <= line) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  return {
    write(reader, text) {
      // The same text shown again, back from another mode: what is in stays, the rest follows.
      const untouched = (nodes: readonly Node[]) =>
        reader.childNodes.length === nodes.length && nodes.every((n, i) => n === reader.childNodes[i]);
      if (shown && shown.reader === reader && shown.text === text && untouched(shown.nodes)) {
        if (current && current.left > 0) {
          queueMicrotask(() => firstScreen(current!));
          const r = current;
          later(() => slice(r));
        }
        return;
      }
      if (current) stop(current);
      current = null;
      shown = null;
      const parts =
        text.length < (options.wholeBelow ?? WHOLE_BELOW)
          ? null
          : splitForReading(text, options.partSize ?? partSizeFor(costPerChar()));
      if (!parts || parts.length === 1) {
        fill(reader, text, {});
        shown = { reader, text, nodes: [...reader.childNodes] };
        return;
      }
      reader.replaceChildren();
      const metrics = metricsOf(reader);
      const doc = reader.ownerDocument;
      const groups: HTMLElement[] = [];
      const index = new Map<Element, number>();
      const guesses = new Float64Array(parts.length);
      const heights = new Float64Array(parts.length);
      const all = doc.createDocumentFragment();
      parts.forEach((part, i) => {
        guesses[i] = guess(part, metrics);
        heights[i] = guesses[i] * scale;
        if (i % GROUP) return;
        const group = doc.createElement('div');
        group.className = 'read-group';
        index.set(group, -groups.length - 1);
        groups.push(group);
        all.append(group);
      });
      const r: Reading = {
        target: reader,
        text,
        parts,
        boxes: new Array(parts.length),
        groups,
        index,
        guesses,
        heights,
        done: new Uint8Array(parts.length),
        left: parts.length,
        settled: 0,
        slugs: new Slugger(),
        mark: `mirn${Math.random().toString(36).slice(2)}-`,
        noted: new Map(),
        near: new Set(),
        cursor: 0,
        scroller: null,
        observers: [],
        resizes: null,
        sizes: heights.slice(),
        groupSizes: new Float64Array(groups.length),
        padding: parseFloat(getComputedStyle(reader).paddingTop) || 0,
        fresh: [],
      };
      for (let g = 0; g < groups.length; g++) sizeGroup(r, g);
      reader.append(all);
      current = r;
      shown = { reader, text, nodes: groups };
      observe(r);
      queueMicrotask(() => firstScreen(r));
      later(() => slice(r));
    },
    ensureLine(line) {
      const r = current;
      if (!r || r.left === 0) return true;
      const i = holding(r, line - 1);
      r.near.add(i);
      if (!r.done[i]) put(r, i);
      handOver(r);
      return true;
    },
    pending: () => current !== null && current.left > 0,
  };
}
