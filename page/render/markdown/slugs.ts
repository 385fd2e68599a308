// Anchor names from heading text, numbered past the names already given.

export class Slugger {
  private readonly used = new Set<string>();
  private readonly next = new Map<string, number>();

  take(text: string): string {
    const base = slugify(text);
    if (!base) return '';
    let slug = base;
    if (this.used.has(base)) {
      let n = this.next.get(base) ?? 1;
      while (this.used.has(`${base}-${n}`)) n++;
      slug = `${base}-${n}`;
      this.next.set(base, n + 1);
    }
    this.used.add(slug);
    return slug;
  }
}

/** A heading's anchor name before duplicates are numbered. */
export function slugify(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, '')
    .replace(/ /g, '-');
}
