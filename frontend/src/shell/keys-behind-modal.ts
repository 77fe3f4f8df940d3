// While a dialog, popup or menu is open the keyboard is its own: a key aimed
// at an element behind it (a list, the search box, a tree's filter box, a
// button) does nothing there. The open overlays take their keys on
// the window and the document in the capture phase, so the key is held on the
// document: its default prevented, and no element below it sees the key.
// A key aimed at no element (the page body) is the shell's dispatch's, which
// waits for the overlay itself.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { isModalOpen } from '../core/modal';
import { overlayIn } from './focus-walk';

// True when a key press with this event path is held: an overlay is open and
// the key's target is an element outside every overlay.
function heldBehindModal(path: readonly EventTarget[], modalOpen: boolean): boolean {
  if (!modalOpen) return false;
  const target = path[0];
  if (!(target instanceof Element) || target === document.body || target === document.documentElement) return false;
  return overlayIn(path) === null;
}

export class KeysBehindModal implements ReactiveController {
  constructor(host: ReactiveControllerHost) {
    host.addController(this);
  }

  hostConnected(): void {
    document.addEventListener('keydown', this.hold, true);
  }

  hostDisconnected(): void {
    document.removeEventListener('keydown', this.hold, true);
  }

  private hold = (e: KeyboardEvent): void => {
    if (!heldBehindModal(e.composedPath(), isModalOpen())) return;
    e.preventDefault();
    e.stopPropagation();
  };
}
