// Pictures beside the document, drawn in place in Write mode and filled into
// the reading view. Bytes come from the host; one cache serves both views.

import { syntaxTree } from '@codemirror/language';
import { Prec, type Extension, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { crossesLineBreak, reportPreviewFault } from './preview/preview';
import { screenTextChanged } from './view-changes';

const PICTURE_EXTENSIONS: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  avif: 'image/avif',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
};

const unwrap = (address: string) => address.trim().replace(/^<([^]*)>$/, '$1');

function extensionOf(address: string): string {
  const path = unwrap(address).split(/[?#]/, 1)[0];
  const dot = path.lastIndexOf('.');
  return dot < 0 || /[\\/]/.test(path.slice(dot)) ? '' : path.slice(dot + 1).toLowerCase();
}

/** Whether an address written in the document names a picture on this computer. */
export function isLocalPicture(address: string): boolean {
  const bare = unwrap(address);
  if (!bare || bare.startsWith('//')) return false;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(bare);
  // A single letter before the colon is a drive, not a scheme.
  if (scheme && scheme[1].length > 1 && scheme[1].toLowerCase() !== 'file') return false;
  return extensionOf(bare) in PICTURE_EXTENSIONS;
}

export function pictureMimeType(address: string): string {
  return PICTURE_EXTENSIONS[extensionOf(address)] ?? 'application/octet-stream';
}

export interface PictureSource {
  /** The document's path, or null while it has none (no pictures then). */
  docPath(): string | null;
  /** The picture's bytes for an address as written; rejects when unreadable. */
  read(src: string): Promise<ArrayBuffer>;
}

export class PictureCache {
  private readonly entries = new Map<string, Promise<string | null>>();
  private readonly ready = new Map<string, string>();
  private readonly notFound = new Set<string>();
  private path: string | null = null;
  /** Counts the clearings, so that widgets made before one are drawn again. */
  generation = 0;

  constructor(private readonly source: PictureSource | null) {}

  private key(src: string): string | null {
    const path = this.source?.docPath() ?? null;
    if (path !== this.path) {
      this.clear();
      this.path = path;
    }
    return path === null ? null : `${path}\n${src}`;
  }

  /** The object address of a loaded picture, if it is ready now. */
  loaded(src: string): string | null {
    const key = this.key(src);
    return key === null ? null : (this.ready.get(key) ?? null);
  }

  /** Whether the host was asked for the picture and could not give it. */
  missing(src: string): boolean {
    const key = this.key(src);
    return key !== null && this.notFound.has(key);
  }

  /** The picture's object address, or null when it cannot be shown. */
  get(src: string): Promise<string | null> {
    const key = this.key(src);
    if (key === null || !this.source || !isLocalPicture(src)) return Promise.resolve(null);
    let entry = this.entries.get(key);
    if (!entry) {
      const entries = this.entries;
      entry = this.source.read(src).then(
        (bytes) => {
          // A cache emptied meanwhile must not keep a new address alive.
          if (entries.get(key) !== entry) return null;
          const url = URL.createObjectURL(new Blob([bytes], { type: pictureMimeType(src) }));
          this.ready.set(key, url);
          return url;
        },
        () => {
          if (entries.get(key) === entry) this.notFound.add(key);
          return null;
        },
      );
      entries.set(key, entry);
    }
    return entry;
  }

  clear(): void {
    this.generation++;
    for (const url of this.ready.values()) URL.revokeObjectURL(url);
    this.ready.clear();
    this.notFound.clear();
    this.entries.clear();
  }
}

class PictureWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
    readonly cache: PictureCache,
    readonly generation = cache.generation,
  ) {
    super();
  }
  eq(other: PictureWidget): boolean {
    return (
      other.src === this.src &&
      other.alt === this.alt &&
      other.cache === this.cache &&
      other.generation === this.generation
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const span = document.createElement('span');
    span.dataset.src = this.src;
    span.className = 'cm-widget-image';
    span.textContent = this.alt ? `Picture: ${this.alt}` : 'Picture';
    // Drawn inside the view's own update: a fault leaves the label, not a half-done screen.
    try {
      this.fill(span, view);
    } catch (error) {
      reportPreviewFault('a picture', error);
    }
    return span;
  }
  private fill(span: HTMLElement, view: EditorView): void {
    const show = (url: string) => {
      const img = document.createElement('img');
      img.src = url;
      img.alt = this.alt;
      img.draggable = false;
      img.addEventListener('load', () => view.requestMeasure());
      span.className = 'cm-picture';
      span.replaceChildren(img);
      view.requestMeasure();
    };
    const ready = this.cache.loaded(this.src);
    if (ready) {
      show(ready);
      return;
    }
    void this.cache.get(this.src).then((url) => {
      if (url) show(url);
      else if (this.cache.missing(this.src)) {
        // Not a picture still on its way: the host found nothing there.
        span.classList.add('missing');
        span.textContent = `Picture not found: ${this.src}`;
        if (this.alt) span.title = this.alt;
        view.requestMeasure();
      }
    });
  }
  ignoreEvent(): boolean {
    return false;
  }
}

function pictureDecorations(view: EditorView, cache: PictureCache): DecorationSet {
  try {
    return findPictures(view, cache);
  } catch (error) {
    reportPreviewFault('the pictures', error);
    return Decoration.none;
  }
}

function findPictures(view: EditorView, cache: PictureCache): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  const tree = syntaxTree(view.state);
  for (const { from, to } of view.visibleRanges) {
    tree.iterate({
      from,
      to,
      enter(ref) {
        if (ref.name !== 'Image') return undefined;
        const node = ref.node;
        const url = node.getChild('URL');
        // A picture written over two lines stays source: a plugin's widget may not replace a line break.
        if (url && !crossesLineBreak(view.state.doc, node.from, node.to)) {
          const src = view.state.doc.sliceString(url.from, url.to);
          if (isLocalPicture(src)) {
            const text = view.state.doc.sliceString(node.from, node.to);
            const close = text.indexOf(']', 2);
            const alt = close < 0 ? '' : text.slice(2, close);
            ranges.push(Decoration.replace({ widget: new PictureWidget(src, alt, cache) }).range(node.from, node.to));
          }
        }
        return false;
      },
    });
  }
  return Decoration.set(ranges, true);
}

/** The `shell-pictures` mode extension. */
export function pictureExtension(cache: PictureCache): Extension {
  const plugin = ViewPlugin.define(
    (view) => ({
      decorations: pictureDecorations(view, cache),
      generation: cache.generation,
      update(update: ViewUpdate) {
        if (screenTextChanged(update) || this.generation !== cache.generation) {
          this.generation = cache.generation;
          this.decorations = pictureDecorations(update.view, cache);
        }
      },
    }),
    { decorations: (p) => p.decorations },
  );
  return [Prec.high(plugin), EditorView.atomicRanges.of((view) => view.plugin(plugin)?.decorations ?? Decoration.none)];
}

/** Replaces the reading view's local picture placeholders with the pictures. */
export function fillReaderPictures(reader: ParentNode, cache: PictureCache): Promise<unknown> {
  const jobs: Promise<void>[] = [];
  for (const placeholder of reader.querySelectorAll<HTMLElement>('.image-placeholder[data-src]')) {
    const src = placeholder.dataset.src ?? '';
    if (!isLocalPicture(src)) continue;
    jobs.push(
      cache.get(src).then((url) => {
        if (!url || !placeholder.isConnected) return;
        const img = placeholder.ownerDocument.createElement('img');
        img.className = 'read-picture';
        img.src = url;
        img.alt = (placeholder.textContent ?? '').replace(/^Picture: /, '');
        placeholder.replaceWith(img);
      }),
    );
  }
  return Promise.all(jobs);
}
