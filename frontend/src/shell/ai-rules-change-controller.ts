// An AI assistant's edit of the user rules (ai-rules.md), as the window shows
// it: the rules are a standing instruction to every later session, so an edit
// the user did not make stays on show, with the text before and after, until
// the user keeps it or reverts it. Read when the host connects and again on
// "ai-rules-changed"; a failed read shows nothing.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { getAiRulesChange, resolveAiRulesChange, type AiRulesChange } from '../bridge/ai-rules-commands';
import { listen as bridgeListen } from '../bridge/bridge';

export type { AiRulesChange } from '../bridge/ai-rules-commands';

export interface AiRulesChangeDeps {
  read: () => Promise<AiRulesChange | null>;
  resolve: (revert: boolean) => Promise<void>;
  listen: <T>(event: string, cb: (payload: T) => void) => () => void;
  // Told when an assistant has just changed the rules (not at the start-up read).
  announce: () => void;
}

export class AiRulesChangeController implements ReactiveController {
  change: AiRulesChange | null = null;
  private stop: (() => void) | null = null;
  private reads = 0;

  constructor(private readonly host: ReactiveControllerHost, private readonly deps: AiRulesChangeDeps) {
    host.addController(this);
  }

  static withBridge(host: ReactiveControllerHost, announce: () => void): AiRulesChangeController {
    return new AiRulesChangeController(host, {
      read: getAiRulesChange,
      resolve: resolveAiRulesChange,
      listen: (event, cb) => bridgeListen(event, cb),
      announce,
    });
  }

  hostConnected(): void {
    void this.refresh();
    this.stop = this.deps.listen('ai-rules-changed', () => {
      void this.refresh();
      this.deps.announce();
    });
  }

  hostDisconnected(): void {
    this.stop?.();
    this.stop = null;
  }

  // Reverts (true) or keeps (false) the assistant's text; a failure is the caller's to show.
  async resolve(revert: boolean): Promise<void> {
    await this.deps.resolve(revert);
    this.reads++;  // a read still on its way is older than this
    this.apply(null);
  }

  // Reads the waiting change again (after the rules were cleared, for one).
  async refresh(): Promise<void> {
    const mine = ++this.reads;
    let change: AiRulesChange | null = null;
    try {
      const r = await this.deps.read();
      if (r && typeof r === 'object') change = { previous: r.previous ?? null, current: r.current ?? null };
    } catch {
      change = null;
    }
    if (mine === this.reads) this.apply(change);
  }

  private apply(change: AiRulesChange | null): void {
    this.change = change;
    this.host.requestUpdate();
  }
}
