// A writer who wanders: seeded random walks of what a writer does at the desk
// (typing, the editing keys, the modes, every popover, panel, dialog and
// menu opened and closed again, saving, another program rewriting the file),
// done with real X keys and clicks under a window manager. After every step
// the window's text must be what the model says, the keyboard and the web
// view's hidden caret where the writer is, and after every save the file's
// bytes. A failing walk is cut down to the shortest sequence that
// still fails, each try in a fresh window.
//
// Undo and redo are not modelled: where the editor's history groups changes
// is its own affair. After Ctrl+Z or Ctrl+Y in Write or Source mode the model
// takes the text from the window, which must be a text the document held
// since its file was loaded; in Read mode they must change nothing.
//
// MIRN_WANDER_SEED, MIRN_WANDER_STEPS: the walk (make soak SEED=… STEPS=…).
// MIRN_WANDER_WALK: steps in one window before a fresh one (default 200).
// MIRN_WANDER_SHRINK_SECONDS, MIRN_WANDER_SHRINK_TOTAL: seconds for cutting one
// failure down, and all of them in the run.
// MIRN_WANDER_CASE: a printed case ({"text":…,"steps":[…]}) to replay alone.
// MIRN_ONLY: only the checks whose names contain it.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, runChecks, sleep, waitFor } from './webdriver.mjs';
import { callHost, click, focusWindow, geometry, keys, mirnPid, startWindowManager, windowNamed, xdo } from './desktop.mjs';
import {
  SURFACES,
  apply,
  describe,
  dirty,
  initialState,
  lineOf,
  mulberry32,
  nextStep,
  plainText,
  resync,
  walkSeed,
} from './wander-model.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'wander');
mkdirSync(docs, { recursive: true });

const number = (name, fallback) => {
  const v = process.env[name];
  if (v === undefined || v === '') return fallback;
  const n = Number(v);
  if (!Number.isFinite(n) || n < 0) throw new Error(`${name}=${v} is not a number`);
  return n;
};
const SEED = number('MIRN_WANDER_SEED', 20270103) >>> 0;
const STEPS = number('MIRN_WANDER_STEPS', 200);
const WALK = Math.max(1, number('MIRN_WANDER_WALK', 200));
// Cutting down: seconds for one failure, and for the whole run.
const SHRINK_SECONDS = number('MIRN_WANDER_SHRINK_SECONDS', 60);
const SHRINK_TOTAL = number('MIRN_WANDER_SHRINK_TOTAL', 90);
let shrinkLeft = SHRINK_TOTAL * 1000;

let driver = null;
let window = null;
let file = null;
let runs = 0;

const page = (script, ...args) => driver.execute(script, args);
// As desktop.mjs types, but a text may start with a dash.
const type = (text) => xdo('type', '--clearmodifiers', '--delay', '30', '--', text);
const TRACE = !!process.env.MIRN_WANDER_TRACE;
const bytes = () => readFileSync(file, 'utf8');

/** A fault the window showed: which check, at which step, and what it saw. */
class Fault extends Error {
  constructor(kind, message) {
    super(message);
    this.kind = kind;
  }
}
const fault = (kind, message) => {
  throw new Fault(kind, message);
};

// ---- the window ----

// As deskSession does, but without waiting for the single-instance socket to
// go: an ended Mirn leaves it behind, and the next one starts fine beside it.
async function stopWindow() {
  const ending = driver;
  driver = null;
  if (!ending) return;
  await ending.quit().catch(() => {});
  await waitFor('Mirn to end', () => !mirnPid(binary), 10000).catch(() => {});
  const left = mirnPid(binary);
  if (left) process.kill(left, 'SIGKILL');
  await waitFor('no Mirn running', () => !mirnPid(binary), 10000);
}

async function freshWindow(text) {
  await stopWindow();
  file = path.join(docs, `walk-${++runs}.md`);
  writeFileSync(file, text);
  // Folders of its own for each Mirn: the last one's unsaved text would
  // otherwise come back as a draft in a window of its own.
  for (const [name, sub] of [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache']]) {
    process.env[name] = path.join(scratch, 'runs', String(runs), sub);
    mkdirSync(process.env[name], { recursive: true });
  }
  driver = await Driver.start();
  await driver.launch(binary, [file]);
  await waitFor('the booted page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 20000);
  window = await windowNamed(path.basename(file));
  await focusWindow(window);
  // The menu bar comes a moment after the window and moves the page down.
  await waitFor('the menu bar above the page', async () => (await above()) >= 16, 5000);
  // Each press of the right Shift key the page sees is counted: a press after
  // a step's keys is seen only once every key before it has been handled.
  // (Typed capitals come with the left one.)
  await page(`window.__wanderShifts = 0;
    addEventListener('keydown', (e) => { if (e.code === 'ShiftRight') window.__wanderShifts++; }, true);`);
  lastClick = 0;
}

async function settle() {
  const before = await page(`return window.__wanderShifts`);
  keys('Shift_R');
  const ok = await driver.executeAsync(`const [before, done] = arguments; const t0 = performance.now();
    (function poll() {
      if (window.__wanderShifts > before) requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      else if (performance.now() - t0 > 5000) done(false);
      else setTimeout(poll, 10);
    })();`, [before]);
  if (!ok) fault('keyboard', 'a press of Shift did not reach the page within 5 s');
}

const SNAPSHOT = `const v = window.__mirn.editor(); const sel = v.state.selection.main; const a = document.activeElement;
  const mode = document.body.dataset.mode;
  const home = mode === 'read' ? document.getElementById('reader') : v.contentDOM;
  return { raw: window.__mirn.raw(), head: sel.head, anchor: sel.anchor, mode, title: document.title,
    atHome: !!a && home.contains(a), active: a ? (a.id || a.className || a.tagName) : 'none', windowFocused: document.hasFocus(),
    busy: document.getElementById('save-state')?.textContent === 'Working…' }`;
const snapshot = () => page(SNAPSHOT);

/** The last lines Mirn and WebKit wrote to the display session's log, for a crash. */
function logTail() {
  try {
    const lines = readFileSync(path.join(scratch, 'session.log'), 'utf8').split('\n')
      .filter((l) => l && !/RemoteInspector|portal|dbus-daemon/.test(l));
    return JSON.stringify(lines.slice(-8).join(' | '));
  } catch {
    return '(no log)';
  }
}

const shown = (s) => JSON.stringify(s.length > 200 ? s.slice(0, 200) + '…' : s);

// Two clicks in a row would be a double click, which selects a word.
let lastClick = 0;
async function clickAt(x, y) {
  const wait = lastClick + 700 - Date.now();
  if (wait > 0) await sleep(wait);
  click(window, x, y);
  lastClick = Date.now();
}

/** The height of the menu bar above the page, in window pixels. */
async function above() {
  const inner = await page(`return innerHeight`);
  return geometry(window).height - inner;
}

async function clickElement(selector, text = '') {
  const r = await page(`const [selector, text] = arguments;
    const el = [...document.querySelectorAll(selector)].find((e) => !text || e.textContent.trim().startsWith(text));
    if (!el) return null;
    const b = el.getBoundingClientRect();
    return b.width > 0 && b.height > 0 ? { x: b.left + b.width / 2, y: b.top + b.height / 2 } : null;`, selector, text);
  if (!r) fault('surface', `nothing to click at ${selector}${text ? ` "${text}"` : ''}`);
  await clickAt(Math.round(r.x), Math.round(r.y + (await above())));
}

/**
 * A click in the text at an offset (Write, Source), or in the reading view
 * (Read). Where a menu or popover covers that place the nearest offset in
 * sight is taken instead: the click is meant for the text. Gives the offset.
 */
async function clickInText(state, at) {
  if (state.mode === 'read') {
    const r = await page(`const reader = document.getElementById('reader'); const b = reader.getBoundingClientRect();
      for (let y = b.top + 12; y < b.bottom - 4; y += 16)
        for (let x = b.left + 24; x < b.right - 4; x += 48) {
          const hit = document.elementFromPoint(x, y);
          if (hit && reader.contains(hit) && !hit.closest('a, button, input')) return { x, y };
        }
      return null;`);
    if (!r) fault('click', 'no place in the reading view is free to click');
    await clickAt(Math.round(r.x), Math.round(r.y + (await above())));
    return null;
  }
  const target = Math.min(at, state.text.length);
  // The offsets by distance from the target, each with its place if it is
  // on screen and nothing covers it.
  const where = () => page(`const [target] = arguments; const v = window.__mirn.editor(); const len = v.state.doc.length;
    const area = document.getElementById('page').getBoundingClientRect();
    let seen = null;
    for (let d = 0; d <= len; d++)
      for (const at of d ? [target - d, target + d] : [target]) {
        if (at < 0 || at > len) continue;
        const c = v.coordsAtPos(at);
        if (!c) continue;
        const x = Math.round(c.left), y = Math.round((c.top + c.bottom) / 2);
        seen ??= y;
        if (c.top < area.top || c.bottom > area.bottom) continue;
        const hit = document.elementFromPoint(x, y);
        if (hit && v.contentDOM.contains(hit)) return { at, x, y };
      }
    return { at: null, y: seen, middle: (area.top + area.bottom) / 2 };`, target);
  let c = await where();
  // Nothing in sight: the wheel brings the text in, as a writer would scroll.
  for (let i = 0; i < 30 && c.at === null && c.y !== null; i++) {
    const r = await page(`const r = document.getElementById('page').getBoundingClientRect(); return [r.left + r.width / 2, (r.top + r.bottom) / 2]`);
    xdo('mousemove', '--window', window, Math.round(r[0]), Math.round(r[1] + (await above())));
    xdo('click', c.y > c.middle ? '5' : '4');
    await sleep(80);
    c = await where();
  }
  if (c.at === null) fault('click', `no offset near ${target} is on screen and free to click`);
  await clickAt(c.x, c.y + (await above()));
  return c.at;
}

const menuWindows = () => {
  try {
    return xdo('search', '--onlyvisible', '--class', 'mirn').split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
};

// ---- the surfaces ----

const isOpen = {
  chip: `return !!document.querySelector('.popover[aria-label="Page"]')`,
  settings: `return !!document.getElementById('settings')?.open`,
  outline: `return !!document.querySelector('.outline')`,
  find: `return !!document.querySelector('.cm-find')`,
  link: `return !!document.getElementById('link-dialog')?.open`,
  insert: `return document.getElementById('insert-button')?.getAttribute('aria-expanded') === 'true' && !!document.querySelector('.menu')`,
  table: `return !!document.getElementById('table-picker')`,
  focus: `return document.body.classList.contains('focus')`,
  shortcuts: `return !!document.getElementById('shortcuts')?.open`,
  about: `return !!document.getElementById('about')?.open`,
  slash: `return !!document.querySelector('.slash-menu')`,
  versions: `return !!document.getElementById('versions')?.open`,
};

// How many Down presses File › Versions… lies from the top of the File menu
// (the keyboard passes over separators and greyed items).
async function versionsSteps() {
  const menus = await callHost(driver, 'shell:menu_snapshot');
  const file = menus[0].items;
  const at = file.findIndex((item) => item.id === 'file.versions');
  if (at < 0) throw new Error('the File menu has no Versions…');
  return file.slice(0, at).filter((item) => item.kind !== 'separator' && item.enabled !== false).length;
}

async function waitOpen(what, open, ms = 5000) {
  const script = isOpen[what];
  await waitFor(`${what} ${open ? 'open' : 'closed'}`, async () => (await page(script)) === open, ms).catch(async () => {
    const s = await snapshot();
    fault('surface', `${what} did not ${open ? 'open' : 'close'} (mode ${s.mode}, focus on ${s.active})`);
  });
}

async function openSurface(step, state) {
  switch (step.what) {
    case 'chip':
      return clickElement('#page-chip');
    case 'settings':
      return keys('ctrl+comma');
    case 'outline':
      return keys('ctrl+shift+o');
    case 'find':
      return keys('ctrl+f');
    case 'link':
      return keys('ctrl+k');
    case 'insert':
      return clickElement('#insert-button');
    case 'table':
      await clickElement('#insert-button');
      await waitOpen('insert', true);
      return clickElement('.menu button', 'Table');
    case 'focus':
      return step.by === 'button' ? clickElement('#focus-button') : keys('ctrl+shift+f');
    case 'shortcuts':
      return keys('ctrl+slash');
    case 'versions': {
      const steps = await versionsSteps();
      const before = menuWindows();
      keys('alt+f');
      await waitFor('the File menu', () => menuWindows() > before, 3000).catch(() => fault('surface', 'Alt+F opened no menu'));
      for (let i = 0; i < steps; i++) {
        await sleep(60);
        keys('Down');
      }
      await sleep(150);
      return keys('Return');
    }
    case 'about': {
      // Help's last item, whether or not GTK opens the menu with one chosen.
      const before = menuWindows();
      keys('alt+h');
      await waitFor('the Help menu', () => menuWindows() > before, 3000).catch(() => fault('surface', 'Alt+H opened no menu'));
      await sleep(200);
      keys('Up');
      await sleep(200);
      return keys('Return');
    }
    default:
      throw new Error(`no surface ${step.what} in ${state.mode}`);
  }
}

async function closeSurface(step, state) {
  switch (step.close) {
    case 'escape':
      return keys('Escape');
    case 'click':
      return clickInText(state, step.at);
    case 'again':
      return keys('ctrl+shift+o');
    case 'backdrop': {
      // A corner of the window, off the sheet.
      const box = await page(`const r = document.getElementById('settings').getBoundingClientRect(); return [r.left, r.top]`);
      if (box[0] < 12 && box[1] < 12) fault('surface', 'the settings sheet leaves no backdrop to click');
      return clickAt(6, Math.round(6 + (await above())));
    }
    case 'button':
      return clickElement({ settings: '.set-close', link: '#link-cancel', shortcuts: '#shortcuts-close', about: '#about-close', find: '.find-close', versions: '#versions .set-close' }[step.what]);
    default:
      throw new Error(`no way to close by ${step.close}`);
  }
}

/** Runs a surface step; gives the offset a closing click went to, if one did. */
async function surfaceStep(step, state) {
  if (step.what === 'menu') {
    const before = menuWindows();
    keys(step.open);
    await waitFor('the menu', () => menuWindows() > before, 3000).catch(() => fault('surface', `${step.open} opened no menu`));
    for (const move of step.moves) {
      await sleep(150);
      keys(move);
    }
    for (let i = 0; i < 4 && menuWindows() > before; i++) {
      await sleep(150);
      keys('Escape');
      await waitFor('the menu closed', () => menuWindows() <= before, 1000).catch(() => {});
    }
    if (menuWindows() > before) fault('surface', 'Escape left the menu open');
    return;
  }
  const size = geometry(window);
  await openSurface(step, state);
  await waitOpen(step.what, true);
  await sleep(100);
  const clicked = await closeSurface(step, state);
  await waitOpen(step.what, false);
  if (step.what === 'table' || step.what === 'insert') await waitOpen('insert', false);
  if (step.what === 'focus') {
    await waitFor('the window back at its size', () => {
      const g = geometry(window);
      return g.width === size.width && g.height === size.height;
    }, 5000).catch(() => fault('surface', `the window stayed at ${JSON.stringify(geometry(window))} after focus mode, not ${JSON.stringify(size)}`));
  }
  return clicked;
}

// ---- one step, then the checks ----

async function perform(step, state, after) {
  switch (step.do) {
    case 'type':
      return type(step.text);
    case 'key':
      return keys(step.key);
    case 'undo':
      return keys('ctrl+z');
    case 'redo':
      return keys('ctrl+y');
    case 'mode': {
      keys(`ctrl+${{ write: 1, read: 2, source: 3 }[step.to]}`);
      await waitFor(`${step.to} mode`, () => page(`return document.body.dataset.mode`).then((m) => m === step.to), 5000)
        .catch(async () => {
          const s = await snapshot();
          fault('mode', `Ctrl+${{ write: 1, read: 2, source: 3 }[step.to]} did not bring ${step.to} mode (still ${s.mode}; the keyboard on ${s.active}${s.windowFocused ? '' : ', the window without it'})`);
        });
      return;
    }
    case 'click':
      return clickInText(state, step.at);
    case 'save':
      return keys('ctrl+s');
    case 'outside': {
      if (step.how === 'rename') {
        const aside = path.join(docs, `.${path.basename(file)}.new`);
        writeFileSync(aside, step.text);
        renameSync(aside, file);
      } else {
        writeFileSync(file, step.text);
      }
      await waitFor('the outside text in the window', async () => {
        const s = await snapshot();
        return s.raw === step.text && !s.busy;
      }, 10000).catch(async () => fault('text', `the window did not take the new file: it holds ${shown((await snapshot()).raw)}`));
      return;
    }
    case 'slash': {
      type('/' + step.query);
      await waitOpen('slash', true, 3000);
      if (step.then === 'click') {
        // Clamped to the text with the slash in it.
        const clicked = await clickInText(after, step.at);
        await waitOpen('slash', false, 3000);
        return clicked;
      } else if (step.then === 'table') {
        keys('Return');
        await waitOpen('table', true);
        await sleep(100);
        keys('Escape');
        await waitOpen('table', false);
      } else {
        keys('Escape');
        await waitOpen('slash', false, 3000);
        keys(...Array(step.query.length + 1).fill('BackSpace'));
      }
      return;
    }
    case 'surface':
      return surfaceStep(step, state);
    default:
      throw new Error(`no step ${step.do}`);
  }
}

/** Compares the window with the model after a step; gives the model as the window made it certain. */
async function check(step, before, after, expect) {
  await settle();
  let s = await snapshot();
  if (!s.windowFocused) fault('keyboard', `the window lost the keyboard (focus on ${s.active})`);
  if (s.mode !== after.mode) fault('mode', `the window is in ${s.mode} mode, not ${after.mode}`);
  let model = after;
  if (expect.text === 'resync') {
    if (!before.seen.has(s.raw)) fault('text', `${describe(step)} gave a text the document never held: ${shown(s.raw)}`);
    model = resync(after, s.raw, s.head);
  } else if (s.raw !== after.text) {
    // Slow typing may still be on its way.
    await waitFor('the text', async () => (s = await snapshot()).raw === after.text, 3000).catch(() => {});
    if (s.raw !== after.text) {
      fault('text', `the text is ${shown(s.raw)}, not ${shown(after.text)} (it was ${shown(before.text)}, caret ${before.caret})`);
    }
  }
  if (typeof expect.caret === 'object') {
    if (lineOf(s.raw, s.head) !== expect.caret.line) {
      fault('caret', `the caret went to line ${lineOf(s.raw, s.head)} (offset ${s.head}), not line ${expect.caret.line}`);
    }
    model = resync(model, model.text, s.head);
  } else if (s.head !== model.caret) {
    fault('caret', `the caret is at ${s.head}, not ${model.caret} (in ${shown(s.raw)})`);
  }
  if (s.anchor !== s.head) fault('caret', `a selection from ${s.anchor} to ${s.head} appeared`);
  if (step.do === 'save') {
    await waitFor('the file', () => bytes() === model.saved, 5000).catch(() =>
      fault('file', `the file holds ${shown(bytes())}, not ${shown(model.saved)}`));
  }
  const wantDirty = dirty(model);
  await waitFor('the title', async () => (await page(`return document.title`)).startsWith('● ') === wantDirty, 3000).catch(async () =>
    fault('title', `the title reads "${await page('return document.title')}" with the text ${wantDirty ? 'unsaved' : 'saved'}`));
  // A file operation may hold the keyboard a moment; it must give it back.
  if (model.focus === 'home' && !s.atHome) {
    await waitFor('the keyboard back', async () => (s = await snapshot()).atHome, 2000).catch(() =>
      fault('focus', `the keyboard is on ${s.active}, not in the ${model.mode === 'read' ? 'reading view' : 'editor'}`));
  }
  // The web view's own caret rests under the editor's drawn one, and only there.
  if (model.focus === 'home') {
    const resting = model.mode !== 'read';
    await waitFor('the hidden caret', async () => (await caretResting()) === resting, 2000).catch(() =>
      fault('caret', `the web view's own caret ${resting ? 'blinks under the editor' : 'rests in Read mode'}`));
  }
  return model;
}

const caretResting = async () => (await callHost(driver, 'shell:caret_snapshot'))?.nativeCaretResting ?? null;

/**
 * Runs steps in a fresh window from a text. `next` gives each step (a list's
 * next item, or the walk's choice); steps that cannot be taken where the
 * walk now stands are passed over. Gives the steps taken and the fault, if any.
 */
async function run(text, next, limit) {
  await freshWindow(text);
  let state = initialState(text);
  const taken = [];
  for (let i = 0; taken.length < limit; i++) {
    const step = next(state, i);
    if (!step) break;
    const applied = apply(state, step);
    if (!applied) continue;
    taken.push(step);
    try {
      const t0 = Date.now();
      const clicked = await perform(step, state, applied.state);
      // A click that had to go next to its offset puts the caret there.
      if (typeof clicked === 'number' && clicked !== applied.state.caret) {
        if (TRACE) console.log(`       (clicked at ${clicked}: ${step.at} was covered)`);
        applied.state.caret = clicked;
      }
      const t1 = Date.now();
      state = await check(step, state, applied.state, applied.expect);
      if (TRACE) console.log(`       ${String(taken.length).padStart(3)} ${t1 - t0}+${Date.now() - t1} ms  ${describe(step)}  -> ${JSON.stringify(state.text)} @${state.caret}`);
    } catch (err) {
      let f = err;
      // A window that went away mid-step is a fault of the walk too.
      if (!(err instanceof Fault)) {
        const said = String(err?.message ?? err);
        if (!/\/session\/|BadWindow|invalid session/.test(said)) throw err;
        const alive = !!mirnPid(binary);
        f = new Fault(alive ? 'page' : 'crash', `${alive ? 'the page stopped answering' : 'Mirn ended'} during the step (${said.split('\n')[0]}); the display log ends: ${logTail()}`);
      }
      return { taken, fault: { kind: f.kind, message: f.message, step: taken.length - 1, mode: state.mode } };
    }
  }
  return { taken, fault: null };
}

const replay = (text, steps) => run(text, (_s, i) => steps[i], steps.length);

const signature = (f, steps) => `${f.kind} after ${steps[f.step].do} in ${f.mode} mode`;

function printSteps(title, text, steps, f) {
  console.log(`     ${title} (${steps.length} steps) from the text ${JSON.stringify(text)}:`);
  steps.forEach((step, i) => console.log(`       ${String(i + 1).padStart(3)}. ${describe(step)}${f && i === f.step ? `   <- ${f.message}` : ''}`));
  console.log(`     as a case: MIRN_WANDER_CASE='${JSON.stringify({ text, steps }).replaceAll("'", "'\\''")}'`);
}

/**
 * Cuts a failing sequence down while time lasts: its last steps alone, then
 * dropping halves, quarters and so on down to single steps, keeping each cut
 * after which the same check still fails after the same kind of step.
 */
async function shrink(text, steps, f) {
  const want = signature(f, steps);
  const started = Date.now();
  const deadline = started + Math.min(SHRINK_SECONDS * 1000, shrinkLeft);
  let best = steps.slice(0, f.step + 1);
  let bestFault = f;
  let n = 2;
  let tries = 0;
  // Most faults need only the last few steps, which replay in moments: those first.
  for (let k = 2; k * 2 <= best.length && Date.now() < deadline; k *= 2) {
    tries++;
    const result = await replay(text, best.slice(-k));
    if (result.fault && signature(result.fault, result.taken) === want) {
      best = result.taken;
      bestFault = result.fault;
      break;
    }
  }
  while (best.length > 1 && Date.now() < deadline) {
    const size = Math.ceil(best.length / n);
    let cut = false;
    for (let at = 0; at < best.length && Date.now() < deadline; at += size) {
      const candidate = [...best.slice(0, at), ...best.slice(at + size)];
      if (!candidate.length) continue;
      tries++;
      const result = await replay(text, candidate);
      if (result.fault && signature(result.fault, result.taken) === want) {
        best = result.taken;
        bestFault = result.fault;
        n = Math.max(2, n - 1);
        cut = true;
        break;
      }
    }
    if (!cut) {
      if (size === 1) break;
      n = Math.min(best.length, n * 2);
    }
  }
  const finished = Date.now() < deadline;
  shrinkLeft -= Date.now() - started;
  return { steps: best, fault: bestFault, tries, finished };
}

async function report(text, result, label, short) {
  const f = result.fault;
  console.log(`     ${label}: ${f.message}`);
  console.log(`     at step ${f.step + 1}: ${describe(result.taken[f.step])}`);
  printSteps('the steps so far', text, result.taken, f);
  if (result.taken.length > (short ?? 1) && SHRINK_SECONDS > 0 && shrinkLeft > 0) {
    const started = Date.now();
    const cut = await shrink(text, result.taken, f);
    const time = Math.round((Date.now() - started) / 1000);
    printSteps(`the shortest sequence found that still fails (${cut.tries} replays in ${time} s${cut.finished ? '' : ', cut short by the time limit'})`,
      text, cut.steps, cut.fault);
    return cut;
  }
  return { steps: result.taken, fault: f };
}

// ---- fixed cases: short sequences that once went wrong, run first ----

/** Every surface that a mode offers, closed every way it can be, each followed by a key. */
function tour(mode, after) {
  const steps = [{ do: 'mode', to: mode }, { do: 'key', key: 'ctrl+End' }];
  for (const [what, surface] of Object.entries(SURFACES)) {
    if (!surface.modes.includes(mode)) continue;
    const opens = what === 'menu' ? ['F10', 'alt+f', 'alt+e', 'alt+o', 'alt+i', 'alt+v', 'alt+h'] : what === 'focus' ? ['keys', 'button'] : [null];
    for (const open of opens) {
      for (const close of what === 'menu' ? ['escape'] : surface.closes) {
        const step = { do: 'surface', what, close };
        if (close === 'click') step.at = 100000;
        if (what === 'menu') Object.assign(step, { open, moves: open === 'alt+o' ? ['Down', 'Right'] : open === 'F10' ? ['Right', 'Down'] : [] });
        if (what === 'focus') step.by = open;
        // Escape may leave the keyboard on the chip: the writer clicks back into the text.
        steps.push(step, ...(what === 'chip' && close === 'escape' ? [{ do: 'click', at: 100000 }] : []), ...after);
      }
    }
  }
  return steps;
}

const FIXED = [
  ['the page chip closed with Escape, then Read mode: Backspace and Ctrl+S leave the file as it was',
    'Hello world\nSecond line here\n',
    [
      { do: 'click', at: 5 },
      { do: 'surface', what: 'chip', close: 'escape', by: 'mouse' },
      { do: 'mode', to: 'read' },
      { do: 'key', key: 'BackSpace' },
      { do: 'save' },
    ]],
  ['after a silent reload of a file changed outside, Ctrl+Home and a typed letter land at the start of the text',
    'Old first line\nand a second\n',
    [
      { do: 'outside', text: 'Rewritten by another program\nwith a second line\n', how: 'rename' },
      { do: 'key', key: 'ctrl+Home' },
      { do: 'type', text: 'x' },
    ]],
  ['a dialog closed with its button, then Read mode: a silent reload keeps the caret where it was',
    'one two\nthree\n',
    [
      { do: 'click', at: 3 },
      { do: 'surface', what: 'shortcuts', close: 'button' },
      { do: 'mode', to: 'read' },
      { do: 'outside', text: 'four five six\nseven\n', how: 'rename' },
      { do: 'mode', to: 'write' },
      { do: 'type', text: 'x' },
    ]],
  ['with the caret at the end, a dialog closed with its button, Read mode and a silent reload: back in Write mode the caret is at the new end',
    'one two\nthree\n',
    [
      { do: 'key', key: 'ctrl+End' },
      { do: 'surface', what: 'about', close: 'button' },
      { do: 'mode', to: 'read' },
      { do: 'outside', text: 'four five six\nseven\n', how: 'rename' },
      { do: 'mode', to: 'write' },
      { do: 'type', text: 'x' },
    ]],
  ['a click on the line of the slash menu\'s query closes the menu and leaves the caret where it went',
    'we north Evening walked road paper\nwords morning\nthe the almost\n',
    [
      { do: 'click', at: 35 },
      { do: 'slash', query: '', then: 'click', at: 62 },
      { do: 'type', text: 'x' },
    ]],
  ['a rule typed on its own line in Write mode stays above the text typed after it',
    'Intro\n\n',
    [
      { do: 'key', key: 'ctrl+End' },
      { do: 'type', text: '---', loose: true },
      { do: 'key', key: 'Return' },
      { do: 'type', text: 'after the rule' },
      { do: 'save' },
    ]],
  ['keys typed in Read mode around the outline and the settings change nothing, Ctrl+Z and Ctrl+Y included',
    'A page to read\n\nwith two paragraphs\n',
    [
      { do: 'key', key: 'End' },
      { do: 'mode', to: 'read' },
      { do: 'surface', what: 'outline', close: 'escape' },
      { do: 'type', text: 'abc def' },
      { do: 'key', key: 'Delete' },
      { do: 'key', key: 'BackSpace' },
      { do: 'undo' },
      { do: 'surface', what: 'settings', close: 'escape' },
      { do: 'key', key: 'Return' },
      { do: 'redo' },
      { do: 'save' },
    ]],
  ['the slash menu closed with Escape leaves the text as typed, and the typing goes on where it was',
    'Start of it\n',
    [
      { do: 'key', key: 'End' },
      { do: 'type', text: ' ' },
      { do: 'slash', query: 'ta', then: 'escape' },
      { do: 'type', text: 'end ' },
      { do: 'slash', query: 'table', then: 'table' },
      { do: 'type', text: 'more' },
      { do: 'save' },
    ]],
  ['every popover, panel, dialog and menu of Write mode opens and closes, and a letter typed after each lands in the text',
    'Words\n', tour('write', [{ do: 'type', text: 'x' }])],
  ['every popover, panel, dialog and menu of Source mode opens and closes, and a letter typed after each lands in the text',
    'Words\n', tour('source', [{ do: 'type', text: 'y' }])],
  ['every popover, panel, dialog and menu of Read mode opens and closes, and the keys pressed after each change nothing',
    'A text to read\n', [...tour('read', [{ do: 'key', key: 'BackSpace' }, { do: 'type', text: 'ab' }, { do: 'key', key: 'Delete' }]),
      { do: 'mode', to: 'write' }, { do: 'type', text: 'z' }, { do: 'save' }]],
  ['Ctrl+Z after a silent reload does not bring back the text from before it',
    'Before\n',
    [
      { do: 'key', key: 'ctrl+End' },
      { do: 'type', text: 'typed' },
      { do: 'save' },
      { do: 'outside', text: 'Written elsewhere\n', how: 'rewrite' },
      { do: 'undo' },
      { do: 'undo' },
    ]],
];

async function fixedCase(text, steps) {
  const result = await run(text, (_s, i) => steps[i], steps.length);
  if (result.fault) {
    // A short case is its own shortest sequence.
    await report(text, result, 'fault', 6);
    assert.fail(`${result.fault.message} (step ${result.fault.step + 1}: ${describe(result.taken[result.fault.step])})`);
  }
  assert.equal(result.taken.length, steps.length, `only ${result.taken.length} of the ${steps.length} steps could be taken`);
}

// ---- the walks ----

async function walk(n, steps) {
  const seed = walkSeed(SEED, n);
  const random = mulberry32(seed);
  const text = plainText(random);
  const result = await run(text, (state) => nextStep(random, state), steps);
  if (result.fault) {
    console.log(`     seed ${SEED}, walk ${n + 1} (its own seed ${seed}), step ${result.fault.step + 1} of ${steps}; ` +
      `again with MIRN_WANDER_SEED=${SEED} MIRN_WANDER_STEPS=${STEPS} MIRN_WANDER_WALK=${WALK}`);
    await report(text, result, 'fault');
    assert.fail(`walk ${n + 1} of seed ${SEED}: ${result.fault.message}`);
  }
  assert.equal(result.taken.length, steps, 'the walk ran out of steps to take');
}

let ok = false;
try {
  await startWindowManager();
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  const checks = [];
  if (process.env.MIRN_WANDER_CASE) {
    const c = JSON.parse(process.env.MIRN_WANDER_CASE);
    checks.push(['the given case', () => fixedCase(c.text, c.steps)]);
  } else {
    for (const [name, text, steps] of FIXED) checks.push([name, () => fixedCase(text, steps)]);
    const walks = Math.ceil(STEPS / WALK);
    for (let n = 0; n < walks; n++) {
      const count = Math.min(WALK, STEPS - n * WALK);
      checks.push([`walk ${n + 1} of ${walks}: ${count} steps from seed ${SEED}`, () => walk(n, count)]);
    }
  }
  const started = Date.now();
  ok = await runChecks(only(checks));
  console.log(`     ${Math.round((Date.now() - started) / 1000)} s, ${runs} windows`);
} finally {
  await stopWindow().catch(() => {});
}
process.exit(ok ? 0 : 1);
