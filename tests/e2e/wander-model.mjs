// The writer who wanders, on paper: a seeded stream of the things a writer
// does at the desk, and what each should leave in the document. Plain
// functions over plain objects, so that a walk can be printed, replayed and
// cut down without a window.
//
// The text stays plain prose on purpose: letters, single spaces between
// words, no blank at a line's start, short lines. Then nothing Markdown or
// smart typing does applies, no line wraps, and every key's effect is the
// editor's plain one. A step that would leave that ground is not taken.

/** A small seeded generator (mulberry32): the same seed, the same walk. */
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A seed of its own for the n-th walk of a run. */
export const walkSeed = (seed, n) => (Math.imul(seed >>> 0, 0x9e3779b1) + Math.imul(n + 1, 0x85ebca6b)) >>> 0;

const WORDS = (
  'the a quiet river morning light we walked along old road and then paper notes garden window slowly ' +
  'letters ink page words north winter bread tea cat green house after before under over small bright ' +
  'Evening Anna Tomas kept her his story long short rain field stone bridge wrote said nothing more ' +
  'again here there almost every night until summer came back'
).split(' ');

export const MAX_LINE = 48;
const PLAIN_LINE = /^([A-Za-z/]+( [A-Za-z/]+)* ?)?$/;

/** Lines the model can follow exactly. */
export const lineIsPlain = (line) => line.length <= MAX_LINE && PLAIN_LINE.test(line);
const unplainLines = (text) => text.split('\n').filter((l) => !lineIsPlain(l)).length;

const isLetter = (c) => /^[A-Za-z/]$/.test(c ?? '');

/** A short plain text: a few lines of words, some blank lines between. */
export function plainText(random, maxLines = 5) {
  const lines = [];
  const count = 1 + Math.floor(random() * maxLines);
  for (let i = 0; i < count; i++) {
    if (i > 0 && random() < 0.25) lines.push('');
    lines.push(sentence(random, 1 + Math.floor(random() * 6)));
  }
  return lines.join('\n') + (random() < 0.6 ? '\n' : '');
}

function sentence(random, n) {
  const words = [];
  for (let i = 0; i < n; i++) words.push(WORDS[Math.floor(random() * WORDS.length)]);
  let s = words.join(' ');
  while (s.length > MAX_LINE - 4) s = s.slice(0, s.lastIndexOf(' '));
  return s;
}

// ---- the state ----

/**
 * What the window should hold: the text, the caret, the mode, whether the
 * keyboard is known to be at home (the editor in Write and Source, the
 * reading view in Read), the text on disk, and every text the editor has held
 * since its file was loaded (an undo can only go back to one of them).
 */
export function initialState(text) {
  return { text, caret: 0, mode: 'write', focus: 'home', saved: text, seen: new Set([text]) };
}

export const cloneState = (s) => ({ ...s, seen: new Set(s.seen) });

const lineStart = (text, at) => text.lastIndexOf('\n', at - 1) + 1;
const lineEnd = (text, at) => {
  const n = text.indexOf('\n', at);
  return n < 0 ? text.length : n;
};
/** 1-based line of an offset. */
export const lineOf = (text, at) => text.slice(0, at).split('\n').length;
export const lineCount = (text) => text.split('\n').length;

export const dirty = (s) => s.text !== s.saved;

// ---- the steps ----

/**
 * The surfaces a writer opens and closes: what opens each, where, and how it
 * may be closed. Keyboard focus afterwards: back at home, except where noted.
 */
export const SURFACES = {
  chip: { modes: ['write', 'read', 'source'], closes: ['escape', 'click'] },
  settings: { modes: ['write', 'read', 'source'], closes: ['escape', 'backdrop', 'button'] },
  outline: { modes: ['write', 'read', 'source'], closes: ['escape', 'again', 'click'] },
  find: { modes: ['write', 'source'], closes: ['escape', 'button'] },
  link: { modes: ['write', 'source'], closes: ['escape', 'button'] },
  insert: { modes: ['write', 'source'], closes: ['escape', 'click'] },
  table: { modes: ['write', 'source'], closes: ['escape', 'click'] },
  focus: { modes: ['write', 'read', 'source'], closes: ['escape'] },
  shortcuts: { modes: ['write', 'read', 'source'], closes: ['escape', 'button'] },
  about: { modes: ['write', 'read', 'source'], closes: ['escape', 'button'] },
  versions: { modes: ['write', 'read', 'source'], closes: ['escape', 'button'] },
  menu: { modes: ['write', 'read', 'source'], closes: ['escape'] },
};

/** Where a click in the text at an offset lands: the offset, kept inside the text. */
export const clickOffset = (s, at) => Math.min(Math.max(0, at), s.text.length);

/** Whether the keyboard reaches the text's owner now, so that keys may be pressed. */
const keysGo = (s) => s.focus === 'home';

/**
 * What a step does to the state, or null when it cannot be taken in it (a
 * replayed walk skips such steps). `expect` tells the checks what is certain:
 * the caret, or only its line after Up and Down, or nothing after an undo.
 */
export function apply(s0, step) {
  const s = cloneState(s0);
  const read = s.mode === 'read';
  const expect = { caret: 'exact' };
  const typeAt = (insert) => {
    s.text = s.text.slice(0, s.caret) + insert + s.text.slice(s.caret);
    s.caret += insert.length;
    s.seen.add(s.text);
  };
  switch (step.do) {
    case 'type': {
      if (!keysGo(s)) return null;
      if (read) break;
      // Every letter is its own change: an undo may stop after any of them.
      for (const ch of step.text) typeAt(ch);
      break;
    }
    case 'key': {
      if (!keysGo(s)) return null;
      if (read) break;
      const { text, caret } = s;
      switch (step.key) {
        case 'BackSpace':
          if (caret > 0) {
            s.text = text.slice(0, caret - 1) + text.slice(caret);
            s.caret = caret - 1;
          }
          break;
        case 'Delete':
          if (caret < text.length) s.text = text.slice(0, caret) + text.slice(caret + 1);
          break;
        case 'Left':
          s.caret = Math.max(0, caret - 1);
          break;
        case 'Right':
          s.caret = Math.min(text.length, caret + 1);
          break;
        case 'Home':
          s.caret = lineStart(text, caret);
          break;
        case 'End':
          s.caret = lineEnd(text, caret);
          break;
        case 'ctrl+Home':
          s.caret = 0;
          break;
        case 'ctrl+End':
          s.caret = text.length;
          break;
        case 'Up':
        case 'Down': {
          // The column is the editor's own, kept in pixels: only the line is certain.
          const line = lineOf(text, caret);
          const up = step.key === 'Up';
          if (up && line === 1) s.caret = 0;
          else if (!up && line === lineCount(text)) s.caret = text.length;
          else expect.caret = { line: line + (up ? -1 : 1) };
          break;
        }
        case 'Return': {
          // A new line; the blanks after the caret go with the break.
          let to = caret;
          while (to < text.length && text[to] === ' ') to++;
          s.text = text.slice(0, caret) + '\n' + text.slice(to);
          s.caret = caret + 1;
          break;
        }
        default:
          throw new Error(`no key ${step.key}`);
      }
      s.seen.add(s.text);
      break;
    }
    case 'undo':
    case 'redo':
      if (!keysGo(s)) return null;
      // Where the editor's history groups the changes is its own affair: the
      // text is taken from the window afterwards, and must be one it held.
      if (!read) expect.caret = expect.text = 'resync';
      break;
    case 'mode':
      if (step.to !== s.mode) {
        s.mode = step.to;
        s.focus = 'home';
      }
      break;
    case 'click':
      if (!read) s.caret = clickOffset(s, step.at);
      s.focus = 'home';
      break;
    case 'save':
      s.saved = s.text;
      break;
    case 'outside': {
      // Only a clean document reloads by itself.
      if (dirty(s)) return null;
      const atEnd = s.caret === s.text.length;
      s.text = s.saved = step.text;
      s.caret = atEnd ? s.text.length : Math.min(s.caret, s.text.length);
      s.seen = new Set([s.text]);
      break;
    }
    case 'slash': {
      // Write mode only: "/" at a line's start or after a blank opens the menu.
      if (s.mode !== 'write' || !keysGo(s)) return null;
      const before = s.text.slice(lineStart(s.text, s.caret), s.caret);
      if (!(before === '' || before.endsWith(' '))) return null;
      const start = s.caret;
      for (const ch of '/' + step.query) typeAt(ch);
      if (step.then === 'table') {
        // Choosing Table takes the slash and the query out and opens the picker.
        s.text = s.text.slice(0, start) + s.text.slice(s.caret);
        s.caret = start;
      } else if (step.then === 'click') {
        // A click elsewhere closes the menu and leaves what was typed.
        s.caret = clickOffset(s, step.at);
      } else {
        // Escape closes the menu; Backspace takes the slash and the query out again.
        for (let i = 0; i <= step.query.length; i++) {
          s.text = s.text.slice(0, s.caret - 1) + s.text.slice(s.caret);
          s.caret--;
          s.seen.add(s.text);
        }
      }
      s.seen.add(s.text);
      break;
    }
    case 'surface': {
      const surface = SURFACES[step.what];
      if (!surface || !surface.modes.includes(s.mode)) return null;
      if (step.what === 'insert' || step.what === 'table' || step.what === 'link' || step.what === 'find') {
        if (!keysGo(s)) return null;
      }
      if (step.close === 'click') {
        if (!read) s.caret = clickOffset(s, step.at);
        s.focus = 'home';
      } else if (step.what === 'chip' && step.close === 'escape') {
        // Escape gives the keyboard to the chip or to the page: either is
        // fair, so the writer clicks back into the text before typing on.
        s.focus = s.focus === 'home' ? 'unsure' : s.focus;
      }
      break;
    }
    default:
      throw new Error(`no step ${step.do}`);
  }
  // Off the plain ground the editor's own rules would start to matter; a
  // fixed case may still type something else on purpose (`loose`).
  if (!step.loose && unplainLines(s.text) > unplainLines(s0.text)) return null;
  return { state: s, expect };
}

/** The text a resynchronised state holds after an undo or redo, as the window shows it. */
export function resync(s0, text, caret) {
  const s = cloneState(s0);
  s.text = text;
  s.caret = caret;
  s.seen.add(text);
  return s;
}

// ---- the walk ----

const pick = (random, list) => list[Math.floor(random() * list.length)];

function typedText(random, s) {
  const prev = s.text[s.caret - 1];
  const next = s.text[s.caret];
  const n = 1 + Math.floor(random() * 3);
  const words = [];
  for (let i = 0; i < n; i++) words.push(pick(random, WORDS));
  let t = words.join(' ');
  if (isLetter(prev) && random() < 0.75) t = ' ' + t;
  if (isLetter(next) && random() < 0.75) t += ' ';
  else if (next !== ' ' && random() < 0.2) t += ' ';
  return t;
}

/** One step a writer might take next, with its weight; the walk takes the first that applies. */
function candidate(random, s) {
  const r = random() * 100;
  const len = s.text.length;
  if (r < 24) return { do: 'type', text: typedText(random, s) };
  if (r < 30) return { do: 'key', key: 'Return' };
  if (r < 38) return { do: 'key', key: 'BackSpace' };
  if (r < 43) return { do: 'key', key: 'Delete' };
  if (r < 53) return { do: 'key', key: pick(random, ['Left', 'Right', 'Left', 'Right', 'Up', 'Down', 'Home', 'End', 'ctrl+Home', 'ctrl+End']) };
  if (r < 58) return { do: 'click', at: Math.floor(random() * (len + 1)) };
  if (r < 62) return { do: random() < 0.65 ? 'undo' : 'redo' };
  if (r < 70) return { do: 'mode', to: pick(random, ['write', 'read', 'source', 'write', 'read']) };
  if (r < 84) {
    const what = pick(random, Object.keys(SURFACES));
    const close = pick(random, SURFACES[what].closes);
    const step = { do: 'surface', what, close };
    if (close === 'click') step.at = Math.floor(random() * (len + 1));
    if (what === 'menu') {
      step.open = pick(random, ['F10', 'alt+f', 'alt+e', 'alt+o', 'alt+i', 'alt+v', 'alt+h']);
      step.moves = Array.from({ length: Math.floor(random() * 3) }, () => pick(random, ['Left', 'Right', 'Down']));
    }
    if (what === 'focus') step.by = pick(random, ['keys', 'button']);
    if (what === 'chip' || what === 'insert' || what === 'table') step.by = 'mouse';
    return step;
  }
  if (r < 88) {
    const then = pick(random, ['escape', 'escape', 'table', 'click']);
    if (then === 'table') return { do: 'slash', query: 'table', then };
    const step = { do: 'slash', query: pick(random, ['', '', 'h', 'ta', 'quo']), then };
    if (then === 'click') step.at = Math.floor(random() * (len + 1));
    return step;
  }
  if (r < 95) return { do: 'save' };
  return { do: 'outside', text: plainText(random), how: random() < 0.5 ? 'rename' : 'rewrite' };
}

/**
 * The next step of a walk from a state: candidates are drawn until one
 * applies. A writer whose keyboard went astray clicks back into the text.
 */
export function nextStep(random, s) {
  if (s.focus !== 'home' && random() < 0.7) return { do: 'click', at: Math.floor(random() * (s.text.length + 1)) };
  for (let tries = 0; tries < 50; tries++) {
    const step = candidate(random, s);
    // An outside change needs a clean document: the writer saves first.
    if (step.do === 'outside' && dirty(s)) return { do: 'save' };
    if (apply(s, step)) return step;
  }
  return { do: 'mode', to: s.mode === 'read' ? 'write' : 'read' };
}

/** One line for a step, as a writer would tell it. */
export function describe(step) {
  switch (step.do) {
    case 'type':
      return `type ${JSON.stringify(step.text)}`;
    case 'key':
      return `key ${step.key}`;
    case 'undo':
      return 'Ctrl+Z';
    case 'redo':
      return 'Ctrl+Y';
    case 'mode':
      return `Ctrl+${{ write: 1, read: 2, source: 3 }[step.to]} (${step.to})`;
    case 'click':
      return `click in the text at ${step.at}`;
    case 'save':
      return 'Ctrl+S';
    case 'outside':
      return `another program rewrites the file (${step.how}) with ${JSON.stringify(step.text)}`;
    case 'slash':
      return `type "/${step.query}" for the slash menu, then ${{
        table: 'Enter on Table and Escape from the picker',
        click: `a click in the text at ${step.at}`,
        escape: 'Escape and Backspace it away',
      }[step.then]}`;
    case 'surface': {
      const open = step.what === 'menu' ? `native menu by ${step.open}${step.moves.length ? ' then ' + step.moves.join(' ') : ''}` : step.what;
      const how = step.close === 'click' ? `a click in the text at ${step.at}` : step.close;
      return `open ${open}${step.by ? ` (${step.by})` : ''}, close by ${how}`;
    }
    default:
      return JSON.stringify(step);
  }
}
