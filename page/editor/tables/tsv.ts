// Tab-separated values (as spreadsheets copy them) to a Markdown table.

/** The rows of a tab-separated text, or null when it makes no table. */
export function parseTsv(text: string): string[][] | null {
  if (!text.includes('\t')) return null;
  const src = text.replace(/\r\n?/g, '\n');
  const rows: string[][] = [];
  let row: string[] = [];
  let i = 0;
  for (;;) {
    let field = '';
    if (src[i] === '"') {
      i++;
      for (; i < src.length; i++) {
        if (src[i] === '"') {
          if (src[i + 1] === '"') {
            field += '"';
            i++;
          } else {
            i++;
            break;
          }
        } else {
          field += src[i];
        }
      }
    }
    while (i < src.length && src[i] !== '\t' && src[i] !== '\n') field += src[i++];
    row.push(field);
    if (i >= src.length) {
      rows.push(row);
      break;
    }
    if (src[i++] === '\n') {
      rows.push(row);
      row = [];
    }
  }
  while (rows.length && rows[rows.length - 1].every((f) => !f.trim())) rows.pop();
  const width = Math.max(0, ...rows.map((r) => r.length));
  if (!rows.length || width < 2) return null;
  return rows.map((r) => [...r, ...Array<string>(width - r.length).fill('')]);
}

const WIDE =
  /[\u1100-\u115F\u2E80-\u303E\u3041-\u33FF\u3400-\u4DBF\u4E00-\u9FFF\uA000-\uA4CF\uAC00-\uD7A3\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFF60\uFFE0-\uFFE6\u{20000}-\u{3FFFD}]|\p{Extended_Pictographic}/u;

/** Whether a character takes two columns: East Asian wide or fullwidth, or a pictograph. */
export const isWide = (ch: string): boolean => WIDE.test(ch);

/** Columns a text takes: 2 for wide and fullwidth characters and pictographs, 1 for others. */
export function displayWidth(text: string): number {
  let width = 0;
  for (const ch of text) width += isWide(ch) ? 2 : 1;
  return width;
}

/** A table cell's text: backslashes doubled, pipes escaped, line breaks made spaces. */
export function cellText(field: string): string {
  return field
    .replace(/\\/g, '\\\\')
    .replace(/\|/g, '\\|')
    .replace(/[ \t]*\n[ \t]*/g, ' ')
    .trim();
}

export function markdownTable(rows: string[][]): string {
  const cells = rows.map((r) => r.map(cellText));
  const widths = cells[0].map((_, c) => Math.max(3, ...cells.map((r) => displayWidth(r[c]))));
  const line = (r: string[]) => `| ${r.map((f, c) => f + ' '.repeat(widths[c] - displayWidth(f))).join(' | ')} |`;
  return [line(cells[0]), line(widths.map((w) => '-'.repeat(w))), ...cells.slice(1).map(line)].join('\n');
}

/** The Markdown table for a tab-separated text, or null. */
export function tsvTable(text: string): string | null {
  const rows = parseTsv(text);
  return rows ? markdownTable(rows) : null;
}
