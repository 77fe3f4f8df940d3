// Whether an AI client is connected: read once when the host connects, then
// followed through "mcp-connection-changed". A failed read counts as not connected.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { listen } from '../bridge/bridge';
import { getAiIntegrationState } from '../bridge/settings-commands';

export class McpConnectionController implements ReactiveController {
  connected = false;
  private stop: (() => void) | null = null;

  constructor(private readonly host: ReactiveControllerHost) {
    host.addController(this);
  }

  hostConnected(): void {
    getAiIntegrationState().then((s) => this.set(s?.connected === true), () => {});
    this.stop = listen<{ connected?: boolean } | null>('mcp-connection-changed', (p) => this.set(p?.connected === true));
  }

  hostDisconnected(): void {
    this.stop?.();
    this.stop = null;
  }

  private set(connected: boolean): void {
    this.connected = connected;
    this.host.requestUpdate();
  }
}
