// What other parties are doing to the data: an AI client or the command line
// applying edits, a similarity search started from the command line, and the
// state of the AI connection. Activities shorter than the show delay never
// appear, so quick edits do not flash a card over the window.
import { css, html, LitElement, nothing, type ReactiveController, type ReactiveControllerHost } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import { listen } from '../bridge/bridge';
import { emit } from '../core/events';
import { McpConnectionController } from './mcp-connection-controller';

export const SHOW_DELAY_MS = 250;

// Visible once an activity has lasted the show delay; hidden at once when it ends.
class DelayedShow implements ReactiveController {
  visible = false;
  private timer = 0;

  constructor(private readonly host: ReactiveControllerHost) {
    host.addController(this);
  }

  set(active: boolean): void {
    if (active) {
      if (this.visible || this.timer) return;
      this.timer = window.setTimeout(() => {
        this.timer = 0;
        this.visible = true;
        this.host.requestUpdate();
      }, SHOW_DELAY_MS);
      return;
    }
    clearTimeout(this.timer);
    this.timer = 0;
    if (this.visible) {
      this.visible = false;
      this.host.requestUpdate();
    }
  }

  hostDisconnected(): void {
    this.set(false);
  }
}

const layerStyles = css`
  :host { position: fixed; inset: 0; z-index: 900; pointer-events: none; display: grid; place-items: center; }
  .card {
    display: flex; align-items: center; gap: 10px; padding: 12px 18px; border-radius: 8px; max-width: 380px;
    background: var(--status-overlay-bg, var(--bg-elevated)); color: var(--status-overlay-fg, var(--fg));
    border: 1px solid var(--border-strong); box-shadow: var(--shadow); font-size: 0.929rem;
  }
  .spinner { width: 14px; height: 14px; border-radius: 50%; border: 2px solid currentColor; border-right-color: transparent; animation: spin 0.9s linear infinite; }
  @keyframes spin { to { transform: rotate(360deg); } }
`;

export class McpMutationOverlay extends LitElement {
  static override styles = layerStyles;
  private show = new DelayedShow(this);
  private source: 'mcp' | 'cli' = 'mcp';
  private stop: (() => void) | null = null;

  constructor() {
    super();
    updateWhenLocaleChanges(this);
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.stop = listen<{ active?: boolean; source?: string }>('mcp-mutation-state', (p) => {
      this.source = p?.source === 'cli' ? 'cli' : 'mcp';
      this.show.set(p?.active === true);
      this.requestUpdate();
    });
  }

  override disconnectedCallback(): void {
    this.stop?.();
    this.stop = null;
    super.disconnectedCallback();
  }

  override render() {
    if (!this.show.visible) return nothing;
    return html`<div class="card" role="status" aria-live="polite"><span class="spinner"></span>${this.source === 'cli'
      ? msg('コマンドラインからの編集を適用しています…', { id: 'cli-mutation.applying' })
      : msg('AI が編集を適用しています…', { id: 'mcp-mutation.applying' })}</div>`;
  }
}
customElements.define('mcp-mutation-overlay', McpMutationOverlay);

export class CliSimilarOverlay extends LitElement {
  static override properties = { phase: { attribute: false } };
  static override styles = [layerStyles, css`
    .card { flex-direction: column; align-items: stretch; pointer-events: auto; }
    .row { display: flex; align-items: center; gap: 8px; }
    h2 { margin: 0; font-size: 1rem; }
    button { align-self: flex-end; padding: 4px 12px; border-radius: 4px; border: 1px solid var(--border); background: var(--bg-input); color: var(--fg); cursor: pointer; }
  `];
  declare phase: string | null;
  private show = new DelayedShow(this);

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.phase = null;
  }

  override willUpdate(changed: Map<string, unknown>): void {
    if (changed.has('phase')) this.show.set(this.phase !== null);
  }

  private phaseText(): string {
    switch (this.phase) {
      case 'copying': return msg('コピー中', { id: 'cli-similar.phase-copying' });
      case 'pending': return msg('解析待ち', { id: 'cli-similar.phase-pending' });
      case 'analyzing': return msg('解析中', { id: 'cli-similar.phase-analyzing' });
      default: return msg('検索中', { id: 'cli-similar.phase-searching' });
    }
  }

  override render() {
    if (!this.show.visible) return nothing;
    return html`<div class="card" role="dialog" aria-live="polite">
      <h2>${msg('コマンドラインからの類似検索', { id: 'cli-similar.title' })}</h2>
      <div>${msg('スクラッチにコピーして解析し、似た音を検索しています。', { id: 'cli-similar.body' })}</div>
      <div class="row"><span class="spinner"></span>${this.phaseText()}</div>
      <button @click=${() => emit(this, 'cli-similar-cancel')}>${msg('キャンセル', { id: 'cli-similar.cancel' })}</button>
    </div>`;
  }
}
customElements.define('cli-similar-overlay', CliSimilarOverlay);

// Lays out the corner badge; whether AI integration is on comes from the
// shell, whether a client is connected from its controller.
export class McpStatusBadge extends LitElement {
  static override properties = { enabled: { type: Boolean } };
  static override styles = css`
    .badge {
      position: fixed; right: 12px; bottom: 17px; z-index: 10001; pointer-events: none; padding: 1px 6px; border-radius: 4px;
      font-size: 10px; font-weight: 700; letter-spacing: 0.05em; background: var(--mcp-badge-bg, var(--bg-elevated));
      color: var(--fg-muted); border: 1px solid var(--border); opacity: 0.6;
    }
    .badge.on { color: var(--mcp-connected, var(--success)); border-color: currentColor; opacity: 1; }
  `;
  declare enabled: boolean;
  private readonly connection = new McpConnectionController(this);
  private widest = 0;

  constructor() {
    super();
    this.enabled = false;
  }

  get connected(): boolean {
    return this.connection.connected;
  }

  // Content in the bottom right corner keeps clear of the widest badge seen.
  override updated(): void {
    const w = this.renderRoot.querySelector('.badge')?.getBoundingClientRect().width ?? 0;
    if (w > this.widest) {
      this.widest = w;
      document.documentElement.style.setProperty('--mcp-badge-clearance', `${Math.ceil(w) + 20}px`);
    }
  }

  override render() {
    return this.enabled ? html`<span class="badge ${this.connected ? 'on' : ''}" lang="en">MCP</span>` : nothing;
  }
}
customElements.define('mcp-status-badge', McpStatusBadge);
