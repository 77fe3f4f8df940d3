// Keeps a row of buttons on one line: after every drawing of its host and
// whenever the row changes size, every button is shown, then the first one
// that runs past the row's right edge is hidden with all that follow it. The
// row neither scrolls nor wraps.
import type { ReactiveController, ReactiveControllerHost } from 'lit';

// Half a pixel of rounding is no overrun.
const OVERRUN_PX = 0.5;

export class OneRowFit implements ReactiveController {
  private observer: ResizeObserver | null = null;
  private observed: HTMLElement | null = null;

  constructor(host: ReactiveControllerHost, private readonly row: () => HTMLElement | null) {
    host.addController(this);
  }

  hostUpdated(): void {
    const row = this.row();
    if (row && row !== this.observed) {
      this.observer ??= new ResizeObserver(() => this.fit());
      if (this.observed) this.observer.unobserve(this.observed);
      this.observer.observe(row);
      this.observed = row;
    }
    this.fit();
  }

  hostDisconnected(): void {
    this.observer?.disconnect();
    this.observer = null;
    this.observed = null;
  }

  private fit(): void {
    const row = this.row();
    if (!row) return;
    const buttons = [...row.children] as HTMLElement[];
    for (const b of buttons) b.hidden = false;
    const edge = row.getBoundingClientRect().right;
    const first = buttons.findIndex((b) => b.getBoundingClientRect().right > edge + OVERRUN_PX);
    if (first < 0) return;
    for (const b of buttons.slice(first)) b.hidden = true;
  }
}
