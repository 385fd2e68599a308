// What Write mode draws, as data: the analysis of a stretch of the document
// into hidden ranges, marks, line classes and leads. The view, the keys and
// the cursor rules all read this one record, so they agree on what is hidden.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Text } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import type { EditorView } from '@codemirror/view';
import { taskName } from '../../text/analysis';

export type SpanKind = 'strong' | 'em' | 'strike' | 'highlight' | 'code' | 'link' | 'underline';
export type LeadKind = 'bullet' | 'number' | 'task' | 'footnote' | 'none';
export type WidgetKind = 'image' | 'callout' | 'code-label' | 'rule' | 'footnote' | 'text' | 'table-cell';

/** A link's destination as written: without the angle brackets that allow blanks, escapes undone. */
export function linkDestination(written: string): string {
  const inner =
    written.length >= 2 && written.startsWith('<') && written.endsWith('>') ? written.slice(1, -1) : written;
  return inner.replace(/\\([!-/:-@[-`{-~])/g, '$1');
}

export interface HiddenRange {
  from: number;
  to: number;
  widget?: WidgetKind | string;
  label?: string;
}
export interface MarkRange {
  from: number;
  to: number;
  cls: string;
  href?: string;
  style?: string;
  inclusive?: boolean;
  /** A table cell's own direction, when its words have one. */
  dir?: 'ltr' | 'rtl';
}
export interface LineEntry {
  cls: Set<string>;
  vars: Record<string, string>;
  attrs?: Record<string, string>;
}
export interface Lead {
  from: number;
  to: number;
  kind: LeadKind;
  label?: string;
  checked: boolean;
  taskFrom: number;
}
export interface Span {
  from: number;
  to: number;
  openTo: number;
  closeFrom: number;
  kind: SpanKind;
}
export interface InsertedWidget {
  at: number;
  widget: string;
  label: string;
  style?: string;
  side?: number;
}
export interface PreviewRecord {
  hidden: HiddenRange[];
  marks: MarkRange[];
  lines: Map<number, LineEntry>;
  leads: Map<number, Lead>;
  tails: Map<number, { from: number; to: number }>;
  dead: Set<number>;
  spans: Span[];
  widgets: InsertedWidget[];
  cells: { from: number; to: number }[];
  /** True when the record is for drawing, false for a key or cursor rule (which need no numbers). */
  drawing?: boolean;
}

export type HandlerResult = 'skip' | 'descend' | void | undefined;
export type NodeHandler = (
  state: EditorState,
  doc: Text,
  node: SyntaxNode,
  record: PreviewRecord,
  lineAt: (lineStart: number) => LineEntry,
  /** The analysed stretch (whole lines): a handler of a long block looks only at these lines. */
  range: { from: number; to: number },
) => HandlerResult;
export type WidgetDrawer = (label: string, view: EditorView, style?: string) => HTMLElement;

const nodeHandlers = new Map<string, NodeHandler>();
const widgetDrawers = new Map<string, WidgetDrawer>();

/** Adds (or replaces) the handler for a syntax node name; returns its removal. */
export function registerNodeHandler(name: string, handler: NodeHandler): () => void {
  nodeHandlers.set(name, handler);
  return () => {
    if (nodeHandlers.get(name) === handler) nodeHandlers.delete(name);
  };
}

export function registerWidgetDrawer(kind: string, drawer: WidgetDrawer): () => void {
  widgetDrawers.set(kind, drawer);
  return () => {
    if (widgetDrawers.get(kind) === drawer) widgetDrawers.delete(kind);
  };
}

export function widgetDrawer(kind: string): WidgetDrawer | undefined {
  return widgetDrawers.get(kind);
}

// A fault that repeats on every keystroke is told once, not once per update.
const reported = new Set<string>();

/** Tells the console about a fault in Write mode's drawing, once per kind of fault. */
export function reportPreviewFault(where: string, error: unknown): void {
  const key = `${where}\n${error instanceof Error ? error.message : String(error)}`;
  if (reported.has(key)) return;
  reported.add(key);
  console.error(`Mirn: ${where} failed; the text is shown without it.`, error);
}

/** Whether from..to takes in a line break: such a range cannot be hidden by a view plugin. */
export function crossesLineBreak(doc: Text, from: number, to: number): boolean {
  return to > from && to > doc.lineAt(from).to;
}

export function emptyRecord(): PreviewRecord {
  return {
    hidden: [],
    marks: [],
    lines: new Map(),
    leads: new Map(),
    tails: new Map(),
    dead: new Set(),
    spans: [],
    widgets: [],
    cells: [],
  };
}

// ---- front matter ----

const FRONT_MATTER_LIMIT = 500;
const frontMatterCache = new WeakMap<Text, number>();

/** The last line number of the front matter, or 0 when there is none. */
export function frontMatterEnd(doc: Text): number {
  const cached = frontMatterCache.get(doc);
  if (cached !== undefined) return cached;
  let end = 0;
  if (doc.lines >= 2 && doc.line(1).text === '---') {
    const last = Math.min(doc.lines, FRONT_MATTER_LIMIT);
    for (let n = 2; n <= last; n++) {
      const text = doc.line(n).text;
      if (text === '---' || text === '...') {
        end = n;
        break;
      }
    }
  }
  frontMatterCache.set(doc, end);
  return end;
}

// ---- the built-in rules ----

const HEADINGS: Record<string, number> = {
  ATXHeading1: 1,
  ATXHeading2: 2,
  ATXHeading3: 3,
  ATXHeading4: 4,
  ATXHeading5: 5,
  ATXHeading6: 6,
  SetextHeading1: 1,
  SetextHeading2: 2,
};
const INLINE: Record<string, [mark: string, cls: string, kind: SpanKind]> = {
  StrongEmphasis: ['EmphasisMark', 'cm-strong', 'strong'],
  Emphasis: ['EmphasisMark', 'cm-em', 'em'],
  Strikethrough: ['StrikethroughMark', 'cm-strike', 'strike'],
  Highlight: ['HighlightMark', 'cm-mark', 'highlight'],
  InlineCode: ['CodeMark', 'cm-inline-code', 'code'],
};
const CALLOUT = /^\s*>\s?\[!(\w+)\][+-]?/;
const CLOSING_FENCE = /^[ \t]*(`{3,}|~{3,})[ \t]*$/;
const isBlank = (c: string) => c === ' ' || c === '\t';

interface Collected {
  from: number;
  to: number;
  name: string;
  ordered?: boolean;
  checked?: boolean;
}

class Analysis {
  readonly record = emptyRecord();
  private readonly collected = new Map<number, Collected[]>();
  private readonly seen = new Set<string>();
  private from = 0;
  private to = 0;

  constructor(
    private readonly state: EditorState,
    private readonly doc: Text,
  ) {}

  lineAt = (lineStart: number): LineEntry => {
    let entry = this.record.lines.get(lineStart);
    if (!entry) this.record.lines.set(lineStart, (entry = { cls: new Set(), vars: {} }));
    return entry;
  };

  run(ranges: readonly { from: number; to: number }[]): PreviewRecord {
    const fm = frontMatterEnd(this.doc);
    const fmEnd = fm ? this.doc.line(fm).to : -1;
    const tree = syntaxTree(this.state);
    for (const range of ranges) {
      this.from = this.doc.lineAt(range.from).from;
      this.to = this.doc.lineAt(range.to).to;
      if (fm && this.from <= fmEnd) {
        const last = Math.min(fm, this.doc.lineAt(this.to).number);
        for (let n = this.doc.lineAt(this.from).number; n <= last; n++)
          this.lineAt(this.doc.line(n).from).cls.add('cm-frontmatter');
      }
      tree.iterate({
        from: this.from,
        to: this.to,
        enter: (ref) => {
          if (ref.from <= fmEnd && ref.name !== 'Document') return false;
          const key = `${ref.type.id}:${ref.from}:${ref.to}`;
          if (this.seen.has(key)) return ref.name === 'Document' ? undefined : false;
          this.seen.add(key);
          const node = ref.node;
          const handler = nodeHandlers.get(ref.name);
          if (handler) {
            const result = handler(this.state, this.doc, node, this.record, this.lineAt, {
              from: this.from,
              to: this.to,
            });
            if (result === 'skip') return false;
            if (result === 'descend') return undefined;
          }
          return this.builtIn(node);
        },
      });
    }
    this.makeLeads();
    this.keepToLines();
    return this.record;
  }

  // A view plugin may not hide a line break, so whatever a handler hid across
  // one stays visible as syntax, and a span whose marks cannot be hidden is
  // not treated as a unit by the keys either.
  private keepToLines(): void {
    const { doc, record } = this;
    const crosses = (r: { from: number; to: number }) => crossesLineBreak(doc, r.from, r.to);
    if (record.hidden.some(crosses)) {
      record.hidden = record.hidden.filter((h) => {
        if (!crosses(h)) return true;
        record.marks.push({ from: h.from, to: h.to, cls: 'cm-syntax' });
        return false;
      });
    }
    record.spans = record.spans.filter(
      (s) => !crosses({ from: s.from, to: s.openTo }) && !crosses({ from: s.closeFrom, to: s.to }),
    );
    for (const [start, lead] of record.leads) {
      if (crosses(lead)) record.leads.set(start, { ...lead, to: doc.lineAt(lead.from).to });
    }
    for (const [start, tail] of record.tails) if (crosses(tail)) record.tails.delete(start);
  }

  private syntax(from: number, to: number): void {
    if (to > from) this.record.marks.push({ from, to, cls: 'cm-syntax' });
  }

  private text(from: number, to: number): string {
    return this.doc.sliceString(from, to);
  }

  private hide(from: number, to: number, widget?: string, label?: string): void {
    const range: HiddenRange = { from, to };
    if (widget) range.widget = widget;
    if (label !== undefined) range.label = label;
    this.record.hidden.push(range);
  }

  /** Each line of the node within the analysed range. */
  private eachLine(
    node: { from: number; to: number },
    fn: (
      line: { from: number; to: number; number: number; text: string },
      index: number,
      first: number,
      last: number,
    ) => void,
  ): void {
    const first = this.doc.lineAt(node.from).number;
    const last = this.lastLine(node).number;
    const start = Math.max(first, this.doc.lineAt(this.from).number);
    const end = Math.min(last, this.doc.lineAt(this.to).number);
    for (let n = start; n <= end; n++) fn(this.doc.line(n), n - first, first, last);
  }

  private lastLine(node: { from: number; to: number }) {
    const line = this.doc.lineAt(node.to);
    return line.from === node.to && node.to > node.from ? this.doc.lineAt(node.to - 1) : line;
  }

  // A block that is not descended into holds the quote marks of its later
  // lines itself; they belong to those lines' leads all the same.
  private containerMarks(node: SyntaxNode): void {
    for (const mark of node.getChildren('QuoteMark'))
      if (mark.from >= this.from && mark.to <= this.to) this.collect(mark);
  }

  /** Where a line's lead ends, from the container marks collected for it so far. */
  private leadFloor(lineFrom: number, before: number): number {
    let at = lineFrom;
    for (const mark of this.collected.get(lineFrom) ?? []) {
      if (mark.name === 'HeaderMark' || mark.to > before || mark.to <= at) continue;
      at = mark.to < before && isBlank(this.text(mark.to, mark.to + 1)) ? mark.to + 1 : mark.to;
    }
    return at;
  }

  private collect(node: SyntaxNode, extra: Partial<Collected> = {}): void {
    const lineStart = this.doc.lineAt(node.from).from;
    let list = this.collected.get(lineStart);
    if (!list) this.collected.set(lineStart, (list = []));
    list.push({ from: node.from, to: node.to, name: node.name, ...extra });
  }

  private builtIn(node: SyntaxNode): boolean | undefined {
    const name = node.name;
    const level = HEADINGS[name];
    if (level) {
      const first = this.doc.lineAt(node.from);
      const entry = this.lineAt(first.from);
      entry.cls.add(`cm-h${level}`).add('cm-heading');
      if (name.startsWith('Setext')) {
        const under = this.lastLine(node);
        if (under.number > first.number) {
          this.lineAt(under.from).cls.add('cm-setext-under');
          this.record.marks.push({ from: under.from, to: under.to, cls: 'cm-syntax' });
        }
      }
      return undefined;
    }
    const inline = INLINE[name];
    if (inline) {
      const marks = node.getChildren(inline[0]);
      if (marks.length >= 2) {
        const open = marks[0];
        const close = marks[marks.length - 1];
        this.hide(open.from, open.to);
        this.hide(close.from, close.to);
        if (close.from > open.to) this.record.marks.push({ from: open.to, to: close.from, cls: inline[1] });
        this.record.spans.push({
          from: node.from,
          to: node.to,
          openTo: open.to,
          closeFrom: close.from,
          kind: inline[2],
        });
      }
      return name === 'InlineCode' ? false : undefined;
    }
    switch (name) {
      case 'HeaderMark': {
        const line = this.doc.lineAt(node.from);
        const parent = node.parent;
        // The opening marks stand first in the heading; only blanks or the
        // marks of a quote or list item come before them on the line.
        if (parent?.name.startsWith('ATX') && node.from === parent.from) {
          this.collect(node);
        } else {
          let start = node.from;
          while (start > line.from && isBlank(this.text(start - 1, start))) start--;
          this.hide(start, node.to);
        }
        return undefined;
      }
      case 'QuoteMark':
        this.collect(node);
        return undefined;
      case 'ListMark':
        this.collect(node, { ordered: node.parent?.parent?.name === 'OrderedList' });
        return undefined;
      case 'TaskMarker':
        this.collect(node, { checked: /x/i.test(this.text(node.from, node.to)) });
        return undefined;
      case 'Autolink': {
        const marks = node.getChildren('LinkMark');
        const url = node.getChild('URL');
        if (marks.length >= 2 && url) {
          this.hide(marks[0].from, marks[0].to);
          this.hide(marks[marks.length - 1].from, marks[marks.length - 1].to);
          this.record.marks.push({ from: url.from, to: url.to, cls: 'cm-link', href: this.text(url.from, url.to) });
        }
        return false;
      }
      case 'Link':
        this.link(node);
        return undefined;
      case 'URL': {
        const parent = node.parent?.name;
        if (parent !== 'Link' && parent !== 'Image' && parent !== 'Autolink' && parent !== 'LinkReference') {
          this.record.marks.push({ from: node.from, to: node.to, cls: 'cm-link', href: this.text(node.from, node.to) });
        }
        return undefined;
      }
      case 'Image': {
        const text = this.text(node.from, node.to);
        const close = text.indexOf(']', 2);
        if (crossesLineBreak(this.doc, node.from, node.to)) {
          // No widget can stand for more than one line: the picture's source shows.
          this.syntax(node.from, node.from + 2);
          this.syntax(close < 0 ? node.to : node.from + close, node.to);
        } else {
          this.hide(node.from, node.to, 'image', close < 0 ? '' : text.slice(2, close));
        }
        return false;
      }
      case 'HTMLTag':
        this.underline(node);
        return undefined;
      case 'Blockquote':
        this.quote(node);
        return undefined;
      case 'ListItem':
        this.listItem(node);
        return undefined;
      case 'HorizontalRule': {
        const line = this.doc.lineAt(node.from);
        this.hide(node.from, node.to, 'rule');
        this.lineAt(line.from).cls.add('cm-rule-line');
        this.record.dead.add(line.number);
        return false;
      }
      case 'FencedCode':
        this.containerMarks(node);
        this.fencedCode(node);
        return false;
      case 'CodeBlock':
        this.containerMarks(node);
        this.eachLine(node, (line) => this.lineAt(line.from).cls.add('cm-code').add('cm-code-indented'));
        return false;
      case 'Table':
        if (node.parent && node.parent.name !== 'Document') {
          this.eachLine(node, (line) => this.lineAt(line.from).cls.add('cm-table'));
        }
        return undefined;
      case 'TableDelimiter': {
        let table = node.parent;
        while (table && table.name !== 'Table') table = table.parent;
        if (table?.parent && table.parent.name !== 'Document') {
          this.record.marks.push({ from: node.from, to: node.to, cls: 'cm-syntax' });
        }
        return undefined;
      }
      case 'LinkReference':
      case 'HTMLBlock':
      case 'CommentBlock':
      case 'Comment':
        this.containerMarks(node);
        this.record.marks.push({ from: node.from, to: node.to, cls: 'cm-syntax' });
        return false;
    }
    return undefined;
  }

  private link(node: SyntaxNode): void {
    if (this.text(node.from, node.from + 1) !== '[') return;
    let close: SyntaxNode | null = null;
    let paren = false;
    let label = false;
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.name === 'LinkMark') {
        const mark = this.text(child.from, child.to);
        if (mark === ']' && !close) close = child;
        else if (mark === '(' && close) paren = true;
      } else if (child.name === 'LinkLabel' && close) {
        label = true;
      }
    }
    if (!close || close.from === node.from + 1 || !(paren || label)) return;
    const url = paren ? node.getChild('URL') : null;
    const mark: MarkRange = { from: node.from + 1, to: close.from, cls: 'cm-link' };
    if (url) mark.href = linkDestination(this.text(url.from, url.to));
    this.record.marks.push(mark);
    if (crossesLineBreak(this.doc, close.from, node.to)) {
      // An address, title or label over two lines cannot be hidden: the
      // link's marks show, both of them, so neither end looks lost.
      this.syntax(node.from, node.from + 1);
      this.syntax(close.from, node.to);
      return;
    }
    this.hide(node.from, node.from + 1);
    this.hide(close.from, node.to);
    this.record.spans.push({
      from: node.from,
      to: node.to,
      openTo: node.from + 1,
      closeFrom: close.from,
      kind: 'link',
    });
  }

  private underline(node: SyntaxNode): void {
    const tag = this.text(node.from, node.to).toLowerCase();
    if (tag === '</u>') {
      // An opening tag on an earlier line is not visited when only this
      // line is analysed, yet the keys must know this tag is hidden.
      for (let sibling = node.prevSibling; sibling; sibling = sibling.prevSibling) {
        if (sibling.name !== 'HTMLTag') continue;
        const text = this.text(sibling.from, sibling.to).toLowerCase();
        if (text === '</u>') return;
        if (text !== '<u>') continue;
        const key = `${sibling.type.id}:${sibling.from}:${sibling.to}`;
        if (!this.seen.has(key)) {
          this.seen.add(key);
          this.underline(sibling);
        }
        return;
      }
      return;
    }
    if (tag !== '<u>') return;
    for (let sibling = node.nextSibling; sibling; sibling = sibling.nextSibling) {
      if (sibling.name === 'HTMLTag' && this.text(sibling.from, sibling.to).toLowerCase() === '</u>') {
        this.hide(node.from, node.to);
        this.hide(sibling.from, sibling.to);
        if (sibling.from > node.to) this.record.marks.push({ from: node.to, to: sibling.from, cls: 'cm-underline' });
        this.record.spans.push({
          from: node.from,
          to: sibling.to,
          openTo: node.to,
          closeFrom: sibling.from,
          kind: 'underline',
        });
        return;
      }
    }
  }

  private quote(node: SyntaxNode): void {
    for (let up = node.parent; up; up = up.parent) if (up.name === 'Blockquote') return;
    const first = this.doc.lineAt(node.from);
    const callout = CALLOUT.exec(first.text);
    const type = callout?.[1].toLowerCase();
    this.eachLine(node, (line, _i, firstNumber, lastNumber) => {
      const cls = this.lineAt(line.from).cls.add('cm-quote');
      if (!type) return;
      cls.add('cm-callout').add(`cm-callout-${type}`);
      if (line.number === firstNumber) cls.add('cm-callout-first');
      if (line.number === lastNumber) cls.add('cm-callout-last');
    });
    if (callout && first.from >= this.from) {
      const start = first.from + callout[0].indexOf('[!');
      let end = first.from + callout[0].length;
      if (first.text[callout[0].length] === ' ') end++;
      const word = callout[1];
      this.hide(start, end, 'callout', word[0].toUpperCase() + word.slice(1).toLowerCase());
    }
  }

  private listItem(node: SyntaxNode): void {
    let depth = 0;
    for (let up = node.parent; up; up = up.parent) if (up.name === 'BulletList' || up.name === 'OrderedList') depth++;
    const firstNumber = this.doc.lineAt(node.from).number;
    this.eachLine(node, (line) => {
      const entry = this.lineAt(line.from);
      entry.vars['--list-depth'] = String(depth);
      if (line.number === firstNumber) {
        entry.cls.delete('cm-li-cont');
        entry.cls.add('cm-li');
      } else {
        entry.cls.add('cm-li-cont');
      }
    });
  }

  private fencedCode(node: SyntaxNode): void {
    const open = this.doc.lineAt(node.from);
    const last = this.lastLine(node);
    const marks = node.getChildren('CodeMark');
    const closeMark = marks.length >= 2 ? marks[marks.length - 1] : null;
    const closing =
      last.number > open.number &&
      closeMark &&
      closeMark.from >= last.from &&
      CLOSING_FENCE.test(this.text(closeMark.from, last.to))
        ? last
        : null;
    const contentFirst = open.number + 1;
    const contentLast = closing ? closing.number - 1 : last.number;
    if (contentLast < contentFirst) {
      this.eachLine(node, (line) => this.lineAt(line.from).cls.add('cm-code'));
      return;
    }
    const info = node.getChild('CodeInfo');
    const word = info ? (/^[^\s`]+/.exec(this.text(info.from, info.to))?.[0] ?? '') : '';
    // The fence starts after any container marks, which stay as the line's
    // lead; the blanks before it are hidden with it, those the lead takes are not.
    const blankBack = (pos: number, lineFrom: number) => {
      const floor = this.leadFloor(lineFrom, pos);
      while (pos > floor && isBlank(this.text(pos - 1, pos))) pos--;
      return pos;
    };
    this.eachLine(node, (line) => {
      const entry = this.lineAt(line.from);
      if (line.number === open.number) {
        this.hide(blankBack(node.from, line.from), line.to, 'code-label', word);
        entry.cls.add('cm-fence').add('cm-fence-open');
        this.record.dead.add(line.number);
      } else if (closing && line.number === closing.number) {
        this.hide(blankBack(closeMark!.from, line.from), line.to);
        entry.cls.add('cm-fence').add('cm-fence-close');
        this.record.dead.add(line.number);
      } else {
        entry.cls.add('cm-code');
        if (line.number === contentFirst) entry.cls.add('cm-code-first');
        if (line.number === contentLast) entry.cls.add('cm-code-last');
      }
    });
  }

  private makeLeads(): void {
    const leads = this.record.leads;
    for (const [lineStart, marks] of this.collected) {
      if (leads.has(lineStart)) continue;
      const line = this.doc.lineAt(lineStart);
      marks.sort((a, b) => a.from - b.from);
      let pos = line.from;
      while (pos < line.to && isBlank(line.text[pos - line.from])) pos++;
      let kind: LeadKind = 'none';
      let label: string | undefined;
      let checked = false;
      let taskFrom = -1;
      let consumed = false;
      for (const mark of marks) {
        if (mark.from < pos) continue;
        // A heading in a list item may stand further in than one blank.
        if (mark.from > pos && mark.name === 'HeaderMark' && /^[ \t]*$/.test(this.text(pos, mark.from)))
          pos = mark.from;
        if (mark.from > pos) break;
        consumed = true;
        pos = mark.to;
        if (mark.name === 'HeaderMark') {
          while (pos < line.to && isBlank(line.text[pos - line.from])) pos++;
        } else if (pos < line.to && isBlank(line.text[pos - line.from])) {
          pos++;
        }
        if (mark.name === 'ListMark') {
          kind = mark.ordered ? 'number' : 'bullet';
          label = mark.ordered ? this.text(mark.from, mark.to) : undefined;
        } else if (mark.name === 'TaskMarker') {
          kind = 'task';
          label = undefined;
          taskFrom = mark.from;
          checked = !!mark.checked;
        }
      }
      if (!consumed) continue;
      // A task's box is named by its text.
      if (kind === 'task') label = taskName(line.text.slice(Math.min(pos, line.to) - line.from));
      const lead: Lead = { from: line.from, to: Math.min(pos, line.to), kind, checked, taskFrom };
      if (label !== undefined) lead.label = label;
      leads.set(lineStart, lead);
      if (kind === 'task' && checked) this.lineAt(lineStart).cls.add('cm-task-done');
    }
    for (const [lineStart, entry] of this.record.lines) {
      if (!entry.cls.has('cm-li-cont') || leads.has(lineStart)) continue;
      const line = this.doc.lineAt(lineStart);
      const blanks = /^[ \t]*/.exec(line.text)![0].length;
      if (blanks > 0)
        leads.set(lineStart, { from: line.from, to: line.from + blanks, kind: 'none', checked: false, taskFrom: -1 });
    }
  }
}

/** The record for the given ranges (each widened to whole lines). */
export function analyse(
  state: EditorState,
  ranges: readonly { from: number; to: number }[] | { from: number; to: number },
  drawing = true,
): PreviewRecord {
  const analysis = new Analysis(state, state.doc);
  analysis.record.drawing = drawing;
  return analysis.run(Array.isArray(ranges) ? ranges : [ranges as { from: number; to: number }]);
}

/** The record of one line (by its number), for the key rules and the cursor. */
export function analyseLine(state: EditorState, lineNumber: number): PreviewRecord {
  const line = state.doc.line(lineNumber);
  return analyse(state, { from: line.from, to: line.to }, false);
}
