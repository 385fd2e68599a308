// Fills in what rendering leaves as placeholders: code colours, formulas,
// diagrams and pictures. Loaded on demand, so the text shows first.

import { hasHost, invoke } from '../host';
import { highlightCode } from './highlight';
import { readThemeColours, type ThemeColours } from './themes';

export interface EnhanceOptions {
  /** The shown document's name; pictures cached for another name are forgotten. */
  documentName?: string;
  /** The colours diagrams are drawn in; the page's own when absent. */
  colours?: ThemeColours;
}

const MISSING_PICTURE = 'This picture could not be found next to the document';

export async function enhance(root: ParentNode, options: EnhanceOptions = {}): Promise<void> {
  if (options.documentName !== undefined && options.documentName !== pictureDocument) {
    forgetPictures();
    pictureDocument = options.documentName;
  }
  const diagrams = [...root.querySelectorAll<HTMLElement>('.diagram:not(.drawn)')];
  const colours = root.querySelector('.diagram') ? (options.colours ?? readThemeColours()) : undefined;
  const jobs: Promise<unknown>[] = [];
  for (const pre of root.querySelectorAll<HTMLElement>('pre.code[data-lang]:not(.highlighted)'))
    jobs.push(colourCode(pre));
  for (const el of root.querySelectorAll<HTMLElement>('.math[data-tex]:not(.drawn)')) jobs.push(drawFormula(el));
  if (colours) for (const el of diagrams) jobs.push(drawDiagramIn(el, colours));
  for (const el of root.querySelectorAll<HTMLElement>('.image-placeholder[data-src]')) jobs.push(fillPicture(el));
  await Promise.allSettled(jobs);
}

async function colourCode(pre: HTMLElement): Promise<void> {
  const code = pre.querySelector('code');
  if (!code) return;
  const html = await highlightCode(code.textContent ?? '', pre.dataset.lang ?? '');
  if (html === null || pre.classList.contains('highlighted')) return;
  code.innerHTML = html;
  pre.classList.add('highlighted');
}

// One import each, however many elements ask at once.
let mathModule: Promise<typeof import('./math')> | undefined;
let diagramModule: Promise<typeof import('./diagram')> | undefined;

async function drawFormula(el: HTMLElement): Promise<void> {
  mathModule ??= import('./math').catch((err) => {
    mathModule = undefined;
    throw err;
  });
  const { renderFormula } = await mathModule;
  const result = await renderFormula(el.dataset.tex ?? '', el.dataset.display === 'true');
  if (typeof result === 'string') {
    el.innerHTML = result;
    el.classList.add('drawn');
    el.classList.remove('math-error');
    el.removeAttribute('title');
  } else {
    el.classList.add('math-error');
    el.title = 'Not drawn: ' + result.error;
  }
}

// A drawn diagram's source, kept to draw it again in other colours.
const diagramSources = new WeakMap<Element, string>();

/** Draws the drawn diagrams again in the page's current colours (mostly from the cache). */
export async function redrawDiagrams(root: ParentNode): Promise<void> {
  const drawn = [...root.querySelectorAll<HTMLElement>('.diagram.drawn')];
  if (!drawn.length) return;
  const colours = readThemeColours();
  await Promise.allSettled(drawn.map((el) => drawDiagramIn(el, colours)));
}

async function drawDiagramIn(el: HTMLElement, colours: ThemeColours): Promise<void> {
  const source = diagramSources.get(el) ?? el.querySelector('.diagram-source')?.textContent ?? '';
  diagramModule ??= import('./diagram').catch((err) => {
    diagramModule = undefined;
    throw err;
  });
  const { drawDiagram } = await diagramModule;
  const result = await drawDiagram(source, colours);
  if ('svg' in result) {
    const drawing = document.createElement('div');
    drawing.className = 'diagram-drawing';
    drawing.setAttribute('role', 'img');
    drawing.setAttribute('aria-label', 'Diagram');
    drawing.innerHTML = result.svg;
    diagramSources.set(el, source);
    el.replaceChildren(drawing);
    el.classList.add('drawn');
  } else if (!el.querySelector('.diagram-error')) {
    const p = document.createElement('p');
    p.className = 'diagram-error';
    p.textContent = 'This diagram could not be drawn. ' + result.error;
    el.append(p);
  }
}

async function fillPicture(el: HTMLElement): Promise<void> {
  const data = await pictureData(el.dataset.src ?? '').catch(() => null);
  // The live preview's picture step may have replaced it meanwhile.
  if (el.parentNode === null) return;
  if (!data || !data.startsWith('data:image/')) {
    if (!el.title) el.title = MISSING_PICTURE;
    return;
  }
  const img = document.createElement('img');
  img.className = 'picture';
  img.alt = el.dataset.alt ?? '';
  if (el.title) img.title = el.title;
  img.src = data;
  el.replaceWith(img);
}

// ---- pictures as data addresses ----

let pictureDocument: string | undefined;
const pictures = new Map<string, Promise<string | null>>();

export function forgetPictures(): void {
  pictures.clear();
}

/** A picture reference as a data address, or null when there is none to show. */
export function pictureData(address: string): Promise<string | null> {
  if (address.startsWith('data:image/')) return Promise.resolve(address);
  if (!hasHost()) return Promise.resolve(null);
  let path: string;
  try {
    path = decodeURIComponent(address);
  } catch {
    path = address;
  }
  path = path.split(/[?#]/, 1)[0];
  let entry = pictures.get(path);
  if (!entry) {
    entry = invoke<ArrayBuffer>('read_picture', { path }).then(
      (buffer) => toDataAddress(new Uint8Array(buffer)),
      () => null,
    );
    pictures.set(path, entry);
  }
  return entry;
}

/** The picture type told by the bytes themselves, never by a name. */
export function pictureType(bytes: Uint8Array): string | null {
  const at = (offset: number, text: string) => [...text].every((c, i) => bytes[offset + i] === c.charCodeAt(0));
  if (bytes[0] === 137 && at(1, 'PNG')) return 'image/png';
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
  if (at(0, 'GIF8')) return 'image/gif';
  if (at(0, 'RIFF') && at(8, 'WEBP')) return 'image/webp';
  if (at(0, 'BM')) return 'image/bmp';
  if (at(4, 'ftypavif')) return 'image/avif';
  // The byte-order mark is kept, so a marked file is not taken for SVG.
  const head = new TextDecoder('utf-8', { ignoreBOM: true })
    .decode(bytes.subarray(0, 512))
    .replace(/^[ \t\r\n\f]+/, '')
    .toLowerCase();
  if (head.startsWith('<svg') || (head.startsWith('<?xml') && head.includes('<svg'))) return 'image/svg+xml';
  return null;
}

function toDataAddress(bytes: Uint8Array): string | null {
  const type = pictureType(bytes);
  return type ? `data:${type};base64,${base64(bytes)}` : null;
}

type ToBase64 = (this: Uint8Array) => string;

function base64(bytes: Uint8Array): string {
  const native = (Uint8Array.prototype as unknown as { toBase64?: ToBase64 }).toBase64;
  if (native) return native.call(bytes);
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}
