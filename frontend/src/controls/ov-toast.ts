// The toast host: every notification of the window, lower right, newest at the
// bottom. Texts are bound as text, so an error quoting a file name can never
// inject markup. Progress toasts stay until their handle finishes.
import { LitElement, css, html, nothing } from 'lit';
import { msg, updateWhenLocaleChanges } from '@lit/localize';
import type { NotifyAction, NotifyDetail, NotifyKind, ProgressDetail } from '../core/notify';

interface ToastEntry {
  id: number;
  kind: NotifyKind;
  message: string;
  action?: NotifyAction;
  progress?: { ratio: number | null };
  cancel?: NotifyAction | null;
}

export const TOAST_MS: Record<NotifyKind, number> = { error: 5000, info: 3000 };

export class OvToast extends LitElement {
  static override properties = { toasts: { state: true }, held: { type: Boolean } };
  declare toasts: ToastEntry[];
  // While held (the window is not shown yet) toasts wait, their timers unstarted.
  declare held: boolean;
  private nextId = 1;
  private timers = new Map<number, number>();
  private progressToToast = new Map<number, number>();

  constructor() {
    super();
    updateWhenLocaleChanges(this);
    this.toasts = [];
    this.held = false;
  }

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

  override updated(changed: Map<string, unknown>): void {
    if (changed.has('held') && !this.held) {
      for (const t of this.toasts) if (!t.progress) this.startTimer(t);
    }
  }

  private startTimer(t: ToastEntry): void {
    if (this.held || this.timers.has(t.id)) return;
    this.timers.set(t.id, window.setTimeout(() => this.dismiss(t.id), TOAST_MS[t.kind]));
  }

  private addToast(entry: Omit<ToastEntry, 'id'>): ToastEntry {
    const t = { ...entry, id: this.nextId++ };
    this.toasts = [...this.toasts, t];
    return t;
  }

  private onNotify = (e: Event) => {
    const d = (e as CustomEvent<NotifyDetail>).detail;
    this.startTimer(this.addToast({ kind: d.kind, message: d.message, action: d.action }));
  };

  private onProgress = (e: Event) => {
    const d = (e as CustomEvent<ProgressDetail>).detail;
    const toastId = this.progressToToast.get(d.id);
    if (d.op === 'update') {
      if (toastId === undefined) {
        const t = this.addToast({ kind: 'info', message: d.message, progress: { ratio: d.ratio }, cancel: d.cancel });
        this.progressToToast.set(d.id, t.id);
      } else {
        this.toasts = this.toasts.map((t) =>
          t.id === toastId ? { ...t, message: d.message, progress: { ratio: d.ratio }, cancel: d.cancel } : t);
      }
      return;
    }
    this.progressToToast.delete(d.id);
    const existing = this.toasts.find((t) => t.id === toastId);
    if (!existing) {
      this.startTimer(this.addToast({ kind: d.kind, message: d.message }));
      return;
    }
    const done: ToastEntry = { id: existing.id, kind: d.kind, message: d.message };
    this.toasts = this.toasts.map((t) => (t.id === existing.id ? done : t));
    this.startTimer(done);
  };

  private dismiss(id: number): void {
    const t = this.toasts.find((x) => x.id === id);
    if (!t || t.progress) return;
    clearTimeout(this.timers.get(id));
    this.timers.delete(id);
    this.toasts = this.toasts.filter((x) => x.id !== id);
  }

  private renderToast(t: ToastEntry) {
    if (t.progress) {
      const ratio = t.progress.ratio;
      return html`<div class="toast info progress" role="status" aria-live="polite" data-kind="progress">
        <div class="text">${t.message}</div>
        <div class="bar ${ratio === null ? 'sweep' : ''}"><span class="fill" style="width:${ratio === null ? 30 : Math.min(100, Math.max(0, ratio * 100))}%"></span></div>
        ${t.cancel ? html`<button class="cancel" @click=${() => t.cancel!.run()}>${t.cancel.label}</button>` : nothing}
      </div>`;
    }
    return html`<div class="toast ${t.kind}" role=${t.kind === 'error' ? 'alert' : 'status'}
      aria-live=${t.kind === 'error' ? 'assertive' : 'polite'} data-kind=${t.kind} @click=${() => this.dismiss(t.id)}>
      <span class="text">${t.message}</span>
      ${t.action
        ? html`<button class="action" @click=${(e: Event) => {
            e.stopPropagation();
            this.dismiss(t.id);
            t.action!.run();
          }}>${t.action.label}</button>`
        : nothing}
      <button class="close" aria-label=${msg('閉じる', { id: 'toast.close' })} title=${msg('閉じる', { id: 'toast.close' })}
        @click=${(e: Event) => {
          e.stopPropagation();
          this.dismiss(t.id);
        }}>×</button>
    </div>`;
  }

  override render() {
    return this.held ? nothing : this.toasts.map((t) => this.renderToast(t));
  }

  static override styles = css`
    :host {
      position: fixed; right: 20px; bottom: calc(20px + var(--toast-clearance, 0px)); z-index: 2000; display: flex; flex-direction: column;
      align-items: flex-end; gap: 8px; pointer-events: none;
    }
    .toast {
      pointer-events: auto; display: flex; align-items: flex-start; gap: 8px; padding: 8px 10px; border-radius: 6px;
      max-width: min(60vw, 44rem); background: var(--bg-elevated); color: var(--fg-primary); border: 1px solid var(--border);
      box-shadow: 0 6px 24px var(--shadow-modal-strong); font-size: calc(12px * var(--text-scale, 1)); cursor: default;
      animation: slide-in 0.25s ease-out;
    }
    @keyframes slide-in { from { transform: translateX(20px); opacity: 0; } to { transform: none; opacity: 1; } }
    @media (prefers-reduced-motion: reduce) { .toast { animation: none; } }
    .toast.error { background: var(--toast-error-bg); border-color: var(--rec); color: var(--toast-fg); }
    .toast.error .close { color: var(--toast-fg); }
    .progress { flex-direction: column; align-items: stretch; min-width: 14rem; }
    .text { flex: 1; white-space: pre-wrap; overflow-wrap: anywhere; }
    .bar { position: relative; height: 4px; background: var(--border); border-radius: 2px; overflow: hidden; }
    .fill { position: absolute; left: 0; top: 0; bottom: 0; background: var(--accent); }
    .sweep .fill { animation: sweep 1.2s linear infinite; }
    @keyframes sweep { from { left: -30%; } to { left: 100%; } }
    button { background: none; border: none; color: inherit; cursor: pointer; font: inherit; padding: 0 2px; }
    .action { text-decoration: underline; }
    .close { color: var(--fg-muted); font-size: 14px; }
    .cancel { align-self: flex-end; border: 1px solid var(--border); border-radius: 4px; padding: 1px 8px; }
  `;
}
customElements.define('ov-toast', OvToast);
