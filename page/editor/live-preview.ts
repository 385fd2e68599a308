// Installs Write mode's live preview into the editor: the parsers, the
// drawing, the cursor and key rules, local pictures and code colours.

import type { EditorView } from '@codemirror/view';
import { hasHost, invoke } from '../host';
import { getCommand, run } from '../base/commands';
import { codeColours } from './code-colours';
import { closeTip as closeFootnoteTip, footnoteIndexField, footnoteSyntax, footnoteTips } from './footnotes';
import { highlightSyntax } from './highlight-syntax';
import { fillReaderPictures, PictureCache, pictureExtension } from './pictures';
import { writeKeys } from './preview/keys';
import { cursorRules, previewAtomicRanges, previewPlugin, setTaskToggler, toggleTaskMarker } from './preview/view';
import { analyseLine } from './preview/preview';
import './tables/draw';
import type { MirnEditor } from './setup';

export interface LivePreviewOptions {
  /** The document's path (pictures load only for a document with one). */
  docPath?: () => string | null;
  /** Called with a listener for every newly loaded document; returns its removal. */
  onDocumentChanged?: (listener: () => void) => () => void;
  /** Picture bytes for an address as written; the host's `local_image` unless given. */
  readPicture?: (src: string) => Promise<ArrayBuffer>;
  /** The command runner and lookup for the task toggle's command; the page registry unless given. */
  commands?: { has(id: string): boolean; run(id: string): unknown };
}

export interface LivePreview {
  pictures: PictureCache;
  uninstall(): void;
}

const TOGGLE_TASK = 'format.toggleTask';

export function installLivePreview(editor: MirnEditor, options: LivePreviewOptions = {}): LivePreview {
  const docPath = options.docPath ?? (() => null);
  const readPicture = options.readPicture ?? ((src: string) => invoke<ArrayBuffer>('local_image', { src }));
  const pictures = new PictureCache(options.readPicture || hasHost() ? { docPath, read: readPicture } : null);

  const commands = options.commands ?? { has: (id: string) => getCommand(id) !== undefined, run };
  setTaskToggler((view: EditorView, lineFrom: number) => {
    if (commands?.has(TOGGLE_TASK)) {
      const line = view.state.doc.lineAt(lineFrom);
      const lead = analyseLine(view.state, line.number).leads.get(line.from);
      view.dispatch({ selection: { anchor: lead?.to ?? line.to } });
      commands.run(TOGGLE_TASK);
      return true;
    }
    return toggleTaskMarker(view, lineFrom);
  });

  editor.setHighlightSyntax(highlightSyntax);
  editor.addMarkdownExtension(footnoteSyntax);
  editor.addWriteModeTools([
    footnoteIndexField,
    footnoteTips,
    previewPlugin,
    previewAtomicRanges,
    cursorRules,
    writeKeys,
  ]);
  editor.registerModeExtension('shell-pictures', () => pictureExtension(pictures), ['write']);
  editor.registerModeExtension('read.codeColours', () => codeColours, ['write']);

  const offs = [
    editor.onReaderRendered((reader) => void fillReaderPictures(reader, pictures)),
    editor.afterModeChange(closeFootnoteTip),
    // Pictures asked for while the document was being shown are asked for again.
    options.onDocumentChanged?.(() => {
      pictures.clear();
      editor.view.dispatch({});
    }) ?? (() => {}),
  ];
  return {
    pictures,
    uninstall() {
      for (const off of offs) off();
      setTaskToggler(null);
      pictures.clear();
    },
  };
}
