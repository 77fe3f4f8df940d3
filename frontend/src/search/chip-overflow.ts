// The "+N" chip's floating panel: opened while the pointer rests on the chip
// or the keyboard focuses it, closed 150 ms after the pointer leaves both the
// chip and the panel, unless it comes back first.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { morePanelPlace } from './chip-items';

export const MORE_CLOSE_MS = 150;

export class ChipOverflow implements ReactiveController {
  // Where the panel stands while open, else null.
  at: { left: number; top: number } | null = null;
  private closeTimer = 0;

  constructor(private readonly host: ReactiveControllerHost) {
    host.addController(this);
  }

  open(chip: Element): void {
    this.keep();
    const r = chip.getBoundingClientRect();
    this.at = morePanelPlace(r, { width: window.innerWidth, height: window.innerHeight });
    this.host.requestUpdate();
  }

  // The pointer entered the panel or came back to the chip.
  keep(): void {
    window.clearTimeout(this.closeTimer);
    this.closeTimer = 0;
  }

  leave(): void {
    this.keep();
    this.closeTimer = window.setTimeout(() => {
      this.closeTimer = 0;
      this.at = null;
      this.host.requestUpdate();
    }, MORE_CLOSE_MS);
  }

  hostDisconnected(): void {
    this.keep();
    this.at = null;
  }
}
