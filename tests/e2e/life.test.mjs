// The real application through a writer's day: the menu bar, the welcome
// screen and recent files, outside changes to an open file, and a crash with
// unsaved text. Mirn is started, killed and started again under WebKitWebDriver.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, runChecks, sleep, waitFor } from './webdriver.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const socket = path.join(process.env.XDG_RUNTIME_DIR, 'com.vaun.mirn.windows.sock');
const dataFolder = path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows');
const docs = path.join(scratch, 'life');
mkdirSync(docs, { recursive: true });
const tom = path.join(docs, 'Tom & Jerry.md');
writeFileSync(tom, '# Tom\n\nand Jerry\n');
const story = path.join(docs, 'story.md');
writeFileSync(story, 'Once upon a time.\n');

// One transparent pixel.
const DOT_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

// Calls a host command as the page's host module does, answering parsed JSON.
const CALL = `const [name, args, done] = arguments;
  fetch(window.__mirnBridge.endpoint + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(args),
    headers: { 'content-type': 'application/json' } })
    .then(async (r) => done({ status: r.status, json: r.status === 200 ? await r.json() : await r.text() }))
    .catch((e) => done({ error: String(e) }));`;

/** The processes of this binary started under automation. */
function appPids() {
  return readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .filter((pid) => {
      try {
        const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
        // Another suite running at the same time has its own scratch folder: its Mirn is not ours to end.
        const scratch = process.env.MIRN_E2E_SCRATCH;
        const ours = !scratch || readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`MIRN_E2E_SCRATCH=${scratch}`);
        return argv[0] === binary && argv.includes('--automation') && ours;
      } catch {
        return false;
      }
    })
    .map(Number);
}

// A fresh driver for every start: WebKitWebDriver holds one session, and one whose
// browser was killed is not always let go.
let driver = null;
const call = async (name, args = {}) => {
  const r = await driver.executeAsync(CALL, [name, args]);
  if (r.status !== 200) throw new Error(`${name}: ${r.status} ${r.json ?? r.error}`);
  return r.json;
};
const state = () => driver.execute(`return { title: document.title, raw: window.__mirn.raw(),
  path: window.__mirn.shell.docPath(), hasDoc: window.__mirn.shell.hasDocument(),
  dirty: document.body.classList.contains('dirty'), welcome: document.body.dataset.welcome,
  notice: document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent,
  bars: [...document.querySelectorAll('#bars .page-bar')].map((b) => [b.dataset.bar, b.querySelector('.page-bar-text').textContent,
    ...[...b.querySelectorAll('button')].map((x) => x.textContent)]) }`);
const booted = () => waitFor('the booted page', () => driver.execute(`return document.body.dataset.ready === 'true'`), 20000);
const typeAtEnd = async (keys) => {
  await driver.execute(`const v = window.__mirn.editor(); v.focus(); v.dispatch({ selection: { anchor: v.state.doc.length } });`);
  await driver.sendKeys(await driver.find('.cm-content'), keys);
};
const menuBar = async () => {
  let menus = [];
  await waitFor('the native menu', async () => {
    menus = await call('shell:menu_snapshot');
    return menus.length > 0;
  });
  return menus;
};
const findItem = (items, id) => {
  for (const item of items) {
    if (item.id === id) return item;
    const inner = item.items && findItem(item.items, id);
    if (inner) return inner;
  }
  return null;
};
const itemState = async (id) => {
  const item = findItem(await menuBar(), id);
  return item && { enabled: item.enabled, checked: item.checked };
};

async function start(args = []) {
  // Whatever an earlier failed check left running goes first.
  await driver?.quit();
  for (const pid of appPids()) process.kill(pid, 'SIGKILL');
  await waitFor('no Mirn running', () => appPids().length === 0, 10000);
  driver = await Driver.start();
  await driver.launch(binary, args);
  await booted();
}
async function stop() {
  await driver.quit();
  await waitFor('the process to end', () => appPids().length === 0 && !existsSync(socket), 15000).catch(() => {});
  for (const pid of appPids()) process.kill(pid, 'SIGKILL');
}
async function crash() {
  for (const pid of appPids()) process.kill(pid, 'SIGKILL');
  await waitFor('the killed process to go', () => appPids().length === 0, 10000);
  await driver.quit();
}
// Every kept copy: the copies folder holds one folder per document.
const keptCopies = () => {
  const versions = path.join(dataFolder, 'versions');
  return readdirSync(versions).flatMap((d) => {
    const folder = path.join(versions, d);
    return readdirSync(folder).filter((n) => n !== 'source.txt').map((n) => readFileSync(path.join(folder, n), 'utf8'));
  });
};

let ok = false;
try {
  ok = await runChecks([
    ['the menu bar follows the commands: titles, order, states and checks', async () => {
      await start([tom]);
      const menus = await menuBar();
      assert.deepEqual(menus.map((m) => m.text), ['_File', '_Edit', 'F_ormat', '_Insert', '_View', '_Help']);
      const file = menus[0].items;
      assert.deepEqual(file.slice(0, 4).map((i) => i.text ?? '|'), ['New', 'New Window', '|', 'Open…']);
      assert.equal(findItem(menus, 'file.save').accel, 'Ctrl+S');
      await waitFor('the file in Open Recent', async () =>
        (await menuBar())[0].items.find((i) => i.text === 'Open Recent').items[0].text === 'Tom & Jerry.md');
      const edit = menus[1].items.map((i) => i.text ?? '|');
      assert.deepEqual(edit.slice(0, 6), ['Undo', 'Redo', '|', 'Cu_t', '_Copy', '_Paste']);

      assert.deepEqual(await itemState('view.showSyntax'), { enabled: true, checked: false });
      await driver.sendKeys(await driver.find('.cm-content'), '\uE009\uE00Ae\uE00A\uE009');
      await waitFor('Show Markdown Syntax checked', async () => (await itemState('view.showSyntax')).checked === true);
      await driver.execute(`window.__mirn.run('view.read')`);
      await waitFor('the Write-only items disabled in Read mode', async () =>
        (await itemState('view.showSyntax')).enabled === false && (await itemState('view.formatBar')).enabled === false);
      assert.deepEqual(await itemState('view.read'), { enabled: true, checked: true });
      await driver.execute(`window.__mirn.run('view.write')`);
      await waitFor('Write again', async () => (await itemState('view.write')).checked === true);
      // A selection that is partly bold half-ticks Bold, as the formatting bar shows it.
      const boldItem = async () => {
        const item = findItem(await menuBar(), 'format.strong');
        return item && [item.checked, item.mixed];
      };
      const before = await driver.execute(`return window.__mirn.raw()`);
      await driver.execute(`const v = window.__mirn.editor(); const end = v.state.doc.length;
        v.dispatch({ changes: { from: end, insert: '\\n\\n**bold** plain' } });
        v.dispatch({ selection: { anchor: end + 2, head: end + 16 } });`);
      await waitFor('Bold half ticked', async () => JSON.stringify(await boldItem()) === '[false,true]');
      await driver.execute(`const v = window.__mirn.editor(); const end = v.state.doc.length;
        v.dispatch({ selection: { anchor: end - 12, head: end - 8 } });`);
      await waitFor('Bold ticked', async () => JSON.stringify(await boldItem()) === '[true,false]');
      await driver.execute(`const v = window.__mirn.editor(); v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: arguments[0] } });`, [before]);
    }],

    ['a menu item runs its command as a click would; Ctrl+S and its menu item together save once', async () => {
      assert.equal(await call('shell:activate_menu_item', { id: 'view.source' }), true);
      await waitFor('Source mode', () => driver.execute(`return document.body.dataset.mode === 'source'`));
      await call('shell:activate_menu_item', { id: 'view.write' });
      await driver.execute(`window.__saves = 0; const f = window.fetch; window.fetch = (u, o) => {
        if (String(u).endsWith('save_document')) window.__saves++; return f(u, o); };`);
      await typeAtEnd('x');
      await waitFor('dirty', async () => (await state()).dirty);
      // The key reaches the page first; the menu's own activation follows within the guard's time.
      await driver.sendKeys(await driver.find('.cm-content'), '\uE009s\uE009');
      await call('shell:activate_menu_item', { id: 'file.save' });
      await waitFor('saved', async () => !(await state()).dirty);
      await sleep(600);
      assert.equal(await driver.execute('return window.__saves'), 1);
      assert.equal(readFileSync(tom, 'utf8'), '# Tom\n\nand Jerry\nx');
    }],

    ['typing 200 characters patches the menu a handful of times and never rebuilds it', async () => {
      await sleep(300);
      const before = await driver.execute('return window.__mirn.menuStats()');
      for (let i = 0; i < 10; i++) await typeAtEnd('abcdefghijklmnopqrst');
      await sleep(400);
      const after = await driver.execute('return window.__mirn.menuStats()');
      assert.equal(after.rebuilds - before.rebuilds, 0);
      assert.ok(after.patches - before.patches <= 5, JSON.stringify({ before, after }));
      console.log(`     menu while typing 200 characters: ${after.rebuilds - before.rebuilds} rebuilds, ${after.patches - before.patches} patches`);
      await driver.sendKeys(await driver.find('.cm-content'), '\uE009s\uE009');
      await waitFor('saved', async () => !(await state()).dirty);
    }],

    ['a clean window reloads an outside change silently; a dirty one asks and keeps both', async () => {
      writeFileSync(tom, '# Tom\n\nchanged outside\n');
      await waitFor('the silent reload', async () => (await state()).raw === '# Tom\n\nchanged outside\n');
      assert.deepEqual((await state()).bars, []);
      assert.equal((await state()).dirty, false);

      await typeAtEnd('mine');
      await waitFor('dirty', async () => (await state()).dirty);
      writeFileSync(tom, '# Tom\n\ntheirs\n');
      const bar = await waitFor('the disk bar', async () => (await state()).bars.find((b) => b[0] === 'disk'));
      assert.deepEqual(bar, ['disk', 'Tom & Jerry.md changed on disk.', 'Reload', 'Keep mine (Save As…)', 'Show the copy']);
      assert.equal((await state()).raw, '# Tom\n\nchanged outside\nmine');
      assert.ok(keptCopies().includes('# Tom\n\ntheirs\n'), keptCopies().join(' | '));

      await driver.execute(`[...document.querySelectorAll('#bars button')].find((b) => b.textContent === 'Reload').click()`);
      const after = await waitFor('the reload', async () => {
        const s = await state();
        return s.raw === '# Tom\n\ntheirs\n' && s;
      });
      assert.deepEqual([after.dirty, after.bars, after.notice], [false, [],
        "Your unsaved version was kept in Mirn's copies folder (About Mirn shows where)."]);
      assert.ok(keptCopies().includes('# Tom\n\nchanged outside\nmine'), keptCopies().join(' | '));
    }],

    ['deleting, restoring and write-protecting the file show their bars', async () => {
      const aside = tom + '.aside';
      renameSync(tom, aside);
      await waitFor('the deleted bar', async () => (await state()).bars.some((b) => b[1] === 'Tom & Jerry.md was deleted or moved. Save puts it back here.'));
      renameSync(aside, tom);
      await waitFor('the bar gone when the same file is back', async () => (await state()).bars.length === 0);
      chmodSync(tom, 0o444);
      try {
        const bar = await waitFor('the read-only bar', async () => (await state()).bars.find((b) => b[0] === 'readonly'));
        assert.deepEqual(bar, ['readonly', 'Tom & Jerry.md is read-only. Use Save As to keep your edits in another file.', 'Save As…']);
      } finally {
        chmodSync(tom, 0o644);
      }
      await waitFor('the read-only bar gone', async () => (await state()).bars.length === 0);
      await stop();
    }],

    ['after a crash the restore bar brings typed text back, dirty', async () => {
      await start([story]);
      await waitFor('the story', async () => (await state()).path === story);
      await typeAtEnd(' The end.');
      await sleep(6000);
      await crash();
      assert.equal(readFileSync(story, 'utf8'), 'Once upon a time.\n');
      await start([story]);
      const bar = await waitFor('the restore bar', async () => (await state()).bars.find((b) => b[0] === 'restore'));
      assert.match(bar[1], /^Restore unsaved changes from \d\d:\d\d\?$/);
      assert.deepEqual(bar.slice(2), ['Restore', 'Discard']);
      assert.equal((await state()).raw, 'Once upon a time.\n');
      await driver.execute(`[...document.querySelectorAll('#bars button')].find((b) => b.textContent === 'Restore').click()`);
      const back = await waitFor('the restored text', async () => {
        const s = await state();
        return s.raw === 'Once upon a time.\n The end.' && s;
      });
      assert.deepEqual([back.dirty, back.bars, back.path], [true, [], story]);
    }],

    ['an untitled document survives a crash too', async () => {
      const before = await driver.windowHandles();
      await driver.execute(`window.__mirn.run('file.newWindow')`);
      const added = await waitFor('a second window', async () =>
        (await driver.windowHandles()).find((h) => !before.includes(h)));
      await driver.switchTo(added);
      await booted();
      await typeAtEnd('An idea worth keeping');
      await sleep(6000);
      await crash();
      await start([]);
      const offered = await waitFor('the offer of both drafts', async () => {
        const h = await driver.windowHandles();
        return h.length === 2 && h;
      });
      const texts = [];
      for (const handle of offered) {
        await driver.switchTo(handle);
        await waitFor('a restore bar', async () => (await state()).bars.some((b) => b[0] === 'restore'));
        await driver.execute(`[...document.querySelectorAll('#bars button')].find((b) => b.textContent === 'Restore').click()`);
        const s = await waitFor('restored', async () => {
          const x = await state();
          return x.bars.length === 0 && x;
        });
        texts.push([s.raw, s.path, s.dirty]);
      }
      texts.sort();
      assert.deepEqual(texts, [['An idea worth keeping', null, true], ['Once upon a time.\n The end.', story, true]]);
      await crash();
    }],

    ['the welcome screen lists recent files and opens one', async () => {
      writeFileSync(tom, '# Tom\n\nand Jerry\n');
      rmSync(path.join(dataFolder, 'drafts'), { recursive: true, force: true });
      await start([]);
      // Leftover drafts from the crash above open their own windows; the welcome window is the one without.
      let welcome = null;
      await waitFor('a welcome window', async () => {
        for (const h of await driver.windowHandles()) {
          await driver.switchTo(h);
          if ((await state()).welcome === 'true') {
            welcome = h;
            return true;
          }
        }
        return false;
      }, 20000);
      assert.ok(welcome);
      const rows = await waitFor('the recent rows', () => driver.execute(`const r = [...document.querySelectorAll('#welcome-recent .recent-file')]
        .map((b) => [b.querySelector('.recent-name').textContent, b.querySelector('.recent-folder').textContent]); return r.length >= 2 && r;`));
      assert.deepEqual(rows.map((r) => r[0]).sort(), ['Tom & Jerry.md', 'story.md']);
      // The folder is shown in its own left-to-right isolate inside the right-aligned cut.
      assert.ok(rows.every((r) => r[1].replace(/[\u2066-\u2069]/g, '') === docs), JSON.stringify(rows));
      await driver.execute(`[...document.querySelectorAll('.recent-file')].find((b) => b.textContent.startsWith('Tom')).click()`);
      const opened = await waitFor('Tom opened here', async () => {
        const s = await state();
        return s.path === tom && s;
      });
      assert.deepEqual([opened.welcome, opened.raw, opened.title], ['false', '# Tom\n\nand Jerry\n', 'Tom & Jerry.md - Mirn']);
    }],

    ['a picture beside the document shows in Write mode and in Read mode', async () => {
      mkdirSync(path.join(docs, 'trip.assets'), { recursive: true });
      writeFileSync(path.join(docs, 'trip.assets', 'dot 1.png'), Buffer.from(DOT_PNG, 'base64'));
      const trip = path.join(docs, 'trip.md');
      writeFileSync(trip, '# Trip\n\n![a dot](trip.assets/dot%201.png)\n');
      await start([trip]);
      await waitFor('the picture in Write mode', () => driver.execute(`const img = document.querySelector('#editor .cm-picture img');
        return !!img && img.complete && img.naturalWidth === 1`));
      await driver.execute(`window.__mirn.run('view.read')`);
      await waitFor('the picture in Read mode', () => driver.execute(`const img = document.querySelector('#reader img');
        return !!img && img.complete && img.naturalWidth === 1 && img.alt === 'a dot'`));
    }],

    ['a window closed at a remembered place opens there again', async () => {
      await driver.request('POST', driver.s('/window/rect'), { x: 140, y: 90, width: 900, height: 640 });
      const moved = await waitFor('the move', async () => {
        const w = await call('shell:window_state');
        return w.x === 140 && w.y === 90 && w;
      });
      // Destroying the last window ends Mirn; on the way the place is written down.
      await driver.execute(`setTimeout(() => window.__mirn.shell && fetch(window.__mirnBridge.endpoint + 'shell:destroy',
        { method: 'POST', body: '{}', headers: { 'content-type': 'application/json' } }), 50)`);
      await waitFor('Mirn to end', () => appPids().length === 0, 15000);
      assert.equal(readFileSync(path.join(dataFolder, 'window.json'), 'utf8'),
        `{"x":140,"y":90,"width":${moved.width}.0,"height":${moved.height}.0,"maximized":false}`);
      await start([tom]);
      const again = await call('shell:window_state');
      assert.deepEqual([again.x, again.y, again.width, again.height], [140, 90, moved.width, moved.height]);
    }],
  ]);
} finally {
  await driver?.quit();
  for (const pid of appPids()) process.kill(pid, 'SIGKILL');
}
process.exit(ok ? 0 : 1);
