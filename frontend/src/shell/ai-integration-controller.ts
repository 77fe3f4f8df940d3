// Whether AI integration is on, as the window shows it (the corner MCP badge):
// read at start-up, set by the settings switch once the native side has
// switched, and turned off when a portable copy started on another computer
// switched the integration off. A failed read leaves it off.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { listen as bridgeListen } from '../bridge/bridge';
import { getAiIntegrationState } from '../bridge/settings-commands';

export interface AiIntegrationDeps {
  readState: () => Promise<{ enabled?: boolean } | null>;
  listen: <T>(event: string, cb: (payload: T) => void) => () => void;
}

const defaultDeps: AiIntegrationDeps = {
  readState: getAiIntegrationState,
  listen: (event, cb) => bridgeListen(event, cb),
};

export class AiIntegrationController implements ReactiveController {
  enabled = false;
  private stop: (() => void) | null = null;
  // A start-up read that answers after the switch was used does not undo it.
  private setByUser = false;

  constructor(private readonly host: ReactiveControllerHost, private readonly deps: AiIntegrationDeps = defaultDeps) {
    host.addController(this);
  }

  hostConnected(): void {
    this.deps.readState().then((s) => {
      if (!this.setByUser) this.apply(s?.enabled === true);
    }, () => {});
    this.stop = this.deps.listen<{ disabled?: boolean } | null>('portable-ai-adjusted', (p) => {
      if (p?.disabled === true) this.apply(false);
    });
  }

  hostDisconnected(): void {
    this.stop?.();
    this.stop = null;
  }

  // The switch changed and the native side agreed.
  set(enabled: boolean): void {
    this.setByUser = true;
    this.apply(enabled);
  }

  private apply(enabled: boolean): void {
    this.enabled = enabled;
    this.host.requestUpdate();
  }
}
