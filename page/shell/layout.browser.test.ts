// Notices and bars above the page area never move the text under the pointer.
import { afterEach, describe, expect, it } from 'vitest';
import css from '../style.css?raw';
import { buildSkeleton, setBar, showNotice } from './layout';

afterEach(() => {
  showNotice();
  document.body.replaceChildren();
  document.head.replaceChildren();
});

function page(): { area: HTMLElement; line: HTMLElement } {
  document.head.innerHTML = `<style>${css}</style>`;
  const app = Object.assign(document.createElement('div'), { id: 'app' });
  document.body.append(app);
  buildSkeleton(app);
  const reader = document.getElementById('reader')!;
  reader.hidden = false;
  reader.innerHTML = Array.from({ length: 200 }, (_, i) => `<p id="line-${i}">Line ${i} of the reading view.</p>`).join(
    '',
  );
  const area = document.getElementById('page')!;
  return { area, line: document.getElementById('line-120')! };
}

describe('the text under the pointer', () => {
  it.each([
    ['a notice shows and goes', () => showNotice('Copied the document as rich text.'), () => showNotice()],
    [
      'a bar shows and goes',
      () => setBar('disk', 'notes.md changed on disk.', [{ label: 'Reload', run: () => {} }]),
      () => setBar('disk', null),
    ],
  ])('stays where it was when %s', (_name, show, hide) => {
    const { area, line } = page();
    line.scrollIntoView({ block: 'center' });
    const before = line.getBoundingClientRect().top;
    const areaTop = area.getBoundingClientRect().top;
    show();
    // The change did move the page area: that is what is made up for.
    expect(area.getBoundingClientRect().top).toBeGreaterThan(areaTop);
    expect(line.getBoundingClientRect().top).toBeCloseTo(before, 0);
    hide();
    expect(area.getBoundingClientRect().top).toBeCloseTo(areaTop, 0);
    expect(line.getBoundingClientRect().top).toBeCloseTo(before, 0);
  });
});
