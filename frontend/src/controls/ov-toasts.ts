// The toast stack and the progress bar: shows what `notify` reports. Texts are
// bound as text, so a native error quoting a file name can never inject markup.
import { LitElement, css, html } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import type { NotifyDetail, ProgressDetail } from '../core/notify';

interface Toast extends NotifyDetail {
  id: number;
}

const DEFAULT_DURATION_MS = 5000;
const MAX_TOASTS = 5;

export class OvToasts extends LitElement {
  static override properties = { toasts: { state: true }, progress: { state: true } };
  declare toasts: Toast[];
  declare progress: ProgressDetail[];
  private nextId = 1;
  private timers = new Map<number, number>();

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.toasts = [];
    this.progress = [];
  }

  private onNotify = (e: Event) => {
    const detail = (e as CustomEvent<NotifyDetail>).detail;
    const toast: Toast = { ...detail, id: this.nextId++ };
    this.toasts = [...this.toasts, toast].slice(-MAX_TOASTS);
    this.timers.set(toast.id, window.setTimeout(() => this.dismiss(toast.id), detail.durationMs ?? DEFAULT_DURATION_MS));
  };

  private onProgress = (e: Event) => {
    const p = (e as CustomEvent<ProgressDetail>).detail;
    const rest = this.progress.filter((x) => x.id !== p.id);
    this.progress = p.finished ? rest : [...rest, p];
  };

  override connectedCallback(): void {
    super.connectedCallback();
    window.addEventListener('ov-notify', this.onNotify);
    window.addEventListener('ov-notify-progress', this.onProgress);
  }

  override disconnectedCallback(): void {
    window.removeEventListener('ov-notify', this.onNotify);
    window.removeEventListener('ov-notify-progress', this.onProgress);
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
    super.disconnectedCallback();
  }

  private dismiss(id: number): void {
    clearTimeout(this.timers.get(id));
    this.timers.delete(id);
    this.toasts = this.toasts.filter((t) => t.id !== id);
  }

  override render() {
    return html`
      ${this.progress.map(
        (p) => html`<div class="progress" role="progressbar" aria-valuenow=${p.done} aria-valuemax=${p.total}>
          <span class="label">${p.label}</span>
          <span class="bar"><span class="fill" style="width:${p.total > 0 ? Math.min(100, (100 * p.done) / p.total) : 0}%"></span></span>
          <span class="count">${p.total > 0 ? `${p.done}/${p.total}` : ''}</span>
        </div>`,
      )}
      ${this.toasts.map(
        (t) => html`<div class="toast ${t.kind}" role=${t.kind === 'error' ? 'alert' : 'status'} data-kind=${t.kind}>
          <span class="text">${t.message}</span>
          <button class="close" aria-label=${msg('閉じる', { id: 'toast.close-aria' })} @click=${() => this.dismiss(t.id)}>×</button>
        </div>`,
      )}
    `;
  }

  static override styles = css`
    :host {
      position: fixed;
      right: 16px;
      bottom: 16px;
      display: flex;
      flex-direction: column;
      gap: 8px;
      z-index: 1000;
      max-width: 420px;
      pointer-events: none;
    }
    .toast, .progress {
      pointer-events: auto;
      display: flex;
      align-items: center;
      gap: 8px;
      padding: 8px 10px;
      border-radius: 6px;
      background: var(--bg-elevated);
      color: var(--fg);
      border: 1px solid var(--border);
      box-shadow: var(--shadow);
      font-size: calc(12px * var(--text-scale, 1));
    }
    .toast.error { border-left: 4px solid var(--danger); }
    .toast.success { border-left: 4px solid var(--success); }
    .toast.warning { border-left: 4px solid var(--warning); }
    .toast.info { border-left: 4px solid var(--accent); }
    .text { flex: 1; white-space: pre-wrap; word-break: break-word; }
    .close { background: none; border: none; color: var(--fg-muted); cursor: pointer; font-size: 14px; }
    .bar { flex: 1; height: 4px; background: var(--border); border-radius: 2px; overflow: hidden; min-width: 80px; }
    .fill { display: block; height: 100%; background: var(--accent); }
    .count { color: var(--fg-muted); font-variant-numeric: tabular-nums; }
  `;
}
customElements.define('ov-toasts', OvToasts);
