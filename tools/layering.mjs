// The house's floors, checked from the code's own imports and includes: each
// folder names the folders it may take from, and nothing may take from a
// floor above it. Also: no import circles in the page, and no GTK or WebKit
// header reachable from the host's core, however many includes away.
//   node tools/layering.mjs            (from the checkout's root)
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

const root = process.cwd();

// The page, from the ground up. A file belongs to the longest place that
// starts its path; tests and fixtures keep to the floor of their folder.
const PAGE = {
  'page/host.ts': [],
  'page/text': [],
  'page/base': ['page/host.ts', 'page/text'],
  'page/render': ['page/base', 'page/host.ts', 'page/text'],
  'page/editor': ['page/base', 'page/render', 'page/host.ts', 'page/text', 'page/testing'],
  'page/export': ['page/editor', 'page/base', 'page/render', 'page/host.ts', 'page/text', 'page/testing'],
  'page/shell': ['page/export', 'page/editor', 'page/base', 'page/render', 'page/host.ts', 'page/text', 'page/testing'],
  'page/testing': ['page/shell', 'page/export', 'page/editor', 'page/base', 'page/render', 'page/host.ts', 'page/text'],
  'page/main.ts': ['page/shell', 'page/export', 'page/editor', 'page/base', 'page/render', 'page/host.ts', 'page/text'],
  'page/env.d.ts': [],
  'page/host.test.ts': ['page/host.ts'],
  'page/style.browser.test.ts': [],
};
// Any test may use the shared fixtures; a style sheet is no floor.
const FOR_TESTS = 'page/testing';

// The host: storage below the bridge, the registry above both, the exports
// bound to it, and the platform (with the composition root) on top.
const HOST = {
  'src/base': [],
  'src/files': ['src/base'],
  'src/bridge': ['src/base', 'src/files'],
  'src/shell': ['src/base', 'src/files', 'src/bridge'],
  'src/export': ['src/base', 'src/files', 'src/bridge', 'src/shell'],
  'src/platform': ['src/base', 'src/files', 'src/bridge', 'src/export', 'src/shell', 'src/platform', 'bench'],
};
// Headers that only the platform may reach.
const PLATFORM_HEADERS = /^(gtk|gdk|webkit2|jsc|glib|gio|gobject|cairo|pango|poppler|curl|libsoup|enchant)[/-]|^(glib|gio|gtk|cairo|enchant)\.h$/;

const walk = (dir, keep, out = []) => {
  for (const name of readdirSync(dir)) {
    const p = path.join(dir, name);
    if (statSync(p).isDirectory()) walk(p, keep, out);
    else if (keep(name)) out.push(path.relative(root, p));
  }
  return out;
};
const placeOf = (table, file) =>
  Object.keys(table)
    .filter((place) => file === place || file.startsWith(place + '/'))
    .sort((a, b) => b.length - a.length)[0];

const faults = [];

// ---- the page ----

const pageFiles = walk(path.join(root, 'page'), (n) => /\.(ts|mts)$/.test(n));
const pageSet = new Set(pageFiles);
const IMPORT = /(?:^|[\s;])(?:import|export)\s[^'";]*?from\s*['"]([^'"]+)['"]|(?:^|[\s;(])import\s*\(\s*['"]([^'"]+)['"]\s*\)|^\s*import\s*['"]([^'"]+)['"]/gm;
function resolvePage(from, specifier) {
  if (!specifier.startsWith('.')) return null;
  const bare = path.join(path.dirname(from), specifier.replace(/\?.*$/, ''));
  for (const ext of ['', '.ts', '.d.ts', '/index.ts']) if (pageSet.has(bare + ext)) return bare + ext;
  return bare;
}
const graph = new Map();
for (const file of pageFiles) {
  const text = readFileSync(file, 'utf8').replace(/`(?:\\.|[^`\\])*`/g, '``');
  const place = placeOf(PAGE, file);
  if (!place) {
    faults.push(`${file}: in no place of the page's floors; give its folder a row`);
    continue;
  }
  const edges = [];
  for (const m of text.matchAll(IMPORT)) {
    const target = resolvePage(file, m[1] ?? m[2] ?? m[3]);
    if (!target) continue;
    if (!pageSet.has(target) && !existsSync(target)) {
      faults.push(`${file}: imports ${m[1] ?? m[2] ?? m[3]}, which names no file`);
      continue;
    }
    if (!target.startsWith('page/')) continue;
    const to = placeOf(PAGE, target);
    if (/\.css(\?.*)?$/.test(target)) continue;
    const test = /\.test\.ts$/.test(file);
    if (to !== place && !PAGE[place].includes(to) && !(test && to === FOR_TESTS)) {
      faults.push(`${file}: takes ${target} from ${to ?? 'nowhere known'}, which ${place} may not use`);
    }
    if (pageSet.has(target) && !/\.test\.ts$/.test(file)) edges.push(target);
  }
  graph.set(file, edges);
}
// Circles among the page's modules, tests left out.
const state = new Map();
const stack = [];
function visit(file) {
  state.set(file, 'open');
  stack.push(file);
  for (const next of graph.get(file) ?? []) {
    if (state.get(next) === 'open') faults.push(`import circle: ${[...stack.slice(stack.indexOf(next)), next].join(' -> ')}`);
    else if (!state.has(next)) visit(next);
  }
  stack.pop();
  state.set(file, 'done');
}
for (const file of graph.keys()) if (!state.has(file)) visit(file);

// ---- the host ----

const hostFiles = walk(path.join(root, 'src'), (n) => /\.(h|cpp|inc)$/.test(n));
const hostSet = new Set(hostFiles);
const includesOf = new Map();
for (const file of hostFiles) {
  const local = [];
  const system = [];
  for (const m of readFileSync(file, 'utf8').matchAll(/^\s*#\s*include\s*([<"])([^>"]+)[>"]/gm)) {
    if (m[1] === '"') {
      const inSrc = 'src/' + m[2];
      const beside = path.join(path.dirname(file), m[2]);
      local.push(hostSet.has(inSrc) ? inSrc : hostSet.has(beside) ? beside : m[2]);
    } else {
      system.push(m[2]);
    }
  }
  includesOf.set(file, { local, system });
  const place = placeOf(HOST, file);
  if (!place) {
    faults.push(`${file}: in no place of the host's floors; give its folder a row`);
    continue;
  }
  for (const target of local) {
    const to = placeOf(HOST, target) ?? (target.startsWith('bench/') ? 'bench' : null);
    if (to && to !== place && !HOST[place].includes(to)) {
      faults.push(`${file}: includes ${target} from ${to}, which ${place} may not use`);
    }
  }
}
// A platform header reached from the core, through any chain of includes.
for (const file of hostFiles) {
  if (file.startsWith('src/platform/')) continue;
  const seen = new Set([file]);
  const queue = [[file, [file]]];
  while (queue.length) {
    const [at, trail] = queue.shift();
    const inc = includesOf.get(at);
    if (!inc) continue;
    const header = inc.system.find((h) => PLATFORM_HEADERS.test(h));
    if (header) {
      faults.push(`${file}: reaches <${header}> through ${trail.join(' -> ')}; only src/platform may`);
      break;
    }
    for (const next of inc.local) {
      if (!seen.has(next) && hostSet.has(next)) {
        seen.add(next);
        queue.push([next, [...trail, next]]);
      }
    }
  }
}

if (faults.length) {
  console.error(`The floors are broken in ${faults.length} place(s):`);
  for (const fault of faults) console.error('  ' + fault);
  process.exit(1);
}
console.log(`The floors hold: ${pageFiles.length} page files and ${hostFiles.length} host files checked.`);
