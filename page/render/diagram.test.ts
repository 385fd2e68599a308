// @vitest-environment jsdom
// Mermaid cannot lay out text in jsdom, so a fake with Mermaid's interface
// stands in; it leaves temporary elements in the page as Mermaid does.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { mix, type ThemeColours } from './themes';

const fake = vi.hoisted(() => ({
  active: 0,
  overlapped: false,
  order: [] as string[],
  initialize: [] as unknown[],
  async render(id: string, source: string) {
    fake.active++;
    if (fake.active > 1) fake.overlapped = true;
    const holder = document.createElement('div');
    holder.id = 'd' + id;
    holder.innerHTML = `<svg id="${id}"></svg>`;
    document.body.append(holder);
    await new Promise((resolve) => setTimeout(resolve, 1));
    fake.order.push(source);
    fake.active--;
    if (source.startsWith('bad')) throw new Error('Parse error on line 2:\n...\n-----^\nExpecting X\ngot Y\nmore');
    return {
      svg: `<svg id="${id}"><a href="https://evil.example/"><text onclick="alert(1)">${source}</text></a></svg>`,
    };
  },
}));

vi.mock('mermaid', () => ({
  default: {
    initialize: (config: unknown) => fake.initialize.push(config),
    render: (id: string, source: string) => fake.render(id, source),
  },
}));

function colours(page = '#f7f1e5'): ThemeColours {
  const c = {
    page,
    ink: '#2a2418',
    muted: '#6e6450',
    tertiary: '#868074',
    line: '#e2d9c4',
    accent: '#8a5a3b',
    'on-accent': '#f7f1e5',
    surface: '#e5dfd3',
    selection: '#e3cfb6',
    mark: '#f3dc8f',
    'hl-keyword': '#7a3e9d',
    'hl-string': '#4b6b2a',
    'hl-number': '#a4521e',
    'hl-comment': '#8a8070',
    'hl-function': '#2d5f8a',
    'hl-type': '#8a6a1e',
    'hl-property': '#2f6f6a',
    'hl-meta': '#7a7060',
    'hl-red': '#b03a2e',
  };
  return {
    ...c,
    dark: false,
    ui: 'system-ui, sans-serif',
    mono: 'monospace',
    read: 'serif',
    key: Object.values(c).join(','),
  };
}

type DiagramModule = typeof import('./diagram');
let diagram: DiagramModule;

beforeEach(async () => {
  vi.resetModules();
  diagram = await import('./diagram');
  Object.assign(fake, { active: 0, overlapped: false, order: [], initialize: [] });
});

describe('the queue', () => {
  test('draws one at a time, in the order asked, and a failure does not stop it', async () => {
    const paper = colours();
    const results = await Promise.all(
      ['graph A', 'bad one', 'graph B', 'graph C'].map((s) => diagram.drawDiagram(s, paper)),
    );
    expect(fake.overlapped).toBe(false);
    expect(fake.order).toEqual(['graph A', 'bad one', 'graph B', 'graph C']);
    expect(results.map((r) => ('svg' in r ? 'svg' : 'error'))).toEqual(['svg', 'error', 'svg', 'svg']);
  });

  test('an error keeps the first four lines of the message', async () => {
    const result = await diagram.drawDiagram('bad', colours());
    expect(result).toEqual({ error: 'Parse error on line 2:\n...\n-----^\nExpecting X' });
  });

  test('temporary elements leave the page after success and failure', async () => {
    await diagram.drawDiagram('graph A', colours());
    await diagram.drawDiagram('bad', colours());
    expect(document.querySelectorAll('[id^="mirn-diagram-"], [id^="dmirn-diagram-"]')).toHaveLength(0);
  });

  test('a source beyond the size limit is refused without Mermaid', async () => {
    const result = await diagram.drawDiagram('graph TD\n' + 'A-->B\n'.repeat(4000), colours());
    expect(result).toEqual({ error: 'This diagram is longer than 20000 characters.' });
    expect(fake.order).toEqual([]);
  });

  test('the drawing is sanitised', async () => {
    const result = await diagram.drawDiagram('graph A', colours());
    expect(result).toEqual({ svg: '<svg id="mirn-diagram-1"><text>graph A</text></svg>' });
  });
});

describe('the cache', () => {
  test('a hit does not draw again; errors are cached too', async () => {
    await diagram.drawDiagram('graph A', colours());
    await diagram.drawDiagram('bad', colours());
    const again = await Promise.all([diagram.drawDiagram('graph A', colours()), diagram.drawDiagram('bad', colours())]);
    expect(fake.order).toEqual(['graph A', 'bad']);
    expect('error' in again[1]).toBe(true);
  });

  test('two themes give two entries; switching back reuses the first drawing', async () => {
    const paper = colours();
    const black = colours('#000000');
    const first = await diagram.drawDiagram('graph A', paper);
    await diagram.drawDiagram('graph A', black);
    const back = await diagram.drawDiagram('graph A', paper);
    expect(fake.order).toEqual(['graph A', 'graph A']);
    expect(back).toBe(first);
    expect(diagram.diagramCacheSize()).toBe(2);
  });

  test('two requests for the same uncached diagram at once both draw', async () => {
    await Promise.all([diagram.drawDiagram('graph A', colours()), diagram.drawDiagram('graph A', colours())]);
    expect(fake.order).toEqual(['graph A', 'graph A']);
  });

  test('it is emptied when a result comes while it holds more than 100', async () => {
    for (let i = 0; i < 101; i++) await diagram.drawDiagram(`graph ${i}`, colours());
    expect(diagram.diagramCacheSize()).toBe(101);
    await diagram.drawDiagram('graph 101', colours());
    expect(diagram.diagramCacheSize()).toBe(1);
  });
});

describe('configuration', () => {
  test('Mermaid is configured again only when the colour key changes', async () => {
    const paper = colours();
    const black = colours('#000000');
    await diagram.drawDiagram('graph A', paper);
    await diagram.drawDiagram('graph B', paper);
    await diagram.drawDiagram('graph C', black);
    await diagram.drawDiagram('graph D', paper);
    expect(fake.initialize).toHaveLength(3);
  });

  test('strict security, no HTML labels, the base theme and the page colours', async () => {
    const paper = colours();
    await diagram.drawDiagram('graph A', paper);
    const config = fake.initialize[0] as Record<string, any>;
    expect(config).toMatchObject({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: 'base',
      htmlLabels: false,
      flowchart: { htmlLabels: false, useMaxWidth: true },
      sequence: { useMaxWidth: true },
      gantt: { useMaxWidth: true },
      suppressErrorRendering: true,
      fontFamily: paper.ui,
      maxEdges: 100,
      secure: expect.arrayContaining(['securityLevel', 'htmlLabels', 'dompurifyConfig', 'maxEdges', 'maxTextSize']),
    });
    const vars = config.themeVariables;
    expect(vars).toMatchObject({
      darkMode: false,
      background: paper.page,
      fontSize: '14px',
      primaryColor: paper.surface,
      lineColor: paper.muted,
      secondaryColor: mix(paper.accent, paper.page, 0.16),
      critBkgColor: mix(paper['hl-red'], paper.page, 0.45),
      noteBkgColor: paper.mark,
      sequenceNumberColor: paper['on-accent'],
      pieStrokeWidth: '1px',
      gridColor: paper.line,
      pie1: paper.accent,
      pie8: paper['hl-red'],
      git3: paper['hl-keyword'],
      gitBranchLabel7: paper['on-accent'],
      gitInv0: paper.page,
      cScale2: mix(paper['hl-number'], paper.page, 0.35),
      cScaleLabel5: paper.ink,
      cScalePeer6: paper['hl-property'],
    });
    expect(Object.keys(vars)).toHaveLength(89 + 8 * 7);
  });
});
