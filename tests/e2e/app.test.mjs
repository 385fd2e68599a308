// The real application under Xvfb, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, runChecks, waitFor } from './webdriver.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const runtimeDir = process.env.XDG_RUNTIME_DIR;
const socket = path.join(runtimeDir, 'com.vaun.mirn.windows.sock');

// Calls the command channel from inside the page, the way the host module does.
const CALL = `
  const [name, body, type, done] = arguments;
  fetch(window.__mirnBridge.endpoint + encodeURIComponent(name), {
    method: 'POST', body, headers: { 'content-type': type || 'application/json' } })
    .then(async (r) => done({ status: r.status, type: r.headers.get('content-type'), text: await r.text() }))
    .catch((e) => done({ error: String(e) }));`;

function launchAgain(args = []) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(binary, args, { stdio: 'ignore' });
    child.on('exit', (code) => resolve({ code, ms: Date.now() - started }));
  });
}

// A document given on the command line: UTF-16LE with a byte-order mark and CRLF breaks.
const docs = path.join(process.env.MIRN_E2E_SCRATCH, 'docs');
mkdirSync(docs, { recursive: true });
const notes = path.join(docs, 'notes.md');
const original = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('# Café\r\nline two\r\n', 'utf16le')]);
writeFileSync(notes, original);

// Sends bytes as a raw body with the x- headers, as the host module does.
const RAW = `
  const [name, bytes, headers, done] = arguments;
  fetch(window.__mirnBridge.endpoint + name, { method: 'POST', body: new Uint8Array(bytes),
    headers: { 'content-type': 'application/octet-stream', ...headers } })
    .then(async (r) => done({ status: r.status, text: r.headers.get('content-type') === 'application/octet-stream'
      ? null : await r.text(), bytes: r.headers.get('content-type') === 'application/octet-stream'
      ? [...new Uint8Array(await r.arrayBuffer())] : null }))
    .catch((e) => done({ error: String(e) }));`;

const driver = await Driver.start();
let ok = false;
try {
  await driver.launch(binary, [notes]);
  const call = (name, body = '{}', type) => driver.executeAsync(CALL, [name, body, type]);
  const text = (original) => '\ufeff' + original.subarray(2).toString('utf16le');
  const pageState = () => driver.execute(`return { title: document.title, raw: window.__mirn.raw(),
    path: window.__mirn.shell.docPath(), dirty: document.body.classList.contains('dirty'),
    unsaved: document.getElementById('unsaved').open, notice: document.getElementById('notice').textContent }`);
  const nativeTitle = async () => JSON.parse((await call('shell:window_state')).text).title;
  // Keys go to the editor with the caret at the end of the text.
  const typeAtEnd = async (keys) => {
    await driver.execute(`const v = window.__mirn.editor(); v.focus();
      v.dispatch({ selection: { anchor: v.state.doc.length } });`);
    await driver.sendKeys(await driver.find('.cm-content'), keys);
  };
  const ctrl = async (key) => driver.sendKeys(await driver.find('.cm-content'), `\uE009${key}\uE009`);

  ok = await runChecks([
    ['the window opens and shows the page', async () => {
      await waitFor('the page skeleton', () => driver.execute('return !!document.getElementById("mode-write")'));
      const page = await driver.execute(`return {
        title: document.title,
        desktop: document.body.classList.contains('desktop'),
        label: window.__mirnBridge.label,
        origin: location.origin,
        slots: [...document.querySelectorAll('.slot')].map((s) => s.id),
        background: getComputedStyle(document.body).backgroundColor }`);
      assert.equal(page.desktop, true);
      assert.match(page.label, /^doc-\d+$/);
      assert.equal(page.origin, 'mirn://app');
      assert.deepEqual(page.slots, ['slot-header-left', 'slot-header-center', 'slot-header-right',
        'slot-below-header', 'slot-above-footer', 'slot-footer-left', 'slot-footer-center', 'slot-footer-right']);
      assert.equal(page.background, 'rgb(247, 241, 229)');
      const png = await driver.screenshot();
      assert.ok(png.length > 1000, 'a screenshot of the window');
    }],

    ['the page boots itself with the file from the command line', async () => {
      const state = await waitFor('the booted document', async () => {
        const s = await pageState();
        return s.path && s;
      });
      assert.deepEqual(state, { title: 'notes.md - Mirn', raw: text(original), path: notes, dirty: false,
        unsaved: false, notice: '' });
      assert.equal(await nativeTitle(), 'notes.md - Mirn');
      // The boot record was taken once, by the page; a page that starts again
      // (a reload, a crash) is given back the file the window holds.
      const again = JSON.parse((await call('window_boot')).text);
      assert.deepEqual(again, { path: notes, error: null, restore: null, startup: false });
    }],

    ['typing and Ctrl+S save the file in its own encoding and line breaks', async () => {
      await typeAtEnd('more\uE007');
      const typed = Buffer.concat([original, Buffer.from('more\r\n', 'utf16le')]);
      await waitFor('the dirty title', async () => (await pageState()).title === '● notes.md - Mirn');
      assert.equal((await pageState()).raw, text(typed));
      await waitFor('the dirty native title', async () => (await nativeTitle()) === '● notes.md - Mirn');
      assert.deepEqual(readFileSync(notes), original, 'nothing is written before Save');
      await ctrl('s');
      await waitFor('the saved file', () => readFileSync(notes).equals(typed));
      const state = await waitFor('the clean title', async () => {
        const s = await pageState();
        return s.title === 'notes.md - Mirn' && s;
      });
      assert.deepEqual([state.dirty, state.notice], [false, '']);
    }],

    ['an edit and its undo round-trip the UTF-16LE file byte for byte', async () => {
      const saved = readFileSync(notes);
      await typeAtEnd('x');
      await waitFor('the dirty title', async () => (await pageState()).title === '● notes.md - Mirn');
      await ctrl('z');
      await waitFor('the clean title after undo', async () => (await pageState()).title === 'notes.md - Mirn');
      // Undo the saved typing as well, back to the file as it came, and save that.
      for (let i = 0; i < 5 && (await pageState()).raw !== text(original); i++) await ctrl('z');
      const state = await pageState();
      assert.deepEqual([state.raw, state.title], [text(original), '● notes.md - Mirn']);
      assert.deepEqual(readFileSync(notes), saved);
      await ctrl('s');
      await waitFor('the original bytes on disk', () => readFileSync(notes).equals(original));
      await waitFor('the clean title', async () => (await pageState()).title === 'notes.md - Mirn');
    }],

    ['closing a dirty window asks: Cancel keeps it, Discard changes closes it', async () => {
      const [first] = await driver.windowHandles();
      await driver.execute(`window.__mirn.run('file.newWindow')`);
      const handles = await waitFor('a new window', async () => {
        const h = await driver.windowHandles();
        return h.length === 2 && h;
      });
      const second = handles.find((h) => h !== first);
      await driver.switchTo(second);
      try {
        await waitFor('the new document', async () => (await pageState()).title === 'Untitled.md - Mirn');
        await typeAtEnd('draft');
        await waitFor('the dirty title', async () => (await pageState()).title === '● Untitled.md - Mirn');

        await call('shell:close');
        await waitFor('the unsaved dialog', async () => (await pageState()).unsaved);
        assert.equal(await driver.execute(`return document.querySelector('#unsaved h2').textContent`),
          'Keep your changes to Untitled.md?');
        await driver.click(await driver.find('#cancel'));
        await waitFor('the dialog to close', async () => !(await pageState()).unsaved);
        await new Promise((r) => setTimeout(r, 500));
        assert.deepEqual((await driver.windowHandles()).length, 2);
        assert.equal((await pageState()).raw, 'draft');

        await driver.execute(`window.__mirn.run('file.close')`);
        await waitFor('the unsaved dialog again', async () => (await pageState()).unsaved);
        // Clicked after this call returns: the window goes away with the click.
        await driver.execute(`setTimeout(() => document.getElementById('discard').click(), 50)`);
        await waitFor('the window to close', async () => (await driver.windowHandles()).length === 1);
        assert.deepEqual(await driver.windowHandles(), [first]);
      } finally {
        await driver.switchTo(first);
      }
    }],

    // The policy admits connections to the command channel only, so the page
    // cannot fetch its own origin: an unknown address is opened instead.
    ['an unknown path is answered with the index', async () => {
      for (const address of ['mirn://app/nonexistent', 'mirn://app/assets/', 'mirn://app/']) {
        await driver.navigate(address);
        // A reloaded page boots again and is given back the file the window holds.
        const page = await waitFor('the page', () => driver.execute(`return document.getElementById('mode-write')
          && window.__mirn?.shell.docPath() && { path: location.pathname, title: document.title,
            modules: document.scripts.length, raw: window.__mirn.raw() }`));
        assert.equal(page.title, 'notes.md - Mirn', address);
        assert.equal(page.raw, text(original), address);
        assert.equal(page.path, new URL(address).pathname);
        assert.equal(page.modules, 1);
      }
    }],

    ['the policy is in force: no inline script, no other connection', async () => {
      const got = await driver.executeAsync(`const done = arguments[0];
        let violated = false;
        document.addEventListener('securitypolicyviolation', () => { violated = true; });
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.body.append(s);
        fetch('http://127.0.0.1:9/').then(() => 'connected', () => 'refused').then((net) =>
          setTimeout(() => done({ ran: window.__inlineRan === true, violated, net }), 200));`);
      assert.equal(got.ran, false);
      assert.equal(got.violated, true);
      assert.equal(got.net, 'refused');
    }],

    ['the channel answers a built-in and refuses unknown commands', async () => {
      const info = await call('shell:app_info');
      assert.equal(info.status, 200);
      assert.equal(info.type, 'application/json');
      assert.deepEqual(JSON.parse(info.text), { name: 'Mirn', version: '0.1.0', identifier: 'com.vaun.mirn.windows' });

      for (const name of ['open_file', 'eval', 'delete_file']) {
        const refused = await call(name);
        assert.equal(refused.status, 403, name);
        assert.equal(refused.text, `Mirn has no command called ${name}.`);
      }
      const asJson = await call('save_document', '{"bytes":[104,105]}');
      assert.equal(asJson.status, 422);
      assert.equal(asJson.text, 'Mirn sent the document in an unexpected form. Nothing was written.');
      const malformed = await call('shell:set_title', '{"title":5}');
      assert.equal(malformed.status, 403);
      assert.match(malformed.text, /malformed call to shell:set_title/);
      const badLink = await call('shell:open_url', '{"url":"file:///etc/passwd"}');
      assert.equal(badLink.status, 422);
      assert.equal(badLink.text, 'Mirn opens only web, mail and telephone addresses.');
    }],

    ['every kind of request body reaches the channel as text or bytes, and none ends the program', async () => {
      const sent = await driver.executeAsync(`const done = arguments[0];
        const url = window.__mirnBridge.endpoint + 'set_dirty';
        const json = '{"dirty":false}';
        const bytes = () => new TextEncoder().encode(json);
        const bodies = {
          text: () => json, buffer: () => bytes().buffer, view: () => bytes(), blob: () => new Blob([json]),
          file: () => new File([json], 'call.json'), params: () => new URLSearchParams('dirty=false'),
          form: () => { const f = new FormData(); f.append('part', new Blob([json])); return f; },
          stream: () => new ReadableStream({ start(c) { c.enqueue(bytes()); c.close(); } }),
        };
        const headers = { 'content-type': 'application/json' };
        const viaFetch = (body) => fetch(url, { method: 'POST', body, headers, duplex: 'half' }).then((r) => r.status, (e) => String(e));
        const viaXhr = (body) => new Promise((resolve) => {
          const x = new XMLHttpRequest();
          x.open('POST', url);
          x.setRequestHeader('content-type', 'application/json');
          x.onload = () => resolve(x.status);
          x.onerror = () => resolve('error');
          x.send(body);
        });
        (async () => {
          const out = {};
          for (const [kind, make] of Object.entries(bodies)) out[kind] = await viaFetch(make());
          out.request = await fetch(new Request(url, { method: 'POST', body: new Blob([json]), headers })).then((r) => r.status, (e) => String(e));
          out.xhrBlob = await viaXhr(new Blob([json]));
          out.xhrForm = await viaXhr(new FormData());
          out.beacon = navigator.sendBeacon ? navigator.sendBeacon(url, new Blob([json])) : false;
          done(out);
        })();`);
      // 403 is the dispatcher's sentence for what is not JSON, 400 for a body the page cannot read; nothing crashed.
      assert.deepEqual(sent, {
        text: 200, buffer: 200, view: 200, blob: 200, file: 200, params: 403, form: 400, stream: 200,
        request: 200, xhrBlob: 200, xhrForm: 403, beacon: false,
      });
      assert.equal((await call('shell:app_info')).status, 200);
    }],

    ['the page sets its window title', async () => {
      const set = await call('shell:set_title', JSON.stringify({ title: '● notes.md - Mirn' }));
      assert.equal(set.status, 200);
      const state = JSON.parse((await call('shell:window_state')).text);
      assert.equal(state.title, '● notes.md - Mirn');
      assert.ok(state.width >= 480 && state.height >= 360, JSON.stringify(state));
    }],

    ['the command-line file opens and saves byte for byte through the channel', async () => {
      const opened = JSON.parse((await call('open_path', JSON.stringify({ path: notes }))).text);
      assert.deepEqual(opened, { focused: false, meta: { path: notes, name: 'notes.md', readonly: false } });
      const bytes = await driver.executeAsync(RAW, ['document_bytes', [], {}]);
      assert.deepEqual(Buffer.from(bytes.bytes), original);

      const edited = Buffer.concat([original, Buffer.from('more\r\n', 'utf16le')]);
      const saved = await driver.executeAsync(RAW, ['save_document', [...edited], { 'x-name': 'notes.md', 'x-save-as': '0' }]);
      assert.equal(saved.status, 200, saved.text);
      assert.deepEqual(JSON.parse(saved.text), { path: notes, name: 'notes.md', readonly: false });
      assert.deepEqual(readFileSync(notes), edited);
      // The bytes it replaced are kept, exactly, as the newest version of the document.
      const versions = () => {
        const history = path.join(process.env.XDG_DATA_HOME, 'com.vaun.mirn.windows', 'history');
        return readdirSync(history).flatMap((key) => readdirSync(path.join(history, key))
          .filter((n) => /^\d{8}-\d{6}-\d{3}/.test(n)).map((n) => path.join(history, key, n))).sort();
      };
      const kept = versions();
      assert.ok(kept.length >= 1, 'a version kept');
      assert.deepEqual(readFileSync(kept.at(-1)), original);

      // another program changes the file: the next save is refused and its version stays
      writeFileSync(notes, 'theirs');
      const refused = await driver.executeAsync(RAW, ['save_document', [...original], {}]);
      assert.equal(refused.status, 422);
      assert.equal(refused.text, 'This file changed outside Mirn. Use Save As to keep your edits in another file.');
      assert.equal(readFileSync(notes, 'utf8'), 'theirs');
      assert.deepEqual(versions(), kept, 'a refused save keeps nothing');
    }],

    ['large documents typed into and saved with Ctrl+S reach the file byte for byte', async () => {
      // Over the size that travels in pieces, with characters of every length
      // and a pair cut wherever the pieces fall: UTF-16 comes as bytes, plain
      // UTF-8 as text, and UTF-8 holding a NUL as bytes again.
      const unit = '# Größe 😀 中文\r\nplain words and more words\r\n\r\n';
      const body = '\ufeff' + unit.repeat(Math.ceil((3 << 20) / Buffer.byteLength(unit)));
      const utf16 = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
      const variants = [
        { name: 'big.md', bytes: utf16(body.slice(1)), end: Buffer.from('end\r\n', 'utf16le') },
        { name: 'big8.md', bytes: Buffer.from(body, 'utf8'), end: Buffer.from('end\r\n') },
        { name: 'bignul.md', bytes: Buffer.from(body + '\0\r\n', 'utf8'), end: Buffer.from('end\r\n') },
      ];
      const [first] = await driver.windowHandles();
      for (const variant of variants) {
        const big = path.join(docs, variant.name);
        writeFileSync(big, variant.bytes);
        await call('open_in_new_window', JSON.stringify({ path: big }));
        const handles = await waitFor('the new window', async () => {
          const h = await driver.windowHandles();
          return h.length === 2 && h;
        });
        await driver.switchTo(handles.find((h) => h !== first));
        try {
          await waitFor(`${variant.name} shown`, async () => (await pageState()).title === `${variant.name} - Mirn`, 30000);
          await typeAtEnd('end\uE007');
          await waitFor('the dirty title', async () => (await pageState()).title === `● ${variant.name} - Mirn`);
          await ctrl('s');
          const typed = Buffer.concat([variant.bytes, variant.end]);
          await waitFor(`the saved ${variant.name}`, () => readFileSync(big).equals(typed), 30000);
          await waitFor('the clean title', async () => (await pageState()).title === `${variant.name} - Mirn`);
          if (variant !== variants[0]) continue;

          // Pieces must come in order and belong to the window that sent them.
          const piece = (token, offset) =>
            driver.executeAsync(RAW, ['shell:upload', [1, 2, 3], { 'x-mirn-upload': token, 'x-mirn-offset': String(offset) }]);
          assert.equal((await piece('t-1', 0)).status, 200);
          const stray = await piece('t-1', 7);
          assert.deepEqual([stray.status, stray.text], [400, 'Mirn could not read the call.']);
          const unknown = await driver.executeAsync(RAW, ['save_document', [], { 'x-mirn-upload': 't-1', 'x-name': 'big.md' }]);
          assert.deepEqual([unknown.status, unknown.text], [400, 'Mirn could not read the call.']);
          assert.deepEqual(readFileSync(big), typed);
        } finally {
          await driver.execute(`window.__mirn.run('file.close')`);
          await waitFor('the window to close', async () => (await driver.windowHandles()).length === 1);
          await driver.switchTo(first);
        }
      }
    }],

    ['a second launch with a file that is shown brings its window forward', async () => {
      const before = (await driver.windowHandles()).length;
      const again = await launchAgain([notes]);
      assert.equal(again.code, 0);
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal((await driver.windowHandles()).length, before);
    }],

    ['a second launch opens its window in the first process and exits 0', async () => {
      const before = (await driver.windowHandles()).length;
      const second = await launchAgain(['notes.md']);
      assert.equal(second.code, 0);
      const handles = await waitFor('a second window', async () => {
        const h = await driver.windowHandles();
        return h.length === before + 1 && h;
      });
      await driver.switchTo(handles[handles.length - 1]);
      await waitFor('the second page', () => driver.execute('return !!document.getElementById("app").firstChild'));
      const label = await driver.execute('return window.__mirnBridge.label');
      assert.match(label, /^doc-\d+$/);
      await driver.switchTo(handles[0]);
    }],

    ['quit asks every window before any closes; a page that refuses keeps every window open', async () => {
      const handles = await driver.windowHandles();
      assert.ok(handles.length >= 2, 'two windows to quit');
      // The handles come in no fixed order.
      let first = null;
      for (const h of handles) {
        await driver.switchTo(h);
        if ((await driver.execute('return window.__mirnBridge.label')) === 'doc-0') first = h;
      }
      assert.ok(first, 'the first window');
      await driver.switchTo(first);
      // This page says no, as its unsaved-changes question answered Cancel would.
      await driver.execute(`Object.defineProperty(window, '__mirnLeave', { configurable: true,
        value: async (step) => { (window.__steps ||= []).push(step); return step !== 'ask'; } });`);
      await call('quit_app');
      await waitFor('the first page to be asked', async () => (await driver.execute('return (window.__steps || []).join()')) === 'ask');
      await new Promise((r) => setTimeout(r, 500));
      assert.equal((await driver.windowHandles()).length, handles.length);
      assert.equal(await driver.execute('return window.__steps.join()'), 'ask');
      // The others close on their own, leaving the first for the next check.
      for (const h of handles.filter((h) => h !== first)) {
        await driver.switchTo(h);
        await call('shell:destroy').catch(() => {});
      }
      await waitFor('the other windows to close', async () => (await driver.windowHandles()).length === 1);
      await driver.switchTo(first);
    }],

    ['a close request without a listener closes the window; the last one ends the process', async () => {
      await driver.execute(`Object.defineProperty(window, '__mirnReceive', { configurable: true, value: () => false });`);
      await driver.executeAsync(`${CALL.replace('const [name, body, type, done] = arguments;',
        "const [done] = arguments; const name = 'shell:close', body = '{}', type = null;")}`).catch(() => {});
      await waitFor('the process to end', () => !existsSync(socket), 15000);
      // The lock was released: the next launch is the first again.
      const next = spawn(binary, [], { stdio: 'ignore' });
      try {
        await waitFor('the next launch to hold the lock', () => existsSync(socket), 15000);
      } finally {
        next.kill();
      }
    }],
  ]);
} finally {
  await driver.quit();
}
process.exit(ok ? 0 : 1);
