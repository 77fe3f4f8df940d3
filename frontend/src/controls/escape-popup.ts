// A popup that counts as an open modal while attached and, on Escape, asks to
// be closed (`popup-close-requested`) before anything else sees the key.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { emit } from '../core/events';
import { registerModal, unregisterModal } from '../core/modal';

export class ClosesOnEscape implements ReactiveController {
  constructor(private readonly host: ReactiveControllerHost & HTMLElement) {
    host.addController(this);
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    emit(this.host, 'popup-close-requested');
  };

  hostConnected(): void {
    registerModal();
    document.addEventListener('keydown', this.onKey, true);
  }

  hostDisconnected(): void {
    document.removeEventListener('keydown', this.onKey, true);
    unregisterModal();
  }
}
