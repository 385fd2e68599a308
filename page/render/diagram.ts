// Diagram drawing entry point. Drawing is not part of this build yet, so every
// diagram answers an error and its source stays on the page.

import type { ThemeColours } from './themes';

export type DiagramResult = { svg: string } | { error: string };

export async function drawDiagram(_source: string, _colours: ThemeColours): Promise<DiagramResult> {
  return { error: 'Diagrams are not drawn in this version of Mirn.' };
}
