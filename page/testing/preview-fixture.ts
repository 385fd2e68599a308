// Test fixture: an editor state with the Write-mode parsers and a finished parse.

import { markdown } from '@codemirror/lang-markdown';
import { markdownWithTables } from '../editor/tables/syntax';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState, type Extension } from '@codemirror/state';
import { footnoteIndexField, footnoteSyntax } from '../editor/footnotes';
import { highlightSyntax } from '../editor/highlight-syntax';

export function stateOf(doc: string, extra: Extension = []): EditorState {
  const state = EditorState.create({
    doc,
    extensions: [
      markdown({ base: markdownWithTables, extensions: [highlightSyntax, footnoteSyntax] }),
      footnoteIndexField,
      extra,
    ],
  });
  // The parse finished here reaches the state's tree with the next transaction.
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}
