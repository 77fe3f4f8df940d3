// A dialog that stays in the page and opens and closes in place: while open
// (and attached) it counts as an open modal, sees key presses first (window,
// capture phase) and takes the focus. Its overlay closes it on a click that
// also started there.
import type { LitElement } from 'lit';
import { registerModal, unregisterModal } from '../core/modal';
import { takeFocus } from './dialog-focus';

export class InPlaceModal {
  private on = false;

  constructor(private readonly host: LitElement, private readonly onKey: (e: KeyboardEvent) => void) {}

  set(on: boolean): void {
    on = on && this.host.isConnected;
    if (on === this.on) return;
    this.on = on;
    if (on) {
      registerModal();
      window.addEventListener('keydown', this.onKey, true);
      void takeFocus(this.host);
    } else {
      unregisterModal();
      window.removeEventListener('keydown', this.onKey, true);
    }
  }
}

// An overlay click closes the dialog only when the press started on the overlay too.
export class OverlayPress {
  private pressed = false;

  constructor(private readonly close: () => void) {}

  readonly down = (e: MouseEvent) => {
    this.pressed = e.target === e.currentTarget;
  };

  readonly up = (e: MouseEvent) => {
    if (this.pressed && e.target === e.currentTarget) this.close();
    this.pressed = false;
  };
}
