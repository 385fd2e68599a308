// The three ways a window shows its document.

export type ViewMode = 'write' | 'read' | 'source';
export const VIEW_MODES: readonly ViewMode[] = ['write', 'read', 'source'];

export function isViewMode(value: unknown): value is ViewMode {
  return (VIEW_MODES as readonly unknown[]).includes(value);
}
