// Test fixture: a focus home that notes where each closing sent the keyboard.
import { setFocusHome } from '../editor/focus-return';

/** Installs the home; gives the list of targets, "reader" when `reading()` says so, else "editor". */
export function noteFocusHome(reading: () => boolean = () => false): string[] {
  const sent: string[] = [];
  setFocusHome({ element: () => null, focus: () => void sent.push(reading() ? 'reader' : 'editor') });
  return sent;
}
