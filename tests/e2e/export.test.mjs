// Export in the real application: a document with a picture, formulas, a
// diagram and code exported to HTML and opened in Chromium with the network
// shut; the same document as PDF on A4 and Letter, read back with poppler;
// rich-text copy pasted back; failures and cancelling; the print dialog.
// The save dialog is answered by the automation stand-in (MIRN_TEST_SAVE_DIALOG):
// its file holds the answer, and what was asked is written beside it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import { deskSession, focusWindow, keys, startWindowManager, windowNamed, windowsNamed } from './desktop.mjs';
import { startChromium } from './chromium.mjs';

const binary = path.resolve(process.argv[2] ?? 'build/mirn');
const scratch = process.env.MIRN_E2E_SCRATCH;
const docs = path.join(scratch, 'export');
mkdirSync(docs, { recursive: true });
const answerFile = path.join(scratch, 'save-dialog');
process.env.MIRN_TEST_SAVE_DIALOG = answerFile;

/** The save dialog's next answer: a path, an address, or '' to cancel. */
function answerDialog(answer) {
  writeFileSync(answerFile, answer + '\n');
  rmSync(answerFile + '.asked', { force: true });
}
/** What the dialog was asked: its title, proposed name, folder and filter. */
const asked = () => {
  const [title, name, folder, filter] = readFileSync(answerFile + '.asked', 'utf8').split('\n');
  return { title, name, folder, filter };
};

// A 3 by 2 PNG: red, green, blue over white, black, grey.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAFklEQVR4nGP4z8DAwMDw//9/BhgTAEeOB/n5JVzSAAAAAElFTkSuQmCC',
  'base64',
);

const LONG = Array.from({ length: 36 }, (_, i) =>
  `Paragraph ${i + 1} runs on so that the document fills several pages of paper and each page needs its number at the foot.`.repeat(2),
).join('\n\n');

const DOCUMENT = [
  '---',
  'title: front matter stays out',
  '---',
  '# Export check',
  '',
  'A picture: ![tiles](pic.png) and one that is not there: ![gone](missing.png)',
  '',
  'Energy is $E = mc^2$ here.',
  '',
  '```mermaid',
  'graph TD',
  '  A[Start] --> B[Finish]',
  '```',
  '',
  '```js',
  'const answer = 42;',
  '```',
  '',
  '<details><summary>Folded</summary>',
  '',
  'Hidden words inside.',
  '',
  '</details>',
  '',
  LONG,
  '',
  'The last words.',
  '',
].join('\n');

let driver = null;
let window = null;
const desk = deskSession(binary);
const stop = () => desk.stop();
const start = async (file, text) => ({ driver, window } = await desk.start(file, text));

const page = (script, ...args) => driver.execute(script, args);
const notice = () => page(`const n = document.getElementById('notice'); return n.hidden ? '' : n.textContent`);
const busy = () => page(`return !window.__mirn.editor().state.facet(window.__mirn.editor().constructor.editable) || !!document.querySelector('#print-root, .mirn-offscreen')`);
const CALL = `const [name, args, done] = arguments;
  fetch(window.__mirnBridge.endpoint + name, { method: 'POST', body: JSON.stringify(args), headers: { 'content-type': 'application/json' } })
    .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`;
const menu = (id) => driver.executeAsync(CALL, ['shell:activate_menu_item', { id }]);
const leftovers = (folder) => readdirSync(folder).filter((n) => n.startsWith('.tmp') || n.startsWith('.mirn-'));

/** Opens the HTML file in headless Chromium with every other request refused; gives what the page shows. */
async function openInChromium(file, probe) {
  const chromium = await startChromium({ offline: true });
  const requests = [];
  const fileUrl = pathToFileURL(file).href;
  try {
    await chromium.browser.route('**/*', (route) => {
      const url = route.request().url();
      if (url === fileUrl) return route.continue();
      requests.push(url);
      return route.abort();
    });
    const tab = await chromium.browser.newPage();
    const errors = [];
    tab.on('pageerror', (e) => errors.push(String(e)));
    tab.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await tab.goto(fileUrl);
    await tab.waitForLoadState('load');
    await tab.evaluate(() => document.fonts.ready);
    const shown = await tab.evaluate(probe);
    return { shown, requests, errors };
  } finally {
    await chromium.close();
  }
}

/** Each page's words with their boxes, from pdftotext -bbox. */
function pdfWords(file) {
  const xml = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8', maxBuffer: 256 << 20 });
  return [...xml.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)].map(([, w, h, body]) => ({
    width: Number(w),
    height: Number(h),
    words: [...body.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map(
      ([, x0, y0, x1, y1, text]) => ({ x0: +x0, y0: +y0, x1: +x1, y1: +y1, text }),
    ),
  }));
}

const mm = (v) => (v / 25.4) * 72;

/** A document of numbered sections, each about 3 KiB. */
const longDocument = (sections) => '# Long\n\n' + Array.from({ length: sections }, (_, i) =>
  `## Section ${i + 1}\n\n${'A paragraph that fills the page with ordinary words. '.repeat(60)}\n\n- one\n- two\n`).join('\n') +
  '\nThe very last words.\n';

let ok = false;
try {
  await startWindowManager();
  const file = path.join(docs, 'notes.md');
  writeFileSync(path.join(docs, 'pic.png'), PNG);
  const only = (checks) => checks.filter(([name]) => !process.env.MIRN_ONLY || name.includes(process.env.MIRN_ONLY));
  ok = await runChecks(only([
    ['HTML export of a picture, formulas, a diagram and code shows them all in Chromium and requests nothing', async () => {
      await start(file, DOCUMENT);
      await page(`window.__mirn.run('view.page.grey')`);
      const out = path.join(docs, 'chosen name.html');
      answerDialog(out);
      await waitFor('the Export menu', async () => (await menu('file.exportHtml')).text === 'true', 10000);
      await waitFor('the export', async () => (await notice()) === 'Exported chosen name.html.', 30000);
      assert.deepEqual(asked(), { title: 'Export', name: 'notes.html', folder: docs, filter: 'Web page' });
      assert.deepEqual(leftovers(docs), []);
      assert.equal(await busy(), false);
      const html = readFileSync(out, 'utf8');
      assert.match(html, /^<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n/);
      assert.match(html, /<title>notes<\/title>/);
      assert.doesNotMatch(html, /<script/i);
      assert.doesNotMatch(html, /front matter stays out/);
      assert.equal((html.match(/@font-face\{/g) ?? []).length, 20);
      // Every address in the file is a data address or a reference inside it.
      const addresses = [...html.matchAll(/(?<![\w-])(?:src|href)="([^"]*)"|url\(([^)]*)\)/g)].map((m) => (m[1] ?? m[2]).replace(/^['"]|['"]$/g, ''));
      assert.deepEqual(addresses.filter((a) => !a.startsWith('data:') && !a.startsWith('#')), []);

      const { shown, requests, errors } = await openInChromium(out, () => {
        const picture = document.querySelector('img.picture');
        const svg = document.querySelector('.diagram-drawing svg');
        const keyword = document.querySelector('pre .tok-keyword');
        return {
          picture: picture && [picture.naturalWidth, picture.naturalHeight, picture.alt],
          placeholder: document.querySelectorAll('.image-placeholder').length,
          formulas: document.querySelectorAll('.katex').length,
          katexFont: [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'KaTeX_Main' && f.status === 'loaded'),
          diagram: svg && Math.round(svg.getBoundingClientRect().width) > 50 && svg.textContent.includes('Finish'),
          keyword: keyword && [keyword.textContent, getComputedStyle(keyword).color],
          background: getComputedStyle(document.body).backgroundColor,
          details: document.querySelector('details')?.textContent.includes('Hidden words'),
          scripts: document.scripts.length,
        };
      });
      assert.deepEqual(requests, []);
      assert.deepEqual(errors, []);
      assert.deepEqual(shown, {
        picture: [3, 2, 'tiles'],
        placeholder: 1,
        formulas: 1,
        katexFont: true,
        diagram: true,
        // The grey page's keyword colour and background, as the page had them.
        keyword: ['const', 'rgb(134, 57, 139)'],
        background: 'rgb(248, 248, 248)',
        details: true,
        scripts: 0,
      });
    }],

    ['hostile Markdown exports to HTML that runs nothing and requests nothing', async () => {
      const hostile = path.join(docs, 'hostile.md');
      await start(hostile, [
        '<script>window.__pwned = 1</script>',
        '<img src="http://127.0.0.1:9/x.png" onerror="window.__pwned = 2">',
        '<iframe src="http://127.0.0.1:9/"></iframe>',
        '<style>@import url(http://127.0.0.1:9/a.css); body { background: url(http://127.0.0.1:9/b.png) }</style>',
        '<a href="javascript:window.__pwned = 3">link</a> <form action="http://127.0.0.1:9/"><button>go</button></form>',
        '<svg><image href="http://127.0.0.1:9/c.png"/><script>window.__pwned = 4</script></svg>',
        '<object data="http://127.0.0.1:9/d"></object><embed src="http://127.0.0.1:9/e"><link rel="stylesheet" href="http://127.0.0.1:9/f.css">',
        '<video src="http://127.0.0.1:9/v.mp4" autoplay></video><audio src="http://127.0.0.1:9/a.mp3" autoplay></audio>',
        '',
        '![remote](http://127.0.0.1:9/g.png) ![file](file:///etc/hostname)',
        '',
        '$\\href{javascript:window.__pwned=5}{x}$ $\\includegraphics{http://127.0.0.1:9/h.png}$',
        '',
        '```mermaid',
        'graph TD',
        '  A["<img src=http://127.0.0.1:9/i.png onerror=window.__pwned=6>"] --> B',
        '  click A "javascript:window.__pwned=7"',
        '```',
        '',
      ].join('\n'));
      const out = path.join(docs, 'hostile.html');
      answerDialog(out);
      await page(`window.__mirn.run('file.exportHtml')`);
      await waitFor('the export', async () => (await notice()) === 'Exported hostile.html.', 30000);
      const { shown, requests } = await openInChromium(out, async () => {
        // Whatever is active in the page, by element or attribute.
        const active = [...document.querySelectorAll('*')].filter((el) =>
          ['SCRIPT', 'IFRAME', 'OBJECT', 'EMBED', 'LINK', 'FORM', 'VIDEO', 'AUDIO'].includes(el.tagName.toUpperCase()) ||
          [...el.attributes].some((a) => /^on/i.test(a.name) || (/(^|:)href$|^src$|^action$/i.test(a.name) && !/^(data:|#)/.test(a.value))));
        for (const a of document.querySelectorAll('a, button')) a.click();
        await new Promise((r) => setTimeout(r, 300));
        return { active: active.map((el) => el.outerHTML.slice(0, 80)), pwned: window.__pwned ?? null, url: location.protocol };
      });
      assert.deepEqual(requests, []);
      assert.deepEqual(shown, { active: [], pwned: null, url: 'file:' });
    }],

    ['PDF export on A4 and Letter: the paper, "N of M" on every page, the text, and the margins', async () => {
      await start(file, DOCUMENT);
      await page(`window.__mirn.run('view.page.black')`);
      for (const [paper, width, height, label] of [['a4', 595.28, 841.89, 'A4'], ['letter', 612, 792, 'Letter']]) {
        const out = path.join(docs, `notes-${paper}.pdf`);
        answerDialog(out);
        await page(`window.__mirn.run('file.exportPdf')`);
        await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
        const sheet = await page(`const d = document.getElementById('pdf-sheet');
          return { focus: document.activeElement.id, checked: d.querySelector('input[name="pdf-paper"]:checked')?.value,
            title: d.querySelector('#pdf-title').textContent, labelled: d.getAttribute('aria-labelledby'),
            legend: d.querySelector('legend').textContent, note: d.querySelector('p').textContent }`);
        assert.deepEqual(sheet, {
          focus: 'pdf-go', checked: 'a4', title: 'Export as PDF', labelled: 'pdf-title', legend: 'Paper size',
          note: 'Page numbers go in the footer. Pictures, equations and diagrams are included; frontmatter is left out.',
        });
        // A shortcut behind the sheet does nothing: Ctrl+1 would leave nothing to see here, Ctrl+2 would switch to Read mode.
        keys('ctrl+2');
        await sleep(200);
        assert.equal(await page(`return document.body.dataset.mode`), 'write');
        if (paper === 'letter') {
          await page(`document.querySelector('input[value="letter"]').click(); document.getElementById('pdf-go').focus()`);
        }
        keys('Return');
        const started = Date.now();
        await waitFor('the PDF', async () => (await notice()) === `Exported notes-${paper}.pdf.`, 60000);
        const took = Date.now() - started;
        assert.deepEqual(asked(), { title: 'Export', name: 'notes.pdf', folder: docs, filter: 'PDF' });
        assert.equal(await busy(), false, 'the print root is gone');
        assert.equal(await page(`return !document.getElementById('print-page') && !document.body.classList.contains('mirn-printing')`), true);
        assert.deepEqual(leftovers(docs), []);

        const info = execFileSync('pdfinfo', [out], { encoding: 'utf8' });
        const count = Number(/Pages:\s+(\d+)/.exec(info)[1]);
        const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
        assert.ok(Math.abs(w - width) < 0.5 && Math.abs(h - height) < 0.5, `${label}: ${w} x ${h}`);
        assert.ok(count >= 3, `${count} pages`);
        const pages = pdfWords(out);
        assert.equal(pages.length, count);
        const text = execFileSync('pdftotext', [out, '-'], { encoding: 'utf8' });
        for (const words of ['Export check', 'Energy is', 'const answer = 42;', 'Hidden words inside.', 'Paragraph 36', 'The last words.', 'Start', 'Finish']) {
          assert.ok(text.includes(words), `${label}: "${words}" in the PDF`);
        }
        assert.ok(!text.includes('front matter stays out'));
        for (const [i, p] of pages.entries()) {
          const number = p.words.filter((word) => word.y0 > p.height - mm(20));
          assert.deepEqual(number.map((word) => word.text), [String(i + 1), 'of', String(count)], `${label} page ${i + 1}`);
          const middle = (number[0].x0 + number[2].x1) / 2;
          assert.ok(Math.abs(middle - p.width / 2) < 2, `${label} page ${i + 1}: the number is centred (${middle})`);
          // Everything else stays inside the margins: 18 mm at the top and sides, 20 mm at the foot.
          for (const word of p.words.filter((x) => !number.includes(x))) {
            assert.ok(word.x0 >= mm(18) - 0.5 && word.x1 <= p.width - mm(18) + 0.5 && word.y0 >= mm(18) - 1.5 && word.y1 <= p.height - mm(20) + 0.5,
              `${label} page ${i + 1}: "${word.text}" at ${JSON.stringify(word)}`);
          }
        }
        // The body text is set at 11 pt: a CSS pixel printed at 0.75 pt.
        const body = pages[1].words.find((word) => word.text === 'runs');
        const size = (body.y1 - body.y0) / 1.164;
        assert.ok(Math.abs(size - 11) < 0.6, `${label}: body text ${size.toFixed(2)} pt`);
        console.log(`  ${label}: ${count} pages in ${took} ms`);
      }
      // The last paper is the next one offered.
      await page(`window.__mirn.run('file.exportPdf')`);
      await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
      assert.equal(await page(`return document.querySelector('#pdf-sheet input:checked').value`), 'letter');
      const shownBefore = await notice();
      keys('Escape');
      await waitFor('the sheet closed', async () => !(await page(`return document.getElementById('pdf-sheet').open`)), 5000);
      await sleep(300);
      assert.ok(['', shownBefore].includes(await notice()), 'no new notice');
      assert.equal(await busy(), false);
    }],

    ['no PDF page ends on a heading: each goes over with the block after it', async () => {
      const sections = Array.from({ length: 48 }, (_, i) =>
        `## Heading ${i + 1}\n\n${'Words to move the next heading down the page a little. '.repeat(((i * 7) % 23) + 2)}\n`);
      const kept = path.join(docs, 'headings.md');
      await start(kept, '# Headings\n\n' + sections.join('\n'));
      const out = path.join(docs, 'headings.pdf');
      answerDialog(out);
      await page(`window.__mirn.run('file.exportPdf')`);
      await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
      keys('Return');
      await waitFor('the PDF', async () => (await notice()) === 'Exported headings.pdf.', 60000);
      const pages = pdfWords(out);
      assert.ok(pages.length > 8, `${pages.length} pages`);
      const endings = pages.map((p, i) => {
        const body = p.words.filter((word) => word.y0 <= p.height - mm(20));
        const bottom = Math.max(...body.map((word) => word.y0));
        return [i + 1, body.filter((word) => Math.abs(word.y0 - bottom) < 2).map((word) => word.text).join(' ')];
      });
      const onHeading = endings.filter(([, line]) => /^Heading \d+$/.test(line));
      assert.deepEqual(onHeading, [], JSON.stringify(endings));
      const text = execFileSync('pdftotext', [out, '-'], { encoding: 'utf8' });
      for (let i = 1; i <= 48; i++) assert.ok(text.includes(`Heading ${i}\n`), `Heading ${i} in the PDF`);
    }],

    ['a PDF page is white below its last block, whatever the window\'s page colour', async () => {
      const short = path.join(docs, 'short.md');
      await start(short, '# Short\n\nOne paragraph.\n\n- a list item\n\n> a quote\n\nThe last paragraph.\n');
      await page(`window.__mirn.run('view.page.black')`);
      const out = path.join(docs, 'short.pdf');
      answerDialog(out);
      await page(`window.__mirn.run('file.exportPdf')`);
      await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
      keys('Return');
      await waitFor('the PDF', async () => (await notice()) === 'Exported short.pdf.', 60000);
      const [{ words, height }] = pdfWords(out);
      const lastText = Math.max(...words.filter((w) => w.y0 < height - mm(20)).map((w) => w.y1));
      // The page as grey levels at 72 dpi, one sample a point.
      const gray = execFileSync('pdftoppm', ['-gray', '-r', '72', '-f', '1', '-l', '1', out]);
      const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(gray.subarray(0, 40).toString('latin1'));
      const [w, h] = [Number(header[1]), Number(header[2])];
      const pixels = gray.subarray(header[0].length);
      const dark = [];
      for (let y = Math.ceil(lastText) + 4; y < Math.floor(height - mm(20)) - 2; y++) {
        for (let x = 0; x < w; x++) if (pixels[y * w + x] < 250) dark.push([x, y, pixels[y * w + x]]);
      }
      assert.ok(h > 700, `${w} x ${h}`);
      assert.equal(JSON.stringify(dark.slice(0, 10)), "[]", `${dark.length} pixels not white below the last block (its text ends at ${lastText})`);
      await page(`window.__mirn.run('view.page.paper')`);
    }],

    ['a long document is printed in parts that make one PDF: every section once and in order, numbered through', async () => {
      const sections = 160;
      const long = path.join(docs, 'long.md');
      const text = longDocument(sections);
      assert.ok(text.length > 3 * 128 * 1024, 'long enough to be printed in parts');
      await start(long, text);
      const out = path.join(docs, 'long.pdf');
      answerDialog(out);
      await page(`window.__mirn.run('file.exportPdf')`);
      await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
      keys('Return');
      // The window's own page is never turned into the print: the parts are laid out elsewhere.
      const seen = new Set();
      await waitFor('the PDF', async () => {
        seen.add(await page(`return document.body.classList.contains('mirn-printing') ? 'printing' : document.querySelector('#print-root') ? 'root' : 'page'`));
        return (await notice()) === 'Exported long.pdf.';
      }, 120000);
      assert.deepEqual([...seen], ['page']);
      assert.equal(await busy(), false, 'nothing offscreen is left');
      assert.deepEqual(leftovers(docs), []);
      const count = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [out], { encoding: 'utf8' }))[1]);
      const pages = pdfWords(out);
      assert.equal(pages.length, count);
      for (const [i, p] of pages.entries()) {
        const number = p.words.filter((word) => word.y0 > p.height - mm(20)).map((word) => word.text);
        assert.deepEqual(number, [String(i + 1), 'of', String(count)], `page ${i + 1}`);
      }
      const printed = execFileSync('pdftotext', [out, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
      const headings = [...printed.matchAll(/^\f?Section (\d+)$/gm)].map((m) => Number(m[1]));
      assert.deepEqual(headings, Array.from({ length: sections }, (_, i) => i + 1));
      assert.ok(printed.includes('The very last words.'));
      console.log(`  ${(text.length / 1024).toFixed(0)} KiB: ${count} pages`);
    }],

    ['a PDF part that takes longer than the limit gives its sentence, writes nothing and leaves nothing behind', async () => {
      const long = path.join(docs, 'slow.md');
      const out = path.join(docs, 'slow.pdf');
      process.env.MIRN_TEST_PDF_SECONDS = '1';
      try {
        // A link defined at the end keeps the text from being cut: one part, seconds long to print.
        await start(long, longDocument(1200) + '\n[far]: https://example.com/\n');
      } finally {
        delete process.env.MIRN_TEST_PDF_SECONDS;
      }
      answerDialog(out);
      await page(`window.__mirn.run('file.exportPdf')`);
      await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
      keys('Return');
      await waitFor('the failure', async () => (await notice()) === 'The PDF took too long to write.', 60000);
      await waitFor('the print root gone', async () => !(await busy()), 10000);
      // The part being printed when time ran out ends, and no other follows.
      await sleep(3000);
      assert.equal(existsSync(out), false);
      assert.deepEqual(leftovers(docs), []);
      assert.equal(await busy(), false);
    }],

    ['cancelling either dialog writes nothing and says nothing; failures give their sentence and keep the old file', async () => {
      await start(file, DOCUMENT);
      const before = readdirSync(docs).sort();
      for (const command of ['file.exportHtml', 'file.exportPdf']) {
        answerDialog('');
        await page(`window.__mirn.run(arguments[0])`, command);
        if (command === 'file.exportPdf') {
          await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
          keys('Return');
        }
        await waitFor('the dialog asked', () => existsSync(answerFile + '.asked'), 20000);
        await waitFor('the export settled', async () => !(await busy()), 20000);
        await sleep(300);
        assert.equal(await notice(), '', command);
      }
      assert.deepEqual(readdirSync(docs).sort(), before);

      mkdirSync(path.join(docs, 'a folder.html'), { recursive: true });
      writeFileSync(path.join(docs, 'a folder.html', 'inside.txt'), 'kept');
      const cases = [
        [path.join(docs, 'a folder.html'), 'The export could not be saved. Is the file open in another app?'],
        [path.join(docs, 'no such folder', 'x.html'), 'This destination is unavailable.'],
        ['smb://server/share/x.html', 'Choose a local destination.'],
        ['/proc/mirn-export.html', 'Cannot create a file in this folder.'],
      ];
      for (const [answer, sentence] of cases) {
        answerDialog(answer);
        await page(`window.__mirn.run('file.exportHtml')`);
        await waitFor(sentence, async () => (await notice()) === sentence, 20000);
        await waitFor('the export settled', async () => !(await busy()), 20000);
      }
      answerDialog(path.join(docs, 'a folder.html'));
      await page(`window.__mirn.run('file.exportPdf')`);
      await waitFor('the paper sheet', () => page(`return document.getElementById('pdf-sheet')?.open === true`), 10000);
      keys('Return');
      await waitFor('the PDF failure', async () => (await notice()) === 'The export could not be saved. Is the file open in another app?', 60000);
      await waitFor('the print root gone', async () => !(await busy()), 5000);
      assert.equal(readFileSync(path.join(docs, 'a folder.html', 'inside.txt'), 'utf8'), 'kept');
      assert.deepEqual(leftovers(docs), []);
    }],

    ['Copy as Rich Text puts HTML and plain text on the clipboard together, as another program reads them', async () => {
      const copy = path.join(docs, 'copy.md');
      await start(copy, 'Some **bold** words.\n\n- [x] done\n- [ ] open\n\n> quoted\n\nSum $x^2$.\n');
      keys('ctrl+shift+alt+c');
      await waitFor('the copy notice', async () => (await notice()) === 'Copied the document as rich text.', 10000);
      const clipboard = (type) => execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', type], { encoding: 'utf8', timeout: 5000 });
      const targets = clipboard('TARGETS').split('\n');
      assert.ok(targets.includes('text/html') && targets.includes('UTF8_STRING'), targets.join(' '));
      const html = clipboard('text/html');
      assert.match(html, /^<meta charset="utf-8"><p>Some <strong>bold<\/strong> words\.<\/p>/);
      assert.match(html, /<blockquote style="border-left:3px solid #567195;margin-left:0;padding-left:12px;color:#6e6e6e">/);
      assert.match(html, /<math[^>]*>/);
      assert.doesNotMatch(html, /data-line|class="katex"|<annotation/);
      assert.equal(clipboard('UTF8_STRING').split('\n').filter(Boolean).slice(0, 4).join('|'), 'Some bold words.|☑ done|☐ open|quoted');
      // The editor has the keys again, and a selection is copied alone.
      keys('ctrl+Home');
      keys('shift+End');
      keys('ctrl+shift+alt+c');
      await waitFor('the selection notice', async () => (await notice()) === 'Copied the selection as rich text.', 10000);
      assert.equal(clipboard('UTF8_STRING'), 'Some bold words.');
      // In Read mode, the blocks the selection touches.
      keys('ctrl+2');
      await waitFor('the reading view', () => page(`return !!document.querySelector('#reader blockquote')`), 10000);
      await page(`const q = document.querySelector('#reader blockquote p'); getSelection().setBaseAndExtent(q.firstChild, 1, q.firstChild, 3)`);
      keys('ctrl+shift+alt+c');
      await waitFor('the reading selection copied', () => clipboard('UTF8_STRING') === 'quoted', 10000);
    }],

    ['Print opens the print dialog over the print root alone, and the root goes when it closes', async () => {
      await start(file, 'Printed words.\n');
      keys('ctrl+p');
      const dialog = await windowNamed('^Print$', 20000);
      assert.equal(await page(`return document.body.classList.contains('mirn-printing') && !!document.getElementById('print-root')`), true);
      assert.equal(await page(`return document.getElementById('print-page').textContent.startsWith('@page{margin:18mm 18mm 20mm;')`), true);
      await focusWindow(dialog);
      keys('Escape');
      await waitFor('the dialog gone', () => windowsNamed('^Print$').length === 0, 10000);
      await waitFor('the print root gone', async () => !(await busy()), 10000);
    }],
  ]));
} finally {
  await stop();
}
process.exit(ok ? 0 : 1);
