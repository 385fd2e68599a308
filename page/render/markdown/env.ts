// What the rules share while one text is rendered.

import type { Slugger } from './slugs';

export interface Footnotes {
  defs: Record<string, string>;
  order: string[];
  refs: Record<string, number>;
}

export interface RenderEnv {
  lineOffset: number;
  slugs?: Slugger;
  footnotes: Footnotes;
  [key: string | symbol]: unknown;
}
