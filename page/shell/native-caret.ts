// The editor draws its own caret. The web view's own, hidden beneath it,
// would still blink, and every blink wakes the window: while the keyboard is
// in the editor the host lets it rest, and anywhere else (a field of a
// dialog, the find bar) it blinks as the desktop says.

export function installNativeCaretRest(
  doc: Document,
  ownsCaret: () => boolean,
  tell: (own: boolean) => Promise<unknown>,
): () => void {
  let told: boolean | null = null;
  let queued = false;
  const check = () => {
    queued = false;
    const own = ownsCaret();
    if (own === told) return;
    told = own;
    tell(own).catch(() => {
      // Said again at the next move of the keyboard.
      told = null;
    });
  };
  // Focus leaves one element before it reaches the next: asked once both are done.
  const later = () => {
    if (queued) return;
    queued = true;
    setTimeout(check, 0);
  };
  doc.addEventListener('focusin', later, true);
  doc.addEventListener('focusout', later, true);
  check();
  return () => {
    doc.removeEventListener('focusin', later, true);
    doc.removeEventListener('focusout', later, true);
  };
}
