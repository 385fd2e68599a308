// The editor's shared extension points, apart from the module that composes
// the editor, so that a feature can read them without importing it.

import { Facet } from '@codemirror/state';

/** True when any contributor says the Markdown marks are to be shown in Write mode. */
export const showSyntaxFacet = Facet.define<boolean, boolean>({
  combine: (values) => values.some(Boolean),
});
