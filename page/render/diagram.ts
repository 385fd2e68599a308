// Diagrams drawn with Mermaid, loaded on first need. Mermaid's configuration
// and its temporary elements are global to the page, so one diagram is drawn
// at a time; results, errors included, are cached by theme and source.

import type { MermaidConfig } from 'mermaid';
import { sanitizeDiagramSvg } from './drawing-sanitize';
import { mix, type ThemeColours } from './themes';

export type DiagramResult = { svg: string } | { error: string };

type Mermaid = typeof import('mermaid').default;

const CACHE_LIMIT = 100;
export const MAX_EDGES = 100;
export const MAX_TEXT_SIZE = 20_000;
const cache = new Map<string, DiagramResult>();
let queue: Promise<unknown> = Promise.resolve();
let counter = 0;
let configuredKey: string | null = null;
let mermaidModule: Promise<Mermaid> | undefined;
const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

function loadMermaid(): Promise<Mermaid> {
  mermaidModule ??= import('mermaid').then(
    (module) => module.default,
    (err) => {
      mermaidModule = undefined;
      throw err;
    },
  );
  return mermaidModule;
}

export function drawDiagram(source: string, colours: ThemeColours): Promise<DiagramResult> {
  const key = colours.key + '\n' + source;
  const hit = cache.get(key);
  if (hit) return Promise.resolve(hit);
  // Each drawing starts in a task of its own, so that the page answers between two.
  const job = queue.then(nextTask).then(() => drawNow(source, colours));
  queue = job.catch(() => undefined);
  return job.then((result) => {
    if (cache.size > CACHE_LIMIT) cache.clear();
    cache.set(key, result);
    return result;
  });
}

async function drawNow(source: string, colours: ThemeColours): Promise<DiagramResult> {
  // Mermaid would draw its own picture of this error; it is an error here.
  if (source.length > MAX_TEXT_SIZE) return { error: `This diagram is longer than ${MAX_TEXT_SIZE} characters.` };
  const id = `mirn-diagram-${++counter}`;
  try {
    const mermaid = await loadMermaid();
    if (configuredKey !== colours.key) {
      mermaid.initialize(mermaidConfig(colours));
      configuredKey = colours.key;
    }
    const { svg } = await mermaid.render(id, source);
    return { svg: sanitizeDiagramSvg(svg) };
  } catch (err) {
    const message = err instanceof Error ? err.message : String(err ?? '');
    return { error: message.split('\n').slice(0, 4).join('\n').trim() || 'Mermaid gave no reason.' };
  } finally {
    document.getElementById(id)?.remove();
    document.getElementById('d' + id)?.remove();
  }
}

/** How many diagrams are cached (for tests and measuring). */
export function diagramCacheSize(): number {
  return cache.size;
}

export function mermaidConfig(colours: ThemeColours): MermaidConfig {
  return {
    startOnLoad: false,
    securityLevel: 'strict',
    // Keys a diagram's own init directive may not change.
    secure: [
      'secure',
      'securityLevel',
      'startOnLoad',
      'maxTextSize',
      'suppressErrorRendering',
      'maxEdges',
      'htmlLabels',
      'dompurifyConfig',
    ],
    theme: 'base',
    themeVariables: mermaidThemeVariables(colours),
    fontFamily: colours.ui,
    htmlLabels: false,
    flowchart: { htmlLabels: false, useMaxWidth: true },
    sequence: { useMaxWidth: true },
    gantt: { useMaxWidth: true },
    suppressErrorRendering: true,
    // Mermaid lays out on the page's only thread: bigger graphs than these
    // take seconds, and the window would freeze meanwhile.
    maxEdges: MAX_EDGES,
    maxTextSize: MAX_TEXT_SIZE,
  };
}

const SERIES = [
  'accent',
  'hl-string',
  'hl-number',
  'hl-keyword',
  'hl-function',
  'hl-type',
  'hl-property',
  'hl-red',
] as const;

export function mermaidThemeVariables(c: ThemeColours): Record<string, string | boolean> {
  const m = (colour: string, s: number) => mix(colour, c.page, s);
  const vars: Record<string, string | boolean> = {
    darkMode: c.dark,
    background: c.page,
    fontFamily: c.ui,
    fontSize: '14px',
    dropShadow: 'none',
    primaryColor: c.surface,
    primaryTextColor: c.ink,
    primaryBorderColor: c.muted,
    secondaryColor: m(c.accent, 0.16),
    secondaryTextColor: c.ink,
    secondaryBorderColor: c.muted,
    tertiaryColor: m(c['hl-string'], 0.12),
    tertiaryTextColor: c.ink,
    tertiaryBorderColor: c.muted,
    mainBkg: c.surface,
    nodeBorder: c.muted,
    nodeTextColor: c.ink,
    textColor: c.ink,
    titleColor: c.ink,
    lineColor: c.muted,
    defaultLinkColor: c.muted,
    edgeLabelBackground: c.page,
    clusterBkg: m(c.accent, 0.07),
    clusterBorder: c.muted,
    noteBkgColor: c.mark,
    noteTextColor: c.ink,
    noteBorderColor: c.muted,
    actorBkg: c.surface,
    actorBorder: c.muted,
    actorTextColor: c.ink,
    actorLineColor: c.muted,
    signalColor: c.ink,
    signalTextColor: c.ink,
    labelBoxBkgColor: c.surface,
    labelBoxBorderColor: c.muted,
    labelTextColor: c.ink,
    loopTextColor: c.ink,
    labelColor: c.ink,
    activationBkgColor: m(c.accent, 0.25),
    activationBorderColor: c.muted,
    sequenceNumberColor: c['on-accent'],
    altBackground: m(c.accent, 0.08),
    stateBkg: c.surface,
    stateLabelColor: c.ink,
    compositeBackground: c.page,
    compositeTitleBackground: c.surface,
    transitionColor: c.muted,
    transitionLabelColor: c.ink,
    specialStateColor: c.muted,
    innerEndBackground: c.muted,
    classText: c.ink,
    relationColor: c.muted,
    relationLabelColor: c.ink,
    relationLabelBackground: c.page,
    attributeBackgroundColorOdd: c.page,
    attributeBackgroundColorEven: c.surface,
    rowOdd: c.page,
    rowEven: c.surface,
    pieTitleTextColor: c.ink,
    pieSectionTextColor: c['on-accent'],
    pieLegendTextColor: c.ink,
    pieStrokeColor: c.page,
    pieOuterStrokeColor: c.muted,
    pieStrokeWidth: '1px',
    gridColor: c.line,
    doneTaskBkgColor: m(c.muted, 0.45),
    doneTaskBorderColor: c.muted,
    taskBkgColor: m(c.accent, 0.35),
    taskBorderColor: c.accent,
    activeTaskBkgColor: m(c.accent, 0.6),
    activeTaskBorderColor: c.accent,
    critBkgColor: m(c['hl-red'], 0.45),
    critBorderColor: c['hl-red'],
    todayLineColor: c['hl-red'],
    taskTextColor: c.ink,
    taskTextOutsideColor: c.ink,
    taskTextLightColor: c.ink,
    taskTextDarkColor: c.ink,
    sectionBkgColor: m(c.accent, 0.08),
    sectionBkgColor2: c.page,
    altSectionBkgColor: c.page,
    excludeBkgColor: c.surface,
    commitLabelColor: c.ink,
    commitLabelBackground: c.surface,
    tagLabelColor: c.ink,
    tagLabelBackground: c.surface,
    tagLabelBorder: c.muted,
    fillType0: m(c.accent, 0.3),
    fillType1: m(c['hl-string'], 0.3),
  };
  SERIES.forEach((name, s) => {
    const colour = c[name];
    vars[`pie${s + 1}`] = colour;
    vars[`git${s}`] = colour;
    vars[`gitBranchLabel${s}`] = c['on-accent'];
    vars[`gitInv${s}`] = c.page;
    vars[`cScale${s}`] = m(colour, 0.35);
    vars[`cScaleLabel${s}`] = c.ink;
    vars[`cScalePeer${s}`] = colour;
  });
  return vars;
}
