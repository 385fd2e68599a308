// The page's look in the real application: opening the settings sheet (first
// time, module loading included, and again), and a change of page colour to
// its next painted frame with 1 MiB open. Medians of several rounds.
import { writeFileSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { markdown, median, MiB, openWindow, quantile, round } from './desk.mjs';
import { startWindowManager } from '../tests/e2e/desktop.mjs';

const [binary, out] = process.argv.slice(2);
const folder = mkdtempSync(path.join(os.tmpdir(), 'mirn-look-bench-'));
const file = path.join(folder, 'look.md');
const text = markdown(MiB);
writeFileSync(file, text);

await startWindowManager();
const w = await openWindow('mirn', binary, file, text.length);
// Time from the call to the frame after the next one, so the paint is counted.
const timed = (body) =>
  w.driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const t0 = performance.now();
     Promise.resolve((async () => { ${body} })()).then(() =>
       requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0))));`,
  );

await new Promise((r) => setTimeout(r, 6000));
const firstOpen = await timed(`await window.__mirn.openSettings();`);
await w.page(`document.querySelector('.set-close').click()`);
const opens = [];
for (let i = 0; i < 10; i++) {
  opens.push(await timed(`await window.__mirn.openSettings();`));
  await w.page(`document.querySelector('.set-close').click()`);
}
const pages = [];
const sequence = ['black', 'white', 'grey', 'paper'];
for (let i = 0; i < 20; i++) {
  const page = sequence[i % sequence.length];
  pages.push(await timed(`window.__mirn.run('view.page.${page}');`));
}
await w.close();

const figures = {
  settingsFirstOpenMs: round(firstOpen),
  settingsOpenMedianMs: round(median(opens)),
  settingsOpenP95Ms: round(quantile(opens, 0.95)),
  pageColourToFrameMedianMs: round(median(pages)),
  pageColourToFrameP95Ms: round(quantile(pages, 0.95)),
};
console.log('settings sheet, first opening (module loaded):', figures.settingsFirstOpenMs, 'ms to the painted frame');
console.log('settings sheet, later openings: median', figures.settingsOpenMedianMs, 'ms, p95', figures.settingsOpenP95Ms, 'ms');
console.log('page colour change, 1 MiB open, to the painted frame: median', figures.pageColourToFrameMedianMs, 'ms, p95', figures.pageColourToFrameP95Ms, 'ms');
if (out) writeFileSync(out, JSON.stringify(figures, null, 2));
process.exit(0);
