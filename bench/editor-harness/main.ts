// Measuring page for bench/editor.mjs: the real editor module, a generated
// Markdown document, and timings read from inside the page.
import { forceParsing } from '@codemirror/language';
import { createEditor } from '../../page/editor/setup';
import { installLivePreview } from '../../page/editor/live-preview';
import { installTables } from '../../page/editor/tables/view';
import '../../page/render/themes.css';
import '../../page/editor/preview/preview.css';
import '../../page/render/doc.css';
import { renderMarkdown } from '../../page/render/markdown';
import { progressiveReader } from '../../page/render/reader';

// Measured with every Write-mode tool on: the live preview draws the visible text
// (`?preview=0` leaves it out, for the comparison).
const editor = createEditor(document.getElementById('editor')!, '');
if (new URLSearchParams(location.search).get('preview') !== '0') {
  installLivePreview(editor);
  installTables(editor);
}

// Resolves after the next frame has been produced (a task queued from the
// frame callback runs once the frame is painted).
const afterFrame = () =>
  new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

function markdown(bytes: number, lineBreak: string): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      `## Section ${i}${lineBreak}${lineBreak}` +
      `Some *emphasis* and **strong** words, a [link](https://example.org/${i}) and \`code\` in paragraph ${i}. ` +
      `The quick brown fox jumps over the lazy dog again and again.${lineBreak}${lineBreak}` +
      `- item one${lineBreak}- item two with more words${lineBreak}- [ ] a task${lineBreak}${lineBreak}`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('').slice(0, bytes);
}

const latencies: number[] = [];
addEventListener(
  'keydown',
  (event) => {
    const start = event.timeStamp;
    afterFrame().then((end) => latencies.push(end - start));
  },
  { capture: true },
);

Object.assign(window, {
  bench: {
    async load(mib: number, lineBreak: string) {
      const raw = markdown(mib * 1024 * 1024, lineBreak);
      await afterFrame();
      const start = performance.now();
      editor.loadText(raw);
      const end = await afterFrame();
      const mid = Math.floor(editor.view.state.doc.length / 2);
      editor.view.dispatch({ selection: { anchor: mid }, scrollIntoView: true });
      editor.view.focus();
      await afterFrame();
      await afterFrame();
      return { loadToFrameMs: end - start, rawLength: raw.length, lines: editor.view.state.doc.lines };
    },
    latencies: () => latencies.splice(0),
    // A table of rows × columns of short words, the caret at the end of a
    // cell in its middle row and column.
    async loadTable(rows: number, columns: number) {
      const row = (r: number) => `| ${Array.from({ length: columns }, (_, c) => `r${r} c${c} text`).join(' | ')} |`;
      const lines = [row(0), `|${' --- |'.repeat(columns)}`];
      for (let r = 1; r < rows; r++) lines.push(row(r));
      editor.loadText(`# Table\n\n${lines.join('\n')}\n\nAfter.\n`);
      await afterFrame();
      const line = editor.view.state.doc.line(3 + Math.floor(rows / 2));
      const cell = `c${Math.floor(columns / 2)} text`;
      editor.view.dispatch({ selection: { anchor: line.from + line.text.indexOf(cell) + cell.length }, scrollIntoView: true });
      editor.view.focus();
      forceParsing(editor.view, editor.view.state.doc.length, 600_000);
      // Rows first count as wrapped lines; the view draws more of them as it
      // measures them, frame by frame, until what it draws stays the same.
      let drawn = -1;
      for (let still = 0, frame = 0; still < 10 && frame < 300; frame++) {
        await afterFrame();
        const now = editor.view.contentDOM.querySelectorAll('.cm-line').length;
        still = now === drawn ? still + 1 : 0;
        drawn = now;
      }
      return { lines: editor.view.state.doc.lines, length: editor.view.state.doc.length };
    },
    // Sideways steps of one row of the table on screen: from setting the
    // offset to the painted frame, every drawn row following it.
    async scrollTable(steps: number) {
      const row = [...document.querySelectorAll<HTMLElement>('.cm-table-row:not(.cm-table-delim)')].find((r) => {
        const box = r.getBoundingClientRect();
        return box.bottom > 0 && box.top < innerHeight;
      });
      if (!row) throw new Error('no table row on screen');
      const times: number[] = [];
      for (let i = 1; i <= steps; i++) {
        const start = performance.now();
        row.scrollLeft = (i % 20) * 40;
        times.push((await afterFrame()) - start);
      }
      const offsets = new Set([...document.querySelectorAll<HTMLElement>('.cm-table-row:not(.cm-table-delim)')].map((r) => r.scrollLeft));
      return { times, rowsInStep: offsets.size === 1 };
    },
    // Markdown to sanitised HTML for the whole text, and the reading view's
    // first frame when the text is shown part by part.
    async reading(mib: number) {
      const text = markdown(mib * 1024 * 1024, '\n');
      await afterFrame();
      let start = performance.now();
      renderMarkdown(text);
      const renderMs = performance.now() - start;
      document.getElementById('editor')!.hidden = true;
      const reader = Object.assign(document.createElement('article'), { id: 'reader', className: 'doc' });
      document.body.append(reader);
      await afterFrame();
      start = performance.now();
      const progressive = progressiveReader();
      progressive.write(reader, text);
      const topMs = (await afterFrame()) - start;
      reader.remove();
      document.getElementById('editor')!.hidden = false;
      return { renderMs, topMs };
    },
    // Parses up to the end of the visible text at once, as the background
    // parser eventually would; gives the time it took.
    async settle() {
      const view = editor.view;
      const start = performance.now();
      forceParsing(view, view.viewport.to, 600_000);
      const end = performance.now();
      await afterFrame();
      return end - start;
    },
    rawMatchesBreaks(lineBreak: string) {
      const doc = editor.view.state.doc;
      const raw = editor.raw();
      return raw.length === doc.length + (doc.lines - 1) * (lineBreak.length - 1) && !raw.includes(lineBreak === '\n' ? '\r' : '\n\n');
    },
  },
});
