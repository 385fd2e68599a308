// When a view plugin that draws from the text on screen must draw again.

import { syntaxTree } from '@codemirror/language';
import type { ViewUpdate } from '@codemirror/view';
import { showSyntaxFacet } from './facets';

/** The text, the part of it on screen, or its syntax tree changed. */
export function screenTextChanged(update: ViewUpdate): boolean {
  return update.docChanged || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state);
}

/** As `screenTextChanged`, or the Markdown marks were shown or hidden. */
export function drawnTextChanged(update: ViewUpdate): boolean {
  return screenTextChanged(update) || update.startState.facet(showSyntaxFacet) !== update.state.facet(showSyntaxFacet);
}
