// Whether a page overlay (outline, popover) is open: Escape belongs to it
// then, not to leaving focus mode.

const open = new Set<symbol>();

/** Counts an overlay as open; gives the function that counts it closed. */
export function openOverlay(): () => void {
  const token = Symbol('overlay');
  open.add(token);
  return () => {
    open.delete(token);
  };
}

export const overlayOpen = (): boolean => open.size > 0;
