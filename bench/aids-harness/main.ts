// Measuring page for bench/aids.mjs: the real editor with live preview, and
// the status-bar counts (`?counts=1`) or the writing aids (`?aids=1`) on.
import { createEditor } from '../../page/editor/setup';
import { installLivePreview } from '../../page/editor/live-preview';
import { installAids } from '../../page/editor/aids/aids';
import { installCounts } from '../../page/shell/counts';
import { createSettingsStore } from '../../page/base/settings';
import { wordCount } from '../../page/text/analysis';
import '../../page/render/themes.css';
import '../../page/editor/preview/preview.css';

const query = new URLSearchParams(location.search);
const items = new Map<string, string>();
const settings = createSettingsStore({ getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) }).settings;
const editor = createEditor(document.getElementById('editor')!, '', { settings });
installLivePreview(editor);
const counts = query.get('counts') === '1' ? installCounts({ editor, readingSpeed: settings.readingSpeed }) : null;
if (query.get('aids') === '1') {
  settings.writingAids.set(true);
  installAids(editor, { settings, fileName: () => 'bench.md' });
}

const afterFrame = () =>
  new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

// Prose with the aids' favourite faults, Markdown marks and code.
function markdown(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      `## Section ${i}\n\n` +
      `The end result was very good, and it was taken quickly by the the team in order to win. ` +
      `Some *emphasis* and a [link](https://example.org/${i}) and \`code\` in paragraph ${i}.\n\n` +
      '```\nconst very = 1;\n```\n\n' +
      `- item one, really\n- [ ] a task that is basically done\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('').slice(0, bytes);
}

let countedAt = 0;
counts?.onCountsChanged(() => (countedAt = performance.now()));

const latencies: number[] = [];
let lastKey = 0;
addEventListener(
  'keydown',
  (event) => {
    const start = event.timeStamp;
    lastKey = performance.now();
    afterFrame().then((end) => latencies.push(end - start));
  },
  { capture: true },
);

Object.assign(window, {
  bench: {
    async load(mib: number) {
      const raw = markdown(mib * 1024 * 1024);
      await afterFrame();
      const start = performance.now();
      editor.loadText(raw);
      const mid = Math.floor(editor.view.state.doc.length / 2);
      editor.view.dispatch({ selection: { anchor: mid }, scrollIntoView: true });
      editor.view.focus();
      await afterFrame();
      // The first count of the whole text, in slices.
      const expected = wordCount(editor.view.state.doc.toString());
      while (counts && counts.totalWords() !== expected) await new Promise((r) => setTimeout(r, 20));
      return { firstCountMs: performance.now() - start, lines: editor.view.state.doc.lines };
    },
    latencies: () => latencies.splice(0),
    /** Ms from the last key until the status bar showed a new total. */
    async countSettled() {
      if (!counts) return 0;
      while (countedAt < lastKey) await new Promise((r) => setTimeout(r, 5));
      return countedAt - lastKey;
    },
    /** Whether the total shown is the text's word count. */
    countRight: () => !counts || counts.totalWords() === wordCount(editor.view.state.doc.toString()),
    marks: () => document.querySelectorAll('.cm-aid').length,
    /** The longest and the number of the aids' checks so far, with the length of text checked. */
    checks: () => {
      const runs = performance.getEntriesByName('mirn-aids-check').map((e) => e.duration);
      return { runs: runs.length, longestMs: Math.max(0, ...runs), all: runs.map(Math.round), find: performance.getEntriesByName('mirn-aids-find').map((e) => [Math.round(e.duration), (e as PerformanceMeasure).detail]) };
    },
  },
});
