// The layout document the window shows and saves: every change goes through
// `update` (stored, published to the layout context, saved after a short
// quiet time), pane drags through `resize` (saved with the next change), and
// the document is flushed when the page hides and before the window closes.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { ContextProvider } from '@lit/context';
import { logMessage } from '../bridge/commands';
import { LayoutSaver } from '../layout/persistence';
import type { Layout } from '../layout/schema';
import { layoutContext } from './shell-context';

declare global {
  interface Window {
    __orvaneBeforeClose?: () => Promise<void>;
  }
}

export interface LayoutStoreHost extends ReactiveControllerHost, HTMLElement {
  layout: Layout;
}

export class LayoutStore implements ReactiveController {
  private readonly saver: LayoutSaver;
  private readonly provider: ContextProvider<typeof layoutContext>;

  constructor(private readonly host: LayoutStoreHost, saver?: LayoutSaver) {
    this.saver = saver ?? new LayoutSaver(() => this.host.layout);
    this.provider = new ContextProvider(host, { context: layoutContext, initialValue: host.layout ?? {} });
    host.addController(this);
  }

  hostConnected(): void {
    window.addEventListener('pagehide', this.flushNow);
    // The window shell calls this and waits for it before the main window closes.
    window.__orvaneBeforeClose = async () => {
      await this.saver.flush();
      await logMessage('locate', '[renderer] main page flushed before closing').catch(() => {});
    };
  }

  hostDisconnected(): void {
    window.removeEventListener('pagehide', this.flushNow);
  }

  // Before each render: the providers and the published attribute follow the layout.
  hostUpdate(): void {
    if (this.provider.value !== this.host.layout) {
      this.provider.setValue(this.host.layout);
      this.host.dataset.layout = JSON.stringify(this.host.layout);
    }
  }

  // A persisted change: stored at once, saved after the quiet time.
  update(patch: Layout): void {
    this.host.layout = { ...this.host.layout, ...patch };
    this.saver.schedule();
  }

  // A pane size that follows a drag; the next save takes it along.
  resize(patch: Layout): void {
    this.host.layout = { ...this.host.layout, ...patch };
  }

  clamp(key: 'transportH' | 'rightW', value: number, min: number, max: number): void {
    this.resize({ [key]: Math.min(max, Math.max(min, value)) });
  }

  flush(): Promise<void> {
    return this.saver.flush();
  }

  private flushNow = (): void => void this.saver.flush();
}
