// Footnotes in the editor: `[^label]` references and `[^label]: text`
// definitions, numbered by first reference, drawn as superscript numbers with
// the note's text on hover.

import { StateField, type EditorState, type Text, type Transaction } from '@codemirror/state';
import { ViewPlugin, type EditorView } from '@codemirror/view';
import type { BlockContext, LeafBlock, LeafBlockParser, Line, MarkdownConfig } from '@lezer/markdown';
import { tags } from '@lezer/highlight';
import { registerNodeHandler, registerWidgetDrawer, reportPreviewFault } from './preview/preview';

const DEFINITION = /^\[\^([^\]\s]+)\]:[ \t]?/;
const DEFINITION_START = /^\[\^[^\]\s]+\]:/;
const MAX_LABEL = 998;
const HYPHEN_RULE = /^-(?:[ \t]*-){2,}[ \t]*$/;

class DefinitionParser implements LeafBlockParser {
  nextLine(_cx: BlockContext, _line: Line, leaf: LeafBlock): boolean {
    // A line that continues the definition keeps the block a definition: the
    // link-reference reading of a one-word first line ("[^1]: Word") would
    // otherwise end the block there and take it.
    for (let i = leaf.parsers.length - 1; i >= 0; i--) if (leaf.parsers[i] !== this) leaf.parsers.splice(i, 1);
    return false;
  }
  finish(cx: BlockContext, leaf: LeafBlock): boolean {
    const match = DEFINITION.exec(leaf.content);
    if (!match) return false;
    const start = leaf.start;
    const labelEnd = start + 2 + match[1].length;
    cx.addLeafElement(
      leaf,
      cx.elt('FootnoteDefinition', start, start + leaf.content.length, [
        cx.elt('FootnoteMark', start, start + 2),
        cx.elt('FootnoteLabel', start + 2, labelEnd),
        cx.elt('FootnoteMark', labelEnd, labelEnd + 2),
        ...cx.parser.parseInline(leaf.content.slice(match[0].length), start + match[0].length),
      ]),
    );
    return true;
  }
}

export const footnoteSyntax: MarkdownConfig = {
  defineNodes: [
    { name: 'FootnoteReference', style: tags.link },
    { name: 'FootnoteDefinition' },
    { name: 'FootnoteMark', style: tags.processingInstruction },
    { name: 'FootnoteLabel', style: tags.labelName },
  ],
  parseInline: [
    {
      name: 'FootnoteReference',
      before: 'Link',
      parse(cx, next, pos) {
        if (next !== 91 || cx.char(pos + 1) !== 94) return -1;
        let end = pos + 2;
        for (; end < cx.end; end++) {
          const c = cx.char(end);
          if (c === 93) break;
          if (c === 91 || c === 94 || c === 32 || c === 9 || c === 10 || c === 13) return -1;
          if (end - pos - 2 >= MAX_LABEL) return -1;
        }
        if (end >= cx.end || end === pos + 2) return -1;
        return cx.addElement(
          cx.elt('FootnoteReference', pos, end + 1, [
            cx.elt('FootnoteMark', pos, pos + 2),
            cx.elt('FootnoteLabel', pos + 2, end),
            cx.elt('FootnoteMark', end, end + 1),
          ]),
        );
      },
    },
  ],
  parseBlock: [
    {
      name: 'FootnoteDefinition',
      before: 'LinkReference',
      leaf: (_cx, leaf) => (DEFINITION_START.test(leaf.content) ? new DefinitionParser() : null),
      // A definition starts a new block even right under a paragraph line; a
      // rule of hyphens under a definition is a rule, as in the reading view,
      // not the underline of a heading.
      endLeaf: (_cx, line, leaf) => {
        const text = line.text.slice(line.pos);
        return (
          DEFINITION_START.test(text) ||
          (HYPHEN_RULE.test(text) && leaf.parsers.some((p) => p instanceof DefinitionParser))
        );
      },
    },
  ],
};

// ---- numbering ----

const REFERENCE = /\[\^([^\]\s[^]{1,998})\]/g;

export interface FootnoteIndex {
  /** Label → number, in the order of first reference. */
  numbers: Map<string, number>;
  /** Label → line number of its first definition. */
  definitions: Map<string, number>;
}

/** Numbers every label by its first reference; a definition's own marker does not count. */
export function numberFootnotes(doc: Text): FootnoteIndex {
  const numbers = new Map<string, number>();
  const definitions = new Map<string, number>();
  let lineNumber = 0;
  for (const iter = doc.iterLines(); !iter.next().done;) {
    lineNumber++;
    const text = iter.value;
    if (!text.includes('[^')) continue;
    const def = DEFINITION.exec(text);
    if (def && !definitions.has(def[1])) definitions.set(def[1], lineNumber);
    REFERENCE.lastIndex = 0;
    for (let m = REFERENCE.exec(text); m; m = REFERENCE.exec(text)) {
      if (m.index === 0 && def) continue;
      if (!numbers.has(m[1])) numbers.set(m[1], numbers.size + 1);
    }
  }
  return { numbers, definitions };
}

// Computed on first need per document version, and carried over edits that
// cannot touch a footnote marker.
class LazyIndex {
  private index: FootnoteIndex | null;
  constructor(
    readonly doc: Text,
    carried: FootnoteIndex | null = null,
  ) {
    this.index = carried;
  }
  get(): FootnoteIndex {
    return (this.index ??= numberFootnotes(this.doc));
  }
  known(): FootnoteIndex | null {
    return this.index;
  }
}

// Whether an edit of from..to could change a label or a marker.
const touchesMarker = (doc: Text, from: number, to: number): boolean => {
  if (to - from > 100_000) return true;
  const start = doc.lineAt(from).from;
  const text = doc.sliceString(start, doc.lineAt(to).to);
  if (!text.includes('[^')) return false;
  if (/[[\]^]/.test(doc.sliceString(from, to))) return true;
  for (const m of text.matchAll(/\[\^[^\]\n]*\]?/g)) {
    if (start + m.index <= to && start + m.index + m[0].length >= from) return true;
  }
  return false;
};

export const footnoteIndexField = StateField.define<LazyIndex>({
  create: (state) => new LazyIndex(state.doc),
  update(value, tr) {
    if (!tr.docChanged) return value;
    // This runs inside every edit: a fault here would cost the edit, so the
    // numbers are counted afresh on their next use instead.
    try {
      return carryIndex(value, tr);
    } catch (error) {
      reportPreviewFault('the footnote numbers', error);
      return new LazyIndex(tr.newDoc);
    }
  },
});

function carryIndex(value: LazyIndex, tr: Transaction): LazyIndex {
  const known = value.known();
  if (!known) return new LazyIndex(tr.newDoc);
  let touched = false;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (!touched) touched = touchesMarker(tr.startState.doc, fromA, toA) || touchesMarker(tr.newDoc, fromB, toB);
  });
  if (touched) return new LazyIndex(tr.newDoc);
  const definitions = new Map<string, number>();
  for (const [label, line] of known.definitions)
    definitions.set(label, tr.newDoc.lineAt(tr.changes.mapPos(tr.startState.doc.line(line).from)).number);
  return new LazyIndex(tr.newDoc, { numbers: known.numbers, definitions });
}

const fallback = new WeakMap<Text, FootnoteIndex>();

export function footnoteIndex(state: EditorState): FootnoteIndex {
  const field = state.field(footnoteIndexField, false);
  if (field) return field.get();
  let index = fallback.get(state.doc);
  if (!index) fallback.set(state.doc, (index = numberFootnotes(state.doc)));
  return index;
}

/** The definition's text (its first paragraph), or "" when there is none. */
export function footnoteText(state: EditorState, label: string): string {
  const lineNumber = footnoteIndex(state).definitions.get(label);
  if (!lineNumber || lineNumber > state.doc.lines) return '';
  const doc = state.doc;
  const first = doc.line(lineNumber);
  const match = DEFINITION.exec(first.text);
  if (!match || match[1] !== label) return '';
  const parts = [first.text.slice(match[0].length)];
  for (let n = lineNumber + 1; n <= doc.lines; n++) {
    const text = doc.line(n).text;
    if (!text.trim() || DEFINITION_START.test(text)) break;
    parts.push(text.trim());
  }
  return parts.join(' ').trim();
}

// ---- drawing ----

registerNodeHandler('FootnoteReference', (state, doc, node, record) => {
  const labelNode = node.getChild('FootnoteLabel');
  if (!labelNode) return 'skip';
  const label = doc.sliceString(labelNode.from, labelNode.to);
  const number = record.drawing ? footnoteIndex(state).numbers.get(label) : undefined;
  record.hidden.push({ from: node.from, to: node.to, widget: 'footnote', label: `${number ?? ''} ${label}` });
  return 'skip';
});

registerNodeHandler('FootnoteDefinition', (state, doc, node, record, lineAt) => {
  const line = doc.lineAt(node.from);
  const labelNode = node.getChild('FootnoteLabel');
  const marks = node.getChildren('FootnoteMark');
  if (!labelNode || marks.length < 2) return 'descend';
  // Every line of it, the ones that continue the note included.
  for (let n = line.number, last = doc.lineAt(node.to).number; n <= last; n++)
    lineAt(doc.line(n).from).cls.add('cm-footnote-def');
  let end = marks[1].to;
  if (end < line.to && /[ \t]/.test(doc.sliceString(end, end + 1))) end++;
  if (line.from === node.from) {
    const label = doc.sliceString(labelNode.from, labelNode.to);
    const number = record.drawing ? footnoteIndex(state).numbers.get(label) : undefined;
    record.leads.set(line.from, {
      from: line.from,
      to: end,
      kind: 'footnote',
      label: String(number ?? label),
      checked: false,
      taskFrom: -1,
    });
  }
  return 'descend';
});

let openTip: HTMLElement | null = null;

/** Removes the footnote tip, if one is shown. */
export function closeTip(): void {
  openTip?.remove();
  openTip = null;
}

function showTip(anchor: HTMLElement, view: EditorView, label: string): void {
  closeTip();
  const text = footnoteText(view.state, label);
  const tip = anchor.ownerDocument.createElement('div');
  tip.className = text ? 'footnote-tip' : 'footnote-tip empty';
  tip.setAttribute('role', 'tooltip');
  tip.textContent = text || 'This note has no text yet.';
  anchor.ownerDocument.body.append(tip);
  openTip = tip;
  const box = anchor.getBoundingClientRect();
  const size = tip.getBoundingClientRect();
  const win = anchor.ownerDocument.defaultView!;
  let top = box.top - 6 - size.height;
  if (top < 8) top = box.bottom + 6;
  top = Math.min(Math.max(8, top), win.innerHeight - 8 - size.height);
  const left = Math.min(Math.max(8, box.left + box.width / 2 - size.width / 2), win.innerWidth - 8 - size.width);
  tip.style.top = `${Math.round(top)}px`;
  tip.style.left = `${Math.round(left)}px`;
}

registerWidgetDrawer('footnote', (encoded, view) => {
  const space = encoded.indexOf(' ');
  const number = encoded.slice(0, space);
  const label = encoded.slice(space + 1);
  const sup = document.createElement('sup');
  sup.className = 'cm-footnote-ref';
  sup.textContent = number || label;
  sup.dataset.footnote = label;
  sup.setAttribute('aria-label', `Footnote ${number || label}`);
  sup.addEventListener('mouseenter', () => showTip(sup, view, label));
  sup.addEventListener('mouseleave', closeTip);
  return sup;
});

// The tip belongs to the number under the pointer: it goes when the caret is
// moved from the keyboard, the text changes, or Write mode's drawing is put
// away (Source, another document; Read hides the editor without that, see
// the installer). A click by the number keeps it.
export const footnoteTips = ViewPlugin.define(() => ({
  update(update) {
    if (update.docChanged || update.transactions.some((tr) => tr.selection && !tr.isUserEvent('select.pointer')))
      closeTip();
  },
  destroy: closeTip,
}));
