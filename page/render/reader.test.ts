// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';
import { progressiveReader, splitForReading } from './reader';

// Small sizes, so that a short document goes through every path.
const SIZES = { wholeBelow: 1000, partSize: 600 };

const starts = (text: string, size: number) => splitForReading(text, size)?.map((p) => p.text.split('\n')[0]) ?? null;

describe('splitForReading', () => {
  it.each([
    [
      'cuts before a heading or a paragraph at the margin after a blank line',
      'a\n\n# b\n\nc\n\nd',
      ['a', '# b', 'c', 'd'],
    ],
    ['never inside a fence, even at a margin line after a blank one', 'a\n\n```\nx\n\ny\n```\n\nz', ['a', 'z']],
    ['never inside a tilde fence closed only by tildes', 'a\n\n~~~~\n\nb\n```\n\nc\n~~~~\n\nd', ['a', 'd']],
    [
      'never before list items, quotes, tables or indented lines',
      'a\n\n- b\n\n1. c\n\n> d\n\n| e |\n\n    f\n\n-g\n\n2024 was',
      ['a', '2024 was'],
    ],
    ['not before a thematic break or a setext-looking line', 'a\n\n---\n\n***\n\nb', ['a', 'b']],
    ['only after a blank line', 'a\nb\n\nc', ['a', 'c']],
  ])('%s', (_, text, expected) => {
    expect(starts(text, 1)).toEqual(expected);
  });

  it('keeps whole what reaches across the document', () => {
    for (const text of [
      'a\n\n[x]: /u\n\nb',
      'a\n\n[^1]: note\n\nb',
      'a\n\n<pre>\n\n# x\n</pre>',
      'a\n\n<!--\n\nb -->',
    ]) {
      expect(splitForReading(text, 1)).toBeNull();
    }
  });

  it('numbers the parts by their first document line, and the parts make up the text', () => {
    const text = 'one\n\ntwo\nmore\n\n\nthree\n\n# four';
    const parts = splitForReading(text, 1)!;
    expect(parts.map((p) => p.line)).toEqual([0, 2, 6, 8]);
    expect(parts.map((p) => p.text).join('')).toBe(text);
  });

  it('waits for the part size before cutting', () => {
    expect(starts('aaaa\n\nb\n\nccc\n\nd', 9)).toEqual(['aaaa', 'ccc']);
  });

  // The rule read the plain way, line by line: the search must cut exactly where this does.
  function lineByLine(text: string, partSize: number): { text: string; line: number }[] | null {
    if (/^ {0,3}(?:\[[^\]\n]+\]:|<(?:pre|script|style|textarea|!--))/im.test(text)) return null;
    const fenceOf = (line: string) => /^ {0,3}(`{3,}|~{3,})/.exec(line)?.[1] ?? null;
    const fresh = (line: string) => /^(?:#|[\p{L}\p{N}])/u.test(line) && !/^\d{1,9}[.)](?:[ \t]|$)/.test(line);
    const parts: { text: string; line: number }[] = [];
    let start = 0;
    let startLine = 0;
    let fence: string | null = null;
    let previousBlank = false;
    let at = 0;
    text.split('\n').forEach((content, line) => {
      const mark = fenceOf(content);
      if (fence) {
        if (mark && mark[0] === fence[0] && mark.length >= fence.length && content.trim() === mark) fence = null;
      } else if (mark) {
        fence = mark;
      } else if (previousBlank && at - start >= partSize && fresh(content)) {
        parts.push({ text: text.slice(start, at), line: startLine });
        start = at;
        startLine = line;
      }
      previousBlank = !fence && content.trim() === '';
      at += content.length + 1;
    });
    parts.push({ text: text.slice(start), line: startLine });
    return parts;
  }

  it('cuts exactly where a line-by-line reading of the rule cuts, over many generated texts', () => {
    const LINES = [
      '',
      ' ',
      '\t',
      '\u00a0',
      '\u2028',
      '   ',
      'text',
      'Ünïcode',
      '9 lives',
      '1. item',
      '12) item',
      '1.',
      '3)x',
      '- item',
      '> quote',
      '# head',
      '#tag',
      '    code',
      '```',
      '```js',
      '````',
      '  ```',
      '   ~~~',
      '    ```',
      '~~~',
      '~~~~',
      '``` ',
      '```x```',
      '````x',
      'a ```',
      '`` x',
      '\r',
      'x\r',
      '2024 was',
      '* star',
      '| t |',
      '<span>',
      '---',
      '[x]: /u',
    ];
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return Math.floor((seed / 2 ** 31) * n);
    };
    for (let round = 0; round < 500; round++) {
      const lines = Array.from({ length: 1 + random(60) }, () => LINES[random(LINES.length)]);
      const text = lines.join('\n') + (random(2) ? '\n' : '');
      const size = 1 + random(40);
      const parts = splitForReading(text, size);
      expect(parts?.map((p) => ({ text: p.text, line: p.line })) ?? null, JSON.stringify([text, size])).toEqual(
        lineByLine(text, size),
      );
      // Each part counts the lines it holds.
      parts?.forEach((p, i) => expect(p.line + p.lines).toBe(parts[i + 1]?.line ?? text.split('\n').length));
    }
  });
});

describe('progressiveReader', () => {
  // A long document of many kinds of block, with repeated headings and a front matter.
  function longDocument(): string {
    const blocks = ['---', 'title: t', '---', ''];
    for (let i = 0; i < 40; i++) {
      blocks.push(
        `# Section ${i % 7}`,
        '',
        `Text ${i} with *em* and a [link](https://e.org/${i}).`,
        '',
        '- a',
        '- b',
        '',
        '```js',
        'let x = 1;',
        '',
        'x++;',
        '```',
        '',
        '> quote',
        '> more',
        '',
        `Another ${i}`,
        'paragraph',
        '',
        `## Section ${i % 7}`,
        '',
        `Close to [the section](#section-${i % 7}-1).`,
        '',
      );
    }
    return blocks.join('\n');
  }

  function wholeOf(text: string): HTMLElement {
    const whole = document.createElement('div');
    whole.innerHTML = renderMarkdown(text);
    return whole;
  }

  // A reader whose tasks run when the test says.
  function setUp(extra: Parameters<typeof progressiveReader>[0] = {}) {
    const tasks: (() => void)[] = [];
    const reader = document.createElement('article');
    const parts: HTMLElement[] = [];
    const progressive = progressiveReader({
      ...SIZES,
      later: (run) => void tasks.push(run),
      onPart: (el) => void parts.push(el),
      ...extra,
    });
    const drain = () => {
      while (tasks.length) tasks.shift()!();
    };
    const filled = () => boxesOf(reader).filter((c) => c.childElementCount > 0).length;
    return { tasks, reader, parts, progressive, drain, filled };
  }

  const boxesOf = (reader: HTMLElement) => [...reader.querySelectorAll<HTMLElement>('.read-part')];
  const joined = (reader: HTMLElement) =>
    boxesOf(reader)
      .map((c) => c.innerHTML)
      .join('')
      .replace(/\n/g, '');

  it('stands the whole text in at once and gives the same reading view part by part as in one go', async () => {
    const text = longDocument();
    const { tasks, reader, parts, progressive, drain, filled } = setUp({ groupSize: 4 });
    progressive.write(reader, text);
    const count = splitForReading(text, SIZES.partSize)!.length;
    // Groups of parts, each standing at its guessed height; a group's parts come when it is first needed.
    const groups = [...reader.children] as HTMLElement[];
    expect(groups.length).toBe(Math.ceil(count / 4));
    for (const group of groups) expect(parseFloat(group.style.height)).toBeGreaterThan(0);
    expect(boxesOf(reader).length).toBe(0);
    // Without layout, the first part is what the first screen shows.
    await Promise.resolve();
    expect(filled()).toBe(1);
    expect(boxesOf(reader).length).toBe(4);
    expect(groups[0].style.height).toBe('');
    expect(reader.querySelector('pre.frontmatter[data-line="0"]')).not.toBeNull();
    // Pictures and code colours come later, in a task.
    expect(parts.length).toBe(0);
    expect(tasks.length).toBeGreaterThan(0);
    drain();
    expect(progressive.pending()).toBe(false);
    expect(parts.length).toBe(count);
    expect(joined(reader)).toBe(wholeOf(text).innerHTML.replace(/\n/g, ''));
  });

  it('renders a part far down at once, without the parts above it, and names anchors as a whole render does', () => {
    const text = longDocument();
    const { reader, progressive, drain, filled } = setUp();
    progressive.write(reader, text);
    const lines = text.split('\n').length;
    expect(progressive.ensureLine(lines)).toBe(true);
    expect(progressive.ensureLine(Math.floor(lines / 2))).toBe(true);
    expect(filled()).toBe(2);
    expect(progressive.pending()).toBe(true);
    // A heading name used above is taken for now; it is numbered once the parts above are in.
    const last = boxesOf(reader).at(-1)!.querySelector('h1, h2')!;
    expect(last.id).toMatch(/^user-content-section-\d$/);
    drain();
    expect(joined(reader)).toBe(wholeOf(text).innerHTML.replace(/\n/g, ''));
    expect(last.id).toMatch(/^user-content-section-\d-\d+$/);
  });

  // Lines inside parts, and the first and last line of every part.
  const lines = [
    ...new Set([
      5,
      27,
      333,
      ...splitForReading(longDocument(), SIZES.partSize)!.flatMap((p) => [p.line + 1, p.line + p.lines]),
    ]),
  ];
  it.each(lines)('makes line %i present exactly as a whole render has it', (line) => {
    const text = longDocument();
    const { reader, progressive } = setUp();
    progressive.write(reader, text);
    expect(progressive.ensureLine(line)).toBe(true);
    // The block scrolling to the line goes to: the last one starting on or before it.
    const at = (root: Element) => {
      let found: Element | null = null;
      for (const el of root.querySelectorAll('[data-line]')) {
        if (Number(el.getAttribute('data-line')) + 1 > line) break;
        found = el;
      }
      return found && `${found.tagName} ${found.getAttribute('data-line')}`;
    };
    expect(at(reader)).toBe(at(wholeOf(text)));
  });

  it('a new text stops the old one', () => {
    const { reader, progressive, drain } = setUp();
    progressive.write(reader, longDocument());
    progressive.ensureLine(300);
    progressive.write(reader, 'short');
    drain();
    expect(reader.innerHTML).toBe(renderMarkdown('short'));
    expect(progressive.pending()).toBe(false);
  });

  it.each([
    ['a part that alone fills the slice', 10, 1, 1],
    ['cheap parts', 1, 2, 7],
  ])('keeps each slice within its time: %s', (_, msPerPart, fewest, most) => {
    let clock = 0;
    let rendered = 0;
    const render: typeof renderMarkdown = (text, options) => {
      clock += msPerPart;
      rendered++;
      return renderMarkdown(text, options);
    };
    const { tasks, reader, progressive } = setUp({ render, now: () => clock, sliceMs: 6, onPart: undefined });
    progressive.write(reader, longDocument());
    // Past the first slice, which learns what a part costs.
    tasks.shift()!();
    while (tasks.length > 1) {
      const before = rendered;
      const started = clock;
      tasks.shift()!();
      const slice = rendered - before;
      expect(slice).toBeGreaterThanOrEqual(Math.min(fewest, slice + tasks.length));
      expect(slice).toBeLessThanOrEqual(most);
      // Over its time by at most the one part it must render.
      expect(clock - started).toBeLessThanOrEqual(Math.max(6, msPerPart));
    }
    while (tasks.length) tasks.shift()!();
    expect(progressive.pending()).toBe(false);
  });

  it('renders the parts on screen first, by position', async () => {
    const text = longDocument();
    const { reader, progressive, filled } = setUp({ partSize: 300, groupSize: 4 });
    // A layout of sorts: parts stacked by their heights, groups around them,
    // the screen 600px tall and scrolled well down.
    let scrolled = 0;
    // A group without its parts yet stands at its own height.
    const height = (el: Element): number =>
      el.classList.contains('read-group') && el.firstElementChild
        ? [...el.children].reduce((sum, b) => sum + height(b), 0)
        : parseFloat((el as HTMLElement).style.height) || 300;
    const topOf = (el: Element): number => {
      let top = el.parentElement === reader ? -scrolled : topOf(el.parentElement!);
      for (let at = el.previousElementSibling; at; at = at.previousElementSibling) top += height(at);
      return top;
    };
    const restore = HTMLElement.prototype.getBoundingClientRect;
    HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
      if (this.parentElement === reader || this.classList.contains('read-part'))
        return new DOMRect(0, topOf(this), 800, height(this));
      return new DOMRect(0, 0, 800, 600);
    };
    try {
      document.body.append(reader);
      progressive.write(reader, text);
      expect(reader.querySelectorAll('.read-group').length).toBeGreaterThan(1);
      scrolled = [...reader.children].reduce((sum, g) => sum + height(g), 0) * 0.6;
      await Promise.resolve();
      const on = boxesOf(reader).filter((c) => {
        const box = c.getBoundingClientRect();
        return box.bottom > 0 && box.top < 600;
      });
      expect(on.length).toBeGreaterThan(0);
      for (const box of on) expect(box.childElementCount).toBeGreaterThan(0);
      // Only the groups on screen have their parts, and only those on screen are in.
      expect(boxesOf(reader).length).toBeLessThan(splitForReading(text, 300)!.length / 2);
      expect(filled()).toBe(on.length);
      expect(reader.firstElementChild!.childElementCount).toBe(0);
    } finally {
      HTMLElement.prototype.getBoundingClientRect = restore;
      reader.remove();
    }
  });

  it('keeps what is in when the same text is shown again, and goes on from there', async () => {
    const text = longDocument();
    const { tasks, reader, progressive, drain, filled } = setUp();
    progressive.write(reader, text);
    await Promise.resolve();
    tasks.shift()!();
    const first = boxesOf(reader)[0];
    const before = filled();
    // Put away and shown again with the same text: nothing is rendered anew.
    reader.hidden = true;
    drain();
    reader.hidden = false;
    progressive.write(reader, text);
    expect(boxesOf(reader)[0]).toBe(first);
    expect(filled()).toBe(before);
    drain();
    expect(progressive.pending()).toBe(false);
    expect(joined(reader)).toBe(wholeOf(text).innerHTML.replace(/\n/g, ''));
    // A changed text, or a view changed by someone else, is written anew.
    progressive.write(reader, `${text}\nmore`);
    expect(boxesOf(reader)[0]).not.toBe(first);
    reader.innerHTML = '<p>other</p>';
    progressive.write(reader, `${text}\nmore`);
    expect(reader.querySelector('p')?.textContent).not.toBe('other');
  });

  it('cuts a document finer once rendering has been seen to cost more', () => {
    const text = Array.from({ length: 3 }, () => longDocument()).join('\n');
    let clock = 0;
    let perPart = 0;
    const render: typeof renderMarkdown = (t, options) => {
      clock += perPart;
      return renderMarkdown(t, options);
    };
    // How many parts a document is cut into (a group each), once rendered.
    const count = (msPerPart: number) => {
      perPart = msPerPart;
      const { reader, progressive, drain } = setUp({
        render,
        now: () => clock,
        partSize: undefined,
        groupSize: 1,
        onPart: undefined,
      });
      progressive.write(reader, text);
      const parts = reader.children.length;
      drain();
      return parts;
    };
    // Documents rendered teach what a part costs; the next one is cut by it.
    count(1);
    count(1);
    const cheap = count(1);
    count(40);
    const dear = count(40);
    expect(dear).toBeGreaterThan(cheap);
  }, 20_000);

  describe('keeping the text being read in place when parts above it change height', () => {
    // A scrolling area holding the reader, a resize observer fired by hand, and
    // an engine with or without its own scroll anchoring.
    function setUpScrolling(anchoring: boolean, height = 600) {
      const observed: Element[] = [];
      let report: ResizeObserverCallback = () => {};
      const globals = globalThis as unknown as Record<string, unknown>;
      const saved = { ResizeObserver: globals.ResizeObserver, CSS: globals.CSS };
      globals.ResizeObserver = class {
        constructor(callback: ResizeObserverCallback) {
          report = callback;
        }
        observe(el: Element) {
          observed.push(el);
        }
        disconnect() {}
      };
      globals.CSS = { supports: (property: string) => anchoring && property === 'overflow-anchor' };
      const area = document.createElement('div');
      area.style.overflowY = 'auto';
      Object.defineProperty(area, 'clientHeight', { value: height });
      area.getBoundingClientRect = () => new DOMRect(0, 0, 800, height);
      const made = setUp({ partSize: 300, groupSize: 2 });
      made.reader.getBoundingClientRect = () => new DOMRect(0, -area.scrollTop, 800, 100000);
      area.append(made.reader);
      document.body.append(area);
      const restore = () => {
        Object.assign(globals, saved);
        area.remove();
      };
      // A box rendered has no height of its own here: it is given one.
      const resize = (el: Element, by: number) => {
        const height = (parseFloat((el as HTMLElement).style.height) || 500) + by;
        report(
          [{ target: el, borderBoxSize: [{ blockSize: height, inlineSize: 800 }] } as unknown as ResizeObserverEntry],
          {} as ResizeObserver,
        );
      };
      return { ...made, area, observed, resize, restore };
    }

    it.each([
      ['a group above the one shown moves the view with it', false, 1, 120, 120],
      ['a group below the one shown does not', false, 4, 120, 0],
      ['an engine with its own anchoring is left to it', true, 1, 120, 0],
    ])('%s', (_, anchoring, group, by, moved) => {
      const { reader, progressive, area, observed, resize, restore } = setUpScrolling(anchoring);
      try {
        progressive.write(reader, longDocument());
        const groups = [...reader.children] as HTMLElement[];
        expect(observed).toEqual(expect.arrayContaining(groups));
        // Scrolled into the third group.
        area.scrollTop = parseFloat(groups[0].style.height) + parseFloat(groups[1].style.height) + 10;
        const before = area.scrollTop;
        resize(groups[group], by);
        expect(area.scrollTop - before).toBe(moved);
      } finally {
        restore();
      }
    });

    it.each([
      ['the part running into the top of the view, when the next one starts in it', 2000, 0, 50],
      ['not the part whose top the view shows', 2000, 1, 0],
      ['not a part that fills the whole view', 100, 0, 0],
    ])('counts within the group shown %s', (_, height, which, moved) => {
      const { reader, progressive, area, resize, restore } = setUpScrolling(false, height);
      try {
        const text = longDocument();
        progressive.write(reader, text);
        const groups = [...reader.children] as HTMLElement[];
        // Scrolled 10px into the third group, whose second part is rendered.
        area.scrollTop = parseFloat(groups[0].style.height) + parseFloat(groups[1].style.height) + 10;
        progressive.ensureLine(splitForReading(text, 300)![5].line + 1);
        const before = area.scrollTop;
        resize(groups[2].children[which], 50);
        expect(area.scrollTop - before).toBeCloseTo(moved, 0);
      } finally {
        restore();
      }
    });
  });

  it('stops filling a reading view that was put away', async () => {
    const { tasks, reader, progressive, filled } = setUp();
    progressive.write(reader, longDocument());
    await Promise.resolve();
    tasks.shift()!();
    const shown = filled();
    reader.hidden = true;
    while (tasks.length) tasks.shift()!();
    expect(filled()).toBe(shown);
    expect(progressive.pending()).toBe(true);
  });
});
