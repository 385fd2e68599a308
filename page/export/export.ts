// Export: one self-contained HTML file, rich-text copy, and the print root
// that printing and PDF export print. Loaded the first time one is used.

import { keepFocusForDialog } from '../editor/focus-return';
import docSheet from 'virtual:mirn-doc-sheet';
import katexCss from 'virtual:mirn-katex-sheet';
import printSheet from './print.css?raw';
import { hasHost, invoke, invokeRawChunks, onPrintPart, shell, UPLOAD_PIECE } from '../host';
import { renderMarkdownInto, Slugger } from '../render/markdown';
import { splitForReading, type Part } from '../render/reader';
import { COLOUR_NAMES, readThemeColours, type ThemeColours } from '../render/themes';

export { docSheet };

const KATEX_FONTS = import.meta.glob<string>('../../node_modules/katex/dist/fonts/*.woff2', {
  query: '?inline',
  import: 'default',
  eager: true,
});

export const OFFSCREEN_STYLE = 'position:fixed;left:-20000px;top:0;width:760px;opacity:0;pointer-events:none';
export const CSP =
  "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; base-uri 'none'; form-action 'none'";
export const PAGE_FRAME =
  'html{background:var(--page)}body{margin:0;padding:48px 16px 96px;background:var(--page);color:var(--ink);-webkit-text-size-adjust:100%}.doc{max-width:calc(68ch + 64px);margin:0 auto}@media print{body{padding:0}}';
export const MARGINS = { top: 18, side: 18, bottom: 20 } as const;

/** The file name with one Markdown or text extension taken off, then "." + `ext`. */
export function exportName(fileName: string, ext: string): string {
  const stem = fileName.replace(/\.(?:md|markdown|mdown|mkd|txt)$/i, '');
  return `${stem || 'Untitled'}.${ext}`;
}

export function escapeTitle(title: string): string {
  return title.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The page's colours as one `:root` rule, after the fixed sheet so that they win. */
export function themeRule(colours: ThemeColours): string {
  const props = COLOUR_NAMES.map((name) => `--${name}:${colours[name]}`).join(';');
  return `:root{${props};--ui:${colours.ui};--mono:${colours.mono};--read:${colours.read};color-scheme:${colours.dark ? 'dark' : 'light'}}`;
}

/**
 * KaTeX's style sheet with each font as the one data address given for it
 * (by file name without ".woff2"), and every other address removed.
 */
export function formulaSheet(css: string, fonts: Record<string, string>): string {
  const embedded = css.replace(
    /src:\s*url\(\s*(['"]?)[^'")]*?([^/'")]+)\.woff2\1\s*\)[^;}]*/g,
    (_m, _q: string, name: string) => {
      const data = fonts[name];
      return data?.startsWith('data:') ? `src:url(${data}) format("woff2")` : 'src:local("KaTeX")';
    },
  );
  return embedded.replace(/url\(\s*(['"]?)([^'")]*)\1\s*\)/g, (whole, _q: string, address: string) =>
    address.startsWith('data:') ? whole : 'none',
  );
}

function katexFonts(): Record<string, string> {
  const fonts: Record<string, string> = {};
  for (const [file, data] of Object.entries(KATEX_FONTS)) fonts[file.replace(/^.*\/|\.woff2$/g, '')] = data;
  return fonts;
}

// ---- offscreen rendering ----

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
// Work between two turns of the window: short enough that no key waits long.
const TURN_MS = 30;

/**
 * Renders the text into `piece`, front matter left out, and hands it to
 * `take`, which empties it. A long text goes a part at a time, giving the
 * window its turn between parts: colouring thousands of code blocks at once
 * would hold it.
 */
async function renderParts(
  text: string,
  piece: HTMLElement,
  take: () => Promise<void>,
  within: { line: number; slugs: Slugger; size: number } | null = null,
): Promise<void> {
  const size = within?.size ?? 64 * 1024;
  const parts = within || text.length > 256 * 1024 ? splitForReading(text, size) : null;
  if (!parts || parts.length === 0) {
    const part = within ? { line: within.line, slugs: within.slugs } : undefined;
    renderMarkdownInto(piece, text, { frontmatter: false, part });
    await take();
    return;
  }
  const slugs = within?.slugs ?? new Slugger();
  const offset = within?.line ?? 0;
  let since = performance.now();
  for (const part of parts) {
    renderMarkdownInto(piece, part.text, { frontmatter: false, part: { line: offset + part.line, slugs } });
    await take();
    if (performance.now() - since > TURN_MS) {
      await pause();
      since = performance.now();
    }
  }
}

/** Fills in pictures, code colours, formulas and diagrams; what cannot be filled in stays as it is. */
async function enhanceWith(root: HTMLElement, colours: ThemeColours): Promise<void> {
  try {
    const { enhance } = await import('../render/enhance');
    await enhance(root, { colours });
  } catch {
    // What could not be filled in stays as the reading view shows it unfilled.
  }
}

/**
 * The text rendered and enhanced in an offscreen `article`, appended to the
 * body; the caller removes it.
 */
export async function renderOffscreen(text: string, theme?: string): Promise<HTMLElement> {
  const article = document.createElement('article');
  article.className = 'doc mirn-offscreen';
  if (theme) article.dataset.theme = theme;
  article.setAttribute('style', OFFSCREEN_STYLE);
  // In the page first, so that its theme's colours can be read; without one, the page's own.
  if (theme) document.body.append(article);
  const colours = readThemeColours(theme ? article : document.documentElement);
  const piece = document.createElement('div');
  await renderParts(text, piece, async () => {
    await enhanceWith(piece, colours);
    article.append(...piece.childNodes);
  });
  document.body.append(article);
  return article;
}

// ---- HTML ----

/**
 * The text rendered and enhanced as HTML, front matter left out. A long text
 * goes a part at a time, each part written down and dropped before the next,
 * so that no step handles the whole document's elements at once.
 */
async function renderedHtml(text: string, colours: ThemeColours): Promise<{ written: string[]; hasFormula: boolean }> {
  const piece = document.createElement('article');
  piece.className = 'doc';
  const written: string[] = [];
  let hasFormula = false;
  await renderParts(text, piece, async () => {
    await enhanceWith(piece, colours);
    hasFormula ||= piece.querySelector('.katex') !== null;
    written.push(piece.innerHTML);
    piece.replaceChildren();
  });
  return { written, hasFormula };
}

/** The exported file's text in the order it is written: head, the rendered parts, tail. */
async function exportPieces(text: string, title: string): Promise<string[]> {
  const colours = readThemeColours(document.documentElement);
  const { written, hasFormula } = await renderedHtml(text, colours);
  const style = [docSheet];
  if (hasFormula) style.push(formulaSheet(katexCss, katexFonts()));
  style.push(themeRule(colours), PAGE_FRAME);
  const [head, tail] = documentFrame(style.join('\n'), title);
  return [head, ...written, tail];
}

export async function exportDocumentHtml(text: string, title: string): Promise<string> {
  return (await exportPieces(text, title)).join('');
}

/** The exported file's text before and after its rendered body. */
function documentFrame(
  style: string,
  title: string,
  frame: { body?: string; article?: string } = {},
): [string, string] {
  const lines = (list: string[]) => list.map((line) => line + '\n').join('');
  const head = lines([
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width,initial-scale=1">',
    `<meta http-equiv="Content-Security-Policy" content="${CSP}">`,
    '<meta name="generator" content="Mirn">',
    `<title>${escapeTitle(title)}</title>`,
    '<style>',
    style,
    '</style>',
    '</head>',
    frame.body ? `<body class="${frame.body}">` : '<body>',
    frame.article ? `<article class="doc" id="${frame.article}">` : '<article class="doc">',
  ]);
  return [head, '\n' + lines(['</article>', '</body>', '</html>'])];
}

/** The exported file's text around its style and rendered body. */
export function documentHtml(
  style: string,
  inner: string,
  title: string,
  frame: { body?: string; article?: string } = {},
): string {
  const [head, tail] = documentFrame(style, title, frame);
  return head + inner + tail;
}

/**
 * The pieces as UTF-8 in chunks of about the host's upload size, with the
 * window's turn between chunks: the file is never one string, nor one
 * escaped argument, in the page.
 */
export async function* utf8Chunks(pieces: string[], size = UPLOAD_PIECE): AsyncGenerator<Uint8Array> {
  const encoder = new TextEncoder();
  let group: string[] = [];
  let length = 0;
  for (let i = 0; i < pieces.length; i++) {
    group.push(pieces[i]);
    length += pieces[i].length;
    // Pieces are dropped once taken, so that the document is not held twice.
    pieces[i] = '';
    if (length < size && i + 1 < pieces.length) continue;
    yield encoder.encode(group.join(''));
    group = [];
    length = 0;
    await pause();
  }
}

/** Writes the HTML file; gives its name, or nothing when the user cancelled. */
export async function exportHtml(text: string, fileName: string): Promise<string | undefined> {
  const suggestedName = exportName(fileName, 'html');
  const pieces = await exportPieces(text, suggestedName.replace(/\.html$/, ''));
  if (hasHost())
    return (
      (await invokeRawChunks<string | null>('save_html', utf8Chunks(pieces), { name: suggestedName })) ?? undefined
    );
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(pieces, { type: 'text/html;charset=utf-8' }));
  link.download = suggestedName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  return suggestedName;
}

// ---- rich text ----

/**
 * The source lines behind a selection in the reading view: from the first
 * touched block's line up to the line of the block after the last touched
 * one. Null when there is no selection inside the view.
 */
export function readerSelectionText(reader: HTMLElement, text: string, selection: Selection | null): string | null {
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  if (!reader.contains(range.startContainer) || !reader.contains(range.endContainer)) return null;
  // The view's blocks: its own children, or those of its parts when it is read in parts.
  const blocks = [...reader.querySelectorAll<HTMLElement>('[data-line]')].filter((el) => {
    const parent = el.parentElement;
    return parent === reader || !!parent?.classList.contains('read-part');
  });
  let first = -1;
  let last = -1;
  blocks.forEach((block, i) => {
    if (!range.intersectsNode(block)) return;
    if (first < 0) first = i;
    last = i;
  });
  if (first < 0) return null;
  const lines = text.split('\n');
  const from = Number(blocks[first].dataset.line);
  const to = last + 1 < blocks.length ? Number(blocks[last + 1].dataset.line) : lines.length;
  return lines.slice(from, to).join('\n');
}

const DIAGRAM_MS = 2000;

async function diagramPicture(svg: SVGSVGElement): Promise<HTMLImageElement | null> {
  const box = svg.getBoundingClientRect();
  const view = svg.viewBox?.baseVal;
  let width = Math.ceil(box.width) || Math.ceil(view?.width ?? 0) || 600;
  let height = Math.ceil(box.height) || Math.ceil(view?.height ?? 0) || 400;
  if (!box.width && !view?.width) [width, height] = [600, 400];
  const source = new XMLSerializer().serializeToString(svg);
  const drawn = new Promise<HTMLImageElement | null>((resolve) => {
    const picture = new Image();
    picture.onload = () => {
      try {
        const canvas = document.createElement('canvas');
        canvas.width = width * 2;
        canvas.height = height * 2;
        const context = canvas.getContext('2d');
        if (!context) return resolve(null);
        context.scale(2, 2);
        context.drawImage(picture, 0, 0, width, height);
        const img = document.createElement('img');
        img.src = canvas.toDataURL('image/png');
        img.alt = 'Diagram';
        img.width = Math.round(box.width) || 600;
        resolve(img);
      } catch {
        resolve(null);
      }
    };
    picture.onerror = () => resolve(null);
    picture.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(source);
  });
  const late = new Promise<null>((resolve) => setTimeout(() => resolve(null), DIAGRAM_MS));
  return Promise.race([drawn, late]);
}

/** The rendered text as HTML and plain text, as rich text for other programs. */
export async function richText(text: string): Promise<{ html: string; plain: string }> {
  const article = await renderOffscreen(text, 'white');
  try {
    const colours = readThemeColours(article);
    for (const svg of article.querySelectorAll<SVGSVGElement>('.diagram-drawing svg')) {
      const img = await diagramPicture(svg);
      if (img) svg.replaceWith(img);
    }
    for (const formula of article.querySelectorAll<HTMLElement>('.katex')) {
      const math = formula.querySelector('math');
      if (math) {
        math.querySelectorAll('annotation').forEach((a) => a.remove());
        formula.replaceWith(math);
      } else {
        formula.replaceWith(formula.textContent ?? '');
      }
    }
    article.querySelectorAll('[data-line]').forEach((el) => el.removeAttribute('data-line'));
    // Word processors know no logical sides: a right-to-left quote or cell is given the right.
    const start = (el: Element) => (el.closest('[dir]')?.getAttribute('dir') === 'rtl' ? 'right' : 'left');
    const styles: [string, (side: string) => string][] = [
      [
        'pre',
        () =>
          `font-family:${colours.mono};font-size:10pt;background:${colours.surface};padding:8px;white-space:pre-wrap`,
      ],
      [
        'blockquote',
        (side) =>
          `border-${side}:3px solid ${colours.accent};margin-${side}:0;padding-${side}:12px;color:${colours.muted}`,
      ],
      ['td, th', (side) => `border-bottom:1px solid ${colours.line};padding:4px 8px;text-align:${side}`],
    ];
    for (const [selector, style] of styles)
      article.querySelectorAll<HTMLElement>(selector).forEach((el) => el.setAttribute('style', style(start(el))));
    article
      .querySelectorAll('.task-box')
      .forEach((box) => box.replaceWith(box.classList.contains('checked') ? '☑ ' : '☐ '));
    const plain = (article.innerText ?? article.textContent ?? '').replace(/\n{3,}/g, '\n\n').trim();
    return { html: '<meta charset="utf-8">' + article.innerHTML, plain };
  } finally {
    article.remove();
  }
}

/** Puts the rendered text on the clipboard as HTML and plain text together. */
export async function copyRichText(text: string): Promise<void> {
  const { html, plain } = await richText(text);
  if (hasHost()) {
    // Through the host: the page's own clipboard refuses a copy that took longer than its key press.
    await shell.copyRich(html, plain);
    return;
  }
  await navigator.clipboard.write([
    new ClipboardItem({
      'text/html': new Blob([html], { type: 'text/html' }),
      'text/plain': new Blob([plain], { type: 'text/plain' }),
    }),
  ]);
}

// ---- printing and PDF ----

export type Paper = 'a4' | 'letter';

let pendingCleanup: (() => void) | null = null;

/** The `@page` rule of the print root (margin boxes for engines that draw them). */
export function pageRule(paper: Paper | null, colours: Pick<ThemeColours, 'ui' | 'muted'>): string {
  const size = paper === null ? '' : paper === 'letter' ? 'size:letter;' : 'size:A4;';
  return `@page{${size}margin:${MARGINS.top}mm ${MARGINS.side}mm ${MARGINS.bottom}mm;@bottom-center{content:counter(page) " of " counter(pages);font:8.5pt ${colours.ui};color:${colours.muted}}}`;
}

// A long document is printed a part at a time: the engine lays out and draws
// a whole print in one go, and for thousands of pages that held the window
// for minutes. Each part begins on a new page, at a place where the text may
// be cut without changing what it says.
export const PRINT_PART_SIZE = 128 * 1024;

/** The text in the parts it is printed in: one unless it is long and may be cut. */
export function printParts(text: string): Part[] {
  const parts = text.length > PRINT_PART_SIZE ? splitForReading(text, PRINT_PART_SIZE) : null;
  return parts && parts.length > 0 ? parts : [{ text, line: 0, lines: 0 }];
}

/**
 * Groups each heading (and the headings right after it) with the block that
 * follows, so that a page never ends on a heading: the engine does not keep
 * to `break-after: avoid`, but it keeps a group whole where the group fits.
 */
export function keepHeadingsWithNext(root: HTMLElement): void {
  const heading = (el: Element | null) => !!el && /^H[1-6]$/.test(el.tagName);
  let el = root.firstElementChild;
  while (el) {
    if (!heading(el)) {
      el = el.nextElementSibling;
      continue;
    }
    const group: Element[] = [el];
    let next = el.nextElementSibling;
    while (heading(next)) {
      group.push(next!);
      next = next!.nextElementSibling;
    }
    if (!next) return;
    group.push(next);
    const keep = document.createElement('div');
    keep.className = 'keep-with-next';
    el.before(keep);
    keep.append(...group);
    el = keep.nextElementSibling;
  }
}

/** Puts the print root in place; gives the action that removes it. */
export async function preparePrint(text: string, paper: Paper | null): Promise<() => void> {
  pendingCleanup?.();
  const root = await renderOffscreen(text, 'white');
  root.id = 'print-root';
  root.classList.remove('mirn-offscreen');
  root.removeAttribute('style');
  root.querySelectorAll('details').forEach((d) => (d.open = true));
  keepHeadingsWithNext(root);
  const colours = readThemeColours(root);
  const style = document.createElement('style');
  style.id = 'print-page';
  style.textContent = pageRule(paper, colours);
  document.head.append(style);
  document.body.classList.add('mirn-printing');
  const cleanup = () => {
    root.remove();
    style.remove();
    document.body.classList.remove('mirn-printing');
    if (pendingCleanup === cleanup) pendingCleanup = null;
  };
  pendingCleanup = cleanup;
  return cleanup;
}

/** Prints through the print dialog; the print root goes once the dialog has closed. */
export async function printDocument(text: string, paper: Paper | null): Promise<void> {
  await printDialog(await preparePrint(text, paper));
}

// The desktop's print dialog for this window comes from the host, which
// answers once it is closed and the printing done; a browser has its own.
async function printDialog(cleanup: () => void): Promise<void> {
  if (!hasHost()) {
    window.addEventListener('afterprint', () => cleanup(), { once: true });
    window.print();
    return;
  }
  try {
    await invoke<boolean>('shell:print');
  } finally {
    cleanup();
  }
}

interface PdfExportResult {
  status: 'saved' | 'cancelled' | 'unsupported';
  name: string | null;
}

/**
 * One part of a long text as a whole HTML document for the host's print
 * view, in the white page's colours: the window's own page is left alone
 * while the part is laid out and printed. Rendered in small pieces, giving
 * the window its turn between them.
 */
export async function printPartHtml(part: Part, slugs: Slugger, paper: Paper): Promise<string> {
  const colours = whitePageColours();
  // Out of the document: the window never lays it out.
  const article = document.createElement('article');
  const piece = document.createElement('div');
  await renderParts(
    part.text,
    piece,
    async () => {
      await enhanceWith(piece, colours);
      article.append(...piece.childNodes);
    },
    { line: part.line, slugs, size: PRINT_PIECE_SIZE },
  );
  article.querySelectorAll('details').forEach((d) => (d.open = true));
  keepHeadingsWithNext(article);
  const style = [docSheet];
  if (article.querySelector('.katex')) style.push(formulaSheet(katexCss, katexFonts()));
  style.push(themeRule(colours), printSheet, pageRule(paper, colours), PRINT_FRAME);
  return documentHtml(style.join('\n'), article.innerHTML, '', { body: 'mirn-printing', article: 'print-root' });
}

/** The white page's colours, read from an empty element in its theme. */
function whitePageColours(): ThemeColours {
  const probe = document.createElement('article');
  probe.className = 'doc mirn-offscreen';
  probe.dataset.theme = 'white';
  probe.setAttribute('style', OFFSCREEN_STYLE);
  document.body.append(probe);
  try {
    return readThemeColours(probe);
  } finally {
    probe.remove();
  }
}

// What the print view's document needs besides the print sheet: no margin
// of its own around the page's.
const PRINT_FRAME = 'html,body{margin:0;padding:0}';
// A part is rendered this much at a time: each piece is quick enough not to hold the window.
const PRINT_PIECE_SIZE = 16 * 1024;

/** The PDF's name once written, "print" when the print dialog served instead, or nothing when cancelled. */
export async function exportPdf(text: string, fileName: string, paper: Paper): Promise<string | undefined> {
  if (!hasHost()) {
    await printDocument(text, paper);
    return 'print';
  }
  // Cutting a long text is a step of its own, with the window's turn on either side.
  await pause();
  const parts = printParts(text);
  await pause();
  const slugs = new Slugger();
  // The host asks for the parts in order, each once.
  const stopParts = onPrintPart(async (index) => {
    const part = parts[index];
    return part ? printPartHtml(part, slugs, paper) : false;
  });
  let answer: PdfExportResult;
  try {
    answer = await invoke<PdfExportResult>('export_pdf', {
      suggestedName: exportName(fileName, 'pdf'),
      paper,
      margins: { ...MARGINS },
      parts: parts.length,
    });
  } finally {
    stopParts();
  }
  if (answer.status === 'unsupported') {
    // The print dialog prints one root: the whole text.
    await printDocument(text, paper);
    return 'print';
  }
  return answer.status === 'saved' ? (answer.name ?? undefined) : undefined;
}

// ---- the paper sheet ----

let sheet: HTMLDialogElement | null = null;

function buildSheet(): HTMLDialogElement {
  const box = document.createElement('dialog');
  box.id = 'pdf-sheet';
  box.className = 'pdf-sheet';
  box.setAttribute('aria-labelledby', 'pdf-title');
  const form = document.createElement('form');
  form.method = 'dialog';
  const heading = Object.assign(document.createElement('h2'), { id: 'pdf-title', textContent: 'Export as PDF' });
  const set = document.createElement('fieldset');
  set.append(Object.assign(document.createElement('legend'), { textContent: 'Paper size' }));
  for (const [value, text] of [
    ['a4', 'A4'],
    ['letter', 'Letter'],
  ] as const) {
    const label = document.createElement('label');
    const radio = Object.assign(document.createElement('input'), { type: 'radio', name: 'pdf-paper', value });
    label.append(radio, ' ' + text);
    set.append(label);
  }
  const note = Object.assign(document.createElement('p'), {
    textContent:
      'Page numbers go in the footer. Pictures, equations and diagrams are included; frontmatter is left out.',
  });
  const cancel = Object.assign(document.createElement('button'), {
    id: 'pdf-cancel',
    type: 'button',
    textContent: 'Cancel',
  });
  const go = Object.assign(document.createElement('button'), {
    id: 'pdf-go',
    type: 'submit',
    className: 'save',
    textContent: 'Export…',
  });
  const actions = document.createElement('div');
  actions.className = 'dialog-actions';
  actions.append(Object.assign(document.createElement('span'), { className: 'spacer' }), cancel, go);
  form.append(heading, set, note, actions);
  box.append(form);
  (document.getElementById('app') ?? document.body).append(box);
  return box;
}

/** Asks for the paper; gives the choice (stored by `store`), or null when cancelled. */
export function askPaper(current: Paper, store: (paper: Paper) => void): Promise<Paper | null> {
  sheet ??= buildSheet();
  const box = sheet;
  if (box.open) return Promise.resolve(null);
  for (const radio of box.querySelectorAll<HTMLInputElement>('input[name="pdf-paper"]'))
    radio.checked = radio.value === current;
  return new Promise((resolve) => {
    const form = box.querySelector('form')!;
    const cancel = box.querySelector<HTMLButtonElement>('#pdf-cancel')!;
    let answer: Paper | null = null;
    // Shortcuts do not act behind the sheet; Escape still closes it.
    const keys = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') event.stopImmediatePropagation();
    };
    const submit = (event: Event) => {
      event.preventDefault();
      const checked = box.querySelector<HTMLInputElement>('input[name="pdf-paper"]:checked');
      answer = checked?.value === 'letter' ? 'letter' : 'a4';
      store(answer);
      box.close();
    };
    const dismiss = () => box.close();
    const closed = () => {
      window.removeEventListener('keydown', keys, true);
      form.removeEventListener('submit', submit);
      cancel.removeEventListener('click', dismiss);
      box.removeEventListener('close', closed);
      resolve(answer);
    };
    window.addEventListener('keydown', keys, true);
    form.addEventListener('submit', submit);
    cancel.addEventListener('click', dismiss);
    box.addEventListener('close', closed);
    keepFocusForDialog(box);
    box.showModal();
    box.querySelector<HTMLButtonElement>('#pdf-go')!.focus();
  });
}
