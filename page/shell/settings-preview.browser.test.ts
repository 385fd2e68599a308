// The settings preview's caret stands inside "place", which never breaks
// around it, whatever the shape and the width of the preview.
import { afterEach, describe, expect, it } from 'vitest';
import css from './settings.css?raw';
import { previewPainter } from './settings-sheet';

afterEach(() => {
  document.body.replaceChildren();
  document.head.replaceChildren();
});

describe('the caret in the preview', () => {
  it.each(['bar', 'block', 'underline'])('%s: "place" stays on one line at every width', (shape) => {
    document.head.innerHTML = `<style>${css}</style>`;
    const preview = document.createElement('div');
    document.body.append(preview);
    previewPainter({
      page: () => 'paper',
      bookParagraphs: () => false,
      dimSentences: () => false,
      caretShape: () => shape,
    })(preview, 'write', 'appearance');
    const caret = preview.querySelector('.preview-caret')!;
    const before = caret.previousSibling as Text;
    const after = caret.nextSibling as Text;
    expect(before.data.endsWith('pla') && after.data.startsWith('ce')).toBe(true);
    const topOf = (node: Text, from: number) => {
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(node, from + 1);
      return Math.round(range.getBoundingClientRect().top);
    };
    const broken: number[] = [];
    for (let width = 120; width <= 420; width += 2) {
      preview.style.width = `${width}px`;
      const tops = new Set([
        topOf(before, before.data.length - 1),
        Math.round(caret.getBoundingClientRect().top),
        topOf(after, 0),
      ]);
      if (tops.size !== 1) broken.push(width);
    }
    expect(broken).toEqual([]);
  });
});
