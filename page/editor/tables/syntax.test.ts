import { markdownLanguage } from '@codemirror/lang-markdown';
import { TreeFragment, type Parser } from '@lezer/common';
import { describe, expect, it } from 'vitest';
import { markdownWithTables } from './syntax';

const stock = markdownLanguage.parser as Parser;
const ours = markdownWithTables.parser as Parser;

describe('tables with a row per block', () => {
  // The stock GFM table reading, node for node.
  it.each([
    ['outer pipes', '| a | b |\n| --- | :-: |\n| 1 | 2 |'],
    ['no outer pipes', 'a | b\n--|--\n1 | 2'],
    ['indented up to three spaces', '   | a |\n   |---|\n   | 1 |'],
    ['indented four spaces is code', '    | a |\n    |---|'],
    ['escaped pipes and inline marks', '| a \\| b | **c** |\n|---|---|\n| `x|y` | [l](u) |'],
    ['after a paragraph line', 'Text\n| a |\n|---|\n| 1 |'],
    ['a line without pipes continues it', '| a |\n|---|\n| 1 |\nbar\n\nafter'],
    ['ragged rows', '| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |'],
    ['header and delimiter must agree', '| a | b |\n|---|\n| 1 | 2 |'],
    ['a heading ends it', '| a |\n|---|\n| 1 |\n# Next'],
    ['a quote ends it', '| a |\n|---|\n> q'],
    ['a list ends it', '| a |\n|---|\n- item\n1. one'],
    ['a fence ends it', '| a |\n|---|\n```\ncode\n```'],
    ['a rule ends it', '| a |\n|---|\n***'],
    ['in a quote', '> | a | b |\n> | - | - |\n> | 1 | 2 |\n\nafter'],
    ['in a list item', '- item\n\n  | a |\n  |---|\n  | 1 |'],
    ['two tables', '| a |\n|---|\n\n| b |\n|---|\n| 2 |'],
    ['a header at the end of the text', 'a | b'],
    ['only header and delimiter', '| a |\n|---|'],
    ['a dash row in the body', '| a | b |\n|---|---|\n| - | - |\n| 1 | 2 |'],
  ])('%s', (_name, doc) => {
    expect(ours.parse(doc).toString()).toBe(stock.parse(doc).toString());
  });

  it('after an edit in a cell takes the rows above and below from the old tree, giving the tree of a full parse', () => {
    const rows = Array.from({ length: 3000 }, (_, i) => `| ${i} | cell ${i} | **b** |`);
    const doc = `# T\n\n| n | text | more |\n|---|---|---|\n${rows.join('\n')}\n\nAfter.\n`;
    const tree = ours.parse(doc);
    const at = doc.indexOf('cell 1500') + 4;
    const edited = `${doc.slice(0, at)}X${doc.slice(at)}`;
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
      { fromA: at, toA: at, fromB: at, toB: at + 1 },
    ]);
    const again = ours.parse(edited, fragments);
    expect(again.toString()).toBe(ours.parse(edited).toString());
    expect(again.toString()).toBe(stock.parse(edited).toString());
    // Rows before and after the edit are the old tree's own nodes, taken over rather than read again.
    const rowTree = (t: typeof tree, text: string, needle: string) => {
      let node = t.resolve(text.indexOf(needle), 1);
      while (node.name !== 'TableRow' && node.parent) node = node.parent;
      return node.tree;
    };
    expect(rowTree(again, edited, '| 2900 |')).toBeTruthy();
    expect(rowTree(again, edited, '| 2900 |')).toBe(rowTree(tree, doc, '| 2900 |'));
    expect(rowTree(again, edited, '| 1499 |')).toBe(rowTree(tree, doc, '| 1499 |'));
    expect(rowTree(again, edited, '| 10 |')).toBe(rowTree(tree, doc, '| 10 |'));
    expect(rowTree(again, edited, '| 1500 |')).not.toBe(rowTree(tree, doc, '| 1500 |'));
  });

  // Edits that change where rows begin and end: the tree stays that of a full parse.
  it.each([
    ['a joined line', '| 5 |', (d: string, at: number) => d.slice(0, at - 1) + d.slice(at)],
    ['a split row', 'cell 7', (d: string, at: number) => `${d.slice(0, at)}\n${d.slice(at)}`],
    ['a heading typed at a row start', '| 9 |', (d: string, at: number) => `${d.slice(0, at)}# ${d.slice(at)}`],
    ['a blank line', '| 4 |', (d: string, at: number) => `${d.slice(0, at)}\n${d.slice(at)}`],
    ['a cut delimiter row', '|---|---|---|', (d: string, at: number) => d.slice(0, at) + d.slice(at + 4)],
    ['typing at a row end', ' **b** |\n| 6', (d: string, at: number) => `${d.slice(0, at + 8)}x${d.slice(at + 8)}`],
  ])('%s', (_name, needle, edit) => {
    const rows = Array.from({ length: 12 }, (_, i) => `| ${i} | cell ${i} | **b** |`);
    const doc = `# T\n\n| n | text | more |\n|---|---|---|\n${rows.join('\n')}\n\nAfter.\n`;
    const at = doc.indexOf(needle);
    const edited = edit(doc, at);
    let from = 0;
    while (from < doc.length && doc[from] === edited[from]) from++;
    let back = 0;
    while (
      back < doc.length - from &&
      back < edited.length - from &&
      doc[doc.length - 1 - back] === edited[edited.length - 1 - back]
    )
      back++;
    const change = { fromA: from, toA: doc.length - back, fromB: from, toB: edited.length - back };
    const again = ours.parse(edited, TreeFragment.applyChanges(TreeFragment.addTree(ours.parse(doc)), [change]));
    expect(again.toString()).toBe(stock.parse(edited).toString());
  });

  // Chained random edits in tables at the top level, in a quote, in a list and without outer pipes.
  it('after any run of small edits gives the tree of a full parse', () => {
    const docs = [
      `# T\n\n| a | b |\n|---|---|\n${Array.from({ length: 30 }, (_, i) => `| ${i} | x ${i} |`).join('\n')}\n\nAfter.\n`,
      `> | a | b |\n> |---|---|\n${Array.from({ length: 20 }, (_, i) => `> | ${i} | x |`).join('\n')}\n\npara\n`,
      `- item\n\n  | a | b |\n  |---|---|\n${Array.from({ length: 20 }, (_, i) => `  | ${i} | x |`).join('\n')}\n- next\n`,
      `a | b\n--|--\n${Array.from({ length: 20 }, (_, i) => `${i} | *x* \\| y`).join('\n')}\ntext\n\n| c |\n|---|\n| 1 |\n`,
    ];
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const typed = ['|', '\n', '>', '-', ' ', 'a', '#', '\\', '`', '*', '\n\n', '- ', ':'];
    for (const start of docs) {
      let text = start;
      let tree = ours.parse(text);
      for (let k = 0; k < 150; k++) {
        const at = random(text.length + 1);
        const cut = random(3) === 0 ? Math.min(random(4), text.length - at) : 0;
        const insert = cut && random(2) ? '' : typed[random(typed.length)];
        const edited = text.slice(0, at) + insert + text.slice(at + cut);
        const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
          { fromA: at, toA: at + cut, fromB: at, toB: at + insert.length },
        ]);
        tree = ours.parse(edited, fragments);
        expect(tree.toString(), `${JSON.stringify(text)} at ${at}, ${cut} cut, ${JSON.stringify(insert)} typed`).toBe(
          ours.parse(edited).toString(),
        );
        text = edited;
      }
    }
  });
});
