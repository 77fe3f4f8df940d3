// The transport draws the keys of its actions into its tooltips: it draws
// again whenever the key or wheel bindings it was handed change, not only
// when something else redraws it.
import type { ReactiveController, ReactiveControllerHost } from 'lit';

interface Watchable {
  watch(changed: () => void): () => void;
}

export interface BindingsHost extends ReactiveControllerHost {
  readonly shortcuts: Watchable | null;
  readonly mouseBindings: Watchable | null;
}

export class BindingsWatch implements ReactiveController {
  private watched: Array<Watchable | null> = [];
  private stops: Array<() => void> = [];

  constructor(private readonly host: BindingsHost) {
    host.addController(this);
  }

  // Before each drawing: models handed over since the last are watched instead.
  hostUpdate(): void {
    const now = [this.host.shortcuts, this.host.mouseBindings];
    if (now.every((m, i) => m === this.watched[i])) return;
    this.stop();
    this.watched = now;
    this.stops = now.flatMap((m) => (m ? [m.watch(() => this.host.requestUpdate())] : []));
  }

  hostDisconnected(): void {
    this.stop();
    this.watched = [];
  }

  private stop(): void {
    for (const s of this.stops) s();
    this.stops = [];
  }
}
