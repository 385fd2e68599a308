// Measuring page for bench/format.mjs: the real editor in Write mode with the
// live preview and the formatting commands, timed from the command to the
// painted frame.
import { createCommandRegistry, reserveCommandOrder } from '../../page/base/commands';
import { editingCommands, installEditingExtensions } from '../../page/editor/edit-commands';
import { installLivePreview } from '../../page/editor/live-preview';
import { createEditor } from '../../page/editor/setup';
import { forceParsing } from '@codemirror/language';
import '../../page/render/themes.css';
import '../../page/editor/preview/preview.css';

const editor = createEditor(document.getElementById('editor')!, '');
installLivePreview(editor);
installEditingExtensions(editor);
const registry = createCommandRegistry();
reserveCommandOrder(registry);
registry.registerCommands(
  ...editingCommands({
    view: editor.view,
    canEdit: () => editor.canEdit(),
    currentMode: () => editor.currentMode(),
    openLinkDialog: () => {},
  }),
);

const afterFrame = () =>
  new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

function prose(bytes: number, index: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      `### Part ${index}.${i}\n\nSome *emphasis* and **strong** words, a [link](https://example.org/${i}) and \`code\` in paragraph ${i}. ` +
      `The quick brown fox jumps over the lazy dog again and again.\n\n- item one\n- [ ] a task\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}

/** A document of about `mib` MiB in sections of `sectionMib`, each under a first-level heading. */
function documentOf(mib: number, sectionMib: number): string {
  const parts: string[] = [];
  for (let i = 0; parts.length * sectionMib < mib; i++) parts.push(`# Chapter ${i}\n\n${prose(sectionMib * 1024 * 1024, i)}`);
  return parts.join('');
}

// Every command refreshes the states of all the others, as the menus and the bar do.
const refreshAll = () => {
  for (const command of registry.allCommands()) {
    command.enabled?.();
    command.checked?.();
    command.mixed?.();
    if (typeof command.label === 'function') command.label();
  }
};

Object.assign(window, {
  bench: {
    async load(mib: number, sectionMib: number) {
      editor.loadText(documentOf(mib, sectionMib));
      await afterFrame();
      return { length: editor.view.state.doc.length, lines: editor.view.state.doc.lines };
    },
    /** Copied web HTML of `mib` MiB (lists, tables, scripts, styled spans) to Markdown in pieces; gives the whole time and the longest piece. */
    async convert(mib: number) {
      const { htmlToMarkdownInPieces } = await import('../../page/editor/html-to-markdown');
      const parts: string[] = [];
      let size = 0;
      for (let i = 0; size < mib * 1024 * 1024; i++) {
        const part =
          `<h2>Heading ${i}</h2><p>Some <b>bold</b>, <span style="font-style:italic">styled</span> and <a href="https://x.org/${i}" onclick="x()">linked</a> text.</p>` +
          `<ol start="${i}"><li>one<ul><li>inner</li></ul></li><li>two</li></ol><script>window.ran = ${i}</script>` +
          `<table><tr><th>A</th><th>B</th></tr><tr><td>${i}</td><td><table><tr><td>nested</td></tr></table></td></tr></table>`;
        parts.push(part);
        size += part.length;
      }
      const html = `<html><body><!--StartFragment-->${parts.join('')}<!--EndFragment--></body></html>`;
      await afterFrame();
      const start = performance.now();
      let last = start;
      let longest = 0;
      const markdown = await htmlToMarkdownInPieces(html, async () => {
        longest = Math.max(longest, performance.now() - last);
        await new Promise((resolve) => setTimeout(resolve, 0));
        last = performance.now();
      });
      longest = Math.max(longest, performance.now() - last);
      return { ms: performance.now() - start, longestPieceMs: longest, htmlLength: html.length, markdownLength: markdown.length };
    },
    /** Selects a word in the middle and runs a command there `times` times; gives each time to the painted frame. */
    async command(id: string, times: number) {
      const doc = editor.view.state.doc;
      const mid = doc.line(Math.floor(doc.lines / 2) + 1);
      let line = mid;
      while (!/^Some /.test(line.text)) line = doc.line(line.number + 1);
      editor.view.dispatch({ selection: { anchor: line.from + 5, head: line.from + 14 }, scrollIntoView: true });
      editor.view.focus();
      await afterFrame();
      const times_: number[] = [];
      for (let i = 0; i < times; i++) {
        const start = performance.now();
        registry.run(id);
        refreshAll();
        times_.push((await afterFrame()) - start);
      }
      return times_;
    },
    /** The same place, a typed letter and its removal: what any edit costs here. */
    async typing(times: number) {
      const out: number[] = [];
      for (let i = 0; i < times; i++) {
        const at = editor.view.state.selection.main.from;
        const start = performance.now();
        editor.view.dispatch(i % 2 ? { changes: { from: at - 1, to: at } } : { changes: { from: at, insert: 'a' } });
        out.push((await afterFrame()) - start);
      }
      return out;
    },
    /**
     * Folds the chapter around the middle of the document and unfolds it; gives
     * both times. `settled`: the text is parsed past the chapter first, as it is
     * once the writer has been there a moment.
     */
    async fold(settled: boolean) {
      const doc = editor.view.state.doc;
      const mid = doc.lineAt(Math.floor(doc.length / 2));
      let line = mid;
      while (!line.text.startsWith('# ')) line = doc.line(line.number - 1);
      editor.view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
      if (settled) forceParsing(editor.view, Math.min(doc.length, line.to + 2 * 1024 * 1024), 20_000);
      await afterFrame();
      let start = performance.now();
      registry.run('view.foldSection');
      refreshAll();
      const foldMs = (await afterFrame()) - start;
      const folded = !!document.querySelector('.fold-chip');
      start = performance.now();
      registry.run('view.unfoldSection');
      refreshAll();
      const unfoldMs = (await afterFrame()) - start;
      return { foldMs, unfoldMs, folded };
    },
  },
});
