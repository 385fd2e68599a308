// View modes and the registry through which other modules add editor
// behaviour for some modes only. Kept free of the editor view so that the
// rules can be checked without a page.

import type { Extension } from '@codemirror/state';

import type { ViewMode } from '../base/view-modes';

export { VIEW_MODES, isViewMode, type ViewMode } from '../base/view-modes';

export type ExtensionMaker = () => Extension;

interface ModeEntry {
  maker: ExtensionMaker;
  modes: readonly ViewMode[];
}

export const DEFAULT_EXTENSION_MODES: readonly ViewMode[] = ['write', 'source'];

/** Ordered named extensions, each active in a list of view modes. */
export class ModeExtensionRegistry {
  // A Map keeps the first insertion's place when a key is set again.
  private readonly entries = new Map<string, ModeEntry>();

  /** Adds an entry, or replaces the maker and modes of one keeping its place. */
  register(name: string, maker: ExtensionMaker, modes: readonly ViewMode[] = DEFAULT_EXTENSION_MODES): void {
    this.entries.set(name, { maker, modes: [...modes] });
  }

  has(name: string): boolean {
    return this.entries.has(name);
  }

  /** The names in registry order. */
  names(): string[] {
    return [...this.entries.keys()];
  }

  /** The names active in a mode, in registry order. */
  namesFor(mode: ViewMode): string[] {
    return [...this.entries].filter(([, entry]) => entry.modes.includes(mode)).map(([name]) => name);
  }

  /** Fresh extensions of the entries active in a mode, in registry order; none in Read. */
  extensionsFor(mode: ViewMode): Extension[] {
    if (mode === 'read') return [];
    const out: Extension[] = [];
    for (const entry of this.entries.values()) if (entry.modes.includes(mode)) out.push(entry.maker());
    return out;
  }
}
